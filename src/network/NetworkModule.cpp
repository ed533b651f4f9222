#include "network/NetworkModule.h"

#include "network/HttpClient.h"

namespace Modules {
namespace {
MNetwork g_networkModule;
}

MNetwork::MNetwork() : System::Module("Network") {}

void MNetwork::Init()
{
    RegisterAndKeep(new Network::HttpClient);
}

} // namespace Modules
