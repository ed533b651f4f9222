#pragma once
// Meshes of stock shapes: cubes, a tiled plane with hills, spheres,
// cylinders, cones and arrows, each a new mesh of plain-vertex buffers.
#include <cstdint>

#include "engine/driver/image.h"
#include "engine/scene/mesh.h"

namespace vxe {
namespace vxs {

class IGeometryCreator : public IReferenceCounted {
public:
    ~IGeometryCreator() override = default;
    virtual SMesh* buildCube(const vector3d<float>& size) const = 0;
    virtual SMesh* buildCubeFromBox(const box3d<float>& box) const = 0;
    virtual SMesh* buildHillPlane(const vector2d<float>& tileSize, const vxr::dimension2du& tileCount,
                                  const vxr::SMaterial* material, float hillHeight, const vector2d<float>& hillCount,
                                  const vector2d<float>& textureRepeat) const = 0;
    virtual SMesh* buildTerrain(vxr::IImage* texture, vxr::IImage* heightmap, const vector2d<float>& stretch, float maxHeight,
                                vxr::IVideoDriver* driver, const vxr::dimension2du& blockSize, bool debugBorders) const = 0;
    virtual SMesh* buildArrow(uint32_t cylinderTesselation, uint32_t coneTesselation, float height, float cylinderHeight,
                              float cylinderWidth, float coneWidth, SColor32 cylinderColour, SColor32 coneColour) const = 0;
    virtual SMesh* buildSphere(float radius, uint32_t polyCountX, uint32_t polyCountY) const = 0;
    virtual SMesh* buildCylinder(float radius, float length, uint32_t tesselation, const SColor32& colour, bool closeTop,
                                 float oblique) const = 0;
    virtual SMesh* buildCone(float radius, float length, uint32_t tesselation, const SColor32& apexRingColour,
                             const SColor32& bottomColour, float oblique) const = 0;
    virtual SMesh* buildVolumeLight(uint32_t subdivideU, uint32_t subdivideV, SColor32 footColour, SColor32 tailColour,
                                    float lightDistance, const vector3d<float>& lightSize) const = 0;
};

// Shapes that would need more vertices than 16-bit indices reach, and
// cylinders or cones with a tesselation of 0, are refused: null and a log line.
class CGeometryCreator : public IGeometryCreator {
public:
    SMesh* buildCube(const vector3d<float>& size) const override;
    SMesh* buildCubeFromBox(const box3d<float>& box) const override;
    SMesh* buildHillPlane(const vector2d<float>& tileSize, const vxr::dimension2du& tileCount, const vxr::SMaterial* material,
                          float hillHeight, const vector2d<float>& hillCount, const vector2d<float>& textureRepeat) const override;
    // Null for a missing image, a block size not larger than the border
    // skip, or blocks of more vertices than 16-bit indices reach.
    SMesh* buildTerrain(vxr::IImage* texture, vxr::IImage* heightmap, const vector2d<float>& stretch, float maxHeight,
                        vxr::IVideoDriver* driver, const vxr::dimension2du& blockSize, bool debugBorders) const override;
    SMesh* buildArrow(uint32_t cylinderTesselation, uint32_t coneTesselation, float height, float cylinderHeight,
                      float cylinderWidth, float coneWidth, SColor32 cylinderColour, SColor32 coneColour) const override;
    SMesh* buildSphere(float radius, uint32_t polyCountX, uint32_t polyCountY) const override;
    SMesh* buildCylinder(float radius, float length, uint32_t tesselation, const SColor32& colour, bool closeTop,
                         float oblique) const override;
    SMesh* buildCone(float radius, float length, uint32_t tesselation, const SColor32& apexRingColour,
                     const SColor32& bottomColour, float oblique) const override;
    // Null for a subdivision of 0.
    SMesh* buildVolumeLight(uint32_t subdivideU, uint32_t subdivideV, SColor32 footColour, SColor32 tailColour,
                            float lightDistance, const vector3d<float>& lightSize) const override;
};

} // namespace vxs
} // namespace vxe
