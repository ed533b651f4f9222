#pragma once
// The panels around the current screen that belong to no screen: the
// three-place button strip (left button, on-screen keyboard toggle, right
// button) that the bottom panel and the dialog frames use, the keyboard
// toggle, and the bottom panel itself, whose left button goes back and whose
// right button opens the screen's context menu (or runs its single entry).
#include "System/ScreenInterfaces.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QEasingCurve>
#include <QPointer>

#include <boost/weak_ptr.hpp>

namespace Shell {

class GraphicsKeyboardButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT

public:
    explicit GraphicsKeyboardButton(QGraphicsItem* parent);
};

// Positions: 0 the right button (place 2), 1 the keyboard toggle (place 1),
// 2 the left button (place 0). A place holds its button or an empty holder.
class GraphicsControlPanel : public GraphicsPanelPrimitive {
    Q_OBJECT
    Q_PROPERTY(qreal height READ PanelHeight WRITE SetPanelHeight)

public:
    enum Position { RightButton = 0, KeyboardToggle = 1, LeftButton = 2 };

    class GraphicsPlaceHolder : public QGraphicsTarnWidget {
    public:
        explicit GraphicsPlaceHolder(QGraphicsItem* parent = nullptr);
    };

    GraphicsControlPanel(System::IScreenManager* manager, QGraphicsItem* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~GraphicsControlPanel() override;

    GraphicsButtonPrimitive* GetButton(int position) const;
    bool IsButtonShown(int position) const;
    // 1 the left button, 2 the keyboard toggle, 4 the right button.
    int ShownButtonMask() const;
    void SetButtonVisible(int position, bool visible);
    static int TextFlags(int position);

    virtual qreal PanelHeight() const { return height_; }
    virtual void SetPanelHeight(qreal height);

public Q_SLOTS:
    void OnKeyboardButtonToggled(bool checked);
    void OnKeyboardToggled(bool visible);

private:
    static int PlaceOf(int position) { return 2 - position; }

    qreal height_ = 40.0;
    QPointer<GraphicsButtonPrimitive> left_;
    QPointer<GraphicsKeyboardButton> keyboard_;
    QPointer<GraphicsButtonPrimitive> right_;
    System::IScreenManager* manager_;
};

class FrameContextPanel : public GraphicsControlPanel, public System::IScreenElement {
    Q_OBJECT
    Q_PROPERTY(QEasingCurve easingCurve READ EasingCurve WRITE SetEasingCurve)

public:
    FrameContextPanel(System::IScreenManager* manager, QGraphicsItem* parent = nullptr);

    // Mode 2: the band at the bottom of the scene; otherwise just below it.
    QAbstractAnimation* CreatePlacementAnimation(const System::SwitchFrameContextPtr& context, int mode) override;
    QRectF TargetRect(int mode) const;
    virtual void UpdateForFrame();
    virtual QEasingCurve EasingCurve() const { return easing_; }
    virtual void SetEasingCurve(const QEasingCurve& curve) { easing_ = curve; }

    void TriggerBack();
    void TriggerMenu(bool force);
    void SetHasPrevious(bool hasPrevious) { hasPrevious_ = hasPrevious; }
    bool IsMenuOpen() const { return menuOpen_; }
    int SingleEntryId() const { return singleEntryId_; }
    QString BackText() const;
    QString MenuText() const;
    // Whether the panel shows any button for the screen.
    static bool ShouldShow(const FrameContextPanel* panel, const System::IScreenFramePtr& screen);

Q_SIGNALS:
    void SignalBack();
    void SignalContextMenu();

public Q_SLOTS:
    void OnStartedSwitchFrame(System::SwitchFrameContextPtr context);
    void OnContextMenuClicked() { OnContextMenuClicked(false); }
    void OnContextMenuClicked(bool forceOpenMenu);
    void OnContextMenu(bool open);

private:
    QEasingCurve easing_ = QEasingCurve(QEasingCurve::Linear);
    QPointer<GraphicsTextPrimitive> menuText_;
    QPointer<GraphicsTextPrimitive> backText_;
    boost::weak_ptr<System::IScreenFrame> screen_;
    QString defaultMenuText_;
    QString defaultBackText_;
    int singleEntryId_ = 0;
    bool hasPrevious_ = false;
    bool menuOpen_ = false;
    System::IScreenManager* manager_;
};

} // namespace Shell

namespace Shell {

// The button strip of a dialog frame: the dialog's left text on the left
// button, its right text on the right button; the keyboard toggle stays
// hidden. A press reports the dialog's panel button.
class DialogControlPanel : public GraphicsControlPanel {
    Q_OBJECT

public:
    DialogControlPanel(QGraphicsWidget* frame, System::IModalDialog* dialog, QObject* receiver, const char* slot);
    // Shows the buttons the dialog has texts for, with those texts.
    void UpdateButtons();

Q_SIGNALS:
    void SignalButtonClicked(System::IModalDialog::PanelButton button);

public Q_SLOTS:
    virtual void OnClickLeft() { Q_EMIT SignalButtonClicked(System::IModalDialog::LeftButton); }
    virtual void OnClickRight() { Q_EMIT SignalButtonClicked(System::IModalDialog::RightButton); }

private:
    System::IModalDialog* dialog_;
};

} // namespace Shell
