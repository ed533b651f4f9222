/*
 * Defines the module's single global object, whose constructor merely passes on the name. Init
 * then creates and registers the screens, the bookmark store and the panel factory, so none of
 * them exists before the module is initialised.
 */
#include "bookmarks/MineModule.h"

#include "bookmarks/ActiveObjectEditFrame.h"
#include "bookmarks/BookmarkManager.h"
#include "bookmarks/BookmarkPanels.h"
#include "bookmarks/MineScreens.h"
#include "bookmarks/SettingsScreens.h"

namespace Modules {

namespace {
MMine g_mineModule;
} // namespace

MMine::MMine() : System::Module("Mine") {}

void MMine::Init()
{
    RegisterAndKeep(new Mine::MineItemsFrame());
    RegisterAndKeep(new Mine::MineRemoveFrame());
    RegisterAndKeep(new Mine::BookmarkManager());
    RegisterAndKeep(new Mine::GraphicsActiveObjectFactoryBookmark());
    RegisterAndKeep(new ActiveObjectEditFrame());
    RegisterAndKeep(new Mine::MapAndNavigationSettingsFrame());
    RegisterAndKeep(new Mine::GeneralSettingsFrame());
}

} // namespace Modules
