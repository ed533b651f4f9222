// The toolkit's shared services enter the "System" module: the image
// manager, the background manager, the font manager and the web opener.
#include "gui/Basic/Backgrounds.h"
#include "gui/Basic/FontManager.h"
#include "gui/Basic/ImageManager.h"
#include "gui/Basic/WebOpener.h"
#include "System/SystemModule.h"

namespace {

struct ServiceCreators {
    ServiceCreators()
    {
        Modules::MSystem::SetCreator(Modules::MSystem::ImageManager,
                                     []() -> System::NVComponentBase* { return new System::ImageManager; });
        Modules::MSystem::SetCreator(Modules::MSystem::BackgroundManager,
                                     []() -> System::NVComponentBase* { return new System::BackgroundManager; });
        Modules::MSystem::SetCreator(Modules::MSystem::FontManager,
                                     []() -> System::NVComponentBase* { return new System::FontManager; });
        Modules::MSystem::SetCreator(Modules::MSystem::WebOpener,
                                     []() -> System::NVComponentBase* { return new System::WebOpenerWin; });
    }
} g_serviceCreators;

} // namespace
