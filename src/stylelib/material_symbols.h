#pragma once
// Material symbols: the engine-side form of the symbol items of a style
// library. Each owns the render materials of its style and tells the
// container which materials have a selected form and whether it follows
// the map scale.
#include <cstdint>
#include <map>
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

} // namespace vxSymbol
} // namespace vxe
