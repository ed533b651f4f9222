#pragma once
// The launcher program: keeps one instance, gates on free memory, shows the
// splash on its own thread while the application library starts on the main
// thread, and ends the splash when the library reports, through the named
// ready event, that its first screen is up. Free of Qt: the toolkit belongs
// to the library, which runs on the launcher's main thread.
#include <cstdint>
#include <string>

namespace Launcher {

// The splash bitmaps (ids of the product's splash pictures): 130 is 240
// pixels square, 131 is 320, 132 is 480.
int SplashBitmapFor(int width, int height);
int SplashBitmapSize(int bitmapId);

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool IsEmpty() const { return left >= right || top >= bottom; }
};

// The picture's place on the monitor and the four bands around it (top,
// bottom, left, right), filled with the picture's corner colour; an empty
// band is skipped.
struct SplashLayout {
    int x = 0, y = 0;
    Rect bands[4];
};
SplashLayout LayoutSplash(const Rect& monitor, int bitmapWidth, int bitmapHeight);

// Below this available physical memory (platform::MemoryStatus) the program
// refuses to start, with kLowMemoryMessage.
constexpr std::uint64_t kMinimumMemory = 0x1400000; // 20 MiB
constexpr std::uint64_t kMemoryToFree = 0x2000000;  // 32 MiB
const char* const kLowMemoryMessage = "Insufficient memory to run KeloMobile application.";

// The platform's request to close other programs until `bytes` are free:
// nothing to do here; answers the bytes freed (0).
std::uint64_t CloseOtherPrograms(std::uint64_t bytes);

// The application library beside the program file at programPath; empty
// when the path has no folder.
std::string LibraryPathBeside(const std::string& programPath);

// The whole run of the launcher; answers the program's exit code.
int Run();

} // namespace Launcher

namespace platform {
class InstanceWindowServer;
class NamedEvent;
}

namespace Launcher {

// Shows the splash on this thread until the ready event is set, answering
// raise requests of later launchers on server. Calls shown() once the
// splash is on the screen, or at once when there is no display (then it
// waits for the ready event without a window). False when no splash could
// be shown (no display).
bool ShowSplash(platform::NamedEvent& ready, platform::InstanceWindowServer& server, void (*shown)(void*),
                void* context);

} // namespace Launcher
