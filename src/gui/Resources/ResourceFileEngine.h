#pragma once
// The "tarnmobile:" file engine: every file name that begins with the scheme
// (any letter case) is served read-only from the registered packed resource
// files, so the ordinary file, folder, file-information, image and settings
// classes read the packed skin.
class QAbstractFileEngineHandler;

namespace Resources {

class ResourceFileEngineHandler {
public:
    // The one handler of the process, created on first call and installed
    // for the rest of the process's life.
    static QAbstractFileEngineHandler* Instance();
};

} // namespace Resources
