#pragma once
// The map scene of one map view: it owns the map camera, the text renderer
// and the space manager with the map content provider over the shared map
// context of the open project, and it draws the view's frames (begin, draw,
// end). The view asks everything of its map through it: camera moves,
// conversions between screen and map, the loading pause and the camera's
// height limit. GUI thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/numbers/map_camera.h"

namespace vxe {

class CNVMMapContext;
class SymbolContainer;
class StyleLibraryMaterialProvider;

namespace vxr {
class IRenderDevice;
class IVideoDriver;
} // namespace vxr

namespace vxrender {
class CSpaceManager;
class CVXProvider;
class ISpaceCallback;
class IRender;
} // namespace vxrender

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

    // ---- loading
    void setLoadingPaused(bool paused);
    bool isLoadingPaused() const;
    // One-way: the camera operations that depend on it do nothing afterwards
    // and the loader stops.
    void shutdown();
    bool isClosing() const { return closing_; }

    vxrender::MapCamera* camera() const { return camera_; }
    vxrender::CSpaceManager* spaceManager() const { return spaceManager_; }
    vxrender::CVXProvider* contentProvider() const { return contentProvider_; }
    vxr::IVideoDriver* videoDriver() const { return videoDriver_; }
    vxr::IRenderDevice* device() const { return device_; }
    // The view's style library (empty when the project has none) and the
    // material provider over it that the map's layers ask.
    const std::shared_ptr<SymbolContainer>& symbols() const { return symbols_; }
    StyleLibraryMaterialProvider* materialProvider() const { return materialProvider_.get(); }
    CNVMMapContext* mapContext() const { return mapContext_; }

private:
    CNVMMapContext* mapContext_;
    vxr::IRenderDevice* device_;
    vxr::IVideoDriver* videoDriver_ = nullptr;
    vxrender::IRender* render_ = nullptr;
    vxrender::CSpaceManager* spaceManager_ = nullptr;
    vxrender::CVXProvider* contentProvider_ = nullptr;
    bool closing_ = false;
    bool limitOff_ = false;
    vxrender::MapCamera* camera_ = nullptr;
    std::shared_ptr<SymbolContainer> symbols_;
    std::unique_ptr<StyleLibraryMaterialProvider> materialProvider_;
    std::u16string caption_;
};

} // namespace vxe
