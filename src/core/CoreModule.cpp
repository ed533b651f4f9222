/*
 * Hands newly allocated core components to RegisterAndKeep one after another, so the data-file
 * component and the settings are registered before the three components that follow them.
 */
#include "core/CoreModule.h"

#include "core/CoordinateTransformation.h"
#include "core/DataFile.h"
#include "core/ImageTransformationAlgorithms.h"
#include "core/PackageManager.h"
#include "core/Settings.h"

namespace Modules {

MCore::MCore() : System::Module("Core") {}

void MCore::Init()
{
    RegisterAndKeep(new Core::DataFile);
    RegisterAndKeep(new Core::Settings);
    RegisterAndKeep(new Core::CoordinateTransformation);
    RegisterAndKeep(new Core::ImagePrimaryTransformationAlgorithm);
    RegisterAndKeep(new Core::PackageManager);
}

} // namespace Modules
