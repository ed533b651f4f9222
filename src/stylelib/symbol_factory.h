#pragma once
// Makes the material symbol of one symbol item of a style library (an item
// of the "symbols" section or an inline member of a style set).
#include <functional>
#include <memory>
#include <string>

#include "engine/softrender/render_interface.h"
#include "stylelib/material_symbols.h"

namespace vxe {

class MaterialSymbolFactory : public vxSymbol::IInlineSymbolFactory {
public:
    // Maps a symbol's name to its material id pair.
    using IdFunction = std::function<MaterialKey(const std::string&)>;

    // The symbols read the camera through one reading that the factory
    // takes of it now (see camera()).
    MaterialSymbolFactory(RasterTable rasters, FontTable fonts, vxrender::IRender* render,
                          const vxrender::MapCamera* camera, IdFunction ids);

    // The camera reading the symbols share; whoever owns them refreshes it
    // when the camera changes.
    const std::shared_ptr<CameraReading>& camera() const { return camera_; }

    // "area", "line", "raster_marker", "railroad_line", "simple_text" or "symbol_set".
    bool IsSupported(const std::string& kind) const override;
    // Raises UnsupportedItemTypeException for any other kind; the symbols'
    // own errors pass through.
    std::shared_ptr<ISymbol> Create(const std::shared_ptr<Map::Symbol::IO::IStyleLibraryElement>& item,
                                    SymbolResolver& resolver) override;

private:
    RasterTable rasters_;
    FontTable fonts_;
    [[maybe_unused]] vxrender::IRender* render_;
    std::shared_ptr<CameraReading> camera_;
    IdFunction ids_;
};

} // namespace vxe
