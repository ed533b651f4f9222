/*
 * Brings the directory part of the program into being. A file-level module object passes its name
 * to the base class while static objects are set up; nothing else is created at that point. Init
 * later builds the transport factory, the directory manager, the screens, the panel factory and
 * the map elements, and hands them one after another to RegisterAndKeep.
 */
#include "directory/screens/DirectoryModule.h"

#include "directory/objects/DirectoryManager.h"
#include "directory/objects/MapElements.h"
#include "directory/objects/PublicTransport.h"
#include "directory/screens/ArticleScreen.h"
#include "directory/screens/DirectoryGraphicsFactory.h"
#include "directory/screens/BranchCard.h"
#include "directory/screens/DiscountScreen.h"
#include "directory/screens/ListFrames.h"
#include "directory/screens/RubricScreens.h"
#include "directory/screens/SpecifyFilterScreen.h"
#include "directory/screens/TransportScreens.h"

namespace Modules {

namespace {
MDirectory g_directoryModule;
} // namespace

MDirectory::MDirectory() : System::Module("Directory") {}

// Each object is constructed and handed over before the next is built, so a constructor here can
// count only on the components above it.
void MDirectory::Init()
{
    RegisterAndKeep(new Directory::PublicTransportFactory());
    RegisterAndKeep(new Directory::PublicTransportStationFrame());
    RegisterAndKeep(new Directory::PublicTransportRouteFrame());
    RegisterAndKeep(new Directory::DirectoryManager());
    RegisterAndKeep(new Directory::Rubric0Frame());
    RegisterAndKeep(new Directory::Rubric1r3Frame());
    RegisterAndKeep(new Directory::OrganizationListFrame());
    RegisterAndKeep(new Directory::OrganizationFilialFrame());
    RegisterAndKeep(new Directory::OrganizationFilialListFrame());
    RegisterAndKeep(new Directory::GraphicsActiveObjectFactory());
    RegisterAndKeep(new Directory::SpecifyFilterFrame());
    RegisterAndKeep(new Directory::MapElementOrganization());
    RegisterAndKeep(new Directory::MapElementRoute());
    RegisterAndKeep(new Directory::AdvertisingArticleFrame());
    RegisterAndKeep(new Directory::DiscountFrame());
}

} // namespace Modules
