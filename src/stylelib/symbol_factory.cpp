/*
 * Turns one parsed library item into the material symbol that its element name selects. The
 * constructor takes a single camera reading, which Create hands to raster markers, railroad lines
 * and texts, so one refresh by the owner reaches them together.
 */
#include "stylelib/symbol_factory.h"

#include "stylelib/fonts.h"
#include "stylelib/rasters.h"

namespace vxe {

MaterialSymbolFactory::MaterialSymbolFactory(RasterTable rasters, FontTable fonts, vxrender::IRender* render,
                                             const vxrender::MapCamera* camera, IdFunction ids)
    : rasters_(std::move(rasters)), fonts_(std::move(fonts)), render_(render),
      camera_(std::make_shared<CameraReading>(camera)), ids_(std::move(ids))
{
}

bool MaterialSymbolFactory::IsSupported(const std::string& kind) const
{
    // Keep this list in step with the branches of Create: a kind added only here would pass the
    // test and then raise there.
    return kind == "area" || kind == "line" || kind == "raster_marker" || kind == "railroad_line" || kind == "simple_text" ||
           kind == "symbol_set";
}

std::shared_ptr<ISymbol> MaterialSymbolFactory::Create(const std::shared_ptr<Map::Symbol::IO::IStyleLibraryElement>& item,
                                                       SymbolResolver& resolver)
{
    // The id function runs before the kind is tested, so a counting rule such as StyleIdRule can
    // use up a number even for an item that is then refused.
    const MaterialKey key = ids_(item->GetAttribute("name"));
    const std::string kind = item->GetName();
    if (kind == "area")
        return std::make_shared<vxSymbol::AreaMaterialSymbol>(key, *item, resolver);
    if (kind == "line")
        return std::make_shared<vxSymbol::LineMaterialSymbol>(key, *item, resolver);
    if (kind == "raster_marker")
        return std::make_shared<vxSymbol::RasterMarkerMaterialSymbol>(key, *item, rasters_, camera_, resolver);
    if (kind == "railroad_line")
        return std::make_shared<vxSymbol::RailroadMaterialSymbol>(key, *item, camera_);
    if (kind == "simple_text")
        return std::make_shared<vxSymbol::TextMaterialSymbol>(key, *item, camera_, fonts_);
    // The set receives this factory itself, so inline members can be made through the same tables,
    // camera reading and id function.
    if (kind == "symbol_set")
        return std::make_shared<vxSymbol::StyleSetMaterialSymbol>(key, *item, *this, resolver);
    throw Map::Symbol::UnsupportedItemTypeException("Tried to construct unknown item type on the factory");
}

} // namespace vxe
