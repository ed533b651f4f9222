#pragma once
// The render-device base: owns the driver, clock, file system, log set-up
// and video-mode list of one drawing surface, dispatches input events,
// counts clicks and checks the engine version. The clock object forwards
// to the engine's process-wide clock.
#include <cstdint>

#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/file_system.h"

namespace vxe {

class ITimer : public virtual IReferenceCounted {
public:
    virtual uint32_t realTime() const = 0;
    virtual uint32_t virtualTime() const = 0;
    virtual void setVirtualTime(uint32_t ms) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void setRate(float rate) = 0;
    virtual float rate() const = 0;
    virtual bool isPaused() const = 0;
    // Reads the real time into the clock; virtual time moves only here.
    virtual void advance() = 0;
};

class CTimer : public ITimer {
public:
    // Starts the engine clock.
    CTimer();
    uint32_t realTime() const override;
    uint32_t virtualTime() const override;
    void setVirtualTime(uint32_t ms) override;
    void pause() override;
    void resume() override;
    void setRate(float rate) override;
    float rate() const override;
    bool isPaused() const override;
    void advance() override;
};

namespace vxs {
class ISceneManager;
// What a scene manager offers the device: input events passed to its active camera.
class IEventDelivery : public virtual IReferenceCounted {
public:
    virtual bool deliverEvent(const SEvent& event) = 0;
};
} // namespace vxs

namespace vxr {

// The first handler of input events (set by the derived device).
class IEventHandler : public virtual IReferenceCounted {
public:
    virtual bool handleEvent(const SEvent& event) = 0;
};

class IVideoModeList : public virtual IReferenceCounted {
public:
    virtual int32_t getModeCount() const = 0;
    virtual vxl::dimension2du findModeSize(const vxl::dimension2du& minimum, const vxl::dimension2du& maximum) const = 0;
    virtual vxl::dimension2du getModeSize(int32_t index) const = 0;
    virtual int32_t getModeDepth(int32_t index) const = 0;
    virtual const vxl::dimension2du& getDesktopSize() const = 0;
    virtual int32_t getDesktopDepth() const = 0;
};

class CVideoModeList : public IVideoModeList {
public:
    struct SVideoMode {
        uint32_t Width = 0, Height = 0;
        int32_t Depth = 0;
    };

    int32_t getModeCount() const override { return static_cast<int32_t>(modes_.size()); }
    vxl::dimension2du findModeSize(const vxl::dimension2du& minimum, const vxl::dimension2du& maximum) const override;
    vxl::dimension2du getModeSize(int32_t index) const override;
    int32_t getModeDepth(int32_t index) const override;
    const vxl::dimension2du& getDesktopSize() const override { return desktopSize_; }
    int32_t getDesktopDepth() const override { return desktopDepth_; }

    // The render devices of the system add none; for devices that do.
    void addMode(const vxl::dimension2du& size, int32_t depth);

private:
    array<SVideoMode> modes_;
    vxl::dimension2du desktopSize_;
    int32_t desktopDepth_ = 0;
};

struct SDeviceParameters {
    uint32_t Word = 0;
    // 0 the base driver, 6 the software renderer.
    uint32_t DriverType = 0;
    uint32_t WindowWidth = 0;
    uint32_t WindowHeight = 0;
    uint8_t Settings[11] = {};
    IEventReceiver* EventReceiver = nullptr;
    void* PresentTarget = nullptr;
    // The engine version the application was built against.
    const char* EngineVersion = "1.0";
};

class IRenderDevice : public virtual IReferenceCounted {
public:
    virtual IVideoDriver* videoDriver() const = 0;
    virtual vxl::IFileSystem* fileSystem() const = 0;
    virtual IEventHandler* eventHandler() const = 0;
    virtual vxs::IEventDelivery* sceneManager() const = 0;
    virtual IReferenceCounted* extraObjectA() const = 0;
    virtual ILogger* logger() const = 0;
    virtual IVideoModeList* videoModes() const = 0;
    virtual IReferenceCounted* extraObjectB() const = 0;
    virtual ITimer* clock() const = 0;
    virtual uint8_t creationSetting() const = 0;
    virtual bool stubQuery() const { return true; }
    virtual const char* libraryVersion() const = 0;
    virtual void setEventReceiver(IEventReceiver* receiver) = 0;
    virtual IEventReceiver* eventReceiver() const = 0;
    virtual bool postEvent(const SEvent& event) = 0;
    virtual void setInputSceneManager(vxs::IEventDelivery* sceneManager) = 0;
    // The scene manager the device made over its driver, or null. The map
    // scene takes it (one reference) and builds its map nodes through it.
    virtual vxs::ISceneManager* sceneGraph() const { return nullptr; }
    virtual int32_t query30() const { return 0; }
    virtual int32_t query31() const { return 0; }
    virtual int32_t query32() const { return 0; }
};

class CDeviceStub : public IRenderDevice {
public:
    static constexpr const char* engineVersion = "1.0";

    explicit CDeviceStub(const SDeviceParameters& parameters);
    ~CDeviceStub() override;

    IVideoDriver* videoDriver() const override { return driver_; }
    vxl::IFileSystem* fileSystem() const override { return fileSystem_; }
    IEventHandler* eventHandler() const override { return eventHandler_; }
    vxs::IEventDelivery* sceneManager() const override { return sceneManager_; }
    IReferenceCounted* extraObjectA() const override { return extraA_; }
    ILogger* logger() const override { return logger_; }
    IVideoModeList* videoModes() const override { return videoModes_; }
    IReferenceCounted* extraObjectB() const override { return extraB_; }
    ITimer* clock() const override { return timer_; }
    uint8_t creationSetting() const override { return parameters_.Settings[2]; }
    const char* libraryVersion() const override { return engineVersion; }
    void setEventReceiver(IEventReceiver* receiver) override;
    IEventReceiver* eventReceiver() const override { return receiver_; }
    bool postEvent(const SEvent& event) override;
    void setInputSceneManager(vxs::IEventDelivery* sceneManager) override;

    void setDoubleClickInterval(uint32_t ms) { doubleClickInterval_ = ms; }
    uint32_t doubleClickInterval() const { return doubleClickInterval_; }
    // 1, 2 or 3: clicks in a row at nearly the same place.
    uint32_t countClicks(int32_t x, int32_t y);

    // True when the application's version equals the library's; else a warning.
    bool compareVersion(const char* applicationVersion) const;

    // Once a driver exists: makes the scene manager over the driver and the
    // file system, which then takes the input events no receiver took, and
    // installs the event receiver again. Nothing without a driver or when
    // the scene is made already.
    void createScene();
    // The scene manager made by createScene, or null.
    vxs::ISceneManager* sceneGraph() const override { return scene_; }

protected:
    // Drops the scene manager (a derived device that drops its driver early
    // drops the scene first: the scene holds the driver).
    void releaseScene();

    // The derived device sets these (each holding one reference).
    IVideoDriver* driver_ = nullptr;
    IEventHandler* eventHandler_ = nullptr;
    vxs::IEventDelivery* sceneManager_ = nullptr;
    ITimer* timer_ = nullptr;
    IReferenceCounted* extraA_ = nullptr;
    IEventReceiver* receiver_ = nullptr;
    ILogger* logger_ = nullptr;
    IReferenceCounted* extraB_ = nullptr;
    vxl::IFileSystem* fileSystem_ = nullptr;
    vxs::IEventDelivery* inputSceneManager_ = nullptr;
    CVideoModeList* videoModes_ = nullptr;
    vxs::ISceneManager* scene_ = nullptr;
    SDeviceParameters parameters_;
    uint32_t doubleClickInterval_ = 500;
    uint32_t clickCount_ = 0;
    uint32_t lastClickTime_ = 0;
    int32_t lastClickX_ = 0;
    int32_t lastClickY_ = 0;
};

} // namespace vxr
} // namespace vxe
