/*
 * Turns an XML stream into an owned document tree. The file overload opens an XML reader and hands
 * it to the stream overload, which advances to the "COLLADA" start tag and lets a new CColladaRoot
 * read itself through the same CColladaReader. During that reading the root sorts its child
 * elements by tag name into its library fields and leaves the names it does not know to its base
 * class.
 */
#include "engine/collada/collada_root.h"

#include <cstring>

namespace vxe {
namespace vxrender {
namespace collada {

CColladaRoot::~CColladaRoot() = default;

// Wraps the XML reader for this one call and passes it to the inherited read(). A null reader
// leaves the root as it was.
void CColladaRoot::read(vxl::IXMLReaderUTF8* xml)
{
    if (!xml)
        return;
    CColladaReader reader(xml);
    read(reader);
}

void CColladaRoot::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    version = reader.attribute("version");
}

void CColladaRoot::readElement(CColladaReader& reader, const char* elementName)
{
    // Names are compared exactly, case included. The three physics library tags are skipped whole,
    // so nothing inside them reaches the base class.
    if (is(elementName, "scene"))
        readOnce<CColladaScene>(scene, reader, this);
    else if (is(elementName, "library_visual_scenes"))
        readOnce<CColladaVisualSceneLibrary>(visualScenes, reader, this);
    else if (is(elementName, "library_animations"))
        readOnce<CColladaAnimationLibrary>(animations, reader, this);
    else if (is(elementName, "library_animation_clips"))
        readOnce<CColladaAnimationClipLibrary>(animationClips, reader, this);
    else if (is(elementName, "library_cameras"))
        readOnce<CColladaCameraLibrary>(cameras, reader, this);
    else if (is(elementName, "library_controllers"))
        readOnce<CColladaControllerLibrary>(controllers, reader, this);
    else if (is(elementName, "library_effects"))
        readOnce<CColladaEffectLibrary>(effects, reader, this);
    else if (is(elementName, "library_force_fields"))
        readOnce<CColladaForceFieldLibrary>(forceFields, reader, this);
    else if (is(elementName, "library_geometries"))
        readOnce<CColladaGeometryLibrary>(geometries, reader, this);
    else if (is(elementName, "library_images"))
        readOnce<CColladaImageLibrary>(images, reader, this);
    else if (is(elementName, "library_lights"))
        readOnce<CColladaLightLibrary>(lights, reader, this);
    else if (is(elementName, "library_materials"))
        readOnce<CColladaMeterialLibrary>(materials, reader, this);
    else if (is(elementName, "library_nodes"))
        readOnce<CColladaNodeLibrary>(nodes, reader, this);
    else if (is(elementName, "library_physics_materials") || is(elementName, "library_physics_models") ||
             is(elementName, "library_physics_scenes"))
        skipElement(reader);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

std::unique_ptr<CColladaRoot> readColladaDocument(vxl::IXMLReaderUTF8* xml)
{
    if (!xml)
        return nullptr;
    CColladaReader reader(xml);
    // The search goes node by node at any depth, so a "COLLADA" element inside some wrapper
    // element is found too. Reading stops after the first one.
    while (reader.advance()) {
        if (reader.kind() == kNodeElement && is(reader.name(), "COLLADA")) {
            std::unique_ptr<CColladaRoot> root(new CColladaRoot());
            root->read(reader);
            return root;
        }
    }
    return nullptr;
}

std::unique_ptr<CColladaRoot> readColladaDocument(vxl::IReadFile* file)
{
    vxl::IXMLReaderUTF8* xml = vxl::openNarrowXmlReader(file);
    if (!xml)
        return nullptr;
    std::unique_ptr<CColladaRoot> root = readColladaDocument(xml);
    // The XML reader was opened here, so it is released here, once the tree is built. The other
    // overload leaves its caller's reader alone.
    xml->drop();
    return root;
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
