#pragma once
// How the system reaches a platform service and how a test replaces one.
//
// A service is an interface (IShellLauncher, IRegistry, ...) of which the
// process uses one implementation at a time. Its header declares three names:
//
//   std::shared_ptr<IThing> Thing();                        // the one in use
//   std::shared_ptr<IThing> InstallThing(std::shared_ptr<IThing>);
//   using ScopedThing = ScopedService<IThing, InstallThing>;
//
// The one in use is the system's (made on first use by the service's
// `<name>_linux.cpp`, or by `<name>_none.cpp` on a machine without the thing)
// until another is installed. Installing returns the implementation it
// replaces; installing null puts the system's back. A test holds a ScopedThing
// for as long as its replacement should serve: the destructor installs again
// what was there before.
//
// A service's slot is made on first use and never destroyed: a thread that
// still runs while the process exits (the display gone, a fatal message)
// finds the service as it was.
//
// Callers keep the returned pointer only for the call at hand, so that a
// replacement made between two uses is seen by the second.
//
// Free of Qt: the launcher uses it before any toolkit exists.
#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// The implementation of one service in use; a service's source file holds one.
template <class Interface>
class ServiceSlot {
public:
    using Factory = std::shared_ptr<Interface> (*)();

    explicit ServiceSlot(Factory makeSystem) : makeSystem_(makeSystem) {}
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    std::shared_ptr<Interface> Get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!current_)
            current_ = makeSystem_();
        return current_;
    }

    // Null: the system's, made again on next use.
    std::shared_ptr<Interface> Install(std::shared_ptr<Interface> service)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::swap(current_, service);
        return service;
    }

private:
    std::mutex mutex_;
    Factory makeSystem_;
    std::shared_ptr<Interface> current_;
};

// Installs a replacement for the lifetime of the object, then installs again
// the implementation it replaced.
template <class Interface, std::shared_ptr<Interface> (*InstallFn)(std::shared_ptr<Interface>)>
class ScopedService {
public:
    explicit ScopedService(std::shared_ptr<Interface> replacement)
        : installed_(replacement), previous_(InstallFn(std::move(replacement)))
    {
    }
    ~ScopedService() { InstallFn(std::move(previous_)); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    // The replacement this object installed.
    Interface& operator*() const { return *installed_; }
    Interface* operator->() const { return installed_.get(); }

private:
    std::shared_ptr<Interface> installed_;
    std::shared_ptr<Interface> previous_;
};

} // namespace platform
