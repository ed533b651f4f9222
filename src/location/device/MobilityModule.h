#pragma once
// The "Mobility" module: the device manager, the dialer, the message sender
// and the cell and Wi-Fi data providers.
#include "System/Module.h"

namespace Modules {

class MMobility : public System::Module {
public:
    MMobility();
    void Init() override;
};

} // namespace Modules
