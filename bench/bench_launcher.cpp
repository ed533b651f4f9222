// Start-up of the program on the small demo city, warm (same home folder
// each run), under an X server (Xvfb is started when there is no display):
// from starting the launcher to the first image any client hands to the X
// server after the start. The splash only fills rectangles and draws text;
// in both programs the first image is the pointer cursor's 24x24 picture,
// sent as the window is made, a few milliseconds before the window's first
// frame, which follows it. The peer is a bare toolkit program that opens a 480x800 window
// with one label, measured the same way in the same run. The time to the
// ready event (the first screen built, nothing painted yet) and the peak
// memory once the program is up are shown beside it. Ten repetitions of
// each; the medians are the figures (goal: ours at most 1.5 x the bare
// window, in time).
#include "platform/named_event.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shmproto.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include "ratio_reporter.h"

extern char** environ;

namespace {

std::string g_root;
pid_t g_xvfb = -1;

std::string MakeRoot()
{
    char pattern[] = "/tmp/kelo-bench-launcher-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return std::string();
    const std::string root = dir;
    mkdir((root + "/runtime").c_str(), 0700);
    mkdir((root + "/data").c_str(), 0700);
    mkdir((root + "/config").c_str(), 0700);
    mkdir((root + "/data/KeloMobile").c_str(), 0700);
    return root;
}

// Starts Xvfb on a free display number when there is no display.
void EnsureDisplay()
{
    if (getenv("DISPLAY"))
        return;
    for (int n = 90; n < 120; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(socket.c_str(), F_OK) == 0)
            continue;
        const std::string display = ":" + std::to_string(n);
        const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "480x800x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&g_xvfb, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return;
        for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setenv("DISPLAY", display.c_str(), 1);
        return;
    }
}

long PeakKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Watches the X server for the first image a client hands to it (a core
// PutImage or an MIT-SHM ShmPutImage), through the RECORD extension: every
// request of every client is seen in the server's order, so no image is
// missed however early the program draws.
class ImageWatch
{
public:
    ImageWatch()
    {
        control_ = XOpenDisplay(nullptr);
        data_ = XOpenDisplay(nullptr);
        if (!control_ || !data_)
            return;
        int major = 0, first = 0, error = 0;
        if (!XRecordQueryVersion(control_, &major, &first))
            return;
        range_ = XRecordAllocRange();
        if (!range_)
            return;
        range_->core_requests.first = X_PutImage;
        range_->core_requests.last = X_PutImage;
        if (XQueryExtension(control_, "MIT-SHM", &major, &first, &error)) {
            range_->ext_requests.ext_major.first = static_cast<unsigned char>(major);
            range_->ext_requests.ext_major.last = static_cast<unsigned char>(major);
            range_->ext_requests.ext_minor.first = X_ShmPutImage;
            range_->ext_requests.ext_minor.last = X_ShmPutImage;
        }
        ok_ = true;
    }

    ~ImageWatch()
    {
        if (range_)
            XFree(range_);
        if (data_)
            XCloseDisplay(data_);
        if (control_)
            XCloseDisplay(control_);
    }

    bool Ok() const { return ok_; }

    // Starts watching every client, present and future; true once the server
    // records.
    bool Start()
    {
        XRecordClientSpec clients = XRecordAllClients;
        context_ = XRecordCreateContext(control_, 0, &clients, 1, &range_, 1);
        if (!context_)
            return false;
        XSync(control_, False);
        seen_ = false;
        started_ = false;
        if (!XRecordEnableContextAsync(data_, context_, &ImageWatch::Intercepted, reinterpret_cast<XPointer>(this)))
            return false;
        while (!started_) {
            if (!Process(1000))
                return false;
        }
        return true;
    }

    // Waits up to timeoutMs for the first image; its time, or nothing.
    bool Wait(int timeoutMs, std::chrono::steady_clock::time_point& when)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!seen_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Process(int(left.count())))
                break;
        }
        if (seen_)
            when = when_;
        return seen_;
    }

    void Stop()
    {
        if (!context_)
            return;
        XRecordDisableContext(control_, context_);
        XSync(control_, False);
        // The end of data arrives on the data connection.
        for (int i = 0; i < 20 && context_; ++i) {
            XRecordProcessReplies(data_);
            if (!Process(50))
                break;
        }
        XRecordFreeContext(control_, context_);
        XSync(control_, False);
        context_ = 0;
    }

private:
    bool Process(int timeoutMs)
    {
        XRecordProcessReplies(data_);
        if (seen_)
            return true;
        struct pollfd fd = {ConnectionNumber(data_), POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) < 0)
            return false;
        XRecordProcessReplies(data_);
        return true;
    }

    static void Intercepted(XPointer closure, XRecordInterceptData* data)
    {
        ImageWatch* self = reinterpret_cast<ImageWatch*>(closure);
        if (data->category == XRecordStartOfData)
            self->started_ = true;
        else if (data->category == XRecordFromClient && !self->seen_) {
            self->seen_ = true;
            self->when_ = std::chrono::steady_clock::now();
        }
        XRecordFreeData(data);
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordRange* range_ = nullptr;
    XRecordContext context_ = 0;
    bool ok_ = false;
    bool started_ = false;
    bool seen_ = false;
    std::chrono::steady_clock::time_point when_;
};

ImageWatch* g_watch = nullptr;

struct StartTimes
{
    double frame = -1; // seconds to the first image handed to the X server
    double ready = -1; // seconds to the ready event (ours only)
};

// One start of the program at `path` up to its first painted frame (and,
// with a ready event, up to that too); then the program is ended.
StartTimes StartOnce(const char* path, bool readyEvent, long* peak)
{
    StartTimes times;
    platform::NamedEvent ready;
    if (readyEvent && !ready.Create("TarnMobileReadyEvent"))
        return times;
    if (!g_watch->Start())
        return times;
    const char* argv[] = {path, nullptr};
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, path, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        g_watch->Stop();
        return times;
    }
    // The ready event is waited for beside the watch.
    std::thread readyWait;
    if (readyEvent)
        readyWait = std::thread([&ready, &times, start]() {
            if (ready.Wait(30000))
                times.ready = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    std::chrono::steady_clock::time_point frame;
    if (g_watch->Wait(30000, frame))
        times.frame = std::chrono::duration<double>(frame - start).count();
    g_watch->Stop();
    if (readyWait.joinable())
        readyWait.join();
    // The program's high-water mark once its first screen is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (peak)
        *peak = PeakKilobytes(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return times;
}

void BM_LauncherToFirstFrame(benchmark::State& state)
{
    long peak = 0;
    double ready = 0;
    for (auto _ : state) {
        const StartTimes times = StartOnce(KELO_LAUNCHER_PATH, true, &peak);
        if (times.frame < 0 || times.ready < 0) {
            state.SkipWithError("the program never painted its first screen");
            return;
        }
        ready = times.ready;
        state.SetIterationTime(times.frame);
    }
    state.counters["ready_ms"] = ready * 1000;
    state.counters["peak_kB"] = double(peak);
}

BENCHMARK(BM_LauncherToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->Unit(benchmark::kMillisecond);

// The peer: a bare toolkit program, one 480x800 window with one label.
void BM_BareWindowToFirstFrame(benchmark::State& state)
{
    long peak = 0;
    for (auto _ : state) {
        const StartTimes times = StartOnce(KELO_BARE_WINDOW_PATH, false, &peak);
        if (times.frame < 0) {
            state.SkipWithError("the bare window never painted");
            return;
        }
        state.SetIterationTime(times.frame);
    }
    state.counters["peak_kB"] = double(peak);
}

BENCHMARK(BM_BareWindowToFirstFrame)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    g_root = MakeRoot();
    benchmark::Initialize(&argc, argv);
    EnsureDisplay();
    setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Both sides draw in software, as the program does on its own.
    setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    // The demo city in the program's home folder.
    {
        const std::string city = g_root + "/data/KeloMobile/DemoCity.nvdat";
        const char* argv[] = {KELO_MKCITY_PATH, "--size", "small", city.c_str(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t mk = -1;
        if (posix_spawn(&mk, KELO_MKCITY_PATH, &quiet, nullptr, const_cast<char**>(argv), environ) == 0)
            waitpid(mk, nullptr, 0);
        posix_spawn_file_actions_destroy(&quiet);
    }
    std::unique_ptr<ImageWatch> watch(new ImageWatch);
    if (!watch->Ok()) {
        std::fprintf(stderr, "the X server has no RECORD extension: nothing measured\n");
        return 1;
    }
    g_watch = watch.get();
    // One warm-up start of each, so that every measured start is warm.
    StartOnce(KELO_LAUNCHER_PATH, true, nullptr);
    StartOnce(KELO_BARE_WINDOW_PATH, false, nullptr);
    kelo_bench::RatioReporter reporter(kelo_bench::RatioReporter::kRealTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ratio = reporter.ratio("BM_LauncherToFirstFrame/iterations:1/repeats:10/manual_time",
                                        "BM_BareWindowToFirstFrame/iterations:1/repeats:10/manual_time");
    std::printf("\nlaunch to first image (the window's cursor, just before its first frame), ours / bare toolkit "
                "window, time (below 1: ours is faster; goal: <= 1.5): ");
    if (ratio > 0)
        std::printf("%.2f\n", ratio);
    else
        std::printf("not measured\n");
    g_watch = nullptr;
    watch.reset();
    if (g_xvfb > 0) {
        kill(g_xvfb, SIGTERM);
        waitpid(g_xvfb, nullptr, 0);
    }
    if (!g_root.empty()) {
        const std::string remove = g_root;
        const char* argv2[] = {"rm", "-rf", remove.c_str(), nullptr};
        pid_t rm = -1;
        if (posix_spawnp(&rm, "rm", nullptr, nullptr, const_cast<char**>(argv2), environ) == 0)
            waitpid(rm, nullptr, 0);
    }
    return 0;
}
