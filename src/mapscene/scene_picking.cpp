// The scene context's dynamic layers, selection and picking.
//
// Ids handed out: a dynamic object is keyed by (layer name, the id its
// graphic reports), and the graphic's id is what a pick on a dynamic or a
// selection layer answers; the map screen puts the object's index in the
// low 24 bits of that id.
#include "mapscene/scene_context.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/numbers/camera_view.h"
#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/dynamic_layers.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/map_graphics.h"
#include "maprender/scene_node.h"
#include "maprender/space_manager.h"
#include "maprender/vx_layer.h"
#include "maprender/vx_provider.h"
#include "stylelib/symbol_container.h"

namespace vxe {

namespace scene_picking {
namespace {

// One row of the table from which makeDynamicLayers builds a dynamic layer. The orderSet field
// indexes its array of draw orders, so it must stay within 0 to 2; the stage goes to the scene
// node of each object added later, and boldLine picks the bold line class instead of the plain
// one.
struct DynamicLayerPlan {
    const char* name;
    uint32_t id;
    int32_t orderSet; // 0 A, 1 B, 2 C
    uint32_t flags;
    int32_t stage;
    bool boldLine;
};

// The user's own position is drawn over everything the map shows: in stage
// 9, after the houses (7) and the labels and marked objects (8); only the
// interface levels come later. Its marker is flat and draws no depth, so in
// stage 0 every house, label and object drawn later at the same place would
// cover it, in the tilted view and in the flat one alike.
constexpr int32_t kPositionStage = 9;

// The ids 0x10002, 0x10004 and 0x10005 are repeated as literals in pickCategory, so a change here
// must be made there too. The three rows with set 0 share one draw order.
constexpr DynamicLayerPlan kDynamicLayers[] = {
    {DynamicLayerName::Gps, 0x10003, 0, 0, kPositionStage, false},
    {DynamicLayerName::Route, 0x10002, 0, 8, 0, true},
    {DynamicLayerName::Accuracy, 0x10001, 0, 0, 0, false},
    {DynamicLayerName::Stops, 0x10004, 1, 8, 2, false},
    {DynamicLayerName::Branches, 0x10005, 2, 8, 8, false},
};

// The codes whose layers a dynamic layer has to lie above, one list for each orderSet value.
// makeDynamicLayers passes the lengths as plain numbers (7, 6 and 6), so they must change together
// with the lists.
const char* const kSetA[] = {"UMLRZVEN", "UMLRJELD", "UMLRMOST", "UMLRULIC", "UMLRMGST:GEN1", "UMLRMGST", "UMLRROAD:INT"};
const char* const kSetB[] = {"UMLROSTP", "UMLRJDST", "UMLRMGST:GEN2", "UMLRRLBL", "UMLRULBL", "UMLRULBL:PRIV"};
const char* const kSetC[] = {"UMLRHOUS:NUM", "UMLRJDST", "UMLRBOUN", "UMLRBOUN:GEN1", "UMLRULBL", "UMLRULBL:PRIV"};

constexpr uint32_t kHighlightColour = 0x80FF2A00u;

// The rank of a pick distance: (max(d, 0), max(-d, 0)), smaller is better,
// so every negative distance beats every positive one.
bool betterRank(fixed a, fixed b)
{
    // The positive parts decide first: for -1 against 5 they are 0 and 5, so -1 wins.
    const fixed a0 = a.isPositive() ? a : fixed(), b0 = b.isPositive() ? b : fixed();
    if (a0 != b0)
        return a0 < b0;
    // Reached when the positive parts are equal; -1 against -3 then compares 1 with 3, and -1
    // wins. Distance 0 beats both, and equal distances give false, which keeps the earlier hit in
    // chooseHit.
    const fixed a1 = a.isNegative() ? -a : fixed(), b1 = b.isNegative() ? -b : fixed();
    return a1 < b1;
}

// The selection symbols of the style library, as the selection container asks.
class StyleSelectionSymbols : public vxrender::ISelectionSymbols {
public:
    explicit StyleSelectionSymbols(std::shared_ptr<SymbolContainer> symbols) : symbols_(std::move(symbols)) {}
    // The key is the address of a basic material, turned back into a pointer for the library's
    // lookup. Null is the answer both without a library and when the library has no selection
    // symbol for that material.
    vxrender::CBasicMaterial* materialForKey(uintptr_t key, float scale) override
    {
        if (!symbols_)
            return nullptr;
        const auto symbol = symbols_->getSelectionSymbol(reinterpret_cast<vxrender::CBasicMaterial*>(key));
        return symbol ? symbol->GetMaterial(scale) : nullptr;
    }

private:
    // Shared with the scene context, so the library lives as long as the selection container keeps
    // this object.
    std::shared_ptr<SymbolContainer> symbols_;
};

} // namespace
} // namespace scene_picking

// What pick hands to its callers. The layer is borrowed, not owned; the ray is kept so that
// selectAt can work out where it meets the selected object.
struct CNVMSceneContext::PickHit {
    vxrender::CLayer* layer = nullptr;
    uint32_t id = 0;
    vector3d<fixed> origin, direction;
};

// Asks the content provider for the layers of each code and keeps the highest draw order among
// those of the given descriptor type. Without a provider or a matching layer the result is -1, so
// a dynamic layer one above it gets order 0.
int32_t CNVMSceneContext::maxLayerOrder(const char* const* codes, int32_t count, int32_t type) const
{
    int32_t best = -1;
    if (!contentProvider_)
        return best;
    for (int32_t i = 0; i < count; ++i)
        for (vxrender::IVXLayerBuilder* builder : contentProvider_->findLayerObjects(codes[i])) {
            auto* layer = builder ? dynamic_cast<vxrender::CVXLayer*>(builder->layer()) : nullptr;
            if (layer && layer->descriptor.type == type)
                best = std::max(best, layer->getDrawOrder());
        }
    return best;
}

// Needs the space manager and the content provider in place, and must run before makeSelection,
// which passes on the highlight material made here. The orders are read once, at this call.
void CNVMSceneContext::makeDynamicLayers()
{
    using namespace scene_picking;
    // Sets A and B look at layers of type 0, set C at layers of type 3. If the highest order found
    // in set A is 12, the layers that use that set get 13.
    const int32_t orders[3] = {maxLayerOrder(kSetA, 7, 0), maxLayerOrder(kSetB, 6, 0), maxLayerOrder(kSetC, 6, 3)};
    vxrender::CMap* map = spaceManager_->map();
    for (const DynamicLayerPlan& d : kDynamicLayers) {
        const int32_t order = orders[d.orderSet] + 1;
        std::shared_ptr<vxrender::CDynamicLayer> layer;
        if (d.boldLine)
            layer.reset(new vxrender::CDynamicBoldLineLayer(d.id, d.name, fixed::fromFloat(2.25f), map, nullptr, order, d.flags));
        else
            layer.reset(new vxrender::CDynamicLayer(d.id, d.name, map, nullptr, order, d.flags));
        // Both maps are filled under the same name, so a layer found by dynamicLayer has its stage
        // in layerStage_ as well.
        dynamicLayers_[d.name] = layer;
        layerStage_[d.name] = d.stage;
    }

    // The scene takes its own reference on the material, which it also shares with the selection
    // container.
    highlight_ = new vxrender::CBasicMaterial;
    highlight_->grab();
    highlight_->colours.fill(1, kHighlightColour);
}

// The highlight material must exist by now. The symbol adapter may hold an empty library pointer;
// it then answers null for every key.
void CNVMSceneContext::makeSelection()
{
    boost::shared_ptr<vxrender::ISelectionSymbols> symbols(new scene_picking::StyleSelectionSymbols(symbols_));
    selection_ = new vxrender::MapSelectionContainer(highlight_, symbols, camera_);
}

vxrender::CDynamicLayer* CNVMSceneContext::dynamicLayer(const char* name) const
{
    if (!name)
        return nullptr;
    auto it = dynamicLayers_.find(name);
    return it == dynamicLayers_.end() ? nullptr : it->second.get();
}

// The graphic belongs to this method from the call on, whatever the outcome. On success the
// wrapper takes it and the wrapper's lifetime is that of its map entry, so the caller must not
// delete the graphic in either case.
bool CNVMSceneContext::addDynamicObject(const char* layerName, vxrender::IGraphics* object)
{
    vxrender::CDynamicLayer* layer = dynamicLayer(layerName);
    if (!layer || !object) {
        delete object;
        return false;
    }
    // The key is read while the graphic is still held here, before the wrapper takes it over.
    const uint32_t id = object->getKey();
    auto wrapper = std::make_shared<vxrender::CMapDynamics>(layer, object);
    if (wrapper->node)
        wrapper->node->stageIndex = layerStage_[layerName];
    // Assigning over an entry with the same layer and id releases the former wrapper, so a graphic
    // is replaced by adding another that reports the same key.
    dynamicObjects_[std::make_pair(std::string(layerName), id)] = wrapper;
    return true;
}

int32_t CNVMSceneContext::dynamicObjectCount(const char* layerName) const
{
    if (!layerName)
        return 0;
    const std::string name(layerName);
    // The keys sort by name and then by id, so the bounds with the lowest and the highest 32-bit
    // id enclose exactly the entries of this layer.
    return static_cast<int32_t>(std::distance(dynamicObjects_.lower_bound(std::make_pair(name, 0u)),
                                              dynamicObjects_.upper_bound(std::make_pair(name, 0xFFFFFFFFu))));
}

// The id comes as a pointer because 0 is a valid id; null stands for the whole layer. Erasing an
// entry drops the map's hold on the wrapper, and an id that is not there changes nothing.
void CNVMSceneContext::removeDynamicObjects(const char* layerName, const uint32_t* id)
{
    if (!layerName)
        return;
    const std::string name(layerName);
    if (id) {
        dynamicObjects_.erase(std::make_pair(name, *id));
        return;
    }
    dynamicObjects_.erase(dynamicObjects_.lower_bound(std::make_pair(name, 0u)),
                          dynamicObjects_.upper_bound(std::make_pair(name, 0xFFFFFFFFu)));
}

void CNVMSceneContext::setDynamicLayerVisible(const char* layerName, bool visible)
{
    if (vxrender::CDynamicLayer* layer = dynamicLayer(layerName))
        layer->setVisible(visible);
}

// Selected stops go to stage 3, one after the stage 2 of the stops themselves, and selected
// branches to stage 8, the same as their layer. Records of other layers keep the stage they came
// with.
void CNVMSceneContext::applySelectionStage(const std::string& layerName, vxrender::CMapSelection* record) const
{
    if (!record || !record->node)
        return;
    if (layerName == DynamicLayerName::Stops)
        record->node->stageIndex = 3;
    else if (layerName == DynamicLayerName::Branches)
        record->node->stageIndex = 8;
}

// A dynamic layer's name is tried first, and then the project's layers are not searched even if
// the id is unknown there. Otherwise the layers of the code are asked in turn until one returns a
// record.
vxrender::CMapSelection* CNVMSceneContext::selectObject(const char* layerCode, uint32_t id)
{
    if (!layerCode)
        return nullptr;
    vxrender::CMapSelection* record = nullptr;
    if (vxrender::CDynamicLayer* layer = dynamicLayer(layerCode)) {
        record = layer->selectObject(id, selection_);
        // The stage index is set before the roots are updated; selectAt keeps the same order.
        applySelectionStage(layerCode, record);
        spaceManager_->stageSet()->updateRoots(false);
        return record;
    }
    if (contentProvider_)
        for (vxrender::IVXLayerBuilder* builder : contentProvider_->findLayerObjects(layerCode)) {
            vxrender::CLayer* layer = builder ? builder->layer() : nullptr;
            if (layer && (record = layer->selectObject(id, selection_)) != nullptr)
                break;
        }
    if (record)
        spaceManager_->stageSet()->updateRoots(false);
    return record;
}

// The ids of the route, stops and branches layers decide before the name is looked at. The
// position and accuracy layers have no case of their own and fall into 3, like a layer without a
// name.
int32_t CNVMSceneContext::pickCategory(const vxrender::CLayer* layer)
{
    if (!layer)
        return 3;
    if (layer->getId() == 0x10002)
        return 2;
    if (layer->getId() == 0x10004 || layer->getId() == 0x10005)
        return 0;
    const char* code = layer->getName();
    if (!code)
        return 3;
    const std::string c(code);
    if (c == "UMLRJDST" || c == "UMLROSTP")
        return 1;
    if (c == "UMLRCITY" || c == "UMLRADM0")
        return 4;
    return 3;
}

// Measures the angle at the camera's eye between the ground points under the screen point and
// under a second one, a pick radius to its right. A diameter of 0 gives angle 0.
fixed CNVMSceneContext::pickAngle(int32_t x, int32_t y, float diameterMm)
{
    if (diameterMm == 0.0f)
        return fixed();
    const float dpi = videoDriver_ ? videoDriver_->dotsPerInch() : static_cast<float>(camera_->dpi);
    // Half the diameter in pixels, rounded to the nearest: 5 mm at 96 dpi is 9.45, so 9 pixels.
    const int32_t radius = static_cast<int32_t>(dpi * 0.03937008f * diameterMm * 0.5f + 0.5f);
    vector2d<fixed> a, b;
    camera_->screenToMap(a, x, y);
    camera_->screenToMap(b, x + radius, y);
    if (!camera_->view->valid)
        camera_->view->update(false);
    const vector3d<fixed>& eye = camera_->view->eye;
    const vector3d<fixed> da = (vector3d<fixed>(a.x, a.y, fixed()) - eye).normalized();
    const vector3d<fixed> db = (vector3d<fixed>(b.x, b.y, fixed()) - eye).normalized();
    float dot = da.dotProduct(db).toFloat();
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN.
    dot = std::max(-1.0f, std::min(1.0f, dot));
    return fixed::fromFloat(std::acos(dot));
}

// A lower category wins whatever the distances: a far highlighted stop beats a near city. The
// outputs are written only when a hit is found, and the id is 0 when the nearest record has no
// graphic.
bool CNVMSceneContext::chooseHit(const std::vector<vxrender::CLayerIntersector*>& hits, vxrender::CLayer*& layerOut,
                                 uint32_t& idOut)
{
    for (int32_t category = 0; category <= 4; ++category) {
        vxrender::CLayer* bestLayer = nullptr;
        uint32_t bestId = 0;
        fixed bestDistance;
        for (vxrender::CLayerIntersector* hit : hits) {
            vxrender::CLayer* layer = hit ? hit->owner : nullptr;
            if (!layer || pickCategory(layer) != category || hit->hitList.empty())
                continue;
            // The records in a hit list are not taken to be sorted, so the whole list is searched
            // for the best one.
            const vxrender::SHitRecord* nearest = &hit->hitList.front();
            for (const vxrender::SHitRecord& r : hit->hitList)
                if (scene_picking::betterRank(r.distance, nearest->distance))
                    nearest = &r;
            const char* code = layer->getName();
            if (!bestLayer) {
                bestLayer = layer;
                bestId = nearest->graphic ? nearest->graphic->getKey() : 0;
                bestDistance = nearest->distance;
                // A layer without a name that comes first in its category wins it at once; one
                // that comes later is passed over.
                if (!code)
                    break;
                continue;
            }
            if (!code)
                continue;
            // Among other layers only the first-met code counts.
            if (category == 3 && bestLayer->getName() && std::string(code) != bestLayer->getName())
                break;
            if (scene_picking::betterRank(nearest->distance, bestDistance)) {
                bestLayer = layer;
                bestId = nearest->graphic ? nearest->graphic->getKey() : 0;
                bestDistance = nearest->distance;
            }
        }
        if (bestLayer) {
            layerOut = bestLayer;
            idOut = bestId;
            return true;
        }
    }
    return false;
}

// Casts the ray through the screen point, lets the map collect hits within a cone around it and
// has chooseHit decide. Both selectAt and identifyAt go through here, so neither finds anything
// after shutdown.
bool CNVMSceneContext::pick(int32_t x, int32_t y, float diameterMm, PickHit& out)
{
    if (closing_)
        return false;
    if (!camera_->view->valid)
        camera_->view->update(false);
    const vxmath::ray3r ray = camera_->view->castRay(x, y);
    vxrender::SPickQuery query;
    query.record.origin = ray.origin;
    query.record.direction = ray.direction;
    const float c = std::cos(pickAngle(x, y, diameterMm).toFloat());
    // The cone is given as the squared cosine of the pick angle: angle 0 gives 1, and a wider
    // angle gives a smaller value.
    query.record.cone = fixed::fromFloat(std::max(0.0f, c * c));
    spaceManager_->map()->collectHits(query);

    // The layer and id are copied out here, before the hit lists they come from are reset below.
    const bool found = chooseHit(query.hits, out.layer, out.id);
    out.origin = query.record.origin;
    out.direction = query.record.direction;
    // The hit lists and the graphics kept for them go.
    for (vxrender::CLayerIntersector* hit : query.hits)
        if (hit)
            hit->reset();
    return found;
}

// The hit point is written only when a record was made, so a caller must check the result before
// using it.
vxrender::CMapSelection* CNVMSceneContext::selectAt(int32_t x, int32_t y, float diameterMm, vector3d<fixed>* hitPoint)
{
    PickHit hit;
    if (!pick(x, y, diameterMm, hit))
        return nullptr;
    vxrender::CMapSelection* record = hit.layer->selectObject(hit.id, selection_);
    if (record && hit.layer->getName())
        applySelectionStage(hit.layer->getName(), record);
    spaceManager_->stageSet()->updateRoots(false);
    if (record && hitPoint) {
        fixed distance;
        record->distanceFromRay(hit.origin, hit.direction, distance, *hitPoint);
    }
    return record;
}

bool CNVMSceneContext::identifyAt(int32_t x, int32_t y, uint32_t& id, std::string* code, float diameterMm)
{
    PickHit hit;
    if (!pick(x, y, diameterMm, hit))
        return false;
    id = hit.id;
    // A layer without a name gives an empty code. After a miss neither the id nor the code is
    // touched.
    if (code)
        *code = hit.layer->getName() ? hit.layer->getName() : "";
    return true;
}

vxrender::CMaterial* CNVMSceneContext::getStyleMaterial(const std::string& name)
{
    if (!materialProvider_)
        return nullptr;
    return materialProvider_->getMaterialByName(std::u16string(name.begin(), name.end()));
}

vxrender::CVXGraphicsObject* CNVMSceneContext::findMapObject(const char* layerCode, uint32_t id)
{
    if (!layerCode || !contentProvider_)
        return nullptr;
    for (vxrender::IVXLayerBuilder* builder : contentProvider_->findLayerObjects(layerCode)) {
        auto* layer = builder ? dynamic_cast<vxrender::CVXLayer*>(builder->layer()) : nullptr;
        if (!layer)
            continue;
        vxrender::IGraphics* made = layer->buildObjectGraphic(id, nullptr);
        // Only a graphic of the wanted class is handed out. One of another class is deleted below
        // and the search goes on with the next layer.
        if (auto* object = dynamic_cast<vxrender::CVXGraphicsObject*>(made))
            return object;
        delete made;
    }
    return nullptr;
}

std::vector<vxrender::IGraphics*> CNVMSceneContext::findProviderObject(const char* layerCode, const box3d<fixed>& box)
{
    std::vector<vxrender::IGraphics*> found;
    if (!layerCode || !contentProvider_)
        return found;
    // The tile is deleted on return, so each graphic's pointer is taken out of it first and set to
    // null; after that the caller is the only holder.
    std::unique_ptr<vxrender::SGraphicsTile> tile(contentProvider_->buildCodeGraphics(layerCode, box));
    if (!tile)
        return found;
    found.reserve(tile->graphics.size());
    for (auto& g : tile->graphics) {
        if (g.second)
            found.push_back(g.second);
        g.second = nullptr;
    }
    tile->graphics.clear();
    return found;
}

} // namespace vxe
