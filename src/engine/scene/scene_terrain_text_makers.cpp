// The scene manager's makers of volume light, terrain and text nodes.
#include "engine/scene/scene.h"

namespace vxe {
namespace vxs {

// A null parent means the scene manager itself, so the new node has a parent to hold it. The
// caller gets a borrowed pointer and must grab the node to keep it beyond its place in the scene.
IVolumeLightSceneNode* CSceneManager::newVolumeLightNode(ISceneNode* parent, int32_t id, uint32_t subdivideU, uint32_t subdivideV,
                                                         SColor32 footColour, SColor32 tailColour, const vector3d<float>& position,
                                                         const vector3d<float>& rotation, const vector3d<float>& scale)
{
    auto* node = new CVolumeLightSceneNode(parent ? parent : this, this, id, subdivideU, subdivideV, footColour, tailColour, position,
                                           rotation, scale);
    // Gives up the reference that came with new. From here on the parent's reference keeps the
    // node alive, so the returned pointer stays good only while the node is attached.
    node->drop();
    return node;
}

ITerrainSceneNode* CSceneManager::newTerrainNodeFromFile(vxl::IReadFile* file, ISceneNode* parent, int32_t id, bool suspended,
                                                         const vector3d<float>& position, const vector3d<float>& rotation,
                                                         const vector3d<float>& scale, SColor32 vertexColour, int32_t maxLod,
                                                         int32_t patchSize, int32_t smoothFactor, bool alsoIfHeightmapEmpty)
{
    if (!parent)
        parent = this;
    // A null file passes only when the caller accepts an empty terrain. loadHeightImage then
    // returns false at once and the node is handed out without a grid.
    if (!file && !alsoIfHeightmapEmpty) {
        EngineLog::write("Could not load terrain, because file could not be opened.", LogLevel::error);
        return nullptr;
    }
    auto* node = new CTerrainSceneNode(parent, this, fileSystem_, id, suspended, maxLod, patchSize, position, rotation, scale);
    // The constructor has already attached the node to its parent, so a failed load must undo both
    // references: detaching ends the parent's, drop ends the one from new.
    if (!node->loadHeightImage(file, vertexColour, smoothFactor) && !alsoIfHeightmapEmpty) {
        node->detachFromParent();
        node->drop();
        return nullptr;
    }
    node->drop();
    return node;
}

ITerrainSceneNode* CSceneManager::newTerrainNode(const stringw& path, ISceneNode* parent, int32_t id, bool suspended,
                                                 const vector3d<float>& position, const vector3d<float>& rotation,
                                                 const vector3d<float>& scale, SColor32 vertexColour, int32_t maxLod, int32_t patchSize,
                                                 int32_t smoothFactor, bool alsoIfHeightmapEmpty)
{
    // Without a file system or with an empty path nothing is opened, and the null file is treated
    // like a failed open.
    vxl::IReadFile* file = fileSystem_ && !path.empty() ? fileSystem_->createAndOpenFile(path) : nullptr;
    if (!file && !alsoIfHeightmapEmpty) {
        EngineLog::writeWithHint("Could not load terrain, because file could not be opened.", path, LogLevel::error);
        return nullptr;
    }
    ITerrainSceneNode* node = newTerrainNodeFromFile(file, parent, id, suspended, position, rotation, scale, vertexColour, maxLod,
                                                     patchSize, smoothFactor, alsoIfHeightmapEmpty);
    // The file was opened here, so its reference is released here, whether or not the load gave a
    // node.
    if (file)
        file->drop();
    return node;
}

ITextSceneNode* CSceneManager::newTextNode(ISceneFont* font, const stringw& text, SColor32 colour, ISceneNode* parent,
                                           const vector3d<float>& position, int32_t id, bool suspended)
{
    // A text node has no fallback font, unlike the billboard below: no font means no node.
    if (!font)
        return nullptr;
    auto* node = new CTextSceneNode(parent ? parent : this, this, id, font, collisionManager_, suspended, position, text, colour);
    node->drop();
    return node;
}

IBillboardTextSceneNode* CSceneManager::newBillboardTextNode(ISceneFont* font, const stringw& text, ISceneNode* parent,
                                                             const SBillboardSize& size, const vector3d<float>& position, int32_t id,
                                                             bool suspended, SColor32 topColour, SColor32 bottomColour)
{
    // A missing font is replaced by the default font if fontSource_ offers one. The cast gives
    // null for a null or unsuitable source, and the second test then ends the call without a node.
    if (!font)
        if (auto* source = dynamic_cast<ISceneFontSource*>(fontSource_))
            font = source->defaultFont();
    if (!font)
        return nullptr;
    auto* node = new CBillboardTextSceneNode(parent ? parent : this, this, id, font, text, position, size, topColour, bottomColour,
                                             suspended);
    node->drop();
    return node;
}

} // namespace vxs
} // namespace vxe
