#pragma once
// The top panel above every screen: the screen's caption (and, with the
// search module, its search box and the main-menu button), told about every
// switch by the screen manager and placed at the top of the scene.
#include "System/ScreenInterfaces.h"
#include "search/SearchInterfaces.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"

#include <boost/weak_ptr.hpp>

namespace Shell {

// The button that opens the main menu: a picture named by the theme.
class MainMenuButton : public GraphicsAdvButtonPrimitive {
    Q_OBJECT
public:
    explicit MainMenuButton(QGraphicsItem* parent);
};

class MainMenuCaption : public GraphicsTextPrimitive {
    Q_OBJECT
public:
    explicit MainMenuCaption(QGraphicsItem* parent);
};

class MainMenuPanel : public GraphicsPanelPrimitive, public System::IScreenElement {
    Q_OBJECT

public:
    MainMenuPanel(System::IScreenManager* manager, QGraphicsItem* parent = nullptr);

    QAbstractAnimation* CreatePlacementAnimation(const System::SwitchFrameContextPtr& context, int mode) override;
    void DoLayout() override;
    // The panel's height: its own, else what its caption needs.
    qreal PanelHeight();
    int Mode() const { return mode_; }
    MainMenuCaption* Caption() const { return caption_; }
    MainMenuButton* Button() const { return button_; }
    // The search box component, found on first use.
    boost::shared_ptr<Search::ISearchEditBox> SearchBox();

Q_SIGNALS:
    void SignalShowMainMenu();

public Q_SLOTS:
    void OnStartedSwitchFrame(System::SwitchFrameContextPtr context);

private:
    System::IScreenManager* manager_;
    MainMenuButton* button_;
    MainMenuCaption* caption_;
    boost::weak_ptr<Search::ISearchEditBox> searchBox_;
    bool searchBoxLookedUp_ = false;
    int mode_ = 0;
    bool buttonVisible_ = false;
};

} // namespace Shell
