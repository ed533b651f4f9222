/*
 * Overrides the drawing calls of CNullDriver so that they append to public vectors, which tests
 * read after a frame instead of looking at pixels. The strings in calls keep the order across
 * different kinds of call, while the other lists hold the arguments of one kind each. These lists
 * grow from frame to frame, so a test that examines a single frame calls forget() first. One
 * material type answers with a translucent renderer, which lets a test send nodes through the
 * translucent pass.
 */
#pragma once
// A base driver that records the drawing calls scene nodes make.
#include <string>
#include <vector>

#include "engine/driver/video_driver.h"
#include "engine/scene/mesh_buffer.h"

namespace scenetest {

class RecordingDriver : public vxe::vxr::CNullDriver {
public:
    RecordingDriver() : CNullDriver(nullptr, vxe::vxr::dimension2du{240, 320}, 96) {}

    void applyMaterial(const vxe::vxr::SMaterial& material) override
    {
        materials.push_back(material);
        calls.push_back("material");
    }
    void setTransformMatrix(uint32_t state, const vxe::CMatrix4<float>& matrix) override
    {
        transforms.push_back(matrix);
        calls.push_back("transform " + std::to_string(state));
    }
    void drawBuffer(const vxe::vxs::IMeshBuffer* buffer) override
    {
        // The pointer is stored without taking a reference, so a test should only compare
        // addresses: the buffer may be gone by then.
        buffers.push_back(buffer);
        calls.push_back("buffer");
    }
    void drawBox3D(const vxe::box3d<float>& box, vxe::SColor32 colour) override
    {
        boxes.push_back(box);
        boxColours.push_back(colour.color);
        calls.push_back("box");
    }
    void drawLine3D(const vxe::vector3d<float>&, const vxe::vector3d<float>&, vxe::SColor32) override { calls.push_back("line"); }
    void drawTriangles(const vxe::vxr::S3DVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                       uint32_t triangleCount) override
    {
        lastVertices.assign(vertices, vertices + vertexCount);
        // Assigned, not appended, so only the latest draw survives; two triangles give six
        // indices.
        lastIndices.assign(indices, indices + triangleCount * 3);
        calls.push_back("triangles");
    }
    void drawTrianglesTangents(const vxe::vxr::S3DVertexTangents*, uint32_t, const uint16_t* indices,
                               uint32_t triangleCount) override
    {
        lastIndices.assign(indices, indices + triangleCount * 3);
        calls.push_back("tangent triangles");
    }
    void dropBufferLinkOf(const vxe::vxs::IMeshBuffer* buffer) override
    {
        droppedLinks.push_back(buffer);
        CNullDriver::dropBufferLinkOf(buffer);
    }
    // Material type 50 is drawn by a translucent renderer.
    vxe::vxr::IMaterialRenderer* rendererAt(uint32_t index) const override
    {
        // In a const method the member is const too, while the return type asks for a mutable
        // renderer.
        return index == translucentType ? const_cast<Translucent*>(&translucent) : CNullDriver::rendererAt(index);
    }
    void forget()
    {
        // droppedLinks, lastVertices and lastIndices are left alone, so after a frame without
        // triangle draws the old indices are still there.
        calls.clear();
        materials.clear();
        transforms.clear();
        buffers.clear();
        boxes.clear();
        boxColours.clear();
    }

    struct Translucent : vxe::vxr::IMaterialRenderer {
        bool isTranslucent() const override { return true; }
    };
    static constexpr uint32_t translucentType = 50;
    Translucent translucent;

    std::vector<std::string> calls;
    std::vector<vxe::vxr::SMaterial> materials;
    std::vector<vxe::CMatrix4<float>> transforms;
    std::vector<const vxe::vxs::IMeshBuffer*> buffers;
    std::vector<const vxe::vxs::IMeshBuffer*> droppedLinks;
    std::vector<vxe::box3d<float>> boxes;
    std::vector<uint32_t> boxColours;
    std::vector<vxe::vxr::S3DVertex> lastVertices;
    std::vector<uint16_t> lastIndices;
};

} // namespace scenetest
