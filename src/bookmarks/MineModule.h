#pragma once
// The "Mine" module: what belongs to the user (bookmarks, their screens, the
// name-edit screen and the personal settings screens).
#include "System/Module.h"

namespace Modules {

class MMine : public System::Module {
public:
    MMine();
    void Init() override;
};

} // namespace Modules
