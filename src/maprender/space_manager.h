#pragma once
// The space manager of one map view: every frame of the view enters the map
// renderer here. It owns what is drawn for the visible space (the stage set,
// the root scene node, the map and the provider registry), decides when
// content is loaded again (camera changes, suspension and resumption,
// providers that could not start), asks the view for a redraw at most once
// between two frames and once per 400 objects added while loading, and runs
// the stages' animations by elapsed time or by frame count.
//
// Threads: construction, start, the switches, drawFrame, stopLoading and
// camera changes run on the GUI thread; objects are added and loading ends
// on the thread that loads (the engine worker thread of the project). Every
// value both threads touch is atomic; the view's requestRedraw may thus be
// called from the loading thread.
#include <atomic>
#include <cstdint>

#include "engine/numbers/camera_view.h"
#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"

namespace vxe {
namespace vxrender {

class CMap;
class CSceneNode;
class IRender;
class MapCamera;

// The view's side of its space manager.
class ISpaceCallback {
public:
    enum Notification : int32_t {
        Started = 0,
        CameraChanged = 1,
        ObjectAdded = 2,
        SuspendedLoadFinished = 3,
        LoadFinished = 4,
        LoadRetry = 5,
        Animating = 6,
    };
    virtual ~ISpaceCallback() = default;
    virtual void notify(int32_t code, int32_t value) = 0;
    virtual void requestRedraw() = 0;
};

class CSpaceManager : public ICameraCallback, public ISceneCallback, public IDynamicLoadCallback {
public:
    // The objects added between two redraw requests while loading.
    static constexpr int32_t kRedrawInterval = 400;

    enum SuspendState : int32_t { Normal = 0, Resumed = 1, Suspended = 2 };
    enum LoadKind : int32_t { NoLoad = 0, LoadWhileSuspended = 1, LoadOnResume = 2, OrdinaryLoad = 3 };

    // Builds the stage set, the root scene node, the map and the provider
    // registry (which registers the common and the model providers).
    CSpaceManager(IRender* render, MapCamera* camera, ISpaceCallback* spaceCallback);
    // Leaves the camera, then deletes the registry (and every provider), the
    // map, the root node and the stage set.
    ~CSpaceManager() override;
    CSpaceManager(const CSpaceManager&) = delete;
    CSpaceManager& operator=(const CSpaceManager&) = delete;

    // The provider's identifier, or -1 for a null provider.
    int32_t addContentProvider(IContentProvider* provider);
    // Once: listens to the camera, hands the stage set to the providers of
    // load class 2, activates the root node and, when active, loads.
    void start();
    void setSuspended(bool suspended);
    void setActive(bool active);
    // One frame; time 0 runs the animations by frame count.
    void drawFrame(uint32_t time);
    void stopLoading();

    // The camera's view changed (also after setActive(true)).
    void onCameraChanged();
    void onCameraUpdated() override { onCameraChanged(); }
    // A scene node was added to the tree.
    void onObjectAdded();
    void nodeAdded(CDrawStageSet* /*stages*/, CSceneNode* /*node*/) override { onObjectAdded(); }
    void onLoadingFinished() override;
    void onLoadingRetry(int32_t value) override;

    CDrawStageSet* stageSet() const { return stages_; }
    CProviderRegistry* providers() const { return providers_; }
    CMap* map() const { return map_; }
    CSceneNode* rootNode() const { return rootNode_; }
    IContentProvider* commonProvider() const { return commonProvider_; }
    MapCamera* camera() const { return camera_; }

    bool isStarted() const { return started_.load(); }
    bool isActive() const { return active_; }
    bool isLoading() const { return loading_.load(); }
    bool isAnimating() const { return animating_; }
    int32_t suspendState() const { return suspendState_.load(); }
    int32_t loadKind() const { return loadKind_.load(); }
    int32_t addedObjects() const { return addedObjects_.load(); }
    int32_t frameCounter() const { return static_cast<int32_t>(frameCounter_); }
    int32_t redrawInterval() const { return redrawInterval_; }
    // 0 asks for a redraw at every added object.
    void setRedrawInterval(int32_t interval) { redrawInterval_ = interval; }

private:
    void startLoading();
    void requestRedraw();
    void notify(int32_t code, int32_t value = 0);

    IRender* render_;
    MapCamera* camera_;
    ISpaceCallback* spaceCallback_;
    CDrawStageSet* stages_ = nullptr;
    CProviderRegistry* providers_ = nullptr;
    CMap* map_ = nullptr;
    CSceneNode* rootNode_ = nullptr;
    IContentProvider* commonProvider_ = nullptr;
    std::atomic<int32_t> redrawInterval_{kRedrawInterval};
    std::atomic<int32_t> redrawCountdown_{kRedrawInterval};
    std::atomic<int32_t> addedObjects_{0};
    std::atomic<bool> started_{false};
    bool active_ = true;
    std::atomic<bool> redrawRequested_{false};
    std::atomic<bool> retryPending_{false};
    std::atomic<bool> cameraChanged_{false};
    std::atomic<bool> loading_{false};
    bool animating_ = false;
    uint32_t animationStart_ = 0;
    uint32_t frameCounter_ = 0;
    std::atomic<int32_t> suspendState_{Normal};
    std::atomic<int32_t> loadKind_{NoLoad};
};

} // namespace vxrender
} // namespace vxe
