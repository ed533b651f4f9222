#pragma once
// The camera of the software driver: mode, projection kind, screen
// projections and the projection, view and world matrices with their save
// stacks, and the products the vertex stage uses. All in engine numbers.
#include <cstdint>
#include <list>

#include "engine/numbers/fixed_matrix.h"

namespace vxe {
namespace vxrender {

using matrix4 = CMatrix4<fixed>;

struct STransformState {
    // The default state: mode 0, projection kind 2, 96 dots per inch,
    // viewport (0, 0, 100, 100), every matrix the identity.
    STransformState();
    // A begun state.
    STransformState(uint32_t mode, uint32_t projectionKind, fixed dotsPerInch, const int32_t viewport[4],
                    const matrix4& projection, const matrix4& view, const matrix4& world);
    // A copy of `other` with a new mode and empty stacks.
    STransformState(const STransformState& other, uint32_t mode);

    void setProjection(const matrix4& m, uint32_t kind, bool push);
    void popProjection();
    void setView(const matrix4& m, bool push);
    void popView();
    void setWorld(const matrix4& m, bool push);
    void multWorld(const matrix4& m, bool push);
    void popWorld();

    // 2 in the pixel, centimetre and normalised modes, else the projection kind.
    uint32_t vertexMode() const;

    // Orthographic mapping of (l, t) to (-1, -1) and (r, b) to (1, 1).
    static matrix4 orthographic(fixed l, fixed r, fixed t, fixed b);

    uint32_t mode = 0;
    uint32_t projectionKind = 2;
    fixed dotsPerInch;
    fixed viewport[4];
    matrix4 pixelProjection;
    matrix4 centimetreProjection;
    matrix4 normalisedProjection;
    matrix4 projection;
    matrix4 view;
    matrix4 world;
    matrix4 projectionView;
    matrix4 final;
    std::list<uint32_t> kindStack;
    std::list<matrix4> projectionStack;
    std::list<matrix4> viewStack;
    std::list<matrix4> worldStack;

private:
    void buildScreenProjections();
    void update();
    // projection * view, multiplied again only when either has changed (a
    // frame changes the world matrix per object, not the camera's).
    void refreshProjectionView();
    matrix4 productOfProjection_;
    matrix4 productOfView_;
    bool productValid_ = false;
};

} // namespace vxrender
} // namespace vxe
