/*
 * Turns camera moves, suspension and provider callbacks into loads and frames. startLoading
 * records in loadKind_ why a load runs; while it runs, drawFrame renders without animation, and
 * the first frame after its end updates the tree once more and uses the kind to decide whether the
 * animation clock starts. Provider callbacks set flags and ask for a redraw. drawFrame takes
 * cameraChanged_ and retryPending_ with an exchange, so a change that arrives later in the frame
 * is kept for the next one.
 */
#include "maprender/space_manager.h"

#include "engine/numbers/map_camera.h"
#include "maprender/map.h"
#include "maprender/material_provider.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

CSpaceManager::CSpaceManager(IRender* render, MapCamera* camera, ISpaceCallback* spaceCallback)
    : render_(render), camera_(camera), spaceCallback_(spaceCallback)
{
    stages_ = new CDrawStageSet(render_, camera_, this);
    rootNode_ = new CSceneNode(stages_, nullptr);
    map_ = new CMap(stages_);
    providers_ = new CProviderRegistry();
    commonProvider_ = providers_->findProvider(0, 0);
}

CSpaceManager::~CSpaceManager()
{
    if (camera_ && camera_->view && camera_->view->callback == this)
        camera_->view->callback = nullptr;
    delete providers_;
    providers_ = nullptr;
    delete map_;
    map_ = nullptr;
    delete rootNode_;
    rootNode_ = nullptr;
    // The stage set goes last because the node destructors still ask it for its root.
    delete stages_;
    stages_ = nullptr;
}

int32_t CSpaceManager::addContentProvider(IContentProvider* provider)
{
    return providers_->registerProvider(provider);
}

void CSpaceManager::start()
{
    if (started_)
        return;
    if (camera_ && camera_->view) {
        camera_->view->callback = this;
        if (!camera_->view->valid)
            camera_->view->update(false);
    }
    providers_->attachStages(stages_);
    rootNode_->activate();
    // onObjectAdded ignores calls until this is set, so nodes reported while the root is activated
    // are not counted.
    started_ = true;
    if (active_) {
        notify(ISpaceCallback::Started);
        startLoading();
    }
}

void CSpaceManager::setSuspended(bool suspended)
{
    // Suspending neither starts nor stops a load here; it decides the kind of the next one.
    // Leaving the suspended state loads at once.
    const int32_t state = suspendState_.load();
    if (state == Suspended && !suspended) {
        suspendState_ = Resumed;
        startLoading();
    } else if (state != Suspended && suspended) {
        suspendState_ = Suspended;
    }
}

void CSpaceManager::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (active)
        onCameraChanged();
}

void CSpaceManager::stopLoading() { providers_->stopAll(); }

void CSpaceManager::startLoading()
{
    addedObjects_ = 0;
    // loading_ and the kind are set before the providers start, since a load that ended inside
    // that call would otherwise have its end overwritten.
    loading_ = true;
    int32_t mode = 0;
    switch (suspendState_.load()) {
    case Resumed:
        loadKind_ = LoadOnResume;
        break;
    case Suspended:
        loadKind_ = LoadWhileSuspended;
        mode = 1;
        break;
    default:
        loadKind_ = OrdinaryLoad;
        break;
    }
    // Without a loading provider nothing would ever report the end.
    if (providers_->providers(3).empty()) {
        onLoadingFinished();
        return;
    }
    providers_->startLoading(stages_, this, mode);
}

void CSpaceManager::onCameraChanged()
{
    cameraChanged_ = true;
    // The material provider takes its reading of the camera before the
    // loading starts, so that the loading builds with the new scale.
    if (auto* common = dynamic_cast<CCommonProvider*>(commonProvider_))
        if (IMaterialProvider* materials = common->materialProvider())
            if (camera_)
                materials->setScale(&camera_->scale);
    if (active_) {
        notify(ISpaceCallback::CameraChanged);
        startLoading();
    }
    requestRedraw();
}

void CSpaceManager::onObjectAdded()
{
    if (!started_)
        return;
    ++addedObjects_;
    notify(ISpaceCallback::ObjectAdded);
    const int32_t interval = redrawInterval_.load();
    if (interval == 0) {
        requestRedraw();
        return;
    }
    // fetch_sub returns the old value, hence the - 1: from 400, the 400th object brings the count
    // to 0 and asks for a redraw. A new nonzero interval counts only after the running countdown
    // ends.
    if (redrawCountdown_.fetch_sub(1) - 1 <= 0) {
        requestRedraw();
        redrawCountdown_ = interval;
    }
}

void CSpaceManager::onLoadingFinished()
{
    retryPending_ = false;
    // loading_ must fall before cameraChanged_ rises. drawFrame takes the flag first and then
    // reads loading_, so in the reverse order it could spend the flag on a loading update, and the
    // final update that drops the removed nodes would be lost.
    loading_ = false;
    cameraChanged_ = true;
    notify(loadKind_.load() == LoadWhileSuspended ? ISpaceCallback::SuspendedLoadFinished : ISpaceCallback::LoadFinished,
           0);
    requestRedraw();
}

void CSpaceManager::onLoadingRetry(int32_t value)
{
    notify(ISpaceCallback::LoadRetry, value);
    // loading_ is left as it is, so while it is true the next drawFrame reaches its loading branch
    // and starts the load again from there.
    retryPending_ = true;
    requestRedraw();
}

void CSpaceManager::requestRedraw()
{
    if (spaceCallback_ && !redrawRequested_.exchange(true))
        spaceCallback_->requestRedraw();
}

void CSpaceManager::notify(int32_t code, int32_t value)
{
    if (spaceCallback_)
        spaceCallback_->notify(code, value);
}

void CSpaceManager::drawFrame(uint32_t time)
{
    redrawRequested_ = false;
    const int32_t kind = loadKind_.load();
    // The kind of a suspended load is not reset below, so the map stays suppressed after that load
    // ends, until a load of another kind starts.
    map_->setSuppressed(kind == LoadWhileSuspended || (kind == LoadOnResume && loading_.load()));

    if (cameraChanged_.exchange(false)) {
        const bool loading = loading_.load();
        // The layers' update for the camera works on the nodes under their
        // stage nodes (houses rise, streets get their outlines): the nodes a
        // load posted before it finished hang in first, or they would miss
        // the one update that follows the end of the loading.
        stages_->attachPosted();
        map_->updateForCamera(camera_, loading);
        // While loading the tree is updated in full; afterwards the nodes
        // that the loading marked as removed leave it.
        stages_->updateRoots(loading);
    }

    if (loading_.load()) {
        stages_->renderFrame(0, false);
        if (retryPending_.exchange(false))
            startLoading();
        return;
    }

    switch (loadKind_.load()) {
    case LoadWhileSuspended:
        animating_ = false;
        if (suspendState_.load() == Resumed)
            startLoading();
        break;
    case LoadOnResume:
        animating_ = true;
        animationStart_ = frameCounter_ = time;
        loadKind_ = NoLoad;
        if (suspendState_.load() == Resumed)
            suspendState_ = Normal;
        break;
    case OrdinaryLoad:
        // A running animation keeps its clock through an ordinary load, while a load on resume
        // starts it afresh.
        if (!animating_) {
            animating_ = true;
            animationStart_ = frameCounter_ = time;
        }
        loadKind_ = NoLoad;
        break;
    default:
        break;
    }

    int32_t elapsed = 0;
    // With a start at 1000, a frame at 1250 gives 250. If time is 0 throughout, the counter starts
    // at 0 and grows by one a frame: 0, 1, 2.
    if (animating_)
        elapsed = static_cast<int32_t>(time != 0 ? time - animationStart_ : frameCounter_);
    const bool running = stages_->renderFrame(elapsed, animating_);
    if (running) {
        notify(ISpaceCallback::Animating);
        requestRedraw();
    } else {
        animating_ = false;
    }
    ++frameCounter_;
}

} // namespace vxrender
} // namespace vxe
