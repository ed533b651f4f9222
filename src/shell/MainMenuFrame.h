#pragma once
// The main menu ("main_menu_frame"): a button with the current city's name
// (it opens the city choice), the notification panel when something is to
// be notified, and the grid of the entries other modules register under
// "main_menu", sorted by order key. Also the sort shared by every menu of
// contributed entries.
#include "System/PropertyList.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "shell/NotificationConsole.h"
#include "shell/ScreenButtonsGraphicsWidget.h"
#include "gui/Basic/ScreenFrame.h"

#include <QPointer>

#include <vector>

namespace Shell {

// The visible or invisible entries registered under a panel name, stably
// sorted by order key in byte order (equal keys keep registration order).
std::vector<System::ISimpleButtonPtr> SortedEntries(const std::string& panel);

// Fills an empty grid with one button per entry of panel; false when the
// grid already had buttons or the panel has no entries.
bool FillButtonGrid(ScreenButtonsGraphicsWidget* grid, const std::string& panel,
                    ScreenButtonsGraphicsWidget::Button** first = nullptr);

class MainMenuCityButton : public GraphicsButtonPrimitive {
    Q_OBJECT

public:
    explicit MainMenuCityButton(QGraphicsItem* parent);
    void SetCityName(const QString& name);
    QString CityName() const;

private:
    QPointer<GraphicsTextPrimitive> text_;
    QPointer<GraphicsImagePrimitive> picture_;
};

class MainMenuWidget : public QGraphicsTarnWidget {
    Q_OBJECT

public:
    MainMenuWidget();

    // Sets the city's name, rebuilds the notification panel and, the first
    // time entries exist, the grid.
    void Refresh();
    void Relayout();
    void SetMargins(const QMargins& margins) override;

    MainMenuCityButton* CityButton() const { return cityButton_; }
    NotificationPanel* Notifications() const { return notifications_; }
    ScreenButtonsGraphicsWidget* Grid() const { return grid_; }
    QGraphicsWidget* FirstButton() const { return firstButton_.data(); }

public Q_SLOTS:
    void OnCityClicked();
    void OnNotificationCountChanged();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    MainMenuCityButton* cityButton_;
    NotificationPanel* notifications_;
    ScreenButtonsGraphicsWidget* grid_;
    QPointer<QGraphicsWidget> firstButton_;
};

class MainMenuFrame : public System::ScreenFrame {
    Q_OBJECT

public:
    MainMenuFrame();

    void Initialize() override;
    void Activate() override;

    QString GetCaption() const override;
    QString GetBackCaption() const override;
    QGraphicsWidget* GetWidget() override;
    System::ScreenOptions GetScreenOptions() const override;
    void SetParameters(const System::PropertyList& parameters) override { state_ = parameters; }
    void SaveState(System::PropertyList& state) override { state = state_; }
    QGraphicsWidget* GetFocusWidget() override;
    // Only its own context panel: no standard entries.
    void GetPanelButtonIds(std::list<std::string>& ids) override { ids = contextNames_; }

    MainMenuWidget* Widget() const { return widget_.data(); }

public Q_SLOTS:
    virtual void OnAppExit();
    void OnAppMinimize();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnShown(const System::SwitchFrameContextPtr& context) override;
    void OnHiding(const System::SwitchFrameContextPtr& context) override;

private:
    QPointer<MainMenuWidget> widget_;
    System::PropertyList state_;
};

// Focus keeping of the menu screens: the focused grid index goes into the
// state as "focused_button" when hiding and comes back when shown.
void StoreFocusedButton(ScreenButtonsGraphicsWidget* grid, System::PropertyList& state);
void RestoreFocusedButton(ScreenButtonsGraphicsWidget* grid, const System::PropertyList& state);
// Runs the grid's layout request for a switch; a group it answers runs with
// the switch's animation.
void AnimateGridWithSwitch(ScreenButtonsGraphicsWidget* grid, const System::SwitchFrameContextPtr& context);

} // namespace Shell
