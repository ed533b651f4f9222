#include "bookmarks/MineModule.h"

#include "bookmarks/BookmarkManager.h"

namespace Modules {

namespace {
MMine g_mineModule;
} // namespace

MMine::MMine() : System::Module("Mine") {}

void MMine::Init()
{
    RegisterAndKeep(new Mine::BookmarkManager());
}

} // namespace Modules
