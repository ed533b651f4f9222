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

    MaterialSymbolFactory(RasterTable rasters, FontTable fonts, vxrender::IRender* render,
                          const vxrender::MapCamera* camera, IdFunction ids);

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
    const vxrender::MapCamera* camera_;
    IdFunction ids_;
};

} // namespace vxe
