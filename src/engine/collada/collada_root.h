#pragma once
// The document root "COLLADA": its version, one library of each kind, the
// scene; it owns the whole document model.
#include "engine/collada/collada_fx.h"
#include "engine/collada/collada_geometry.h"
#include "engine/collada/collada_scene.h"
#include "engine/foundation/files.h"

namespace vxe {
namespace vxrender {
namespace collada {

class CColladaGeometryLibrary : public TColladaLibrary<CColladaGeometry> {
public:
    explicit CColladaGeometryLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "geometry") {}
};

class CColladaRoot : public CColladaElementWithExtra {
public:
    CColladaRoot() : CColladaElementWithExtra(nullptr) {}
    ~CColladaRoot() override;
    using CColladaElementWithExtra::read;
    // Reads the document from an XML reader standing on the "COLLADA" start tag.
    void read(vxl::IXMLReaderUTF8* xml);
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Field order is destruction order reversed: the scene goes first, then
    // the libraries from visual scenes to nodes.
    string version;
    std::unique_ptr<CColladaNodeLibrary> nodes;
    std::unique_ptr<CColladaMeterialLibrary> materials;
    std::unique_ptr<CColladaLightLibrary> lights;
    std::unique_ptr<CColladaImageLibrary> images;
    std::unique_ptr<CColladaGeometryLibrary> geometries;
    std::unique_ptr<CColladaForceFieldLibrary> forceFields;
    std::unique_ptr<CColladaEffectLibrary> effects;
    std::unique_ptr<CColladaControllerLibrary> controllers;
    std::unique_ptr<CColladaCameraLibrary> cameras;
    std::unique_ptr<CColladaAnimationClipLibrary> animationClips;
    std::unique_ptr<CColladaAnimationLibrary> animations;
    std::unique_ptr<CColladaVisualSceneLibrary> visualScenes;
    std::unique_ptr<CColladaScene> scene;
};

// Advances the reader to the first start tag named "COLLADA" and reads the
// document from there. Null when the input has no such element.
std::unique_ptr<CColladaRoot> readColladaDocument(vxl::IXMLReaderUTF8* xml);
// The same over a whole file (null for a null file).
std::unique_ptr<CColladaRoot> readColladaDocument(vxl::IReadFile* file);

} // namespace collada
} // namespace vxrender
} // namespace vxe
