/*
 * Switches the element type of vertex and index stores while they hold data, and manages the two
 * stores of a mesh buffer. A switch builds an empty list of the new kind, carries the old elements
 * across one by one and only then deletes the old list, so a refused switch leaves the store as it
 * was. Pointers taken from a store before a completed switch are dead afterwards. The mesh buffer
 * holds one reference on each store and gives it back on replacement or destruction.
 */
#include "engine/scene/vertex_store.h"

namespace vxe {
namespace vxs {

using vxr::S3DVertex;
using vxr::S3DVertex2TCoords;
using vxr::S3DVertexTangents;

namespace {

CVertexBuffer::IVertexList* newVertexList(uint32_t kind)
{
    switch (kind) {
    case vxr::VertexKindPlain: return new CVertexBuffer::CSpecificVertexList<S3DVertex>;
    case vxr::VertexKindTwoCoords: return new CVertexBuffer::CSpecificVertexList<S3DVertex2TCoords>;
    case vxr::VertexKindTangents: return new CVertexBuffer::CSpecificVertexList<S3DVertexTangents>;
    default: return nullptr;
    }
}

CIndexBuffer::IIndexList* newIndexList(uint32_t kind)
{
    switch (kind) {
    case vxr::IndexKind16: return new CIndexBuffer::CSpecificIndexList<uint16_t>;
    case vxr::IndexKind32: return new CIndexBuffer::CSpecificIndexList<uint32_t>;
    default: return nullptr;
    }
}

// The shared leading fields carried into a record of kind `to`; fields the
// old record lacks are zero.
void carryRecord(const void* from, uint32_t fromKind, uint32_t toKind, CVertexBuffer::IVertexList* out)
{
    // Both default branches below stand for the tangent kind; the caller passes a target kind that
    // newVertexList accepted and a source kind read from an existing list.
    S3DVertex plain;
    switch (fromKind) {
    case vxr::VertexKindPlain: plain = *static_cast<const S3DVertex*>(from); break;
    case vxr::VertexKindTwoCoords: plain = vxr::plainPartOf(*static_cast<const S3DVertex2TCoords*>(from)); break;
    default: plain = vxr::plainPartOf(*static_cast<const S3DVertexTangents*>(from)); break;
    }
    // Same kind: the whole record is copied, since rebuilding it from the plain part would lose a
    // second texture coordinate or the tangents.
    if (fromKind == toKind) {
        out->append(from);
        return;
    }
    switch (toKind) {
    case vxr::VertexKindPlain: out->append(&plain); break;
    case vxr::VertexKindTwoCoords: {
        const S3DVertex2TCoords v(plain.position, plain.normal, plain.colour, plain.texCoord, vector2d<float>());
        out->append(&v);
        break;
    }
    default: {
        const S3DVertexTangents v(plain.position, plain.normal, plain.colour, plain.texCoord);
        out->append(&v);
        break;
    }
    }
}

} // namespace

CVertexBuffer::CVertexBuffer(uint32_t kind) { setVertexKind(kind); }

CVertexBuffer::~CVertexBuffer() { delete list; }

void CVertexBuffer::setVertexKind(uint32_t kind)
{
    IVertexList* fresh = newVertexList(kind);
    if (!fresh) {
        // A store under construction has no list yet, so an unknown kind passes without a log line
        // and leaves it without one.
        if (list)
            EngineLog::write("Vertex store kept its records: unknown vertex kind", LogLevel::warning);
        return;
    }
    if (list) {
        const uint32_t n = list->count();
        const uint32_t oldKind = list->vertexKind();
        fresh->reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            carryRecord(list->at(i), oldKind, kind, fresh);
        delete list;
    }
    list = fresh;
}

CIndexBuffer::CIndexBuffer(uint32_t kind) { setIndexKind(kind); }

CIndexBuffer::~CIndexBuffer() { delete list; }

void CIndexBuffer::setIndexKind(uint32_t kind)
{
    IIndexList* fresh = newIndexList(kind);
    if (!fresh) {
        if (list)
            EngineLog::write("Index store kept its indices: unknown index kind", LogLevel::warning);
        return;
    }
    if (list) {
        const uint32_t n = list->count();
        // Every index is checked before any is copied, because a 16-bit list's append skips a
        // value it cannot hold and the later ones would move up. With 3, 70000, 5 the switch is
        // refused and all three stay 32-bit.
        if (kind == vxr::IndexKind16) {
            for (uint32_t i = 0; i < n; ++i) {
                if (list->valueAt(i) > 0xFFFFu) {
                    EngineLog::write("Index store kept 32-bit indices: an index needs more than 16 bits", LogLevel::error);
                    delete fresh;
                    return;
                }
            }
        }
        fresh->reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            fresh->append(list->valueAt(i));
        delete list;
    }
    list = fresh;
}

CDynamicMeshBuffer::CDynamicMeshBuffer(uint32_t vertexKind, uint32_t indexKind)
    : box(unitBox()), vertices(new CVertexBuffer(vertexKind)), indices(new CIndexBuffer(indexKind))
{
}

CDynamicMeshBuffer::~CDynamicMeshBuffer()
{
    if (vertices)
        vertices->drop();
    if (indices)
        indices->drop();
}

void CDynamicMeshBuffer::refitBounds()
{
    const uint32_t n = vertices ? vertices->count() : 0;
    if (n == 0) {
        box.reset(vector3d<float>(0, 0, 0));
        return;
    }
    // Restarting from the first vertex lets the box shrink; extending the old box could only make
    // it larger.
    box.reset(positionOf(0));
    for (uint32_t i = 1; i < n; ++i)
        box.ExtendToPoint(positionOf(i));
}

void CDynamicMeshBuffer::replaceVertexStore(IVertexBuffer* store)
{
    // Grabbed before the old one is dropped, so passing the store already in use does not destroy
    // it in between.
    if (store)
        store->grab();
    if (vertices)
        vertices->drop();
    vertices = store;
}

void CDynamicMeshBuffer::replaceIndexStore(IIndexBuffer* store)
{
    if (store)
        store->grab();
    if (indices)
        indices->drop();
    indices = store;
}

} // namespace vxs
} // namespace vxe
