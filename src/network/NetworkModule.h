#pragma once
// The "Network" module: its Init enters the HTTP client first, then the
// city-loading screen, the update service and the update reminder.
#include "System/Module.h"

namespace Modules {

class MNetwork : public System::Module {
public:
    MNetwork();
    void Init() override;
};

} // namespace Modules
