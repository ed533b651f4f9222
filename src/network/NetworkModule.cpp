#include "network/NetworkModule.h"

#include "network/CityLoadFrame.h"
#include "network/HttpClient.h"
#include "network/PackageInstaller.h"
#include "network/UpdateNotifier.h"
#include "network/UpdateService.h"

namespace Modules {
namespace {
MNetwork g_networkModule;
}

MNetwork::MNetwork() : System::Module("Network") {}

void MNetwork::Init()
{
    RegisterAndKeep(new Network::HttpClient);
    RegisterAndKeep(new Network::CityLoadFrame);
    RegisterAndKeep(new Network::UpdateService);
    RegisterAndKeep(new Network::UpdateNotifier);
    // Nothing installs yet: what a killed install left can go.
    Network::RemoveInstallLeftovers();
}

} // namespace Modules
