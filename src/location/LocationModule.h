#pragma once
// The "Location" module: the location service and the position map elements.
#include "System/Module.h"

namespace Modules {

class MLocation : public System::Module {
public:
    MLocation();
    void Init() override;
};

} // namespace Modules
