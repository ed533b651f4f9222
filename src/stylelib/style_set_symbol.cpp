/*
 * Draws one symbol as a set of members, each taking over from its own lower scale bound. The
 * constructor turns an element's children into a map from bound to symbol; GetMaterial builds the
 * members once and returns a merge material whose pointer stays the same, while UpdateScale swaps
 * the member overlaid on it. Until the first GetMaterial, UpdateScale only records the scale.
 */
#include "stylelib/item_attribute.h"
#include "stylelib/material_symbols.h"

namespace vxe {
namespace vxSymbol {

namespace {

// An unsigned 32-bit decimal number: digits only.
bool ParseBound(const std::string& text, uint32_t& value)
{
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the text is:
        // 4294967295 passes, 4294967296 is refused and value stays untouched.
        if (v > 0xFFFFFFFFu)
            return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

std::shared_ptr<vxrender::CMergeMaterial> MergeMaterial(uint32_t id0, uint32_t id1)
{
    return HoldMaterial(new vxrender::CMergeMaterial(id0, id1, 0, new vxrender::CMaterial(0, 0, 0), new vxrender::CMaterial(0, 0, 0)));
}

} // namespace

StyleSetMaterialSymbol::StyleSetMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                                               IInlineSymbolFactory& factory, SymbolResolver& resolver)
    : material_(MergeMaterial(key.first, key.second)), borderMaterial_(MergeMaterial(key.first, key.second | 0x80000000u))
{
    bool anyKept = false;
    for (auto c = item.GetChildren(); c->IsValid(); c->MoveNext()) {
        auto child = c->Get();
        const std::string kind = child->GetName();
        const bool reference = kind == "symbol_ref";
        if (!reference && !factory.IsSupported(kind))
            continue;
        // A child without bound_scale gets bound 0, and of two children with the same bound the
        // later one replaces the earlier.
        uint32_t bound = 0;
        const std::string boundText = child->GetAttribute("bound_scale");
        if (!boundText.empty() && !ParseBound(boundText, bound))
            throw Map::Symbol::WrongValueFormatException("Wrong attribute '" + boundText + "' format.");
        auto symbol = reference ? resolver.Resolve(child->GetAttribute("name")) : factory.Create(child, resolver);
        members_[bound] = symbol;
        anyKept = true;
    }
    if (!anyKept)
        throw Map::Symbol::EmptyComplexItemException();
    // MemberFor steps back from upper_bound without a check, so it relies on this refusal of a set
    // with no member at bound 0.
    if (!members_.count(0))
        throw Map::Symbol::DefaultItemNotFoundException();
    const std::string selection = item.GetAttribute("selection_reference");
    if (!selection.empty())
        selection_ = resolver.Resolve(selection);
}

const std::shared_ptr<ISymbol>& StyleSetMaterialSymbol::MemberFor(float scale) const
{
    // Truncated to a whole scale; negative and not-a-number scales count
    // as 0, scales past the 32-bit range as its largest value.
    uint32_t k = 0;
    if (scale >= 4294967295.0f)
        k = 0xFFFFFFFFu;
    else if (scale > 0.0f)
        k = static_cast<uint32_t>(scale);
    // Picks the greatest bound not above k. With bounds 0, 1000 and 5000, scale 1000.7 gives k
    // 1000, upper_bound finds 5000 and the step back lands on 1000.
    auto it = members_.upper_bound(k);
    --it; // the key 0 is always present
    return it->second;
}

void StyleSetMaterialSymbol::Select(float scale)
{
    const auto& member = MemberFor(scale);
    member->UpdateScale(scale);
    material_->setOverlay(member->GetMaterial(scale));
    // For a member without a border of its own, the border material overlays the merged one and so
    // follows the member's plain material.
    if (auto* bordered = dynamic_cast<IBorderedMaterialSymbol*>(member.get()))
        borderMaterial_->setOverlay(bordered->GetBorderMaterial(scale));
    else
        borderMaterial_->setOverlay(material_.get());
}

vxrender::CMaterial* StyleSetMaterialSymbol::GetMaterial(float)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!built_) {
        for (const auto& member : members_)
            member.second->GetMaterial(1.0f);
        Select(scale_);
        built_ = true;
    }
    return material_.get();
}

void StyleSetMaterialSymbol::UpdateScale(float scale)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (scale == scale_ || !built_) {
        scale_ = scale;
        return;
    }
    scale_ = scale;
    Select(scale);
}

vxrender::CMaterial* StyleSetMaterialSymbol::GetBorderMaterial(float) { return borderMaterial_.get(); }

// Only the set itself is entered; Select passes the scale on to the member in use. The object must
// be owned by a shared_ptr for shared_from_this to work.
void StyleSetMaterialSymbol::CollectMutables(SymbolSet& set) { set.insert(shared_from_this()); }

void StyleSetMaterialSymbol::CollectSelections(SelectionMap& map)
{
    if (selection_)
        map.emplace(material_.get(), selection_);
}

} // namespace vxSymbol
} // namespace vxe
