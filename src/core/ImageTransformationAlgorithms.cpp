/*
 * Makes the resizing algorithms available as components under names that start with
 * "TransformationAlgorithm:". The primary component adds the tile and stretch ones and later
 * resolves the algorithm name from the theme with the same prefix, so both sides must spell it
 * alike. Theme entries come from the settings store.
 */
#include "core/ImageTransformationAlgorithms.h"

#include "core/Settings.h"

namespace Core {

ThemeLookup DefaultThemeLookup()
{
    // Nothing is read until the returned function is called, so building a component touches no
    // theme entry.
    return [](const QString& name) { return Settings::GetSettingEntry(name, ISettings::EntryTheme); };
}

ImageTileTransformationAlgorithm::ImageTileTransformationAlgorithm()
    : System::NVComponentBase("ImageTileTransformationAlgorithm"), ImageTileTransformationCore(DefaultThemeLookup())
{
}

void ImageTileTransformationAlgorithm::Initialize()
{
    RegisterComponent();
    RegisterInterfaceAndNames<System::IImageCustomTransformationAlgorithm>(this, { "TransformationAlgorithm:Tile" });
}

ImageStretchTransformationAlgorithm::ImageStretchTransformationAlgorithm()
    : System::NVComponentBase("ImageStretchTransformationAlgorithm")
{
}

void ImageStretchTransformationAlgorithm::Initialize()
{
    RegisterComponent();
    RegisterInterfaceAndNames<System::IImageCustomTransformationAlgorithm>(this, { "TransformationAlgorithm:Stretch" });
}

ImagePrimaryTransformationAlgorithm::ImagePrimaryTransformationAlgorithm()
    : System::NVComponentBase("ImagePrimaryTransformationAlgorithm"),
      ImagePrimaryTransformationCore(DefaultThemeLookup(), [](const QString& name) {
          // A theme value of "Tile" becomes "TransformationAlgorithm:Tile". This runs when a
          // picture needs the algorithm, not in the constructor, so the others may be registered
          // afterwards.
          return Resolve<System::IImageCustomTransformationAlgorithm>(
              (QStringLiteral("TransformationAlgorithm:") + name).toStdString());
      })
{
}

void ImagePrimaryTransformationAlgorithm::Initialize()
{
    RegisterComponent();
    RegisterInterfaceAndNames<System::IImagePrimaryTransformationAlgorithm>(this, { "TransformationAlgorithm:Primary" });
    AddComponent(new ImageTileTransformationAlgorithm);
    AddComponent(new ImageStretchTransformationAlgorithm);
}

} // namespace Core
