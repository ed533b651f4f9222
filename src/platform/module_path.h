#pragma once
// The path of the running program's own file and the folder that holds it.
#include <QString>

namespace platform {

// Absolute path of the running program's file; empty when it cannot be read.
QString ModuleFilePath();

// The folder of the running program's file; empty when unknown.
QString ModuleDir();

} // namespace platform
