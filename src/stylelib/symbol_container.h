#pragma once
// The style library of one map view: its symbols by style id and by name,
// the selection symbols of their materials and the symbols that follow the
// map scale; and the material provider that the map renderer asks.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/numbers/map_camera.h"
#include "engine/softrender/render_interface.h"
#include "maprender/material_provider.h"
#include "stylelib/material_symbols.h"
#include "stylelib/style_io.h"

namespace vxe {

class CNVMMapContext;

// The id rule of a view's symbols: the index of the first occurrence of the
// name in the map's style names, else the table size plus a process-wide
// counter that is never reset.
class StyleIdRule {
public:
    explicit StyleIdRule(std::vector<std::string> styleNames);
    MaterialKey operator()(const std::string& name) const;

private:
    std::vector<std::string> names_;
    std::map<std::string, uint32_t> first_;
};

class SymbolContainer {
public:
    struct SymbolContainerData {
        std::vector<std::shared_ptr<ISymbol>> styleTable;
        std::map<std::u16string, std::shared_ptr<ISymbol>> symbolsByName;
        std::set<std::shared_ptr<IMaterialSymbol>> handedOutByName;
        SelectionMap selectionByMaterial;
        RasterTable rasters;
        SymbolSet scaleDependent;
        FontTable fonts;
        // What the symbols read of the camera; empty without a loaded library.
        std::shared_ptr<CameraReading> camera;
    };

    // An empty container: every lookup gives the default symbol.
    SymbolContainer();
    // A container over loaded symbols: the style table follows the map's
    // style names (position = style id).
    SymbolContainer(const std::vector<std::string>& styleNames, const std::map<std::string, std::shared_ptr<ISymbol>>& symbols);
    // Loads the library file of the folder: its rasters and fonts, then its
    // symbols, with the style names of the map (none without map data).
    // A file that is missing or does not begin as a style library gives an
    // empty container; every other error of the file or of its items is
    // raised.
    SymbolContainer(const vxrender::MapCamera* camera, vxrender::IRender* render, const CNVMMapContext* mapData,
                    const std::shared_ptr<Map::Symbol::IO::IFolder>& folder, const std::u16string& fileName);

    std::shared_ptr<IMaterialSymbol> findById(uint32_t id) const;
    std::shared_ptr<IMaterialSymbol> findByName(const std::u16string& name);
    // Takes a new reading of the camera, then hands the scale to every
    // symbol that follows it. Called on the thread that moves the camera.
    void setScale(fixed scale);
    std::shared_ptr<IMaterialSymbol> getSelectionSymbol(vxrender::CBasicMaterial* material) const;
    const std::shared_ptr<IMaterialSymbol>& defaultSymbol() const { return defaultSymbol_; }

    // The map's style names as the id rule reads them (position = style id).
    static std::vector<std::string> StyleNames(const CNVMMapContext* mapData);

private:
    void Fill(const std::vector<std::string>& styleNames, const std::map<std::string, std::shared_ptr<ISymbol>>& symbols);

    std::shared_ptr<IMaterialSymbol> defaultSymbol_;
    std::shared_ptr<SymbolContainerData> data_;
};

class StyleLibraryMaterialProvider : public vxrender::IMaterialProvider {
public:
    // Every lookup reads the camera's scale as of its last change (taken
    // here and again in setScale, on the thread that moves the camera, so
    // that lookups from the loading thread never read the moving camera);
    // without a camera the scale is 1.
    StyleLibraryMaterialProvider(std::shared_ptr<SymbolContainer> container, const vxrender::MapCamera* camera);
    vxrender::CMaterial* getMaterialByName(const std::u16string& name) override;
    vxrender::CMaterial* getMaterialById(const uint32_t (&id)[2]) override;
    void setScale(const fixed* scale) override;

private:
    float Scale() const;

    std::shared_ptr<SymbolContainer> container_;
    // The camera (not owned) and its last reading.
    CameraReading reading_;
};

} // namespace vxe
