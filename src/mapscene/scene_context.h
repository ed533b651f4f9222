#pragma once
// The map scene of one map view: it owns the map camera, the text renderer
// and the space manager with the map content provider over the shared map
// context of the open project, and it draws the view's frames (begin, draw,
// end). The view asks everything of its map through it: camera moves,
// conversions between screen and map, the loading pause and the camera's
// height limit. GUI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/numbers/map_camera.h"

namespace vxe {

class CNVMMapContext;
class MapViewSnapshot;
class SymbolContainer;
class StyleLibraryMaterialProvider;

namespace vxr {
class IRenderDevice;
class IVideoDriver;
} // namespace vxr

namespace vxs {
class ISceneManager;
} // namespace vxs

namespace vxrender {
class CSpaceManager;
class CVXProvider;
class ISpaceCallback;
class IRender;
class IGraphics;
class CDynamicLayer;
class CLayer;
class CMapDynamics;
class CMapSelection;
class CBasicMaterial;
class CMaterial;
class CVXGraphicsObject;
class MapSelectionContainer;
class CLayerIntersector;
} // namespace vxrender

// The names (and layer codes) of the view's five dynamic layers.
namespace DynamicLayerName {
constexpr const char* Gps = "dyn:gps";
constexpr const char* Route = "dyn:inf:tr_route";
constexpr const char* Accuracy = "dyn:accuracy";
constexpr const char* Stops = "dyn:inf:geo_umlrostp";
constexpr const char* Branches = "dyn:inf:fil";
} // namespace DynamicLayerName

// The three steps of one frame.
class IDrawContext {
public:
    virtual ~IDrawContext() = default;
    virtual void beginFrame() = 0;
    virtual void drawFrame() = 0;
    virtual void endFrame() = 0;
};

class CNVMSceneContext : public IDrawContext {
public:
    // The camera starts where the project's settings say; the space
    // manager starts at once (and loads when its updates are on). The
    // device gets one more reference, as does its video driver.
    CNVMSceneContext(vxrender::ICameraHost* cameraHost, vxrender::ISpaceCallback* spaceCallback, CNVMMapContext* mapContext,
                     vxr::IRenderDevice* device);
    ~CNVMSceneContext() override;
    CNVMSceneContext(const CNVMSceneContext&) = delete;
    CNVMSceneContext& operator=(const CNVMSceneContext&) = delete;

    // Engine input events are not used by the map scene.
    bool OnEvent() const { return false; }

    // ---- frame
    // White background, back and depth buffers cleared.
    void beginFrame() override;
    void drawFrame() override;
    // Hands the frame rate to the device as its caption and ends the scene.
    void endFrame() override;
    // The caption text the last endFrame gave (the bare frame rate).
    const std::u16string& lastCaption() const { return caption_; }

    // ---- view
    // Keeps the viewport's left and top and takes the new size.
    bool resize(int32_t width, int32_t height);
    void setIsometric(bool isometric);
    bool isIsometric() const;

    // ---- camera
    void getTarget(float& x, float& y, float& z) const;
    void setTarget(float x, float y);
    int32_t getScale() const;
    void setScale(int32_t scale);
    double getRotation() const;
    void setRotation(double radians);
    void showRect(float x0, float y0, float x1, float y1);
    void getVisibleRect(float& x0, float& y0, float& x1, float& y1) const;
    void setCameraPosition(float x, float y, float z);
    // False, and the outputs untouched, after shutdown.
    bool screenToMap(int32_t sx, int32_t sy, float& x, float& y, float& z);
    bool mapToScreen(float x, float y, float z, int32_t& sx, int32_t& sy);
    bool dragBy(int32_t dx, int32_t dy);
    bool placeMapPointAt(float x, float y, int32_t sx, int32_t sy);
    // At the given screen point, or at the target's screen point when
    // either coordinate is missing.
    void zoomAt(bool in, const int32_t* sx = nullptr, const int32_t* sy = nullptr);
    void stopCameraFlight();
    // Switches the camera's height limit off (-1) and back. Each view keeps
    // its own switch; the limit is off while any view asks for it, and comes
    // back to the value it had before the first of them when the last lets go.
    void setCameraLimitOff(bool off);
    bool isCameraLimitOff() const;

    // ---- isometric snapshot: only an isometric view freezes
    void freezeView();
    void unfreezeView();
    bool isFrozen() const;
    MapViewSnapshot* snapshot() const { return snapshot_.get(); }

    // ---- loading
    void setLoadingPaused(bool paused);
    bool isLoadingPaused() const;
    // One-way: the camera operations that depend on it do nothing afterwards
    // and the loader stops.
    void shutdown();
    bool isClosing() const { return closing_; }

    // ---- dynamic layers, selection and picking
    // Wraps the graphic (the layer takes it over) into the named dynamic
    // layer, keyed by the graphic's id; an object of the same key goes. A
    // name that no dynamic layer has: the graphic is deleted, false.
    bool addDynamicObject(const char* layerName, vxrender::IGraphics* object);
    // With an id the one object, without every object of the layer.
    void removeDynamicObjects(const char* layerName, const uint32_t* id = nullptr);
    void setDynamicLayerVisible(const char* layerName, bool visible);
    vxrender::CDynamicLayer* dynamicLayer(const char* name) const;
    int32_t dynamicObjectCount() const { return static_cast<int32_t>(dynamicObjects_.size()); }
    // The objects of one dynamic layer.
    int32_t dynamicObjectCount(const char* layerName) const;
    // Selects the object of a dynamic layer or of the project's layers of
    // that code into the selection container; the record, or null.
    vxrender::CMapSelection* selectObject(const char* layerCode, uint32_t id);
    // Picks the object under the screen point (pick diameter in mm) and
    // selects it; `hit`, when given, gets where the pick ray meets it.
    vxrender::CMapSelection* selectAt(int32_t x, int32_t y, float diameterMm, vector3d<fixed>* hit = nullptr);
    // Picks without selecting: the object's id and its layer's code.
    bool identifyAt(int32_t x, int32_t y, uint32_t& id, std::string* code, float diameterMm);
    // The pick angle of a diameter in millimetres about a screen point.
    fixed pickAngle(int32_t x, int32_t y, float diameterMm);
    // Pick category of a layer: 0 highlighted stops and branches, 1 stations
    // and stops, 2 the route, 3 other layers, 4 cities and areas.
    static int32_t pickCategory(const vxrender::CLayer* layer);
    // The best hit of a pick, category by category (0 first): within one,
    // the hit whose nearest distance ranks best (every negative distance
    // before every positive one, each nearer 0 first; the earlier of equals).
    static bool chooseHit(const std::vector<vxrender::CLayerIntersector*>& hits, vxrender::CLayer*& layer, uint32_t& id);
    // A style material by name (the style library's), or null.
    vxrender::CMaterial* getStyleMaterial(const std::string& name);
    // The map object of a layer code as a new graphic the caller owns.
    vxrender::CVXGraphicsObject* findMapObject(const char* layerCode, uint32_t id);
    // The map objects of a layer code whose boxes meet the box's x-y
    // rectangle, each as a new graphic (in ascending object id), built from
    // the content provider's finest level; the caller owns them and deletes
    // them while the engine thread keeps off the map's graphics. Empty for an
    // unknown code, an empty area or a project without that level.
    std::vector<vxrender::IGraphics*> findProviderObject(const char* layerCode, const box3d<fixed>& box);
    vxrender::MapSelectionContainer* selection() const { return selection_; }
    vxrender::CBasicMaterial* highlightMaterial() const { return highlight_; }
    // The draw order of a dynamic layer is one above the highest of these.
    int32_t maxLayerOrder(const char* const* codes, int32_t count, int32_t type) const;

    vxrender::MapCamera* camera() const { return camera_; }
    vxrender::CSpaceManager* spaceManager() const { return spaceManager_; }
    vxrender::CVXProvider* contentProvider() const { return contentProvider_; }
    vxr::IVideoDriver* videoDriver() const { return videoDriver_; }
    // The device's scene manager (one reference held), with the map scene's
    // node builders installed; null when the device has none.
    vxs::ISceneManager* sceneManager() const { return sceneManager_; }
    vxr::IRenderDevice* device() const { return device_; }
    // The view's style library (empty when the project has none) and the
    // material provider over it that the map's layers ask.
    const std::shared_ptr<SymbolContainer>& symbols() const { return symbols_; }
    StyleLibraryMaterialProvider* materialProvider() const { return materialProvider_.get(); }
    CNVMMapContext* mapContext() const { return mapContext_; }

private:
    void makeDynamicLayers();
    void makeSelection();
    void applySelectionStage(const std::string& layerName, vxrender::CMapSelection* record) const;
    struct PickHit;
    bool pick(int32_t x, int32_t y, float diameterMm, PickHit& out);

    CNVMMapContext* mapContext_;
    vxr::IRenderDevice* device_;
    vxr::IVideoDriver* videoDriver_ = nullptr;
    vxs::ISceneManager* sceneManager_ = nullptr;
    vxrender::IRender* render_ = nullptr;
    vxrender::CSpaceManager* spaceManager_ = nullptr;
    vxrender::CVXProvider* contentProvider_ = nullptr;
    bool closing_ = false;
    bool limitOff_ = false;
    vxrender::MapCamera* camera_ = nullptr;
    std::shared_ptr<SymbolContainer> symbols_;
    std::unique_ptr<StyleLibraryMaterialProvider> materialProvider_;
    std::u16string caption_;
    std::unique_ptr<MapViewSnapshot> snapshot_;
    std::map<std::string, std::shared_ptr<vxrender::CDynamicLayer>> dynamicLayers_;
    std::map<std::pair<std::string, uint32_t>, std::shared_ptr<vxrender::CMapDynamics>> dynamicObjects_;
    std::map<std::string, int32_t> layerStage_;
    vxrender::CBasicMaterial* highlight_ = nullptr;
    vxrender::MapSelectionContainer* selection_ = nullptr;
};

} // namespace vxe
