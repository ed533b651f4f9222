/*
 * Drives the reading of the element tree from a forward-only reader. CColladaElement::read takes
 * the attributes, then walks the content and hands each child to the virtual readElement; a
 * derived class handles the names it knows and passes the rest down to its base, which ends in
 * skipping them. Techniques add a second route: children of technique_common go to
 * readCommonElement instead. The reader's enter and leave bound the nesting, and each successful
 * enter needs its leave.
 */
#include "engine/collada/collada_element.h"

#include <cstring>
#include <string>

namespace vxe {
namespace vxrender {
namespace collada {

namespace {

// Walks a content up to the end tag named endName, handing every child
// element (by a copy of its name, as the reader's buffer moves on) to handle.
template <class Handle>
void walkContent(CColladaReader& reader, const char* endName, Handle handle)
{
    // Stops at the first end tag named endName, or when the reader runs out. End tags of other
    // names are passed over, so a handler may leave its child's end tag unread. If the child is
    // named like the parent, however, the handler must consume it, or its end tag would end this
    // walk early.
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeElement) {
            const std::string childName(reader.name());
            handle(childName.c_str());
        } else if (kind == kNodeElementEnd) {
            if (std::strcmp(reader.name(), endName) == 0)
                return;
        }
    }
}

// A common technique: each child goes to readCommonElement. Common
// techniques may hold common techniques (through readElement), so the
// nesting guard applies here as well.
template <class Tech>
void readTechniqueContent(Tech& element, CColladaReader& reader, const char* endName)
{
    // When enter refuses, the element is skipped whole and leave is not called, as there is
    // nothing to undo.
    if (!reader.enter()) {
        skipElement(reader);
        return;
    }
    walkContent(reader, endName, [&](const char* child) { element.readCommonElement(reader, child); });
    reader.leave();
}

// Returns true when the child was a technique and has been dealt with; on false the caller passes
// it to its own base. It is a template because its two users have different bases.
template <class Tech>
bool readTechniqueElement(Tech& element, CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "technique_common")) {
        // An empty element has no content to walk, and searching for its end tag could run on into
        // the siblings. It still counts as handled.
        if (!reader.isEmpty())
            element.readTechniqueCommon(reader, "technique_common");
        return true;
    }
    if (is(elementName, "technique")) {
        readInto<CColladaTechnique>(element.techniques, reader, &element);
        return true;
    }
    return false;
}
} // namespace

CColladaElement::~CColladaElement() = default;

// The order matters: attributes can be read only while the reader stands on the start tag, and the
// tag name is copied before readContent moves the reader on.
void CColladaElement::read(CColladaReader& reader)
{
    if (!reader.enter()) {
        skipElement(reader);
        return;
    }
    readAttributes(reader);
    if (!reader.isEmpty()) {
        const std::string endName(reader.name());
        readContent(reader, endName.c_str());
    }
    reader.leave();
}

// The id falls back to sid and then to name: sid="a" with name="b" gives the id "a", and name="b"
// alone gives "b". An element with none of them keeps an empty id.
void CColladaElement::readAttributes(CColladaReader& reader)
{
    name = reader.attribute("name");
    id = reader.attribute("id");
    if (id.empty())
        id = reader.attribute("sid");
    if (id.empty())
        id = name;
}

void CColladaElement::readContent(CColladaReader& reader, const char* endName)
{
    walkContent(reader, endName, [&](const char* child) { readElement(reader, child); });
}

void CColladaElement::readElement(CColladaReader& reader, const char* elementName)
{
    // Only the first asset is kept; a further one fails this test and is skipped below like an
    // unknown element.
    if (is(elementName, "asset") && !asset) {
        asset.reset(new SColladaAsset(reader));
        return;
    }
    skipElement(reader);
}

CColladaElementWithExtra::~CColladaElementWithExtra() = default;

// Collects extra blocks and leaves other names to the base, which takes an asset or skips the
// child.
void CColladaElementWithExtra::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "extra")) {
        readInto<CColladaExtra>(extras, reader, this);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaTechElement::~CColladaTechElement() = default;

void CColladaTechElement::readElement(CColladaReader& reader, const char* elementName)
{
    if (!readTechniqueElement(*this, reader, elementName))
        CColladaElement::readElement(reader, elementName);
}

void CColladaTechElement::readTechniqueCommon(CColladaReader& reader, const char* endName)
{
    readTechniqueContent(*this, reader, endName);
}

// By default the children of a common technique are dropped. A derived class overrides this for
// the names it wants, as CColladaSource does for its accessor.
void CColladaTechElement::readCommonElement(CColladaReader& reader, const char*) { skipElement(reader); }

CColladaTechElementWithExtra::~CColladaTechElementWithExtra() = default;

// Techniques are tried first, then the base, which also accepts extra blocks.
void CColladaTechElementWithExtra::readElement(CColladaReader& reader, const char* elementName)
{
    if (!readTechniqueElement(*this, reader, elementName))
        CColladaElementWithExtra::readElement(reader, elementName);
}

void CColladaTechElementWithExtra::readTechniqueCommon(CColladaReader& reader, const char* endName)
{
    readTechniqueContent(*this, reader, endName);
}

void CColladaTechElementWithExtra::readCommonElement(CColladaReader& reader, const char*) { skipElement(reader); }

// Must be constructed while the reader stands on the param's start tag, since it takes the
// attributes from there.
SColladaParam::SColladaParam(CColladaReader& reader)
{
    sid = reader.attribute("sid");
    name = reader.attribute("name");
    semantic = reader.attribute("semantic");
    // For the four known type names only the type is recorded and the text is left to the
    // surrounding walk. With another type, or none, the element's text is kept in value.
    const char* t = reader.attribute("type");
    if (t && is(t, "float"))
        type = Float;
    else if (t && is(t, "int"))
        type = Int;
    else if (t && is(t, "uint"))
        type = UInt;
    else if (t && is(t, "bool"))
        type = Bool;
    else {
        type = Other;
        value = readText(reader);
    }
}

void SColladaFloatValue::read(CColladaReader& reader)
{
    sid = reader.attribute("sid");
    readFloats(reader, 1, &value);
}

void SColladaColorValue::read(CColladaReader& reader)
{
    sid = reader.attribute("sid");
    // Keeps the number of components that readFloats reports, so a colour given with three can be
    // told from one with four.
    count = static_cast<int>(readFloats(reader, 4, values));
}

void CColladaTechnique::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    profile = reader.attribute("profile");
    xmlns = reader.attribute("xmlns");
}

void CColladaTechnique::readElement(CColladaReader& reader, const char* elementName)
{
    // Parameters are kept in document order; other children go to the base.
    if (is(elementName, "param")) {
        params.emplace_back(reader);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaExtra::~CColladaExtra() = default;

void CColladaExtra::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    type = reader.attribute("type");
}

void CColladaExtra::readElement(CColladaReader& reader, const char* elementName)
{
    // An extra takes its techniques directly and has no common route, so technique_common is
    // skipped here like an unknown name.
    if (is(elementName, "technique")) {
        readInto<CColladaTechnique>(techniques, reader, this);
        return;
    }
    // "asset" (the first) or skipped.
    CColladaElement::readElement(reader, elementName);
}

namespace {
// Copies the contributor's texts into the asset itself. With several contributors, a field given
// again replaces the earlier text, while fields not repeated keep theirs.
void readContributor(SColladaAsset& asset, CColladaReader& reader)
{
    if (reader.isEmpty())
        return;
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeElement) {
            // Copied because readText moves the reader on, while the comparisons need the name of
            // the start tag.
            const std::string n(reader.name());
            if (n == "author")
                asset.author = readText(reader);
            else if (n == "authoring_tool")
                asset.authoringTool = readText(reader);
            else if (n == "comments")
                asset.comments = readText(reader);
            else if (n == "copyright")
                asset.copyright = readText(reader);
            else if (n == "source_data")
                asset.sourceData = readText(reader);
        } else if (kind == kNodeElementEnd && is(reader.name(), "contributor")) {
            return;
        }
    }
}
} // namespace

// Reads the whole block during construction, up to the asset's end tag or the end of the input.
// When a name occurs twice, the later text replaces the earlier one.
SColladaAsset::SColladaAsset(CColladaReader& reader)
{
    // An empty asset has no content to walk, so the fields keep their defaults.
    if (reader.isEmpty())
        return;
    // Elements of other names are walked through, not skipped: a known name
    // nested in them is read as if it stood in the block itself.
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeElement) {
            const std::string n(reader.name());
            if (n == "contributor")
                readContributor(*this, reader);
            else if (n == "created")
                created = readText(reader);
            else if (n == "modified")
                modified = readText(reader);
            else if (n == "keywords")
                keywords = readText(reader);
            else if (n == "revision")
                revision = readText(reader);
            else if (n == "subject")
                subject = readText(reader);
            else if (n == "title")
                title = readText(reader);
            else if (n == "unit")
                unitScale = fixed::fromFloat(readFloatAttribute(reader, "meter"));
            else if (n == "up_axis") {
                // Only Z_UP and X_UP change the axis; other text, Y_UP included, leaves upAxis as
                // it was.
                const string axis = readText(reader);
                if (axis == "Z_UP")
                    upAxis = ZUp;
                else if (axis == "X_UP")
                    upAxis = XUp;
            }
        } else if (kind == kNodeElementEnd && is(reader.name(), "asset")) {
            return;
        }
    }
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
