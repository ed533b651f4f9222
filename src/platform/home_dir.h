#pragma once
// The default home folder of the program: the user's data folder followed by
// "/KeloMobile", absolute, in native separators, created when missing.
#include <QString>

namespace platform {

// The folder text; the folder is created (with its parents) when it does not
// exist. Empty when the user's data folder is unknown.
QString DefaultHomeDir();

} // namespace platform
