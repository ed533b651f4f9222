#pragma once
// Button components: menu entries, panel buttons and notification entries
// that are not widgets. A button registers under ISimpleButton with the
// context names of its entry ("main_menu", "control_panel", ...), so that a
// panel or menu resolves and lists every button of its name. Panels and
// menus leave out buttons that answer IsVisible() false; for a plain button
// that is its enabled flag.
#include "gui/Basic/ScreenFrame.h"

#include <QImage>
#include <QPointer>

#include <string>

namespace System {

class SimpleButton : public NVComponentBase, public ISimpleButton {
    Q_OBJECT

public:
    // slot: a signature in SLOT() form, or null.
    SimpleButton(QObject* receiver, const char* slot, const ComponentEntry& entry);

    void Initialize() override;
    void Activate() override {}

    QString Caption() const override { return entry_.caption; }
    QString ShortCaption() const override;
    // The unique key; entries are listed by it.
    std::string OrderKey() const override { return entry_.key; }
    std::string Key() const { return entry_.key; }
    QString Name() const override { return QString::fromStdString(entry_.id); }
    QString PictureName() const override { return entry_.pictureName; }
    bool IsVisible() const override { return IsEnabled(); }
    void SetVisible(bool visible) override { SetEnabled(visible); }
    virtual bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled) { enabled_ = enabled; }
    int CheckState() const override { return 0; }
    void Click() override;

    // The entry's picture in the state; null without an image manager.
    virtual void Picture(QImage& image, int width, int height, const QString& state);
    virtual void SetCaption(const QString& caption) { entry_.caption = caption; }
    virtual void SetShortCaption(const QString& caption) { entry_.shortCaption = caption; }
    virtual void ClearReceiver();

    const ComponentEntry& Entry() const { return entry_; }

signals:
    void SignalOnClick();

public slots:
    void OnClick() { Click(); }
    void OnSignalReceiverDestroyed() { ClearReceiver(); }

private:
    ComponentEntry entry_;
    bool enabled_ = true;
    bool receiverIsComponent_ = false;
    QPointer<QObject> receiver_;
};

// Opens a screen when clicked.
class ScreenActivatorButton : public SimpleButton {
    Q_OBJECT

public:
    explicit ScreenActivatorButton(const ComponentEntryEx& entry);
    void Click() override { ActivateScreen(); }
    // True when the screen manager was asked to switch.
    bool ActivateScreen();

private:
    int screenId_;
    PropertyList parameters_;
    int switchMode_;
    QVariant data_;
};

// An entry of the notifications panel that can be shown and hidden.
class NotificationButton : public SimpleButton {
    Q_OBJECT

public:
    NotificationButton(QObject* receiver, const char* slot, const ComponentEntry& entry);
    void Initialize() override;
    bool IsVisible() const override { return visible_; }
    void SetVisible(bool visible) override;

signals:
    void SignalVisibilitychanged();

private:
    bool visible_;
};

} // namespace System
