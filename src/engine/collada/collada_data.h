#pragma once
// Raw data of a document: typed arrays, sources with their accessor, and
// inputs that name a source with a semantic code.
#include "engine/collada/collada_element.h"

namespace vxe {
namespace vxrender {
namespace collada {

class CColladaArray : public CColladaElement {
public:
    enum Type : int { Float = 0, Int = 1, Bool = 2, Name = 3, IdRef = 4 };
    CColladaArray(CColladaElement* parentElement, int arrayType) : CColladaElement(parentElement), type(arrayType) {}
    void readAttributes(CColladaReader& reader) override;
    void readContent(CColladaReader& reader, const char* endName) override;

    // Whether the content has been read into data (count values, of which
    // the first readCount hold values and the rest are zero or empty).
    bool hasData() const { return hasData_; }

    int type;
    int count = 0;         // "count", the number of values announced
    uint32_t readCount = 0; // values read from the text
    std::vector<float> floats;   // type Float
    std::vector<int> ints;       // type Int
    std::vector<uint8_t> bools;  // type Bool (0 or 1)
    std::vector<string> names;   // types Name and IdRef

private:
    bool hasData_ = false;
};

class CColladaAccessor : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    int count = 0;
    int offset = 0;
    int stride = 1;
    string source;
    std::vector<SColladaParam> params;
};

class CColladaSource : public CColladaTechElement {
public:
    using CColladaTechElement::CColladaTechElement;
    ~CColladaSource() override;
    void readElement(CColladaReader& reader, const char* elementName) override;
    void readCommonElement(CColladaReader& reader, const char* elementName) override;

    std::unique_ptr<CColladaArray> array;
    std::unique_ptr<CColladaAccessor> accessor;
};

enum InputSemantic : int {
    Position = 0, Vertex = 1, Normal = 2, Color = 3, TexCoord = 4, Binormal = 5, Tangent = 6, TexBinormal = 7,
    TexTangent = 8, Continuity = 9, Image = 10, Input = 11, InTangent = 12, Interpolation = 13, InvBindMatrix = 14,
    Joint = 15, LinearSteps = 16, MorphTarget = 17, MorphWeight = 18, Output = 19, OutTangent = 20, Uv = 21, Weight = 22
};

// The code of a semantic text; 0 for an unknown, empty or absent text.
int semanticCode(const char* text);

class CColladaInput : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    void readAttributes(CColladaReader& reader) override;

    int offset = 0;
    int set = 0;
    int semantic = Position;
    string source;
};

} // namespace collada
} // namespace vxrender
} // namespace vxe
