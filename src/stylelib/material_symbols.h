#pragma once
// Material symbols: the engine-side form of the symbol items of a style
// library. Each owns the render materials of its style and tells the
// container which materials have a selected form and whether it follows
// the map scale.
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/numbers/map_camera.h"
#include "maprender/render_material.h"
#include "stylelib/camera_reading.h"
#include "stylelib/item_attribute.h"
#include "stylelib/items_holder.h"
#include "stylelib/style_io.h"

namespace Map {
namespace Symbol {
class IRasterWrapper;
}
} // namespace Map

namespace vxe {

class FontProxy;
class ISymbol;
class IMaterialSymbol;

using SymbolSet = std::set<std::shared_ptr<ISymbol>>;
using SelectionMap = std::map<vxrender::CBasicMaterial*, std::shared_ptr<IMaterialSymbol>>;
// The material id pair of a symbol.
using MaterialKey = std::pair<uint32_t, uint32_t>;
// The rasters and fonts of a library, by name.
using RasterTable = std::map<std::string, std::shared_ptr<Map::Symbol::IRasterWrapper>>;
using FontTable = std::map<std::string, std::shared_ptr<FontProxy>>;

class IMutableSymbol {
public:
    virtual ~IMutableSymbol() = default;
    virtual void CollectMutables(SymbolSet& set) = 0;
};

class ISelectionSymbol {
public:
    virtual ~ISelectionSymbol() = default;
    virtual void CollectSelections(SelectionMap& map) = 0;
};

class IMaterialSymbol {
public:
    virtual ~IMaterialSymbol() = default;
    virtual vxrender::CMaterial* GetMaterial(float scale) = 0;
    virtual void UpdateScale(float scale) = 0;
};

class IBorderedMaterialSymbol {
public:
    virtual ~IBorderedMaterialSymbol() = default;
    virtual vxrender::CMaterial* GetBorderMaterial(float scale) = 0;
};

class IInnerFilledMaterialSymbol {
public:
    virtual ~IInnerFilledMaterialSymbol() = default;
    virtual vxrender::CMaterial* GetInnerFillMaterial(float scale) = 0;
};

class ISymbol : public IMutableSymbol, public ISelectionSymbol, public IMaterialSymbol {};

using SymbolResolver = Map::Symbol::IReferenceResolver<std::shared_ptr<ISymbol>>;

// A render material held by a shared pointer: one reference is taken, and
// the deleter drops it.
template <class Material>
std::shared_ptr<Material> HoldMaterial(Material* material)
{
    material->grab();
    return std::shared_ptr<Material>(material, [](Material* m) { m->drop(); });
}

namespace vxSymbol {

class CMaterialSymbol : public ISymbol {};

// A filled area of one colour, with an optional outline symbol.
class AreaMaterialSymbol : public CMaterialSymbol, public IBorderedMaterialSymbol {
public:
    AreaMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item, SymbolResolver& resolver);
    void CollectMutables(SymbolSet& set) override;
    void CollectSelections(SelectionMap& map) override;
    vxrender::CMaterial* GetMaterial(float) override { return material_.get(); }
    void UpdateScale(float) override {}
    vxrender::CMaterial* GetBorderMaterial(float scale) override;

private:
    std::shared_ptr<vxrender::CMaterial> material_;
    std::shared_ptr<ISymbol> border_;
    std::shared_ptr<ISymbol> selection_;
};

// A line of one colour and an optional fixed width.
class LineMaterialSymbol : public CMaterialSymbol {
public:
    LineMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item, SymbolResolver& resolver);
    void CollectMutables(SymbolSet& set) override;
    void CollectSelections(SelectionMap& map) override;
    vxrender::CMaterial* GetMaterial(float) override { return material_.get(); }
    void UpdateScale(float) override {}

private:
    std::shared_ptr<vxrender::CMaterial> material_;
    std::shared_ptr<ISymbol> selection_;
    std::vector<float> widths_;
};

// What a style set needs of the material-symbol factory: making an inline
// member from its own element.
class IInlineSymbolFactory {
public:
    virtual ~IInlineSymbolFactory() = default;
    virtual bool IsSupported(const std::string& kind) const = 0;
    virtual std::shared_ptr<ISymbol> Create(const std::shared_ptr<Map::Symbol::IO::IStyleLibraryElement>& item,
                                            SymbolResolver& resolver) = 0;
};

// A symbol that draws with one of its members, chosen by the map scale:
// the member with the largest scale bound not above the scale. It hands out
// two merge materials whose overlays follow the chosen member.
class StyleSetMaterialSymbol : public ISymbol,
                               public IBorderedMaterialSymbol,
                               public std::enable_shared_from_this<StyleSetMaterialSymbol> {
public:
    StyleSetMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                           IInlineSymbolFactory& factory, SymbolResolver& resolver);
    void CollectMutables(SymbolSet& set) override;
    void CollectSelections(SelectionMap& map) override;
    // Builds every member on first use (once, under the set's lock: the
    // first call may come from the GUI thread or the engine worker).
    vxrender::CMaterial* GetMaterial(float scale) override;
    void UpdateScale(float scale) override;
    vxrender::CMaterial* GetBorderMaterial(float scale) override;

    // The member for a scale (exposed for tests).
    const std::shared_ptr<ISymbol>& MemberFor(float scale) const;

private:
    void Select(float scale);

    std::shared_ptr<vxrender::CMergeMaterial> material_;
    std::shared_ptr<vxrender::CMergeMaterial> borderMaterial_;
    std::map<uint32_t, std::shared_ptr<ISymbol>> members_;
    std::shared_ptr<IMaterialSymbol> selection_;
    bool built_ = false;
    float scale_ = 1.0f;
    std::mutex mutex_;
};

// The parameters of attribute definitions: a getter that never has a value,
// so every definition read by the symbols takes its default value.
class ParameterGetter : public Map::Symbol::IParameterGetter<void*> {
public:
    std::optional<uint32_t> GetParameter(void*) const override { return std::nullopt; }
};

class ParameterSource : public Map::Symbol::IParameterSource {
public:
    std::shared_ptr<Map::Symbol::IParameterGetter<void*>> GetParameterGetter(const std::string&) const override
    {
        return std::make_shared<ParameterGetter>();
    }
};

// A picture drawn at a point, sized on the screen and, with a reference
// scale, following the map scale. Builds on first use and rebuilds when the
// scale changes, under its lock (the first use may come from the GUI thread
// or from the engine worker).
class RasterMarkerMaterialSymbol : public ISymbol, public std::enable_shared_from_this<RasterMarkerMaterialSymbol> {
public:
    RasterMarkerMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                               const RasterTable& rasters, std::shared_ptr<const CameraReading> camera,
                               SymbolResolver& resolver);
    void CollectMutables(SymbolSet& set) override;
    void CollectSelections(SelectionMap& map) override;
    vxrender::CMaterial* GetMaterial(float scale) override;
    void UpdateScale(float scale) override;

    // The picture size in pixels asked of the raster at a scale.
    uint32_t MarkerSize(float scale) const;

private:
    void Build(float scale);

    std::shared_ptr<vxrender::CTextureMaterial> material_;
    std::shared_ptr<ISymbol> selection_;
    std::shared_ptr<Map::Symbol::IItemAttribute<void*>> width_;
    std::shared_ptr<Map::Symbol::IItemAttribute<void*>> widthMax_;
    uint32_t referenceScale_ = 0;
    std::shared_ptr<Map::Symbol::IRasterWrapper> raster_;
    std::shared_ptr<const CameraReading> camera_;
    bool built_ = false;
    float scale_ = 1.0f;
    std::mutex mutex_;
};

// A railway line: dark and light dashes of a given width with an outline.
// It takes its width from the scale of its first use and keeps it.
class RailroadMaterialSymbol : public CMaterialSymbol {
public:
    RailroadMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                           std::shared_ptr<const CameraReading> camera);
    void CollectMutables(SymbolSet&) override {}
    void CollectSelections(SelectionMap&) override {}
    vxrender::CMaterial* GetMaterial(float scale) override;
    void UpdateScale(float) override {}

private:
    std::shared_ptr<const CameraReading> camera_;
    std::shared_ptr<vxrender::CMaterial> material_;
    std::vector<float> parameters_;
    uint32_t width_ = 0;
    uint32_t borderWidth_ = 1;
    uint32_t referenceScale_ = 0;
    bool built_ = false;
    std::mutex mutex_;
};

// A text label: colour and halo colour, a height in map units (following
// the map scale when it has a reference scale), a halo width, an alignment
// and a font. Builds on first use and recomputes its parameters when the
// scale changes, under its lock.
class TextMaterialSymbol : public ISymbol, public std::enable_shared_from_this<TextMaterialSymbol> {
public:
    TextMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                       std::shared_ptr<const CameraReading> camera, const FontTable& fonts);
    void CollectMutables(SymbolSet& set) override;
    void CollectSelections(SelectionMap&) override {}
    vxrender::CMaterial* GetMaterial(float scale) override;
    void UpdateScale(float scale) override;

    // The parameters at a scale: halo width, height, alignment.
    std::vector<float> Parameters(float scale) const;

private:
    void SetParameters(float scale);
    void Build(float scale);

    std::shared_ptr<vxrender::CFontMaterial> material_;
    uint32_t referenceScale_ = 0;
    std::shared_ptr<Map::Symbol::IItemAttribute<void*>> height_;
    std::shared_ptr<const CameraReading> camera_;
    std::shared_ptr<FontProxy> font_;
    std::shared_ptr<Map::Symbol::IItemAttribute<void*>> haloWidth_;
    bool verticalCentre_ = false;
    bool horizontalCentre_ = false;
    bool built_ = false;
    float scale_ = 1.0f;
    std::mutex mutex_;
};

// Puts floats into a material's parameter stream (as the bits of each float).
void SetParameterStream(vxrender::CBasicMaterial& material, const std::vector<float>& values);

} // namespace vxSymbol
} // namespace vxe
