// The module of the core services ("Core").
#pragma once

#include "System/Module.h"

namespace Modules {

class MCore : public System::Module
{
public:
    MCore();
    // Creates and registers, in this order: the data-file component, the
    // settings (which load the theme), the coordinate transformation, the
    // primary image algorithm (with the tile and stretch ones) and the
    // package manager.
    void Init() override;
};

} // namespace Modules
