#include "launcher/launcher.h"

#include "platform/application_library.h"
#include "platform/debug_output.h"
#include "platform/instance_window.h"
#include "platform/memory_status.h"
#include "platform/named_event.h"
#include "platform/stop_requests.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace Launcher {

int SplashBitmapFor(int width, int height)
{
    if (width >= 400 && height >= 400)
        return 132;
    if (width >= 300 && height >= 300)
        return 131;
    return 130;
}

int SplashBitmapSize(int bitmapId)
{
    switch (bitmapId) {
    case 132: return 480;
    case 131: return 320;
    default: return 240;
    }
}

SplashLayout LayoutSplash(const Rect& m, int bw, int bh)
{
    SplashLayout layout;
    layout.x = (m.right - m.left - bw) / 2;
    layout.y = (m.bottom - m.top - bh) / 2;
    const int x = layout.x, y = layout.y;
    layout.bands[0] = {m.left, m.top, m.right, y};
    layout.bands[1] = {m.left, y + bh, m.right, m.bottom};
    layout.bands[2] = {m.left, y, x, y + bh};
    layout.bands[3] = {x + bw, y, m.right, y + bh};
    return layout;
}

std::uint64_t CloseOtherPrograms(std::uint64_t)
{
    return 0;
}

std::string LibraryPathBeside(const std::string& programPath)
{
    const std::size_t slash = programPath.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return programPath.substr(0, slash + 1) + platform::kApplicationLibraryFile;
}

namespace {

const char kReadyEvent[] = "TarnMobileReadyEvent";
const char kSplashClass[] = "BOOTLOADER";
const char kSplashTitle[] = "KeloMobile";
const char kApplicationClass[] = "TarnMobileWnd";

// The start event of the two threads (auto-reset), the go flag, the end
// of the splash thread's checks (the go flag is final then) and the splash
// thread's end.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool checked = false;
    bool started = false;
    bool finished = false;
    bool go = true;

    void SetChecked()
    {
        std::lock_guard<std::mutex> lock(mutex);
        checked = true;
        changed.notify_all();
    }

    void SetStarted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        started = true;
        changed.notify_all();
    }

    // Waits until the flag is set (or the splash thread has ended).
    void WaitFor(const bool& flag)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this, &flag]() { return flag || finished; });
    }
};

void OnShown(void* context)
{
    static_cast<Shared*>(context)->SetStarted();
}

void SplashThread(Shared& shared, platform::NamedEvent& ready)
{
    // Single instance: another launcher's splash, else a running application.
    if (platform::RaiseInstanceWindow(kSplashClass, kSplashTitle)
        || platform::RaiseInstanceWindow(kApplicationClass, std::string())) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.go = false;
    } else {
        CloseOtherPrograms(kMemoryToFree);
        const std::uint64_t available = platform::MemoryStatus()->AvailablePhysicalBytes();
        const std::string line = "** dwAvailPhys=" + std::to_string(available) + "\n";
        platform::WriteDebugOutput(line.c_str());
        if (available < kMinimumMemory) {
            std::fprintf(stderr, "Error: %s\n", kLowMemoryMessage);
            std::lock_guard<std::mutex> lock(shared.mutex);
            shared.go = false;
        } else {
            platform::InstanceWindowServer server;
            server.Listen(kSplashClass);
            // The program goes on: its library loads while the splash opens.
            shared.SetChecked();
            ShowSplash(ready, server, &OnShown, &shared);
        }
    }
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.checked = true;
    shared.started = true;
    shared.finished = true;
    shared.changed.notify_all();
}

std::string OwnProgramPath()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, std::size_t(n));
}

} // namespace

int Run()
{
    Shared shared;
    platform::NamedEvent ready;
    if (!ready.Create(kReadyEvent))
        return 1;
    // The platform's requests to close wait until the application catches
    // them: one that comes while the splash is up ends the application as
    // soon as its event loop runs, the way a window close does.
    platform::HoldStopRequests();
    std::thread splash([&shared, &ready]() { SplashThread(shared, ready); });
    // The splash thread's checks decide whether the program goes on; the
    // library is loaded while the splash thread opens its window (which
    // waits on the X server), and the application starts once the splash
    // is up.
    shared.WaitFor(shared.checked);
    bool go;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        go = shared.go;
    }
    int result = 0;
    if (go) {
        const std::string library = LibraryPathBeside(OwnProgramPath());
        struct stat st;
        if (!library.empty() && stat(library.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            // Always by its absolute path, never through the library search path.
            if (void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                typedef int (*Start)();
                Start start = reinterpret_cast<Start>(dlsym(handle, "tarnstart"));
                shared.WaitFor(shared.started);
                if (start)
                    result = start();
                // The library stays loaded until the process ends.
            }
        }
    }
    // Caught by the application when it ran; else a held one ends the
    // launcher now, as it would have when it came.
    platform::ReleaseStopRequests();
    ready.Set();
    bool ended;
    {
        std::unique_lock<std::mutex> lock(shared.mutex);
        ended = shared.changed.wait_for(lock, std::chrono::milliseconds(10000), [&shared]() { return shared.finished; });
    }
    if (ended)
        splash.join();
    else
        splash.detach();
    ready.Close();
    if (!ended)
        _exit(result); // the splash thread still uses the event and the display
    // The application's own result: a start that failed (a home folder that
    // cannot be written) ends the program with its failure, not with 0.
    return result;
}

} // namespace Launcher
