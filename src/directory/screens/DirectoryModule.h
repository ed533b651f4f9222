#pragma once
// The directory module: creates the directory's object factories, screens,
// panel factory and map elements at start-up, in a fixed order.
#include "System/Module.h"

namespace Modules {

class MDirectory : public System::Module {
public:
    MDirectory();
    void Init() override;
};

} // namespace Modules
