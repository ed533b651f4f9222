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

#include "maprender/render_material.h"
#include "stylelib/items_holder.h"
#include "stylelib/style_io.h"

namespace vxe {

class ISymbol;
class IMaterialSymbol;

using SymbolSet = std::set<std::shared_ptr<ISymbol>>;
using SelectionMap = std::map<vxrender::CBasicMaterial*, std::shared_ptr<IMaterialSymbol>>;
// The material id pair of a symbol.
using MaterialKey = std::pair<uint32_t, uint32_t>;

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

} // namespace vxSymbol
} // namespace vxe
