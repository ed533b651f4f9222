#pragma once
// The two personal settings screens, "General" and "Map and Navigation", and
// the page list they show: other modules contribute the pages, registered
// under the screen's member name; the list orders them by their sort key and
// tells each to store its values when the screen is left. Closing the
// program leaves the screen too: a screen still showing its pages stores
// them when the event loop ends, while the settings are still there.
#include "System/SettingsPages.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QPointer>
#include <map>
#include <string>
#include <vector>

namespace Mine {

class SettingsWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    explicit SettingsWidget(const std::string& memberName);
    ~SettingsWidget() override;
    // Stores every page, in the order shown.
    virtual void Apply();
    // Asks every contribution for a new page and lists them by sort key; the
    // first page of a key wins.
    virtual void Fill();
    // Clears the rows, then lets go of the pages.
    void Clear() override;
    const std::map<QString, ISettingsWidgetPtr>& Pages() const { return pages_; }

private:
    std::map<QString, ISettingsWidgetPtr> pages_;
    std::vector<std::string> memberNames_;
};

// What tells the two screens apart.
struct SettingsScreenTraits {
    const char* memberName;
    const char* entryId;
    bool applyOnDisappearing; // else after the screen has been hidden
};

class SettingsFrameBase : public System::ScreenFrame {
    Q_OBJECT
public:
    SettingsFrameBase(const std::string& name, const SettingsScreenTraits& traits);
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    SettingsWidget* PageList() const { return list_.data(); }

protected:
    // The menu entry's two texts.
    virtual QString EntryCaption() const = 0;
    virtual QString EntryShortCaption() const = 0;
    void AddMenuEntry();
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private Q_SLOTS:
    // The program is closing: the pages shown and not yet stored are stored.
    void OnProgramClosing();

private:
    // Stores the pages of this visit, once.
    void StorePages();

    SettingsScreenTraits traits_;
    QPointer<SettingsWidget> list_;
    // Pages filled for this visit and not stored yet.
    bool unstored_ = false;
};

class GeneralSettingsFrame : public SettingsFrameBase {
    Q_OBJECT
public:
    GeneralSettingsFrame();
    void Initialize() override;
    QString GetCaption() const override;
    QString GetBackCaption() const override;

protected:
    QString EntryCaption() const override;
    QString EntryShortCaption() const override;
};

class MapAndNavigationSettingsFrame : public SettingsFrameBase {
    Q_OBJECT
public:
    MapAndNavigationSettingsFrame();
    void Initialize() override;
    QString GetCaption() const override;
    QString GetBackCaption() const override;

protected:
    QString EntryCaption() const override;
    QString EntryShortCaption() const override;
};

} // namespace Mine
