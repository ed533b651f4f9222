// The shell's own components, entered by the "TarnMobile" module's Init in
// this order: the main menu first, then the other screens and services.
#include "shell/CityChoiceFrame.h"
#include "shell/GraphicsActiveObjectFactoryDefault.h"
#include "shell/MainMenuFrame.h"
#include "shell/MenuScreens.h"
#include "shell/NotificationConsole.h"
#include "shell/ShellModule.h"

namespace Shell {
namespace {

template <class T>
System::NVComponentBase* Make()
{
    return new T;
}

struct Registration {
    Registration()
    {
        Modules::MTarnMobile::AddComponentCreator(10, &Make<MainMenuFrame>);
        Modules::MTarnMobile::AddComponentCreator(20, &Make<CityChoiceFrame>);
        Modules::MTarnMobile::AddComponentCreator(30, &Make<MineFrame>);
        Modules::MTarnMobile::AddComponentCreator(40, &Make<SettingsFrame>);
        Modules::MTarnMobile::AddComponentCreator(50, &Make<DirectoriesFrame>);
        Modules::MTarnMobile::AddComponentCreator(60, &Make<AboutFrame>);
        Modules::MTarnMobile::AddComponentCreator(70, &Make<PelloranFrame>);
        Modules::MTarnMobile::AddComponentCreator(90, &Make<NotificationConsole>);
        Modules::MTarnMobile::AddComponentCreator(95, &Make<GraphicsActiveObjectFactoryDefault>);
    }
} g_registration;

} // namespace
} // namespace Shell
