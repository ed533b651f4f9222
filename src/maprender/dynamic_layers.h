#pragma once
// Layers whose content is built at run time: a named dynamic layer, and the
// bold line layer that draws its objects' lines as plain bands of a width
// given in half-millimetres on the screen, rebuilt for every camera update.
#include <cstdint>
#include <string>

#include "maprender/layer.h"

namespace vxe {
namespace vxrender {

class CBatchSet;

class CDynamicLayer : public CLayer {
public:
    CDynamicLayer(uint32_t id, const std::string& name_, CMap* map_, ILayerNode* parent_, int32_t order, uint32_t flags_)
        : CLayer(id, map_, parent_, order, flags_), name(name_)
    {
    }
    const char* getName() const override { return name.c_str(); }

    std::string name;
};

class CDynamicBoldLineLayer : public CDynamicLayer {
public:
    CDynamicBoldLineLayer(uint32_t id, const std::string& name_, fixed width_, CMap* map_, ILayerNode* parent_, int32_t order,
                          uint32_t flags_);

    void updateForCamera(MapCamera* camera, bool loading) override;
    int32_t selectObjects(const std::map<uint32_t, IGraphics*>& selection, IMapSelectionContainer* highlight) override;
    CMapSelection* selectObject(uint32_t identifier_, IMapSelectionContainer* highlight) override;

    // Stores the width (half-millimetres on the screen) and derives the
    // full band width in scene units from the camera's units; the bands
    // follow at the next camera update.
    void setWidth(fixed width_);
    // Replaces the bands under every object node of a content node.
    void rebuild(CSceneNode* contentNode);

    fixed width;
    fixed mapWidth;

private:
    void addBands(CBatchSet* source, CBatchSet* target, IGraphics* element, uint32_t key);
};

} // namespace vxrender
} // namespace vxe
