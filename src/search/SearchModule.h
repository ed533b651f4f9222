#pragma once
// The search module: creates the search components at start-up.
#include "System/Module.h"

#include <string>

namespace Modules {

class MSearch : public System::Module {
public:
    MSearch();
    void Init() override;
};

} // namespace Modules
