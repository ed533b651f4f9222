#pragma once
// Geometry: a mesh (or convex mesh, or spline) with its sources, vertices
// and primitives. Index data stays in document order, one vector per index
// element; nothing is split by input offsets.
#include "engine/collada/collada_data.h"

namespace vxe {
namespace vxrender {
namespace collada {

class CColladaPrimitive : public CColladaElementWithExtra {
public:
    enum Kind : int { LineStrips = 1, Lines = 3, TriStrips = 4, TriFans = 5, Triangles = 6, Polylist = 25, Polygons = 41 };
    CColladaPrimitive(CColladaElement* parentElement, int primitiveKind)
        : CColladaElementWithExtra(parentElement), kind(primitiveKind)
    {
    }
    ~CColladaPrimitive() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    int kind;
    int count = 0;
    string material; // as written
    owned_list<CColladaInput> inputs;
    std::vector<std::vector<int>> indexLists; // one per "p" holding a value
};

class CColladaPolylist : public CColladaPrimitive {
public:
    explicit CColladaPolylist(CColladaElement* parentElement) : CColladaPrimitive(parentElement, Polylist) {}
    void readElement(CColladaReader& reader, const char* elementName) override;

    std::vector<int> vertexCounts;
};

class CColladaPolygons : public CColladaPrimitive {
public:
    class CHolePolygon : public CColladaElement {
    public:
        using CColladaElement::CColladaElement;
        void readElement(CColladaReader& reader, const char* elementName) override;

        std::vector<int> outline;
        std::vector<std::vector<int>> holes;
    };

    explicit CColladaPolygons(CColladaElement* parentElement) : CColladaPrimitive(parentElement, Polygons) {}
    ~CColladaPolygons() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CHolePolygon> holedPolygons;
};

class CColladaMesh : public CColladaElementWithExtra {
public:
    enum Kind : int { Mesh = 0, ConvexMesh = 1, Spline = 2 };

    class CMeshVertices : public CColladaElementWithExtra {
    public:
        using CColladaElementWithExtra::CColladaElementWithExtra;
        ~CMeshVertices() override;
        void readElement(CColladaReader& reader, const char* elementName) override;

        owned_list<CColladaInput> inputs;
    };

    CColladaMesh(CColladaElement* parentElement, int meshKind) : CColladaElementWithExtra(parentElement), kind(meshKind) {}
    ~CColladaMesh() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    int kind;
    std::unique_ptr<CMeshVertices> vertices;
    owned_list<CColladaSource> sources;
    owned_list<CColladaPrimitive> primitives;
};

class CColladaGeometry : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaGeometry() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    std::unique_ptr<CColladaMesh> mesh;
};

// Reads an index element ("p", "h", "vcount") through the reader's scratch
// buffer: at most CColladaReader::kScratchSize values; false when none came.
bool readIndexList(CColladaReader& reader, std::vector<int>& out);

} // namespace collada
} // namespace vxrender
} // namespace vxe
