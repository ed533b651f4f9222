/*
 * Advances the fade of labels and sprites and the rise of houses, one step per call. Each step
 * finds the node's batch set, picks out its own kind of batch by dynamic_cast and reports whether
 * any still moves. A node without a batch set counts as finished.
 */
#include "maprender/layer_animators.h"

#include "engine/numbers/camera_settings.h"
#include "maprender/batches.h"
#include "maprender/text_batches.h"

namespace vxe {
namespace vxrender {

namespace layer_animators {

CBatchSet* batchSetOf(IGraphics* graphics) { return dynamic_cast<CBatchSet*>(graphics); }

CBatchSet* batchSetOf(CSceneNode* node) { return node ? batchSetOf(node->graphics) : nullptr; }

void resetLabels(CBatchSet* set)
{
    if (!set)
        return;
    for (IGraphics* g : set->children)
        if (auto* text = dynamic_cast<CTextBatch*>(g))
            text->resetFade();
}

} // namespace layer_animators

bool CLabelAnimator::step(CSceneNode* node, int32_t time)
{
    CBatchSet* set = layer_animators::batchSetOf(node);
    if (!set)
        return false;
    // Counts instead of returning at the first moving batch, so that every label advances in the
    // same step.
    int32_t moving = 0;
    for (IGraphics* g : set->children)
        if (auto* text = dynamic_cast<CTextBatch*>(g))
            if (text->fadeStep(static_cast<uint32_t>(time)) != 0)
                ++moving;
    return moving > 0;
}

void CLabelAnimator::restart(CSceneNode* node) { layer_animators::resetLabels(layer_animators::batchSetOf(node)); }

void CLabelAnimator::restartGraphics(IGraphics* graphics) { layer_animators::resetLabels(layer_animators::batchSetOf(graphics)); }

bool CSpriteAnimator::step(CSceneNode* node, int32_t time)
{
    CBatchSet* set = layer_animators::batchSetOf(node);
    if (!set)
        return false;
    int32_t moving = 0;
    for (IGraphics* g : set->children)
        if (auto* sprite = dynamic_cast<CSpriteBatch*>(g))
            if (sprite->fadeStep(time))
                ++moving;
    return moving > 0;
}

bool CVXHouse3dAnimator::step(CSceneNode* node, int32_t)
{
    CBatchSet* set = layer_animators::batchSetOf(node);
    int32_t moving = 0;
    if (set) {
        // Only the low 16 bits are used, with sign: 0x4000 raises by a quarter unit, while 0x8000
        // becomes -32768.
        const int32_t stepSize = static_cast<int16_t>(CameraSettings::instance().houseAnimationStep & 0xFFFF);
        for (IGraphics* g : set->children)
            if (auto* house = dynamic_cast<IRisingGraphics*>(g))
                if (house->grow(stepSize))
                    ++moving;
    }
    if (moving > 0)
        return true;
    // Reached also when the node has no batch set. Unlike the label and sprite steps, this one
    // clears the Animated flag itself.
    if (node)
        node->flags &= ~static_cast<uint32_t>(CSceneNode::Animated);
    return false;
}

} // namespace vxrender
} // namespace vxe
