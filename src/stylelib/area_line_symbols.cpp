/*
 * Makes the area and line symbols of a style library. Each constructor builds one engine material
 * from the item's "color" and resolves the other symbols that the item names, so those exist
 * before this one is finished. A line also puts its width into the material's parameter stream.
 * Afterwards the symbols only answer questions: the collecting calls pass on to the named symbols
 * or pair the material with its selection, and nothing here is rebuilt for a new scale.
 */
#include <cstring>

#include "stylelib/item_attribute.h"
#include "stylelib/material_symbols.h"

namespace vxe {
namespace vxSymbol {

namespace {

std::shared_ptr<vxrender::CMaterial> ColouredMaterial(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item)
{
    auto material = HoldMaterial(new vxrender::CMaterial(key.first, key.second, 0));
    // An empty or malformed "color" raises WrongValueFormatException here, so neither symbol has a
    // default colour.
    material->colours.fill(1, Map::Symbol::ParsePlainAttributeValue(item.GetAttribute("color")));
    return material;
}

std::shared_ptr<ISymbol> ResolveIfNamed(const Map::Symbol::IO::IStyleLibraryElement& item, const char* attribute,
                                        SymbolResolver& resolver)
{
    // An empty attribute gives a null pointer without asking the resolver, which is why the
    // callers test the pointer before using it.
    const std::string name = item.GetAttribute(attribute);
    return name.empty() ? nullptr : resolver.Resolve(name);
}

void AddSelection(SelectionMap& map, vxrender::CBasicMaterial* material, const std::shared_ptr<ISymbol>& selection)
{
    if (selection)
        map.emplace(material, std::static_pointer_cast<IMaterialSymbol>(selection));
}

} // namespace

AreaMaterialSymbol::AreaMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                                       SymbolResolver& resolver)
    : material_(ColouredMaterial(key, item))
{
    border_ = ResolveIfNamed(item, "border_ref", resolver);
    selection_ = ResolveIfNamed(item, "selection_reference", resolver);
}

void AreaMaterialSymbol::CollectMutables(SymbolSet& set)
{
    // The area does not add itself to the set; it only lets its selection and border add what they
    // hold.
    if (selection_)
        selection_->CollectMutables(set);
    if (border_)
        border_->CollectMutables(set);
}

void AreaMaterialSymbol::CollectSelections(SelectionMap& map) { AddSelection(map, material_.get(), selection_); }

vxrender::CMaterial* AreaMaterialSymbol::GetBorderMaterial(float scale)
{
    // Without a border symbol the area's own material serves for the border too.
    return border_ ? border_->GetMaterial(scale) : material_.get();
}

LineMaterialSymbol::LineMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                                       SymbolResolver& resolver)
    : material_(ColouredMaterial(key, item))
{
    const std::string width = item.GetAttribute("width");
    if (!width.empty()) {
        widths_.push_back(static_cast<float>(Map::Symbol::ParsePlainAttributeValue(width)));
        // The parameter stream owns its words; a width travels as the bits
        // of its float.
        material_->params.clear();
        auto* words = new uint32_t[widths_.size()];
        // Copies the bits and does not convert the number: the width "2" becomes 2.0f and travels
        // as the word 0x40000000.
        std::memcpy(words, widths_.data(), widths_.size() * sizeof(float));
        material_->params.data = words;
        material_->params.count = static_cast<int32_t>(widths_.size());
    }
    selection_ = ResolveIfNamed(item, "selection_reference", resolver);
}

void LineMaterialSymbol::CollectMutables(SymbolSet& set)
{
    if (selection_)
        selection_->CollectMutables(set);
}

void LineMaterialSymbol::CollectSelections(SelectionMap& map) { AddSelection(map, material_.get(), selection_); }

} // namespace vxSymbol
} // namespace vxe
