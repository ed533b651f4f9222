/*
 * These functions turn a screen's options and the visible buttons registered under its panel ids
 * into plain values, keeping nothing between calls. The same three tests decide the bottom panel's
 * buttons both for the short yes-or-no question and for the full state, so the two agree on the
 * same input. For the top panel one function chooses the mode and caption, and another does pure
 * geometry for such a mode.
 */
#include "shell/PanelLogic.h"


#include <QCoreApplication>

#include <algorithm>

namespace Shell {

using System::ISimpleButtonPtr;
using System::NVComponentBase;

namespace {

// The id belongs to the component interface, hence the cast across; a null button or one that is
// no component gives 0.
int ComponentIdOf(const ISimpleButtonPtr& button)
{
    const System::INVComponent* component = dynamic_cast<const System::INVComponent*>(button.get());
    return component ? component->GetId() : 0;
}

} // namespace

std::list<std::string> PanelButtonIds(const System::IScreenFramePtr& screen, System::IScreenManager* manager)
{
    std::list<std::string> ids;
    // A null screen yields no ids, so loops over the result simply do nothing.
    if (!screen)
        return ids;
    // The screen's own query lets the screen manager complete it.
    (void)manager;
    screen->GetPanelButtonIds(ids);
    return ids;
}

std::vector<ISimpleButtonPtr> ContextMenuEntries(const System::IScreenFramePtr& screen, System::IScreenManager* manager)
{
    std::vector<ISimpleButtonPtr> entries;
    for (const std::string& name : PanelButtonIds(screen, manager))
        for (const ISimpleButtonPtr& button : NVComponentBase::ResolveAll<System::ISimpleButton>(name))
            if (button && button->IsVisible())
                entries.push_back(button);
    // This compares pointers of neighbours, before the sort: A, A, B becomes A, B, while A, B, A
    // stays as it is.
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    // Entries with equal keys keep the order they were resolved in. Keys compare as bytes, so "10"
    // comes before "9" and "Z" before "a".
    std::stable_sort(entries.begin(), entries.end(), [](const ISimpleButtonPtr& a, const ISimpleButtonPtr& b) {
        return a->OrderKey() < b->OrderKey(); // std::string compares bytes
    });
    return entries;
}

namespace {

bool ShowsBack(const System::ScreenOptions& options, const BottomPanelInput& input)
{
    // An open menu gets the back button even on a screen whose option 5 hides it.
    return input.menuOpen || options[5] != 2;
}

bool ShowsKeyboard(const System::ScreenOptions& options, const BottomPanelInput& input)
{
    // The program's own keyboard is offered only on a touch screen, while the system's is not in
    // use and no menu is open.
    if (!input.touchScreen || input.useSystemKeyboard || input.menuOpen)
        return false;
    return options[7] != 1;
}

bool ShowsMenu(const System::IScreenFramePtr& screen, System::IScreenManager* manager,
               const System::ScreenOptions& options, const BottomPanelInput& input)
{
    if (input.menuOpen || options[6] == 2)
        return false;
    // One visible button is enough, so the search ends at the first.
    for (const std::string& name : PanelButtonIds(screen, manager))
        for (const ISimpleButtonPtr& button : NVComponentBase::ResolveAll<System::ISimpleButton>(name))
            if (button && button->IsVisible())
                return true;
    return false;
}

} // namespace

bool BottomPanelShows(const System::IScreenFramePtr& screen, System::IScreenManager* manager,
                      const BottomPanelInput& input)
{
    if (!screen)
        return false;
    const System::ScreenOptions options = screen->GetScreenOptions();
    return ShowsMenu(screen, manager, options, input) || ShowsBack(options, input) || ShowsKeyboard(options, input);
}

BottomPanelState ComputeBottomPanel(const System::IScreenFramePtr& screen, System::IScreenManager* manager,
                                    const BottomPanelInput& input)
{
    BottomPanelState state;
    if (!screen)
        return state;
    const System::ScreenOptions options = screen->GetScreenOptions();
    state.menu = ShowsMenu(screen, manager, options, input);
    state.back = ShowsBack(options, input);
    state.keyboard = ShowsKeyboard(options, input);
    if (state.back) {
        state.backText = screen->GetBackCaption();
        // The screen's own caption wins; the fallback depends on whether there is a previous
        // screen to return to.
        if (state.backText.isEmpty())
            state.backText = input.hasPrevious ? QCoreApplication::translate("FrameContextPanel", "BACK")
                                               : QCoreApplication::translate("FrameContextPanel", "Minimize");
    }
    if (state.menu) {
        std::vector<ISimpleButtonPtr> distinct;
        for (const std::string& name : PanelButtonIds(screen, manager)) {
            // A button registered under several names counts once here, so it can still be the
            // single entry.
            for (const ISimpleButtonPtr& button : NVComponentBase::ResolveAll<System::ISimpleButton>(name))
                if (button && button->IsVisible() && std::find(distinct.begin(), distinct.end(), button) == distinct.end())
                    distinct.push_back(button);
            // Only "exactly one" matters below, so further names need not be resolved after a
            // second button turns up.
            if (distinct.size() > 1)
                break;
        }
        if (distinct.size() == 1) {
            state.menuText = distinct.front()->ShortCaption();
            state.singleEntryId = ComponentIdOf(distinct.front());
        } else {
            state.menuText = screen->GetMenuCaption();
            if (state.menuText.isEmpty())
                state.menuText = QCoreApplication::translate("FrameContextPanel", "MENU");
        }
        // Option 6 with bit 0 set, as in 1 or 3, enables the button; 0 shows it disabled, and 2
        // has already hidden it in ShowsMenu.
        state.menuEnabled = (options[6] & 1) != 0;
    }
    return state;
}

TopPanelState ComputeTopPanel(const System::IScreenFramePtr& screen, bool touchScreen, bool cityOpen, bool isMainMenu,
                              bool isSearch)
{
    TopPanelState state;
    if (!screen)
        return state;
    const System::ScreenOptions options = screen->GetScreenOptions();
    state.mainMenuButton = touchScreen && !isMainMenu && options[3] != 2 && cityOpen;
    state.caption = screen->GetCaption();
    // Without a touch screen an ordinary screen gets the caption alone, whatever option 4 says;
    // the main menu and the search screen keep their own mode.
    state.mode = !touchScreen && !isMainMenu && !isSearch ? 3 : options[4];
    return state;
}

TopPanelLayout LayoutTopPanel(const QRectF& rect, double spacing, const QSizeF& buttonSize, bool buttonVisible,
                              int mode, bool haveSearchBox, double searchTextLeft)
{
    TopPanelLayout layout;
    QRectF r = rect;
    double offset = 0;
    if (buttonVisible) {
        // The button is centred vertically: 32 x 32 in a panel 40 high sits 4 below the top, and
        // with spacing 8 the rest starts 40 further right.
        layout.button = QRectF(QPointF(r.x(), r.y() + (r.height() - buttonSize.height()) * 0.5), buttonSize);
        offset = buttonSize.width() + spacing;
    }
    // Without a search box, modes 1 and 2 both fall through to a caption over the full width.
    if (mode == 2 && haveSearchBox) {
        layout.captionVisible = false;
        layout.searchBox = r.adjusted(offset, 0, 0, 0);
        layout.searchBoxPlaced = true;
        return layout;
    }
    if (mode == 1 && haveSearchBox) {
        layout.searchBox = r.adjusted(offset, 0, 0, 0);
        layout.searchBoxPlaced = true;
        // The search box keeps the whole remaining width and the caption lies over its part left
        // of the text area. For a panel from 0 to 400, offset 40, spacing 8 and searchTextLeft
        // 300, the box spans 40 to 400 and the caption 40 to 292.
        r.setWidth(searchTextLeft - r.x());
    }
    layout.captionVisible = true;
    layout.caption = r.adjusted(offset, 0, -spacing, 0);
    return layout;
}

} // namespace Shell
