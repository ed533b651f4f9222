// Start-up of the program on the small demo city, warm (same home folder
// each run), under an X server (Xvfb is started when there is no display):
// from starting the launcher to the first frame of its main window that
// reaches the X server (the first image handed to the server that covers a
// window of the program; see ImageWatch). The splash only fills rectangles
// and draws text, and the pointer cursor's picture goes into a pixmap: neither
// counts. The peer is a bare toolkit program that opens a 480x800 window with
// one label, measured the same way in the same run, the two started in turn
// (ours, the peer, ours, ...) so that a change of the machine's load falls on
// both. The time to the ready event (the first screen built, nothing painted
// yet) and the peak memory once the program is up are shown beside it. Ten
// starts of each; the medians are the figures (goal: ours at most 1.5 x the
// bare window, in time).
#include "platform/named_event.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/record.h>
#include <X11/extensions/shmproto.h>
#include <benchmark/benchmark.h>
#include <poll.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>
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

// Watches the X server for a window's first frame through the RECORD
// extension: every request of every client is seen in the server's order, so
// nothing is missed however early a program draws. The windows clients make
// (CreateWindow) and their sizes (ConfigureWindow) are followed, and the images
// handed to the server (a core PutImage or an MIT-SHM ShmPutImage) are summed
// per window. The first frame is there once the images put into one window of
// at least 100x100 cover its area: the toolkit hands a window's first frame
// over as one image of the whole window. Images into pixmaps (the pointer
// cursor's picture, sent as a window is made) and the splash's filled
// rectangles and text are no frame.
//
// With KELO_BENCH_FRAME=file.ppm (and QT_XCB_NO_MITSHM=1, so that the pixels
// travel in the request) the first frame's image is written to that file, to
// see that the frame measured holds the first screen's real content.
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
        for (XRecordRange*& range : ranges_) {
            range = XRecordAllocRange();
            if (!range)
                return;
        }
        ranges_[0]->core_requests.first = X_CreateWindow;
        ranges_[0]->core_requests.last = X_CreateWindow;
        ranges_[1]->core_requests.first = X_ConfigureWindow;
        ranges_[1]->core_requests.last = X_ConfigureWindow;
        ranges_[2]->core_requests.first = X_CopyArea;
        ranges_[2]->core_requests.last = X_CopyArea;
        ranges_[3]->core_requests.first = X_PutImage;
        ranges_[3]->core_requests.last = X_PutImage;
        if (XQueryExtension(control_, "MIT-SHM", &major, &first, &error)) {
            shmMajor_ = major;
            ranges_[3]->ext_requests.ext_major.first = static_cast<unsigned char>(major);
            ranges_[3]->ext_requests.ext_major.last = static_cast<unsigned char>(major);
            ranges_[3]->ext_requests.ext_minor.first = X_ShmPutImage;
            ranges_[3]->ext_requests.ext_minor.last = X_ShmPutImage;
        }
        if (const char* dump = getenv("KELO_BENCH_FRAME"))
            dumpPath_ = dump;
        ok_ = true;
    }

    ~ImageWatch()
    {
        for (XRecordRange* range : ranges_)
            if (range)
                XFree(range);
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
        context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges_, kRanges);
        if (!context_)
            return false;
        XSync(control_, False);
        seen_ = false;
        started_ = false;
        windows_.clear();
        imaged_.clear();
        if (!XRecordEnableContextAsync(data_, context_, &ImageWatch::Intercepted, reinterpret_cast<XPointer>(this)))
            return false;
        while (!started_) {
            if (!Process(1000))
                return false;
        }
        return true;
    }

    // Waits up to timeoutMs for the first frame; its time, or nothing.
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
    static constexpr int kRanges = 4;

    struct Window
    {
        unsigned width = 0, height = 0;
        double painted = 0; // pixels of the images put into it
    };

    // Handles what the server recorded, waiting up to timeoutMs for more.
    // The server holds recorded data until it next sends output to some
    // client, which a program that has drawn and gone idle never makes it
    // do: each slice of 1 ms a round trip on the control connection makes it
    // send what it holds, so a request is seen within about a millisecond.
    bool Process(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            XRecordProcessReplies(data_);
            if (seen_)
                return true;
            struct pollfd fd = {ConnectionNumber(data_), POLLIN, 0};
            if (poll(&fd, 1, 1) < 0 && errno != EINTR)
                return false;
            XSync(control_, False);
        } while (std::chrono::steady_clock::now() < end);
        XRecordProcessReplies(data_);
        return true;
    }

    // A request's field: 16 or 32 bits at a byte offset, in the client's byte order.
    struct Request
    {
        const unsigned char* bytes;
        std::size_t size;
        bool swapped;
        std::size_t skip; // 4 for a request with the big-requests length

        unsigned U16(std::size_t at) const
        {
            at += at >= 4 ? skip : 0;
            if (at + 2 > size)
                return 0;
            return swapped ? unsigned(bytes[at]) << 8 | bytes[at + 1] : unsigned(bytes[at + 1]) << 8 | bytes[at];
        }
        std::uint32_t U32(std::size_t at) const
        {
            at += at >= 4 ? skip : 0;
            if (at + 4 > size)
                return 0;
            std::uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v |= std::uint32_t(bytes[at + std::size_t(i)]) << (swapped ? 8 * (3 - i) : 8 * i);
            return v;
        }
    };

    // The pixels of a 32-bit ZPixmap core PutImage, kept only to be written out.
    struct Picture
    {
        unsigned width = 0, height = 0;
        std::vector<unsigned char> bgrx;
    };

    // Pixels drawn into a drawable by an image or a copy of one.
    void Painted(std::uint32_t drawable, unsigned width, unsigned height, const Picture* picture)
    {
        auto it = windows_.find(drawable);
        if (it == windows_.end() || it->second.width < 100 || it->second.height < 100)
            return;
        it->second.painted += double(width) * double(height);
        if (it->second.painted < double(it->second.width) * double(it->second.height))
            return;
        seen_ = true;
        when_ = std::chrono::steady_clock::now();
        if (dumpPath_.empty() || !picture || picture->bgrx.empty())
            return;
        if (FILE* f = std::fopen(dumpPath_.c_str(), "wb")) {
            std::fprintf(f, "P6\n%u %u\n255\n", picture->width, picture->height);
            for (std::size_t p = 0; p + 4 <= picture->bgrx.size(); p += 4) {
                const unsigned char rgb[3] = {picture->bgrx[p + 2], picture->bgrx[p + 1], picture->bgrx[p]};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }

    void Image(const Request& r, std::uint32_t drawable, unsigned width, unsigned height)
    {
        Picture& picture = imaged_[drawable];
        picture.width = width;
        picture.height = height;
        picture.bgrx.clear();
        const std::size_t at = 24 + r.skip, size = std::size_t(width) * height * 4;
        if (!dumpPath_.empty() && r.bytes[0] == X_PutImage && r.bytes[1] == ZPixmap && at + size <= r.size)
            picture.bgrx.assign(r.bytes + at, r.bytes + at + size);
        Painted(drawable, width, height, &picture);
    }

    void Look(const Request& r)
    {
        const unsigned char op = r.bytes[0];
        if (op == X_CreateWindow) {
            windows_[r.U32(4)] = Window{r.U16(16), r.U16(18), 0};
        } else if (op == X_ConfigureWindow) {
            auto it = windows_.find(r.U32(4));
            if (it == windows_.end())
                return;
            const unsigned mask = r.U16(8);
            std::size_t at = 12;
            for (unsigned bit = 0; bit < 4; ++bit) {
                if (!(mask & (1u << bit)))
                    continue;
                if (bit == 2)
                    it->second.width = r.U32(at);
                else if (bit == 3)
                    it->second.height = r.U32(at);
                at += 4;
            }
        } else if (op == X_CopyArea) {
            // A copy from a drawable that holds an image (the toolkit's
            // server-side copy of its backing store).
            const auto source = imaged_.find(r.U32(4));
            if (source != imaged_.end())
                Painted(r.U32(8), r.U16(24), r.U16(26), &source->second);
        } else if (op == X_PutImage) {
            Image(r, r.U32(4), r.U16(12), r.U16(14));
        } else if (shmMajor_ >= 0 && op == shmMajor_ && r.bytes[1] == X_ShmPutImage) {
            Image(r, r.U32(4), r.U16(20), r.U16(22));
        }
    }

    static void Intercepted(XPointer closure, XRecordInterceptData* data)
    {
        ImageWatch* self = reinterpret_cast<ImageWatch*>(closure);
        if (data->category == XRecordStartOfData) {
            self->started_ = true;
        } else if (data->category == XRecordFromClient && !self->seen_ && data->data && data->data_len >= 1) {
            Request r{data->data, std::size_t(data->data_len) * 4, data->client_swapped != 0, 0};
            r.skip = r.bytes[2] == 0 && r.bytes[3] == 0 ? 4 : 0;
            self->Look(r);
        }
        XRecordFreeData(data);
    }

    Display* control_ = nullptr;
    Display* data_ = nullptr;
    XRecordRange* ranges_[kRanges] = {};
    XRecordContext context_ = 0;
    int shmMajor_ = -1;
    bool ok_ = false;
    bool started_ = false;
    bool seen_ = false;
    std::chrono::steady_clock::time_point when_;
    std::unordered_map<std::uint32_t, Window> windows_;
    // Drawables that images were put into, with the last image's pixels when
    // the frame is to be written out.
    std::unordered_map<std::uint32_t, Picture> imaged_;
    std::string dumpPath_;
};

ImageWatch* g_watch = nullptr;

struct StartTimes
{
    double frame = -1; // seconds to the main window's first frame at the X server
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

BENCHMARK(BM_LauncherToFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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

BENCHMARK(BM_BareWindowToFirstFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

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
    // Ten rounds, each one start of ours and one of the peer; the reporter
    // keeps every start and gives the medians.
    kelo_bench::RatioReporter reporter(kelo_bench::RatioReporter::kRealTime);
    for (int round = 0; round < 10; ++round)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* ours = "BM_LauncherToFirstFrame/iterations:1/manual_time";
    const char* peer = "BM_BareWindowToFirstFrame/iterations:1/manual_time";
    std::printf("\nmedians of %zu and %zu starts: ours %.1f ms, bare toolkit window %.1f ms\n", reporter.repetitions(ours),
                reporter.repetitions(peer), reporter.figure(ours), reporter.figure(peer));
    const double ratio = reporter.ratio(ours, peer);
    std::printf("launch to the main window's first frame at the X server, ours / bare toolkit window, time "
                "(below 1: ours is faster; goal: <= 1.5): ");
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
