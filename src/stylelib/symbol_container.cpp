/*
 * Finds the material to draw with from a packed id or a name, using symbols loaded from a style
 * library. The container loads rasters and fonts, then symbols, and Fill spreads these over the
 * lookup tables; an id or name that finds nothing gives the default symbol. The provider asks the
 * container for the symbol, then the symbol for its material at the current scale. A scale change
 * reaches only the symbols that entered themselves as scale dependent.
 */
#include "stylelib/symbol_container.h"

#include <atomic>

#include "maprender/map_context.h"
#include "stylelib/fonts.h"
#include "stylelib/rasters.h"
#include "stylelib/symbol_factory.h"
#include "unicore/text_conv.h"

namespace vxe {

namespace {

// Answers every lookup that finds nothing: grey at half opacity.
class DefaultMaterialSymbol : public IMaterialSymbol {
public:
    DefaultMaterialSymbol() : material_(HoldMaterial(new vxrender::CMaterial(0xFFFFFFFFu, 0, 0)))
    {
        material_->colours.fill(1, 0x7F7F7F7Fu);
    }
    vxrender::CMaterial* GetMaterial(float) override { return material_.get(); }
    void UpdateScale(float) override {}

private:
    std::shared_ptr<vxrender::CMaterial> material_;
};

std::atomic<uint32_t> g_unlistedSymbols{0};

} // namespace

StyleIdRule::StyleIdRule(std::vector<std::string> styleNames) : names_(std::move(styleNames))
{
    // The first position of a repeated name wins: in a, b, a the name a stays 0. Positions match
    // the table made by Fill, so they also serve as ids for findById.
    for (size_t i = 0; i < names_.size(); ++i)
        first_.emplace(names_[i], static_cast<uint32_t>(i));
}

MaterialKey StyleIdRule::operator()(const std::string& name) const
{
    auto it = first_.find(name);
    if (it != first_.end())
        return {it->second, 0};
    // Unlisted names are numbered past the table: with 10 styles and the counter at 3 the key
    // starts with 13, and the next such call gives 14, even for the same name.
    return {static_cast<uint32_t>(names_.size()) + g_unlistedSymbols++, 0};
}

SymbolContainer::SymbolContainer()
    : defaultSymbol_(std::make_shared<DefaultMaterialSymbol>()), data_(std::make_shared<SymbolContainerData>())
{
}

SymbolContainer::SymbolContainer(const std::vector<std::string>& styleNames,
                                 const std::map<std::string, std::shared_ptr<ISymbol>>& symbols)
    : SymbolContainer()
{
    Fill(styleNames, symbols);
}

SymbolContainer::SymbolContainer(const vxrender::MapCamera* camera, vxrender::IRender* render, const CNVMMapContext* mapData,
                                 const std::shared_ptr<Map::Symbol::IO::IFolder>& folder, const std::u16string& fileName)
    : SymbolContainer()
{
    using Map::Symbol::IO::StyleLibraryFile;
    const std::string name = Core::ToNarrowString(fileName.c_str());
    // A library that is not there, or is no style library at all, leaves the
    // view drawn in the default material.
    try {
        if (!folder)
            return;
        // Anything thrown here leaves an empty but usable container, because the delegated
        // constructor has already made the default symbol and the data.
        StyleLibraryFile probe(folder->OpenFile(name));
    } catch (...) {
        return;
    }
    // Opened again outside the try block: from here on a failure reaches the caller as an
    // exception.
    StyleLibraryFile library(folder->OpenFile(name));
    data_->rasters = Map::Symbol::LoadRasters(library.GetElements("media")->GetCursor(), render, folder);
    data_->fonts = LoadFonts(library.GetElements("media")->GetCursor(), render, folder);
    const std::vector<std::string> names = StyleNames(mapData);
    StyleIdRule rule(names);
    // The lambda holds rule by reference, so rule must outlive the factory; declared earlier, it
    // is destroyed later.
    MaterialSymbolFactory factory(data_->rasters, data_->fonts, render, camera,
                                  [&rule](const std::string& symbol) { return rule(symbol); });
    const auto symbols =
        Map::Symbol::DefaultSymbolsStrategy<std::shared_ptr<ISymbol>>::Load(library.GetElements("symbols")->GetCursor(), factory);
    data_->camera = factory.camera();
    Fill(names, symbols);
}

std::vector<std::string> SymbolContainer::StyleNames(const CNVMMapContext* mapData)
{
    std::vector<std::string> names;
    if (!mapData || !mapData->map())
        return names;
    for (const auto& wide : mapData->map()->readStyleNames())
        names.push_back(unicore::Utf16ToUtf8(wide));
    return names;
}

void SymbolContainer::Fill(const std::vector<std::string>& styleNames,
                           const std::map<std::string, std::shared_ptr<ISymbol>>& symbols)
{
    auto& data = *data_;
    data.styleTable.reserve(styleNames.size());
    for (const auto& name : styleNames) {
        auto it = symbols.find(name);
        // A style without a symbol keeps its slot as null, since the position is the style id.
        // Styles road, lake with symbols road, tree give road, null; tree is found by name only.
        data.styleTable.push_back(it != symbols.end() ? it->second : nullptr);
    }
    for (const auto& symbol : symbols) {
        data.symbolsByName.emplace(Core::ToWideString(symbol.first), symbol.second);
        symbol.second->CollectSelections(data.selectionByMaterial);
        symbol.second->CollectMutables(data.scaleDependent);
    }
}

std::shared_ptr<IMaterialSymbol> SymbolContainer::findById(uint32_t id) const
{
    if (id < data_->styleTable.size() && data_->styleTable[id])
        return data_->styleTable[id];
    return defaultSymbol_;
}

std::shared_ptr<IMaterialSymbol> SymbolContainer::findByName(const std::u16string& name)
{
    auto it = data_->symbolsByName.find(name);
    if (it == data_->symbolsByName.end())
        return defaultSymbol_;
    data_->handedOutByName.insert(it->second);
    return it->second;
}

void SymbolContainer::setScale(fixed scale)
{
    if (data_->camera)
        data_->camera->refresh();
    const float s = scale.toFloat();
    for (const auto& symbol : data_->scaleDependent)
        symbol->UpdateScale(s);
}

std::shared_ptr<IMaterialSymbol> SymbolContainer::getSelectionSymbol(vxrender::CBasicMaterial* material) const
{
    // Matches by pointer, so only a material entered through CollectSelections is found; any other
    // gives null, not the default symbol.
    auto it = data_->selectionByMaterial.find(material);
    return it != data_->selectionByMaterial.end() ? it->second : nullptr;
}

StyleLibraryMaterialProvider::StyleLibraryMaterialProvider(std::shared_ptr<SymbolContainer> container,
                                                           const vxrender::MapCamera* camera)
    : container_(std::move(container)), reading_(camera)
{
}

float StyleLibraryMaterialProvider::Scale() const { return reading_.scale(); }

vxrender::CMaterial* StyleLibraryMaterialProvider::getMaterialByName(const std::u16string& name)
{
    return container_->findByName(name)->GetMaterial(Scale());
}

vxrender::CMaterial* StyleLibraryMaterialProvider::getMaterialById(const uint32_t (&id)[2])
{
    const uint32_t key = id[0];
    // The low 16 bits are the style id and the bits under 0x1F000000 choose the variant; id[1] is
    // not read. 0x04000003 asks for the border of style 3 and falls back to its plain material
    // when the symbol has none. With both 0x04000000 and 0x02000000 set, the border wins.
    const auto symbol = container_->findById(key & 0xFFFFu);
    const float scale = Scale();
    if ((key & 0x1F000000u) == 0)
        return symbol->GetMaterial(scale);
    if (key & 0x04000000u) {
        if (auto* bordered = dynamic_cast<IBorderedMaterialSymbol*>(symbol.get()))
            return bordered->GetBorderMaterial(scale);
        return symbol->GetMaterial(scale);
    }
    if (key & 0x02000000u) {
        if (auto* inner = dynamic_cast<IInnerFilledMaterialSymbol*>(symbol.get()))
            return inner->GetInnerFillMaterial(scale);
        return symbol->GetMaterial(scale);
    }
    // Reached when only other bits of the mask are set, such as 0x01000000, so callers must expect
    // null.
    return nullptr;
}

void StyleLibraryMaterialProvider::setScale(const fixed* scale)
{
    // A null scale still refreshes the reading that lookups use, but leaves the symbols as they
    // are.
    reading_.refresh();
    if (scale)
        container_->setScale(*scale);
}

} // namespace vxe
