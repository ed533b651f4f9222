/*
 * Derives what a map camera needs from its inputs and converts in both directions between space
 * and screen. The optics come first, then update builds the projection and view matrices, takes
 * the frustum planes from their product and cuts those planes with the ground. Projecting a point
 * reads the combined matrix, while casting a ray works from the frustum planes, so both need an
 * update after an input changes.
 */
#include "engine/numbers/camera_view.h"

namespace vxe {
namespace vxrender {

using vxmath::constants;
using vxmath::plane3r;
using vxmath::ray3r;

bool ViewFrustum::setFromMatrix(const vxmath::matrix4r& M)
{
    auto row = [&M](int i, fixed out[4]) {
        for (int j = 0; j < 4; ++j)
            out[j] = M.at(i, j);
    };
    fixed R0[4], R1[4], R2[4], R3[4];
    row(0, R0);
    row(1, R1);
    row(2, R2);
    row(3, R3);
    // Inside the view x and y lie between -w and w but depth lies between 0 and w, so the near
    // plane takes row 2 alone while the others combine a row with row 3.
    planes[Near].setFromCoefficients(R2[0], R2[1], R2[2], R2[3]);
    planes[Far].setFromCoefficients(R3[0] - R2[0], R3[1] - R2[1], R3[2] - R2[2], R3[3] - R2[3]);
    planes[Left].setFromCoefficients(R3[0] + R0[0], R3[1] + R0[1], R3[2] + R0[2], R3[3] + R0[3]);
    planes[Right].setFromCoefficients(R3[0] - R0[0], R3[1] - R0[1], R3[2] - R0[2], R3[3] - R0[3]);
    planes[Bottom].setFromCoefficients(R3[0] + R1[0], R3[1] + R1[1], R3[2] + R1[2], R3[3] + R1[3]);
    planes[Top].setFromCoefficients(R3[0] - R1[0], R3[1] - R1[1], R3[2] - R1[2], R3[3] - R1[3]);

    cornerBox = box3d<fixed>::empty();
    int count = 0;
    for (int a : {Near, Far})
        for (int b : {Left, Right})
            for (int c : {Bottom, Top}) {
                // Two planes give a line and the third cuts it in a corner. A combination without
                // an intersection is skipped, which leaves count below 8.
                ray3r line;
                if (!planes[a].intersectWithPlane(planes[b], line))
                    continue;
                vector3d<fixed> corner;
                if (!vxmath::intersectRayPlane(planes[c], line, corner))
                    continue;
                cornerBox.addInternalPoint(corner);
                ++count;
            }
    return count == 8;
}

void GroundArea::setFromFrustum(const ViewFrustum& f)
{
    const plane3r& nearP = f.planes[ViewFrustum::Near];
    const plane3r& farP = f.planes[ViewFrustum::Far];
    const plane3r& bottomP = f.planes[ViewFrustum::Bottom];
    const plane3r& topP = f.planes[ViewFrustum::Top];
    const int sides[2] = {ViewFrustum::Left, ViewFrustum::Right};
    // Each side plane meets the ground in one line, and both corners of that side are points on
    // it.
    for (int s = 0; s < 2; ++s) {
        ray3r line;
        const bool hasLine = vxmath::groundPlane.intersectWithPlane(f.planes[sides[s]], line);
        // bottom corner: on the bottom edge when it lies inside near and far,
        // otherwise on the far plane's ground line
        vector2d<fixed>& bottom = corners[s == 0 ? LeftBottom : RightBottom];
        vector3d<fixed> p, q;
        bool found = hasLine && vxmath::intersectRayPlane(bottomP, line, p);
        if (found && nearP.isBehind(p) && farP.isBehind(p))
            bottom = {p.x, p.y};
        else if (hasLine && vxmath::intersectRayPlane(farP, line, q))
            bottom = {q.x, q.y};
        else if (found)
            bottom = {p.x, p.y};
        // top corner: on the top edge when in front of the eye, otherwise on
        // the near plane's ground line
        vector2d<fixed>& top = corners[s == 0 ? LeftTop : RightTop];
        found = hasLine && vxmath::intersectRayPlane(topP, line, p);
        if (found && nearP.isBehind(p))
            top = {p.x, p.y};
        else if (hasLine && vxmath::intersectRayPlane(nearP, line, q))
            top = {q.x, q.y};
        else if (found)
            top = {p.x, p.y};
    }
    // Rebuilt from all four corners, including one that kept its value from an earlier frustum.
    bounds = rect<fixed>::empty();
    for (const auto& c : corners)
        bounds.addInternalPoint(c);
}

CameraView::CameraView(const vector3d<fixed>& eye_, const vector3d<fixed>& target_, const vector3d<fixed>& up_,
                       const rect<fixed>& viewport_, fixed fov_, fixed near_, fixed far_, const vector3d<fixed>& extents_)
    : eye(eye_), target(target_), up(up_), viewport(viewport_), fov(fov_), near(near_), far(far_), extents(extents_)
{
    computeOptics();
    callback = nullptr;
    mode = 0;
    forceFlat = 0;
    valid = 0;
    update(false);
}

// An 800 by 400 viewport with a fov of 90 gives aspect 2, tanHalfY 1 and tanHalfX 2. Just the
// constructor and setViewport call this, so writing fov alone leaves the tangents as they were.
void CameraView::computeOptics()
{
    aspect = viewport.getWidth() / viewport.getHeight();
    tanHalfY = vxmath::softfloat::tanOf(vxmath::degreesToRadians(fov.halve()));
    tanHalfX = aspect * tanHalfY;
}

void CameraView::setViewport(const rect<fixed>& vp)
{
    viewport = vp;
    computeOptics();
    valid = 0;
}

void CameraView::update(bool notify)
{
    vxmath::boxFromCentreAndSize(eyeBox, eye, extents);
    vxmath::matrix4r::setPerspectiveProjection(perspectiveMatrix, tanHalfY, tanHalfX, near, far);
    vxmath::matrix4r::setLookAt(viewMatrix, eye, target, up);
    if (isFlat()) {
        vxmath::matrix4r::setFlatProjection(flatMatrix, tanHalfY, tanHalfX, near, far, eye.z);
        projectionMatrix = flatMatrix;
    } else {
        projectionMatrix = perspectiveMatrix;
    }
    // The view matrix acts first, so planes read from the rows of the product are in world space
    // and can be cut with the ground directly.
    const vxmath::matrix4r product = projectionMatrix * viewMatrix;
    viewProjectionMatrix = product;
    valid = frustum.setFromMatrix(viewProjectionMatrix) ? 1 : 0;
    // A frustum that does not close leaves the previous ground area and sends no callback, though
    // the matrices and the eye box are already new.
    if (!valid)
        return;
    groundArea.setFromFrustum(frustum);
    if (notify && callback)
        callback->onCameraUpdated();
}

void CameraView::transformPoint(int32_t& outX, int32_t& outY, const vector3d<fixed>& p) const
{
    vector3d<fixed> q;
    if (isFlat())
        viewProjectionMatrix.transformAffine(p, q);
    else
        viewProjectionMatrix.transformProject(p, q);
    vxmath::ViewportMapping mapping;
    mapping.fromViewport(viewport);
    vxmath::viewportMap(mapping, q);
    // Rounds up: 10.2 becomes 11 and -0.5 becomes 0.
    outX = q.x.ceilToInt();
    outY = q.y.ceilToInt();
}

// Finds the pixel's point P on the far plane from three of its corners: A at left bottom, B at
// right bottom and C at left top. Pixel 200 of an 800 wide viewport lies a quarter of the way from
// A to B, and py = 0 lies on the Bottom plane.
ray3r CameraView::castRay(int32_t px, int32_t py) const
{
    const plane3r* pl = frustum.planes;
    vector3d<fixed> A, B, C;
    ray3r farLeft, farRight;
    if (pl[ViewFrustum::Far].intersectWithPlane(pl[ViewFrustum::Left], farLeft)) {
        vxmath::intersectRayPlane(pl[ViewFrustum::Bottom], farLeft, A);
        vxmath::intersectRayPlane(pl[ViewFrustum::Top], farLeft, C);
    }
    if (pl[ViewFrustum::Far].intersectWithPlane(pl[ViewFrustum::Right], farRight))
        vxmath::intersectRayPlane(pl[ViewFrustum::Bottom], farRight, B);
    const vector3d<fixed> u = B - A;
    const vector3d<fixed> v = C - A;
    const vector2d<fixed> size(viewport.getWidth(), viewport.getHeight());
    const vector2d<fixed> f = vector2d<fixed>::divide(vector2d<fixed>::fromInts({px, py}), size);
    const vector3d<fixed> P = A + u * f.x + v * f.y;

    ray3r ray;
    ray.origin = eye;
    if (isFlat()) {
        // Flat rays do not share the eye as origin. Each starts at eye height on the vertical
        // through P, is tilted about P by half the fov and then turned about Z with two view
        // matrix entries. P is the pivot of both turns, so the ray still passes through it.
        ray.origin = {P.x, P.y, eye.z};
        vxmath::rotateAboutXDegrees(ray.origin, P, -fov.halve());
        vxmath::rotateAboutZ(ray.origin, P, viewMatrix.at(0, 1), viewMatrix.at(1, 1));
    }
    (P - ray.origin).normalize(ray.direction);
    return ray;
}

} // namespace vxrender
} // namespace vxe
