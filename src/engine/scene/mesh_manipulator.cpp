/*
 * Edits meshes in place and builds converted copies, one buffer at a time. Operations that move
 * vertices refit the buffer's box, and for a whole mesh then rebuild the mesh box from the buffer
 * boxes. Copies switch on the vertex kind to reach typed records, fill a new buffer and hand it to
 * a new SMesh that the caller owns. A buffer that cannot be copied is left out, so buffer numbers
 * in a copy can differ from the source. Where triangles matter, every three indices form one and a
 * leftover one or two are ignored.
 */
#include "engine/scene/mesh_manipulator.h"

#include <cmath>
#include <new>
#include <type_traits>

namespace vxe {
namespace vxs {

using vxr::S3DVertex;
using vxr::S3DVertex2TCoords;
using vxr::S3DVertexTangents;

namespace {

// Calls f with the buffer's vertex array typed by its kind; false for a
// kind without a record.
template <class F>
bool withRecords(IMeshBuffer* b, F&& f)
{
    // The call is compiled for all three record types, so f must be generic. The pointer leads
    // into the buffer's own array, so writing through it changes the buffer.
    switch (b->vertexKind()) {
    case vxr::VertexKindPlain: f(static_cast<S3DVertex*>(b->vertexArray())); return true;
    case vxr::VertexKindTwoCoords: f(static_cast<S3DVertex2TCoords*>(b->vertexArray())); return true;
    case vxr::VertexKindTangents: f(static_cast<S3DVertexTangents*>(b->vertexArray())); return true;
    default: return false;
    }
}

// Runs f over each buffer of the mesh.
template <class F>
void eachBuffer(IMesh* mesh, F&& f)
{
    if (!mesh)
        return;
    // The total is read once, so f must not add or remove buffers of this mesh. A return inside f
    // ends only the current buffer, which is how callers skip one.
    const uint32_t n = mesh->bufferTotal();
    for (uint32_t i = 0; i < n; ++i)
        f(mesh->bufferAt(i));
}

// The boxes are axis-aligned, so taking in two opposite corners takes in the whole other box.
void widenToBox(box3d<float>& box, const box3d<float>& other)
{
    box.ExtendToPoint(other.maxEdge);
    box.ExtendToPoint(other.minEdge);
}

// The mesh box after a per-buffer operation: unit box without buffers,
// else buffer 0's box widened by the others.
void setMeshBoxFromBuffers(IMesh* mesh)
{
    // Reads the boxes stored in the buffers, so these must be up to date before the call. Buffer 0
    // replaces the unit box instead of widening it, which keeps the unit box out of the result.
    box3d<float> box = unitBox();
    const uint32_t n = mesh->bufferTotal();
    for (uint32_t i = 0; i < n; ++i) {
        if (i == 0)
            box = mesh->bufferAt(0)->bounds();
        else
            widenToBox(box, mesh->bufferAt(i)->bounds());
    }
    mesh->setBounds(box);
}

// The order matters: dropping the creation reference first could destroy the buffer before the
// mesh has it. Afterwards the mesh is the holder and the caller must not drop the buffer again.
void addAndRelease(SMesh* mesh, IMeshBuffer* buffer)
{
    mesh->addBuffer(buffer);
    buffer->drop();
}

// A copy that gives every index its own vertex needs the index total to
// stay within reach of 16-bit indices.
bool fitsSixteenBits(const IMeshBuffer* src)
{
    if (src->indexTotal() <= vxr::maxVerticesFor16BitIndices)
        return true;
    EngineLog::write("Mesh copy refused a buffer with more vertices than 16-bit indices reach", LogLevel::error);
    return false;
}

// The overload is picked by the source record. Plain and tangent records have a single texture
// coordinate, which goes into both sets.
S3DVertex2TCoords toTwoCoords(const S3DVertex& v) { return S3DVertex2TCoords(v.position, v.normal, v.colour, v.texCoord, v.texCoord); }
S3DVertex2TCoords toTwoCoords(const S3DVertex2TCoords& v) { return v; }
S3DVertex2TCoords toTwoCoords(const S3DVertexTangents& v) { return S3DVertex2TCoords(v.position, v.normal, v.colour, v.texCoord, v.texCoord); }

// A second texture coordinate set is lost here. Tangent and bitangent are not passed on from plain
// or two-coordinate records; copyWithTangents computes them later.
S3DVertexTangents toTangents(const S3DVertex& v) { return S3DVertexTangents(v.position, v.normal, v.colour, v.texCoord); }
S3DVertexTangents toTangents(const S3DVertex2TCoords& v) { return S3DVertexTangents(v.position, v.normal, v.colour, v.texCoord); }
S3DVertexTangents toTangents(const S3DVertexTangents& v) { return v; }

// One vertex per index, converted by `convert` into a new buffer of record Out.
template <class Out, class Conv>
CMeshBuffer<Out>* expandedCopy(IMeshBuffer* src, Conv convert)
{
    // Indices 0 1 2 0 2 3 over 4 vertices give 6 vertices and the indices 0 to 5. Callers check
    // the kind and the index total first: an unknown kind would get indices but no vertices, and
    // too large a total would wrap in the 16-bit cast.
    auto* dst = new CMeshBuffer<Out>;
    dst->materialRecord = src->material();
    const uint32_t n = src->indexTotal();
    dst->vertices.resizeBuffer(n);
    withRecords(src, [&](auto* records) {
        for (uint32_t i = 0; i < n; ++i)
            dst->vertices.push_back(convert(records[src->indexAt(i)]));
    });
    dst->indices.resizeBuffer(n);
    for (uint32_t i = 0; i < n; ++i)
        dst->indices.push_back(static_cast<uint16_t>(i));
    // The box is fitted to the copied vertices, so source vertices that no index uses do not
    // count.
    dst->refitBounds();
    return dst;
}

struct TangentFrame {
    vector3d<float> normal, tangent, bitangent;
};

// The tangent frame at corner a with the other corners b and c.
TangentFrame tangentFrame(const vector3d<float>& a, const vector3d<float>& b, const vector3d<float>& c,
                          const vector2d<float>& ta, const vector2d<float>& tb, const vector2d<float>& tc)
{
    // The edges run b to a and a to c, so e2 x e1 below equals (b - a) x (c - a), and the normal
    // follows the order of the corners.
    const vector3d<float> e1 = a - b;
    const vector3d<float> e2 = c - a;
    TangentFrame f;
    f.normal = e2.cross(e1);
    f.normal.normalize();
    // Solves for the directions from the texture coordinate differences: x differences give the
    // bitangent, y differences the tangent. With a, b, c at (0,0,0), (1,0,0), (0,1,0) and texture
    // coordinates equal to x and y, this gives e1 * 0 - e2 * -1 = (0,1,0), and the tangent before
    // the sign test is (-1,0,0).
    f.bitangent = e1 * (tc.x - ta.x) - e2 * (ta.x - tb.x);
    f.bitangent.normalize();
    f.tangent = e1 * (tc.y - ta.y) - e2 * (ta.y - tb.y);
    f.tangent.normalize();
    if (f.tangent.cross(f.bitangent).dot(f.normal) < 0.0f) {
        f.tangent = -f.tangent;
        f.bitangent = -f.bitangent;
    }
    return f;
}

// Works from positions and the first texture coordinates. Flat mode writes each corner's frame
// straight into its vertex, so the last triangle wins where a vertex is shared. Smooth mode clears
// the vectors, adds up the frames of the triangles at each vertex and normalizes the sums.
void computeTangents(SMeshBufferTangents* b, bool recalculateNormals, bool smooth, bool angleWeighted)
{
    S3DVertexTangents* v = b->vertices.pointer();
    const uint32_t n = b->indices.size();
    const uint16_t* idx = b->indices.const_pointer();
    if (!smooth) {
        for (uint32_t t = 0; t + 2 < n; t += 3) {
            const uint32_t c[3] = {idx[t], idx[t + 1], idx[t + 2]};
            for (int k = 0; k < 3; ++k) {
                S3DVertexTangents& a = v[c[k]];
                // The other two corners follow in cyclic order, for k = 2 corners 0 and 1, so all
                // three frames see the same winding and their normals point the same way.
                const S3DVertexTangents& p = v[c[(k + 1) % 3]];
                const S3DVertexTangents& q = v[c[(k + 2) % 3]];
                const TangentFrame f = tangentFrame(a.position, p.position, q.position, a.texCoord, p.texCoord, q.texCoord);
                a.tangent = f.tangent;
                a.bitangent = f.bitangent;
                if (recalculateNormals)
                    a.normal = f.normal;
            }
        }
        return;
    }
    // The vectors are summed in place, so old values must go first or they would be mixed into the
    // result. Normals that are to be kept are not touched.
    for (uint32_t i = 0; i < b->vertices.size(); ++i) {
        v[i].tangent = vector3d<float>();
        v[i].bitangent = vector3d<float>();
        if (recalculateNormals)
            v[i].normal = vector3d<float>();
    }
    for (uint32_t t = 0; t + 2 < n; t += 3) {
        const uint32_t c[3] = {idx[t], idx[t + 1], idx[t + 2]};
        const vector3d<float>& p0 = v[c[0]].position;
        const vector3d<float>& p1 = v[c[1]].position;
        const vector3d<float>& p2 = v[c[2]].position;
        // A triangle with two corners in one place has no plane and thus no usable frame, so it
        // adds nothing. The limit is absolute and also drops triangles with a side that short.
        if (p0.equals(p1, 1e-6f) || p0.equals(p2, 1e-6f) || p1.equals(p2, 1e-6f))
            continue;
        // The components are the angles at corners 0, 1 and 2, so weight[k] belongs to c[k]. With
        // weights of 1 each triangle counts the same, however narrow its corner.
        const vector3d<float> w = angleWeighted ? cornerAngles(p0, p1, p2) : vector3d<float>(1, 1, 1);
        const float weight[3] = {w.x, w.y, w.z};
        TangentFrame frames[3];
        for (int k = 0; k < 3; ++k) {
            const S3DVertexTangents& a = v[c[k]];
            const S3DVertexTangents& p = v[c[(k + 1) % 3]];
            const S3DVertexTangents& q = v[c[(k + 2) % 3]];
            frames[k] = tangentFrame(a.position, p.position, q.position, a.texCoord, p.texCoord, q.texCoord);
        }
        for (int k = 0; k < 3; ++k) {
            S3DVertexTangents& a = v[c[k]];
            a.tangent += frames[k].tangent * weight[k];
            a.bitangent += frames[k].bitangent * weight[k];
            if (recalculateNormals)
                a.normal += frames[k].normal * weight[k];
        }
    }
    // The length of a sum depends on how many triangles met and on their weights; only its
    // direction is wanted.
    for (uint32_t i = 0; i < b->vertices.size(); ++i) {
        if (recalculateNormals)
            v[i].normal.normalize();
        v[i].tangent.normalize();
        v[i].bitangent.normalize();
    }
}

bool sameWithin(const vector2d<float>& a, const vector2d<float>& b, float t)
{
    return nearlyEqual(a.x, b.x, t) && nearlyEqual(a.y, b.y, t);
}

// The tolerance covers position and normal only. Texture coordinates must agree within a fixed
// 1e-6 and colours exactly, so a generous tolerance does not close texture seams or colour edges.
bool weldMatch(const S3DVertex& a, const S3DVertex& b, float t)
{
    return a.position.equals(b.position, t) && a.normal.equals(b.normal, t) && sameWithin(a.texCoord, b.texCoord, 1e-6f) &&
           a.colour == b.colour;
}
// Both texture coordinate sets must agree, so a seam in either one keeps the vertices apart.
bool weldMatch(const S3DVertex2TCoords& a, const S3DVertex2TCoords& b, float t)
{
    return a.position.equals(b.position, t) && a.normal.equals(b.normal, t) && sameWithin(a.texCoord, b.texCoord, 1e-6f) &&
           sameWithin(a.texCoord2, b.texCoord2, 1e-6f) && a.colour == b.colour;
}
// Tangent and bitangent are compared with the same tolerance as the normal, so corners with
// clearly different tangent frames stay separate.
bool weldMatch(const S3DVertexTangents& a, const S3DVertexTangents& b, float t)
{
    return a.position.equals(b.position, t) && a.normal.equals(b.normal, t) && sameWithin(a.texCoord, b.texCoord, 1e-6f) &&
           a.tangent.equals(b.tangent, t) && a.bitangent.equals(b.bitangent, t) && a.colour == b.colour;
}

// Keeps the first vertex of each matching group and records in redirect where every source vertex
// went. The caller must supply redirect with one slot per source vertex, since the slots are
// assigned and not appended. Comparing each vertex with the earlier ones makes the cost grow with
// the square of the vertex count.
template <class V>
void weldInto(IMeshBuffer* src, const V* records, float tolerance, array<uint32_t>& redirect, SMesh* out)
{
    const uint32_t n = src->vertexTotal();
    auto* dst = new CMeshBuffer<V>;
    dst->box = src->bounds();
    dst->materialRecord = src->material();
    for (uint32_t i = 0; i < n; ++i) {
        bool found = false;
        // Earlier source vertices are compared even if they were merged themselves, so matches
        // chain. With x at 0, 0.5 and 1 and a tolerance of 0.6, the third vertex misses the first
        // but matches the second, and follows its redirect to new vertex 0.
        for (uint32_t j = 0; j < i; ++j) {
            if (weldMatch(records[i], records[j], tolerance)) {
                redirect[i] = redirect[j];
                found = true;
                break;
            }
        }
        if (!found) {
            redirect[i] = dst->vertices.size();
            dst->vertices.push_back(records[i]);
        }
    }
    // Tested after welding, because a source with too many vertices may shrink enough to fit.
    if (dst->vertices.size() > vxr::maxVerticesFor16BitIndices) {
        EngineLog::write("Mesh copy refused a buffer with more vertices than 16-bit indices reach", LogLevel::error);
        dst->drop();
        return;
    }
    // The index total does not change: a triangle whose corners were welded together stays in the
    // list with repeated indices.
    const uint32_t ni = src->indexTotal();
    dst->indices.resizeBuffer(ni);
    for (uint32_t k = 0; k < ni; ++k) {
        // An index beyond the source vertices has no redirect slot, so it is sent to vertex 0
        // instead of reading past the array.
        const uint32_t s = src->indexAt(k);
        dst->indices.push_back(static_cast<uint16_t>(s < n ? redirect[s] : 0));
    }
    addAndRelease(out, dst);
}

} // namespace

// Facing and length of the result are whatever plane3d yields for the points in this order.
vector3d<float> triangleNormal(const vector3d<float>& a, const vector3d<float>& b, const vector3d<float>& c)
{
    plane3d<float> p;
    p.setFromPoints(a, b, c);
    return p.normal;
}

// Gives the angles in radians at A, B and C as x, y and z, by the law of cosines; a is the side
// opposite A, and so on. For A (0,0,0), B (3,0,0), C (0,4,0) the squares are 25, 16 and 9, so the
// cosines are 0/24, 18/30 and 32/40 and the angles about 1.571, 0.927 and 0.644.
vector3d<float> cornerAngles(const vector3d<float>& A, const vector3d<float>& B, const vector3d<float>& C)
{
    const float a2 = B.distanceSquaredTo(C);
    const float b2 = A.distanceSquaredTo(C);
    const float c2 = A.distanceSquaredTo(B);
    const float a = static_cast<float>(std::sqrt(static_cast<double>(a2)));
    const float b = static_cast<float>(std::sqrt(static_cast<double>(b2)));
    const float c = static_cast<float>(std::sqrt(static_cast<double>(c2)));
    auto angle = [](float num, float den) {
        // A side of length zero makes the denominator zero; angle 0 then gives that corner no
        // weight. Written as a negated test, it catches NaN as well.
        if (!(den > 0.0f))
            return 0.0f;
        float q = num / den;
        // Rounding can push the quotient of a very flat triangle just past 1 or -1, where acos
        // would return NaN.
        q = q < -1.0f ? -1.0f : (q > 1.0f ? 1.0f : q);
        return static_cast<float>(std::acos(static_cast<double>(q)));
    };
    return vector3d<float>(angle(c2 + b2 - a2, 2 * c * b), angle(c2 - b2 + a2, 2 * c * a), angle(b2 - c2 + a2, 2 * b * a));
}

// Swaps the last two corners of each triangle, so 0 1 2 becomes 0 2 1 and faces the other way.
// Vertex normals are left as they are.
void CMeshManipulator::flipWinding(IMesh* mesh) const
{
    eachBuffer(mesh, [](IMeshBuffer* b) {
        const uint32_t n = b->indexTotal();
        for (uint32_t t = 0; t + 2 < n; t += 3) {
            const uint32_t second = b->indexAt(t + 1);
            b->setIndexAt(t + 1, b->indexAt(t + 2));
            b->setIndexAt(t + 2, second);
        }
    });
}

void CMeshManipulator::setVertexAlpha(IMesh* mesh, uint32_t alpha) const
{
    eachBuffer(mesh, [alpha](IMeshBuffer* b) {
        if (b->vertexKind() > vxr::VertexKindTangents)
            return;
        for (uint32_t i = 0; i < b->vertexTotal(); ++i) {
            SColor32& c = b->colourOf(i);
            // Replaces the top byte and keeps the colour: 0xFF336699 with alpha 128 becomes
            // 0x80336699. Bits of alpha above the low eight are shifted out.
            c.color = (c.color & 0x00FFFFFFu) | (alpha << 24);
        }
    });
}

// Overwrites the whole colour value, alpha included, unlike setVertexAlpha.
void CMeshManipulator::setVertexColour(IMesh* mesh, SColor32 colour) const
{
    eachBuffer(mesh, [colour](IMeshBuffer* b) {
        if (b->vertexKind() > vxr::VertexKindTangents)
            return;
        for (uint32_t i = 0; i < b->vertexTotal(); ++i)
            b->colourOf(i) = colour;
    });
}

void CMeshManipulator::rebuildNormals(IMeshBuffer* b, bool smooth, bool angleWeighted) const
{
    if (!b)
        return;
    const uint32_t n = b->indexTotal();
    if (!smooth) {
        // Flat mode gives all three corners the triangle's own normal. A vertex shared between
        // triangles ends with the normal of the last one, so hard edges need a mesh without shared
        // vertices, such as copyUnshared makes.
        for (uint32_t t = 0; t + 2 < n; t += 3) {
            const uint32_t i0 = b->indexAt(t), i1 = b->indexAt(t + 1), i2 = b->indexAt(t + 2);
            const vector3d<float> normal = triangleNormal(b->positionOf(i0), b->positionOf(i1), b->positionOf(i2));
            b->normalOf(i0) = normal;
            b->normalOf(i1) = normal;
            b->normalOf(i2) = normal;
        }
        return;
    }
    // Cleared first because the triangles below add to these normals. The closing loop must wait
    // until all triangles are in, as normalizing midway would change their share.
    for (uint32_t i = 0; i < b->vertexTotal(); ++i)
        b->normalOf(i) = vector3d<float>();
    for (uint32_t t = 0; t + 2 < n; t += 3) {
        const uint32_t i0 = b->indexAt(t), i1 = b->indexAt(t + 1), i2 = b->indexAt(t + 2);
        const vector3d<float>& p0 = b->positionOf(i0);
        const vector3d<float>& p1 = b->positionOf(i1);
        const vector3d<float>& p2 = b->positionOf(i2);
        vector3d<float> normal = triangleNormal(p0, p1, p2);
        if (angleWeighted)
            normal = normal * cornerAngles(p0, p1, p2);
        b->normalOf(i0) += normal;
        b->normalOf(i1) += normal;
        b->normalOf(i2) += normal;
    }
    for (uint32_t i = 0; i < b->vertexTotal(); ++i)
        b->normalOf(i).normalize();
}

void CMeshManipulator::rebuildNormals(IMesh* mesh, bool smooth, bool angleWeighted) const
{
    eachBuffer(mesh, [&](IMeshBuffer* b) { rebuildNormals(b, smooth, angleWeighted); });
}

void CMeshManipulator::scaleBy(IMeshBuffer* b, const vector3d<float>& factor) const
{
    if (!b)
        return;
    box3d<float> box = unitBox();
    const uint32_t n = b->vertexTotal();
    // Starts the box at the first scaled position so that the unit box has no part in it; only an
    // empty buffer keeps the unit box. Vertex 0 is still unscaled at this point, hence the
    // multiplication here.
    if (n)
        box.reset(b->positionOf(0) * factor);
    for (uint32_t i = 0; i < n; ++i) {
        vector3d<float>& p = b->positionOf(i);
        p = p * factor;
        // Growing the box point by point also holds for negative factors, which would swap the
        // corners of a box that was merely multiplied.
        box.ExtendToPoint(p);
    }
    b->setBounds(box);
}

void CMeshManipulator::scaleBy(IMesh* mesh, const vector3d<float>& factor) const
{
    if (!mesh)
        return;
    eachBuffer(mesh, [&](IMeshBuffer* b) { scaleBy(b, factor); });
    setMeshBoxFromBuffers(mesh);
}

void CMeshManipulator::scaleTexCoords(IMeshBuffer* b, const vector2d<float>& factor, uint32_t layer) const
{
    if (!b)
        return;
    // Goes by vertex and not by index, so a vertex shared by several triangles is scaled once.
    const uint32_t n = b->vertexTotal();
    if (layer == 1) {
        for (uint32_t i = 0; i < n; ++i) {
            vector2d<float>& t = b->texCoordOf(i);
            t = vector2d<float>(t.x * factor.x, t.y * factor.y);
        }
        return;
    }
    // Every layer other than 1 is taken as the second set, which only two-coordinate records have;
    // other kinds are left unchanged.
    if (b->vertexKind() != vxr::VertexKindTwoCoords)
        return;
    auto* v = static_cast<S3DVertex2TCoords*>(b->vertexArray());
    for (uint32_t i = 0; i < n; ++i)
        v[i].texCoord2 = vector2d<float>(v[i].texCoord2.x * factor.x, v[i].texCoord2.y * factor.y);
}

void CMeshManipulator::scaleTexCoords(IMesh* mesh, const vector2d<float>& factor, uint32_t layer) const
{
    eachBuffer(mesh, [&](IMeshBuffer* b) { scaleTexCoords(b, factor, layer); });
}

void CMeshManipulator::applyMatrix(IMeshBuffer* b, const CMatrix4<float>& m) const
{
    // An empty buffer keeps the box it has, where scaleBy would give it the unit box.
    if (!b || b->vertexTotal() == 0)
        return;
    const uint32_t n = b->vertexTotal();
    box3d<float> box;
    for (uint32_t i = 0; i < n; ++i) {
        m.transformPoint(b->positionOf(i));
        vector3d<float>& normal = b->normalOf(i);
        m.rotateVector(normal);
        // The matrix may carry scale, which would leave the normal at some other length.
        normal.normalize();
        // The box is rebuilt from the moved points; turning the old box and boxing that again
        // could make it larger than needed.
        if (i == 0)
            box.reset(b->positionOf(0));
        else
            box.ExtendToPoint(b->positionOf(i));
    }
    b->setBounds(box);
}

void CMeshManipulator::applyMatrix(IMesh* mesh, const CMatrix4<float>& m) const
{
    if (!mesh)
        return;
    eachBuffer(mesh, [&](IMeshBuffer* b) { applyMatrix(b, m); });
    setMeshBoxFromBuffers(mesh);
}

// Projects along one chosen axis, dropping that coordinate of the position. For axis 0, a point
// with z = 2 and y = 1, no offset and both resolutions 0.25 gets 2 * 0.25 + 0.5 = 1 and 0.5 - 1 *
// 0.25 = 0.25. Vertices that no triangle uses keep their coordinates.
void CMeshManipulator::planarMap(IMeshBuffer* b, float resolutionS, float resolutionT, uint8_t axis,
                                 const vector3d<float>& offset) const
{
    if (!b || axis > 2)
        return;
    const uint32_t n = b->indexTotal();
    for (uint32_t t = 0; t + 2 < n; t += 3) {
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t i = b->indexAt(t + k);
            // The offset is added before the resolution is applied, so it is in units of the mesh
            // and not of the texture.
            const vector3d<float> p = b->positionOf(i);
            vector2d<float>& tc = b->texCoordOf(i);
            switch (axis) {
            case 0: tc = vector2d<float>((p.z + offset.z) * resolutionS + 0.5f, 0.5f - (p.y + offset.y) * resolutionT); break;
            case 1: tc = vector2d<float>((p.x + offset.x) * resolutionS + 0.5f, 1.0f - (p.z + offset.z) * resolutionT); break;
            default: tc = vector2d<float>((p.x + offset.x) * resolutionS + 0.5f, 0.5f - (p.y + offset.y) * resolutionT); break;
            }
        }
    }
}

void CMeshManipulator::planarMap(IMeshBuffer* b, float resolution) const
{
    if (!b)
        return;
    const uint32_t n = b->indexTotal();
    for (uint32_t t = 0; t + 2 < n; t += 3) {
        const uint32_t c[3] = {b->indexAt(t), b->indexAt(t + 1), b->indexAt(t + 2)};
        const vector3d<float> normal = triangleNormal(b->positionOf(c[0]), b->positionOf(c[1]), b->positionOf(c[2]));
        const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
        for (uint32_t k = 0; k < 3; ++k) {
            const vector3d<float> p = b->positionOf(c[k]);
            vector2d<float>& tc = b->texCoordOf(c[k]);
            // Projects along the axis the triangle faces most, to limit stretching. With normal
            // (0.1, 0.9, 0.2) the y axis is dropped, and the point (2, 5, 4) at resolution 0.5
            // maps to (1, 2). Both tests are strict, so a tie for the largest falls to the last
            // branch and uses x and y. A shared vertex keeps the mapping of the last triangle.
            if (ax > ay && ax > az)
                tc = vector2d<float>(p.y * resolution, p.z * resolution);
            else if (ay > ax && ay > az)
                tc = vector2d<float>(p.x * resolution, p.z * resolution);
            else
                tc = vector2d<float>(p.x * resolution, p.y * resolution);
        }
    }
}

void CMeshManipulator::planarMap(IMesh* mesh, float resolution) const
{
    eachBuffer(mesh, [&](IMeshBuffer* b) { planarMap(b, resolution); });
}

SMesh* CMeshManipulator::copyMesh(IMesh* mesh) const
{
    if (!mesh)
        return nullptr;
    SMesh* out = new SMesh;
    eachBuffer(mesh, [&](IMeshBuffer* src) {
        // Vertices are copied one to one, so here the vertex total decides whether the 16-bit
        // indices can reach them all.
        if (src->vertexTotal() > vxr::maxVerticesFor16BitIndices) {
            EngineLog::write("Mesh copy refused a buffer with more vertices than 16-bit indices reach", LogLevel::error);
            return;
        }
        withRecords(src, [&](auto* records) {
            using V = typename std::remove_pointer<decltype(records)>::type;
            auto* dst = new CMeshBuffer<V>;
            const uint32_t nv = src->vertexTotal(), ni = src->indexTotal();
            dst->vertices.resizeBuffer(nv);
            for (uint32_t i = 0; i < nv; ++i)
                dst->vertices.push_back(records[i]);
            dst->indices.resizeBuffer(ni);
            for (uint32_t i = 0; i < ni; ++i)
                dst->indices.push_back(static_cast<uint16_t>(src->indexAt(i)));
            addAndRelease(out, dst);
        });
    });
    out->box = mesh->bounds();
    return out;
}

SMesh* CMeshManipulator::copyUnshared(IMesh* mesh) const
{
    if (!mesh)
        return nullptr;
    SMesh* out = new SMesh;
    eachBuffer(mesh, [&](IMeshBuffer* src) {
        if (!fitsSixteenBits(src))
            return;
        withRecords(src, [&](auto* records) {
            using V = typename std::remove_pointer<decltype(records)>::type;
            auto* dst = new CMeshBuffer<V>;
            dst->materialRecord = src->material();
            const uint32_t n = src->indexTotal();
            dst->vertices.resizeBuffer(n);
            dst->indices.resizeBuffer(n);
            // Each corner gets its own vertex, so the new index is simply t + k. Stopping at whole
            // triangles drops leftover indices from the copy.
            for (uint32_t t = 0; t + 2 < n; t += 3)
                for (uint32_t k = 0; k < 3; ++k) {
                    dst->vertices.push_back(records[src->indexAt(t + k)]);
                    dst->indices.push_back(static_cast<uint16_t>(t + k));
                }
            dst->box = src->bounds();
            addAndRelease(out, dst);
        });
    });
    out->box = mesh->bounds();
    return out;
}

SMesh* CMeshManipulator::copyWithTwoTexCoords(IMesh* mesh) const
{
    if (!mesh)
        return nullptr;
    SMesh* out = new SMesh;
    eachBuffer(mesh, [&](IMeshBuffer* src) {
        if (src->vertexKind() > vxr::VertexKindTangents || !fitsSixteenBits(src))
            return;
        addAndRelease(out, expandedCopy<S3DVertex2TCoords>(src, [](const auto& v) { return toTwoCoords(v); }));
    });
    // Fitted to the buffers that made it into the copy, since refused ones should not count
    // towards its box.
    out->refitBounds();
    return out;
}

SMesh* CMeshManipulator::copyWithOneTexCoord(IMesh* mesh) const
{
    if (!mesh)
        return nullptr;
    SMesh* out = new SMesh;
    eachBuffer(mesh, [&](IMeshBuffer* src) {
        if (src->vertexKind() > vxr::VertexKindTangents || !fitsSixteenBits(src))
            return;
        // Only what a plain vertex holds survives; a second coordinate set or tangents are
        // dropped.
        auto* dst = expandedCopy<S3DVertex>(src, [](const auto& v) { return vxr::plainPartOf(v); });
        dst->materialRecord.MaterialType = 0;
        addAndRelease(out, dst);
    });
    out->refitBounds();
    return out;
}

// First expands every buffer to tangent records with one vertex per index, then computes the
// tangents in place. Source normals are kept unless recalculateNormals is set.
SMesh* CMeshManipulator::copyWithTangents(IMesh* mesh, bool recalculateNormals, bool smooth, bool angleWeighted) const
{
    if (!mesh)
        return nullptr;
    SMesh* out = new SMesh;
    eachBuffer(mesh, [&](IMeshBuffer* src) {
        if (src->vertexKind() > vxr::VertexKindTangents || !fitsSixteenBits(src))
            return;
        addAndRelease(out, expandedCopy<S3DVertexTangents>(src, [](const auto& v) { return toTangents(v); }));
    });
    out->refitBounds();
    // The cast holds because the loop above adds nothing but buffers of tangent records. Computing
    // tangents moves no vertex, so the box fitted before stays right.
    for (uint32_t i = 0; i < out->bufferTotal(); ++i)
        computeTangents(static_cast<SMeshBufferTangents*>(out->bufferAt(i)), recalculateNormals, smooth, angleWeighted);
    return out;
}

SMesh* CMeshManipulator::copyWelded(IMesh* mesh, float tolerance) const
{
    if (!mesh)
        return nullptr;
    SMesh* out = new SMesh;
    out->box = mesh->bounds();
    array<uint32_t> redirect;
    eachBuffer(mesh, [&](IMeshBuffer* src) {
        const uint32_t n = src->vertexTotal();
        // One array serves all buffers, so it is emptied and refilled to this buffer's vertex
        // total before weldInto assigns to its slots.
        redirect.clear();
        redirect.resizeBuffer(n);
        for (uint32_t i = 0; i < n; ++i)
            redirect.push_back(0);
        const bool known = withRecords(src, [&](auto* records) { weldInto(src, records, tolerance, redirect, out); });
        if (!known)
            EngineLog::write("Cannot create welded mesh, vertex type unsupported", LogLevel::error);
    });
    return out;
}

int32_t CMeshManipulator::triangleTotal(IAnimatedMesh* mesh) const
{
    // A mesh without frames counts as having no triangles, and no frame is asked for.
    if (!mesh || mesh->frameTotal() == 0)
        return 0;
    return triangleTotal(mesh->meshForFrame(0, 255, -1, -1));
}

int32_t CMeshManipulator::triangleTotal(IMesh* mesh) const
{
    if (!mesh)
        return 0;
    int32_t total = 0;
    // Integer division leaves out an incomplete triangle: 7 indices count as 2.
    eachBuffer(mesh, [&](IMeshBuffer* b) { total += static_cast<int32_t>(b->indexTotal() / 3); });
    return total;
}

IAnimatedMesh* CMeshManipulator::wrapAsAnimated(IMesh* mesh, uint32_t kind) const
{
    // With nothrow, a failed allocation gives null instead of an exception, so callers must test
    // the result. The caller owns the new object.
    return new (std::nothrow) SAnimatedMesh(mesh, kind);
}

} // namespace vxs
} // namespace vxe
