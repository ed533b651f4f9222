#pragma once
// What the shell's panels and the context menu show for a screen, worked
// out from the screen's options and the button components registered under
// its panel names. The panel widgets place what these decide.
#include "System/ScreenInterfaces.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <list>
#include <string>
#include <vector>

namespace Shell {

// The screen's panel button ids (which the screen's query has the screen
// manager complete).
std::list<std::string> PanelButtonIds(const System::IScreenFramePtr& screen, System::IScreenManager* manager);

// The entries of a screen's context menu: the visible buttons registered
// under its panel button ids, name by name in registration order, adjacent
// repeats removed, stably sorted by order key in byte order.
std::vector<System::ISimpleButtonPtr> ContextMenuEntries(const System::IScreenFramePtr& screen,
                                                         System::IScreenManager* manager);

// The bottom panel for a screen: back on the left, the keyboard toggle in
// the middle, the menu on the right.
struct BottomPanelState {
    bool back = false;
    bool keyboard = false;
    bool menu = false;
    bool menuEnabled = false;
    QString backText;
    QString menuText;
    // The component id of the single menu entry, which the menu button runs
    // directly; 0 when there is not exactly one.
    int singleEntryId = 0;
};
struct BottomPanelInput {
    bool menuOpen = false;
    bool hasPrevious = false;
    bool touchScreen = true;
    bool useSystemKeyboard = false;
};
BottomPanelState ComputeBottomPanel(const System::IScreenFramePtr& screen, System::IScreenManager* manager,
                                    const BottomPanelInput& input);
// True when the bottom panel shows at least one button for the screen.
bool BottomPanelShows(const System::IScreenFramePtr& screen, System::IScreenManager* manager,
                      const BottomPanelInput& input);

// The top panel for a screen.
struct TopPanelState {
    bool mainMenuButton = false;
    // 1 caption and search box, 2 search box only, 3 caption only.
    int mode = 3;
    QString caption;
};
TopPanelState ComputeTopPanel(const System::IScreenFramePtr& screen, bool touchScreen, bool cityOpen,
                              bool isMainMenu, bool isSearch);

struct TopPanelLayout {
    QRectF button;
    QRectF caption;
    bool captionVisible = true;
    QRectF searchBox;
    bool searchBoxPlaced = false;
};
// r: the panel's rectangle less its margins; searchTextLeft: the left edge
// of the search box's text area once it is placed at searchBox.
TopPanelLayout LayoutTopPanel(const QRectF& r, double spacing, const QSizeF& buttonSize, bool buttonVisible, int mode,
                              bool haveSearchBox, double searchTextLeft);

} // namespace Shell
