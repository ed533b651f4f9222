/*
 * Splits mesh editing into an abstract interface, which scene code calls, and one concrete class
 * that overrides its pure virtual methods. Neither class declares a data member and the methods
 * are const, so what a call works on comes in through its arguments. The water surface node shows
 * the usual order of calls: it takes a copy with copyMesh, moves the copy's vertices and then has
 * rebuildNormals bring the normals back in line with them.
 */
#pragma once
// The mesh manipulator: edits meshes in place (winding, colours, normals,
// scaling, transforms, texture coordinates) and makes converted copies.
#include <cstdint>

#include "engine/scene/mesh.h"

namespace vxe {
namespace vxs {

// Virtual inheritance leaves one IReferenceCounted base, and so one count, in an object that
// reaches it by several paths.
class IMeshManipulator : public virtual IReferenceCounted {
public:
    virtual void flipWinding(IMesh* mesh) const = 0;
    virtual void setVertexAlpha(IMesh* mesh, uint32_t alpha) const = 0;
    virtual void setVertexColour(IMesh* mesh, SColor32 colour) const = 0;
    // The buffer and mesh forms are overloads of one name, so a class that overrides just one of
    // them hides the other for calls made through that class.
    virtual void rebuildNormals(IMeshBuffer* buffer, bool smooth = false, bool angleWeighted = false) const = 0;
    virtual void rebuildNormals(IMesh* mesh, bool smooth = false, bool angleWeighted = false) const = 0;
    virtual void scaleBy(IMeshBuffer* buffer, const vector3d<float>& factor) const = 0;
    virtual void scaleBy(IMesh* mesh, const vector3d<float>& factor) const = 0;
    // Not pure: it forwards to the virtual scaleBy for meshes, so an implementation that overrides
    // scaleBy changes this call too.
    virtual void scaleMeshBy(IMesh* mesh, const vector3d<float>& factor) const { scaleBy(mesh, factor); }
    virtual void scaleTexCoords(IMeshBuffer* buffer, const vector2d<float>& factor, uint32_t layer = 1) const = 0;
    virtual void scaleTexCoords(IMesh* mesh, const vector2d<float>& factor, uint32_t layer = 1) const = 0;
    virtual void applyMatrix(IMeshBuffer* buffer, const CMatrix4<float>& matrix) const = 0;
    virtual void applyMatrix(IMesh* mesh, const CMatrix4<float>& matrix) const = 0;
    // Goes through the virtual applyMatrix in the same way, so CMeshManipulator needs no override
    // of it.
    virtual void applyMatrixToMesh(IMesh* mesh, const CMatrix4<float>& matrix) const { applyMatrix(mesh, matrix); }
    // The caller owns the returned reference: the water surface node keeps the pointer without a
    // grab and drops it when done. That node also accepts null and then draws the source mesh.
    virtual SMesh* copyMesh(IMesh* mesh) const = 0;
    virtual void planarMap(IMeshBuffer* buffer, float resolutionS, float resolutionT, uint8_t axis,
                           const vector3d<float>& offset) const = 0;
    virtual void planarMap(IMeshBuffer* buffer, float resolution = 0.001f) const = 0;
    virtual void planarMap(IMesh* mesh, float resolution = 0.001f) const = 0;
    virtual SMesh* copyWithTangents(IMesh* mesh, bool recalculateNormals = false, bool smooth = false,
                                    bool angleWeighted = false) const = 0;
    virtual SMesh* copyWithTwoTexCoords(IMesh* mesh) const = 0;
    virtual SMesh* copyWithOneTexCoord(IMesh* mesh) const = 0;
    virtual SMesh* copyUnshared(IMesh* mesh) const = 0;
    virtual SMesh* copyWelded(IMesh* mesh, float tolerance = 1e-6f) const = 0;
    virtual int32_t triangleTotal(IAnimatedMesh* mesh) const = 0;
    virtual int32_t triangleTotal(IMesh* mesh) const = 0;
    virtual IAnimatedMesh* wrapAsAnimated(IMesh* mesh, uint32_t kind = 0) const = 0;
};

// Default arguments are taken from the static type used in the call, not from the override that
// runs. The defaults repeated here therefore have to stay equal to those in the interface; if they
// differed, copyWelded(mesh) would use one tolerance through an IMeshManipulator pointer and
// another through a CMeshManipulator pointer.
class CMeshManipulator : public IMeshManipulator {
public:
    void flipWinding(IMesh* mesh) const override;
    void setVertexAlpha(IMesh* mesh, uint32_t alpha) const override;
    void setVertexColour(IMesh* mesh, SColor32 colour) const override;
    void rebuildNormals(IMeshBuffer* buffer, bool smooth = false, bool angleWeighted = false) const override;
    void rebuildNormals(IMesh* mesh, bool smooth = false, bool angleWeighted = false) const override;
    void scaleBy(IMeshBuffer* buffer, const vector3d<float>& factor) const override;
    void scaleBy(IMesh* mesh, const vector3d<float>& factor) const override;
    void scaleTexCoords(IMeshBuffer* buffer, const vector2d<float>& factor, uint32_t layer = 1) const override;
    void scaleTexCoords(IMesh* mesh, const vector2d<float>& factor, uint32_t layer = 1) const override;
    void applyMatrix(IMeshBuffer* buffer, const CMatrix4<float>& matrix) const override;
    void applyMatrix(IMesh* mesh, const CMatrix4<float>& matrix) const override;
    SMesh* copyMesh(IMesh* mesh) const override;
    void planarMap(IMeshBuffer* buffer, float resolutionS, float resolutionT, uint8_t axis,
                   const vector3d<float>& offset) const override;
    void planarMap(IMeshBuffer* buffer, float resolution = 0.001f) const override;
    void planarMap(IMesh* mesh, float resolution = 0.001f) const override;
    SMesh* copyWithTangents(IMesh* mesh, bool recalculateNormals = false, bool smooth = false,
                            bool angleWeighted = false) const override;
    SMesh* copyWithTwoTexCoords(IMesh* mesh) const override;
    SMesh* copyWithOneTexCoord(IMesh* mesh) const override;
    SMesh* copyUnshared(IMesh* mesh) const override;
    SMesh* copyWelded(IMesh* mesh, float tolerance = 1e-6f) const override;
    int32_t triangleTotal(IAnimatedMesh* mesh) const override;
    int32_t triangleTotal(IMesh* mesh) const override;
    IAnimatedMesh* wrapAsAnimated(IMesh* mesh, uint32_t kind = 0) const override;
};

// The unit normal of the triangle (b - a) x (c - a).
vector3d<float> triangleNormal(const vector3d<float>& a, const vector3d<float>& b, const vector3d<float>& c);
// The corner angles at a, b and c in radians (law of cosines); a corner of
// a degenerate triangle whose neighbouring sides have no length gets 0.
vector3d<float> cornerAngles(const vector3d<float>& a, const vector3d<float>& b, const vector3d<float>& c);

} // namespace vxs
} // namespace vxe
