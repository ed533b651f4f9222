#pragma once
// The module "System": makes active objects able to travel in queued signals
// and enters the four shared services of the user-interface layer, in this
// order: the image manager, the background manager, the font manager and the
// web opener.
//
// The services are components of the UI toolkit, which sits above this
// library; the toolkit hands the module a creator for each (at static
// initialisation, through SetCreator) and the module creates, enters and
// keeps them. A service without a creator is left out.
#include "System/Module.h"

namespace Modules {

class MSystem : public System::Module {
public:
    enum Service { ImageManager = 0, BackgroundManager, FontManager, WebOpener, ServiceCount };
    typedef System::NVComponentBase* (*Creator)();

    MSystem();
    void Init() override;

    // Sets the creator of one service; returns the previous one.
    static Creator SetCreator(Service service, Creator creator);

    // The module object of the module list.
    static MSystem& Instance();
};

} // namespace Modules
