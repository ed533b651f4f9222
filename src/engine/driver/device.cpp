/*
 * Sets up and tears down the objects behind a drawing surface and passes input events through a
 * chain of handlers. The constructor installs the logger before it writes the version line and
 * compares versions. The scene comes later through createScene, once a derived device has set the
 * driver. The objects held are reference counted and dropped by the destructor, except the event
 * receiver, a plain pointer that must stay valid while it is set.
 */
#include "engine/driver/device.h"

#include <string>

#include "engine/attributes/attributes.h"
#include "engine/foundation/engine_clock.h"
#include "engine/scene/scene.h"

namespace vxe {

CTimer::CTimer() { EngineClock::initClock(); }
uint32_t CTimer::realTime() const { return EngineClock::getRealTime(); }
uint32_t CTimer::virtualTime() const { return EngineClock::getTime(); }
void CTimer::setVirtualTime(uint32_t ms) { EngineClock::setTime(ms); }
void CTimer::pause() { EngineClock::stop(); }
void CTimer::resume() { EngineClock::start(); }
void CTimer::setRate(float rate) { EngineClock::setSpeed(rate); }
float CTimer::rate() const { return EngineClock::getSpeed(); }
bool CTimer::isPaused() const { return EngineClock::isStopped(); }
void CTimer::advance() { EngineClock::tick(); }

namespace vxr {

// ---------------------------------------------------------------- video modes

vxl::dimension2du CVideoModeList::getModeSize(int32_t index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. An empty list
    // gives a default size for any index.
    if (index < 0 || static_cast<uint32_t>(index) >= modes_.size())
        return vxl::dimension2du();
    const SVideoMode& m = modes_[static_cast<uint32_t>(index)];
    return vxl::dimension2du{m.Width, m.Height};
}

int32_t CVideoModeList::getModeDepth(int32_t index) const
{
    if (index < 0 || static_cast<uint32_t>(index) >= modes_.size())
        return 0;
    return modes_[static_cast<uint32_t>(index)].Depth;
}

// With one mode, returns it whether or not it fits; with none, a default size. Otherwise the last
// mode inside both bounds wins, and failing that the one whose area is nearest to either bound's.
// For bounds 800x600 (480000) and 1024x768 (786432), 640x480 is 172800 away and 1920x1080 is
// 1287168 away, so 640x480 is chosen.
vxl::dimension2du CVideoModeList::findModeSize(const vxl::dimension2du& minimum, const vxl::dimension2du& maximum) const
{
    if (modes_.size() < 2)
        return getModeSize(0);
    int32_t best = -1;
    for (uint32_t i = 0; i < modes_.size(); ++i) {
        const SVideoMode& m = modes_[i];
        if (minimum.Width <= m.Width && m.Width <= maximum.Width && minimum.Height <= m.Height && m.Height <= maximum.Height)
            best = static_cast<int32_t>(i);
    }
    if (best >= 0)
        return getModeSize(best);
    uint32_t bestDistance = 0xFFFFFFFFu;
    best = 0;
    for (uint32_t i = 0; i < modes_.size(); ++i) {
        const SVideoMode& m = modes_[i];
        const int64_t area = static_cast<uint32_t>(m.Width * m.Height);
        // Signed 64-bit, so that a mode larger than the bound gives a negative difference and not
        // a wrapped one.
        const int64_t toMax = static_cast<uint32_t>(maximum.Width * maximum.Height) - area;
        const int64_t toMin = static_cast<uint32_t>(minimum.Width * minimum.Height) - area;
        const uint64_t a = static_cast<uint64_t>(toMax < 0 ? -toMax : toMax);
        const uint64_t b = static_cast<uint64_t>(toMin < 0 ? -toMin : toMin);
        const uint64_t d = a < b ? a : b;
        // The strict comparison keeps the first of equally near modes, unlike the range search
        // above. A distance that passes it fits in 32 bits.
        if (d < bestDistance) {
            bestDistance = static_cast<uint32_t>(d);
            best = static_cast<int32_t>(i);
        }
    }
    return getModeSize(best);
}

void CVideoModeList::addMode(const vxl::dimension2du& size, int32_t depth)
{
    SVideoMode m;
    m.Width = size.Width;
    m.Height = size.Height;
    m.Depth = depth;
    modes_.push_back(m);
}

// ---------------------------------------------------------------- device

CDeviceStub::CDeviceStub(const SDeviceParameters& parameters) : parameters_(parameters)
{
    // Changes only the device's copy; the caller's version is still in the argument for
    // compareVersion below.
    parameters_.EngineVersion = engineVersion;
    receiver_ = parameters.EventReceiver;
    timer_ = new CTimer;
    videoModes_ = new CVideoModeList;
    // A logger installed earlier is shared, and the grab balances the drop in the destructor. Only
    // a CLogger can be given the receiver.
    if (ILogger* existing = EngineLog::getLogger()) {
        existing->grab();
        logger_ = existing;
        if (auto* known = dynamic_cast<CLogger*>(existing))
            known->setReceiver(receiver_);
    } else {
        logger_ = new CLogger(receiver_);
        EngineLog::setLogger(logger_);
    }
    fileSystem_ = vxl::createFileSystem();
    vxl::registerAttributeSets();
    const std::string versionLine = std::string("Vexmoor Engine version ") + engineVersion;
    EngineLog::write(versionLine.c_str(), LogLevel::information);
    compareVersion(parameters.EngineVersion);
}

CDeviceStub::~CDeviceStub()
{
    // Goes before the driver, which the scene holds. It also clears sceneManager_, so the drop
    // further down applies only to one set without a scene.
    releaseScene();
    if (fileSystem_)
        fileSystem_->drop();
    if (eventHandler_)
        eventHandler_->drop();
    if (driver_)
        driver_->drop();
    if (sceneManager_)
        sceneManager_->drop();
    if (inputSceneManager_)
        inputSceneManager_->drop();
    if (extraA_)
        extraA_->drop();
    if (extraB_)
        extraB_->drop();
    if (timer_)
        timer_->drop();
    if (logger_) {
        // A count of 1 means this device holds the last reference. The logger is uninstalled
        // before the drop deletes it, so that EngineLog is not left with a dangling pointer.
        const bool last = logger_->getReferenceCount() == 1;
        if (last && EngineLog::getLogger() == logger_)
            EngineLog::setLogger(nullptr);
        logger_->drop();
    }
    if (videoModes_)
        videoModes_->drop();
}

bool CDeviceStub::compareVersion(const char* applicationVersion) const
{
    const std::string library = engineVersion;
    // A null version counts as empty, which differs from the library's and so gives the warning.
    const std::string application = applicationVersion ? applicationVersion : "";
    if (library == application)
        return true;
    const std::string warning = "Warning: The library version of the Vexmoor Engine (" + library +
                                ") does not match the version the application was compiled with (" + application +
                                "). This may cause problems.";
    EngineLog::write(warning.c_str(), LogLevel::warning);
    return false;
}

namespace device_scene {

// Hands the device's input events to the scene manager it made.
class SceneEvents : public vxs::IEventDelivery {
public:
    // Takes no reference on the scene; releaseScene therefore drops this object before the scene.
    explicit SceneEvents(vxs::ISceneManager* scene) : scene_(scene) {}
    bool deliverEvent(const SEvent& event) override { return scene_->deliverEvent(event); }

private:
    vxs::ISceneManager* scene_;
};

} // namespace device_scene

void CDeviceStub::createScene()
{
    if (!driver_ || scene_)
        return;
    // The event handler is the scene's font source: it is asked for the
    // default font of text nodes made without one.
    scene_ = vxs::makeSceneManager(driver_, fileSystem_, extraA_, eventHandler_);
    if (!scene_)
        return;
    // The new adapter takes the place of any event target the derived device had set.
    if (sceneManager_)
        sceneManager_->drop();
    sceneManager_ = new device_scene::SceneEvents(scene_);
    // A virtual call, so a derived device's override runs as well.
    setEventReceiver(receiver_);
}

// Clearing the pointers makes a second call harmless, as when a derived device has released the
// scene before the base destructor runs.
void CDeviceStub::releaseScene()
{
    if (!scene_)
        return;
    if (sceneManager_)
        sceneManager_->drop();
    sceneManager_ = nullptr;
    scene_->drop();
    scene_ = nullptr;
}

void CDeviceStub::setEventReceiver(IEventReceiver* receiver)
{
    receiver_ = receiver;
    if (auto* known = dynamic_cast<CLogger*>(logger_))
        known->setReceiver(receiver);
}

void CDeviceStub::setInputSceneManager(vxs::IEventDelivery* sceneManager)
{
    // Grabbing before dropping keeps the object alive when the same one is set again and this
    // device holds its only reference.
    if (sceneManager)
        sceneManager->grab();
    if (inputSceneManager_)
        inputSceneManager_->drop();
    inputSceneManager_ = sceneManager;
}

// Stops at the first taker: receiver, event handler, then one scene target. A set input scene
// manager replaces the device's own, which is not tried even if the event is declined.
bool CDeviceStub::postEvent(const SEvent& event)
{
    if (receiver_ && receiver_->OnEvent(event))
        return true;
    if (eventHandler_ && eventHandler_->handleEvent(event))
        return true;
    vxs::IEventDelivery* target = inputSceneManager_ ? inputSceneManager_ : sceneManager_;
    return target && target->deliverEvent(event);
}

// Each click is compared with the one before it, not with the first of the series. With the
// interval at 500, clicks on one spot at 1000, 1300, 1600 and 1900 ms return 1, 2, 3 and 1.
uint32_t CDeviceStub::countClicks(int32_t x, int32_t y)
{
    const uint32_t now = timer_->realTime();
    const int64_t dx = static_cast<int64_t>(lastClickX_) - x, dy = static_cast<int64_t>(lastClickY_) - y;
    // The unsigned subtraction survives a wrap of the clock: 5 - 4294967290 gives 11. The position
    // may differ by up to 3 on each axis.
    if (now - lastClickTime_ < doubleClickInterval_ && (dx < 0 ? -dx : dx) < 4 && (dy < 0 ? -dy : dy) < 4 && clickCount_ < 3)
        ++clickCount_;
    else
        clickCount_ = 1;
    lastClickTime_ = now;
    lastClickX_ = x;
    lastClickY_ = y;
    return clickCount_;
}

} // namespace vxr
} // namespace vxe
