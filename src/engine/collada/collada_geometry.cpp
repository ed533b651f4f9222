/*
 * Builds the tree of a geometry element: one mesh with its sources, its vertices and a list of
 * primitives. Each readElement compares the child's name with those it knows, lets a new object or
 * readIndexList consume the child, and passes other names to its base class. A child that is not
 * wanted still has to be consumed, which is why repeated lists go through skipElement. Index lists
 * pass through the reader's one scratch buffer and are copied out at once.
 */
#include "engine/collada/collada_geometry.h"

#include <cstring>

namespace vxe {
namespace vxrender {
namespace collada {

bool readIndexList(CColladaReader& reader, std::vector<int>& out)
{
    int* scratch = reader.scratch();
    const uint32_t n = readInts(reader, CColladaReader::kScratchSize, scratch);
    // Leaves out untouched, so a caller's empty vector stays empty and can be filled by a later
    // element.
    if (n == 0)
        return false;
    // The copy is needed because the next list overwrites the same scratch buffer.
    out.assign(scratch, scratch + n);
    return true;
}

CColladaPrimitive::~CColladaPrimitive() = default;

void CColladaPrimitive::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    // The number the document declares, or 0 when it is missing. It is not compared with the lists
    // that follow, so size loops by the lists.
    count = readIntAttribute(reader, "count");
    material = reader.attribute("material");
}

void CColladaPrimitive::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "input")) {
        readInto<CColladaInput>(inputs, reader, this);
        return;
    }
    if (is(elementName, "p")) {
        std::vector<int> values;
        // An empty element adds no list, so positions in indexLists can fall behind the count of
        // "p" elements.
        if (readIndexList(reader, values))
            indexLists.push_back(std::move(values));
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

void CColladaPolylist::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "vcount")) {
        // The first list with values wins. After an empty "vcount" the vector is still empty, so a
        // second one is read.
        if (!vertexCounts.empty())
            skipElement(reader);
        else
            readIndexList(reader, vertexCounts);
        return;
    }
    CColladaPrimitive::readElement(reader, elementName);
}

void CColladaPolygons::CHolePolygon::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "p")) {
        // Same rule as for vertexCounts: the first outline with values is kept and later ones are
        // skipped.
        if (!outline.empty())
            skipElement(reader);
        else
            readIndexList(reader, outline);
        return;
    }
    if (is(elementName, "h")) {
        std::vector<int> values;
        if (readIndexList(reader, values))
            holes.push_back(std::move(values));
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaPolygons::~CColladaPolygons() = default;

void CColladaPolygons::readElement(CColladaReader& reader, const char* elementName)
{
    // Polygons with holes go to their own list, so their order relative to the plain "p" polygons
    // is not kept.
    if (is(elementName, "ph")) {
        readInto<CHolePolygon>(holedPolygons, reader, this);
        return;
    }
    CColladaPrimitive::readElement(reader, elementName);
}

CColladaMesh::CMeshVertices::~CMeshVertices() = default;

void CColladaMesh::CMeshVertices::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "input")) {
        readInto<CColladaInput>(inputs, reader, this);
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaMesh::~CColladaMesh() = default;

void CColladaMesh::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "source")) {
        readInto<CColladaSource>(sources, reader, this);
        return;
    }
    // Both names fill the same member; "control_vertices" is what a spline uses.
    if (is(elementName, "vertices") || is(elementName, "control_vertices")) {
        readOnce<CMeshVertices>(vertices, reader, this);
        return;
    }
    // These primitives differ only in kind, so the base class is enough for them. Polygons and
    // polylists have further children and get their own classes below.
    static const struct {
        const char* name;
        int kind;
    } kPrimitives[] = {{"lines", CColladaPrimitive::Lines},
                       {"linestrips", CColladaPrimitive::LineStrips},
                       {"triangles", CColladaPrimitive::Triangles},
                       {"trifans", CColladaPrimitive::TriFans},
                       {"tristrips", CColladaPrimitive::TriStrips}};
    for (const auto& p : kPrimitives) {
        if (is(elementName, p.name)) {
            readInto<CColladaPrimitive>(primitives, reader, this, p.kind);
            return;
        }
    }
    if (is(elementName, "polygons")) {
        // Held by base pointer so that it fits into primitives. The virtual readElement still
        // reaches the derived class during read.
        std::unique_ptr<CColladaPrimitive> polygons(new CColladaPolygons(this));
        polygons->read(reader);
        primitives.push_back(std::move(polygons));
        return;
    }
    if (is(elementName, "polylist")) {
        std::unique_ptr<CColladaPrimitive> polylist(new CColladaPolylist(this));
        polylist->read(reader);
        primitives.push_back(std::move(polylist));
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaGeometry::~CColladaGeometry() = default;

void CColladaGeometry::readElement(CColladaReader& reader, const char* elementName)
{
    // The three shapes share the one mesh member, and kind is what tells them apart afterwards.
    if (is(elementName, "mesh")) {
        readOnce<CColladaMesh>(mesh, reader, this, static_cast<int>(CColladaMesh::Mesh));
        return;
    }
    if (is(elementName, "convex_mesh")) {
        readOnce<CColladaMesh>(mesh, reader, this, static_cast<int>(CColladaMesh::ConvexMesh));
        return;
    }
    if (is(elementName, "spline")) {
        readOnce<CColladaMesh>(mesh, reader, this, static_cast<int>(CColladaMesh::Spline));
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
