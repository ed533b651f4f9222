// The three image transformation components of the "Core" module.
#pragma once

#include "System/ComponentBase.h"
#include "core/ImageTransformation.h"

namespace Core {

// Finds the theme entry of a picture (setting-entry kind 3).
ThemeLookup DefaultThemeLookup();

class ImageTileTransformationAlgorithm : public System::NVComponentBase, public ImageTileTransformationCore
{
public:
    ImageTileTransformationAlgorithm();
    void Initialize() override;
    void Activate() override {}
};

class ImageStretchTransformationAlgorithm : public System::NVComponentBase, public ImageStretchTransformationCore
{
public:
    ImageStretchTransformationAlgorithm();
    void Initialize() override;
    void Activate() override {}
};

class ImagePrimaryTransformationAlgorithm : public System::NVComponentBase, public ImagePrimaryTransformationCore
{
public:
    ImagePrimaryTransformationAlgorithm();
    // Registers itself, then adds the tile and stretch algorithms as its own components.
    void Initialize() override;
    void Activate() override {}
};

} // namespace Core
