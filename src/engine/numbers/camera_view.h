// The computing half of the map camera: from eye, target, up, optics and the
// screen rectangle it derives the matrices, the view frustum, the visible
// ground area and the box around the eye. Derived state is lazy: writers of
// an input clear `valid`, readers run `update` when it is clear.
#pragma once

#include "engine/numbers/fixed_matrix.h"

#include <cstdint>
#include <initializer_list>

namespace vxe {
namespace vxrender {

struct ViewFrustum {
    enum Plane { Near = 0, Far, Left, Right, Bottom, Top, PlaneCount };
    // Unit normals pointing out of the frustum.
    vxmath::plane3r planes[PlaneCount];
    // Box around the corners that were found.
    box3d<fixed> cornerBox;

    // True when all eight corners exist. Planes and box are written anyway.
    bool setFromMatrix(const vxmath::matrix4r& M);
};

struct GroundArea {
    enum Corner { LeftBottom = 0, RightBottom, LeftTop, RightTop };
    vector2d<fixed> corners[4];
    rect<fixed> bounds;

    // A corner for which no intersection exists keeps its previous value.
    void setFromFrustum(const ViewFrustum& frustum);
};

class ICameraCallback {
public:
    virtual ~ICameraCallback() = default;
    virtual void onCameraUpdated() = 0;
};

class CameraView {
public:
    CameraView(const vector3d<fixed>& eye, const vector3d<fixed>& target, const vector3d<fixed>& up,
               const rect<fixed>& viewport, fixed fov, fixed near, fixed far, const vector3d<fixed>& extents);

    // Recomputes the derived state; tells `callback` when asked and the frustum closed.
    void update(bool notify);
    // Integer screen point of a space point from the matrices as they stand.
    void transformPoint(int32_t& outX, int32_t& outY, const vector3d<fixed>& p) const;
    // Stores the viewport and recomputes aspect and the tangents; clears `valid`.
    void setViewport(const rect<fixed>& viewport);
    // Origin and unit direction of the view ray through a pixel.
    vxmath::ray3r castRay(int32_t px, int32_t py) const;
    bool isFlat() const { return mode == 1 || forceFlat != 0; }

    vector3d<fixed> eye;
    vector3d<fixed> target;
    vector3d<fixed> up;
    rect<fixed> viewport; // x0, y0, x1, y1
    fixed tanHalfX;
    fixed tanHalfY;
    fixed fov; // vertical, degrees
    fixed aspect;
    fixed near;
    fixed far;
    ViewFrustum frustum;
    GroundArea groundArea;
    vxmath::matrix4r perspectiveMatrix;
    vxmath::matrix4r flatMatrix;
    vxmath::matrix4r projectionMatrix;
    vxmath::matrix4r viewMatrix;
    vxmath::matrix4r viewProjectionMatrix;
    ICameraCallback* callback = nullptr;
    vector3d<fixed> extents;
    box3d<fixed> eyeBox;
    uint32_t mode = 0; // 1 = flat
    uint8_t forceFlat = 0;
    uint8_t valid = 0;

private:
    void computeOptics();
};

} // namespace vxrender
} // namespace vxe
