/*
 * Keeps the matrices of the software camera and derives from them final, the one product that
 * takes vertices from object space to the projection. The setters optionally save the old matrix
 * on its stack, replace it and call update(), and the pop methods restore and update the same way.
 * The low three bits of mode choose how final is built. The fields are public, but writing one
 * directly leaves final as it was.
 */
#include "engine/softrender/transform_state.h"

#include <cstring>
#include <type_traits>

namespace vxe {
namespace vxrender {

namespace {
const fixed kOne = fixed::fromInt(1);
const fixed kTwo = fixed::fromInt(2);
} // namespace

matrix4 STransformState::orthographic(fixed l, fixed r, fixed t, fixed b)
{
    // Each axis gets a scale and an offset. For l = 0 and r = 100 the scale is 0.02 and the offset
    // -1, so x = 100 gives 1. l must differ from r and t from b. Element 10 stays 0, which
    // flattens z.
    matrix4 m; // every element 0
    m.m[0] = kTwo * (r - l).reciprocal();
    m.m[5] = kTwo * (b - t).reciprocal();
    m.m[12] = (l + r) * (l - r).reciprocal();
    m.m[13] = (t + b) * (t - b).reciprocal();
    m.m[10] = fixed();
    m.m[15] = kOne;
    return m;
}

STransformState::STransformState()
    : dotsPerInch(fixed::fromInt(96)), viewport{fixed(), fixed(), fixed::fromInt(100), fixed::fromInt(100)},
      projection(matrix4::identity()), view(matrix4::identity()), world(matrix4::identity()),
      projectionView(matrix4::identity()), final(matrix4::identity())
{
    buildScreenProjections();
}

STransformState::STransformState(uint32_t mode_, uint32_t kind, fixed dpi, const int32_t vp[4], const matrix4& p,
                                 const matrix4& v, const matrix4& w)
    : mode(mode_), projectionKind(kind), dotsPerInch(dpi),
      viewport{fixed::fromInt(vp[0]), fixed::fromInt(vp[1]), fixed::fromInt(vp[2]), fixed::fromInt(vp[3])}, projection(p),
      view(v), world(w), projectionView(matrix4::identity()), final(matrix4::identity())
{
    // Must come before update(), which reads these projections in modes 2 to 4.
    buildScreenProjections();
    update();
}

STransformState::STransformState(const STransformState& o, uint32_t mode_)
    : mode(mode_), projectionKind(o.projectionKind), dotsPerInch(o.dotsPerInch),
      viewport{o.viewport[0], o.viewport[1], o.viewport[2], o.viewport[3]}, pixelProjection(o.pixelProjection),
      centimetreProjection(o.centimetreProjection), normalisedProjection(o.normalisedProjection), projection(o.projection),
      view(o.view), world(o.world), projectionView(o.projectionView), final(o.final)
{
    // The new mode may need another product. The cached product is not copied, so a mode that uses
    // projection and view multiplies them afresh.
    update();
}

void STransformState::buildScreenProjections()
{
    // The last two viewport values are the right and bottom edges, not a width and height.
    const fixed x0 = viewport[0], y0 = viewport[1], x1 = viewport[2], y1 = viewport[3];
    pixelProjection = orthographic(x0, x1, y0, y1);
    // Centimetres per dot: at 96 dots per inch about 0.0265, so a 100-dot viewport spans about
    // 2.65 units.
    const fixed s = fixed::fromFloat(2.54f) * dotsPerInch.reciprocal();
    centimetreProjection = orthographic(x0 * s, x1 * s, y0 * s, y1 * s);
    normalisedProjection = orthographic(-kOne, kOne, -kOne, kOne);
}

uint32_t STransformState::vertexMode() const
{
    const uint32_t m = mode & 7u;
    return (m >= 2 && m <= 4) ? 2u : projectionKind;
}

void STransformState::update()
{
    // Modes 2 to 4 use neither the view nor the set projection, and leave projectionView
    // untouched.
    switch (mode & 7u) {
    case 2:
        final = pixelProjection * world;
        return;
    case 3:
        final = centimetreProjection * world;
        return;
    case 4:
        final = normalisedProjection * world;
        return;
    case 1: {
        refreshProjectionView();
        // Here element 15 of the world matrix serves as a uniform scale, so the copy gets 1 in its
        // place. The product moves a point by minus the world translation, scales it for kinds 0
        // and 1, then applies the world matrix. With translation 10 and scale 2, x = 12 becomes 2,
        // then 4, then 14.
        matrix4 w = world;
        w.m[15] = kOne;
        matrix4 t = matrix4::identity();
        t.m[12] = -world.m[12];
        t.m[13] = -world.m[13];
        t.m[14] = -world.m[14];
        matrix4 s = matrix4::identity();
        if (projectionKind == 0 || projectionKind == 1) {
            s.m[0] = world.m[15];
            s.m[5] = world.m[15];
            s.m[10] = world.m[15];
        }
        final = projectionView * ((w * s) * t);
        return;
    }
    default:
        refreshProjectionView();
        final = projectionView * world;
        return;
    }
}

void STransformState::refreshProjectionView()
{
    static_assert(std::is_trivially_copyable<matrix4>::value, "matrices are compared by their words");
    // The same words give the same product.
    if (productValid_ && std::memcmp(&productOfProjection_, &projection, sizeof(matrix4)) == 0 &&
        std::memcmp(&productOfView_, &view, sizeof(matrix4)) == 0)
        return;
    projectionView = projection * view;
    // Copies of both factors are kept for the next comparison; productValid_ prevents a match
    // before the first product exists.
    productOfProjection_ = projection;
    productOfView_ = view;
    productValid_ = true;
}

void STransformState::setProjection(const matrix4& m, uint32_t kind, bool push)
{
    // Kind and matrix are pushed together, so the two stacks keep the same depth and
    // popProjection() restores a matching pair.
    if (push) {
        kindStack.push_back(projectionKind);
        projectionStack.push_back(projection);
    }
    projectionKind = kind;
    projection = m;
    update();
}

void STransformState::popProjection()
{
    if (kindStack.empty() || projectionStack.empty())
        return;
    projectionKind = kindStack.back();
    projection = projectionStack.back();
    kindStack.pop_back();
    projectionStack.pop_back();
    update();
}

void STransformState::setView(const matrix4& m, bool push)
{
    if (push)
        viewStack.push_back(view);
    view = m;
    update();
}

void STransformState::popView()
{
    // A pop without a matching push changes nothing.
    if (viewStack.empty())
        return;
    view = viewStack.back();
    viewStack.pop_back();
    update();
}

void STransformState::setWorld(const matrix4& m, bool push)
{
    if (push)
        worldStack.push_back(world);
    world = m;
    update();
}

void STransformState::multWorld(const matrix4& m, bool push)
{
    if (push)
        worldStack.push_back(world);
    // m is multiplied on the right, so it acts on a vertex before the world matrix already in
    // place.
    world = world * m;
    update();
}

void STransformState::popWorld()
{
    if (worldStack.empty())
        return;
    world = worldStack.back();
    worldStack.pop_back();
    update();
}

} // namespace vxrender
} // namespace vxe
