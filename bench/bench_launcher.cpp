// Start-up of the program on the demo city: from starting the launcher to
// the ready event (the first screen, the city choice listing the demo city,
// is up and the splash goes), warm (same home folder each run), under an X server (Xvfb is started when there is no display), and
// the peak memory of the program once it is up. Ten repetitions; the median
// is the figure (goal: at most 300 ms).
#include "platform/named_event.h"

#include <benchmark/benchmark.h>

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
#include <string>
#include <thread>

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

// One start of the launcher up to the ready event; seconds, or -1.
double StartOnce(long* peak)
{
    platform::NamedEvent ready;
    if (!ready.Create("TarnMobileReadyEvent"))
        return -1;
    const char* argv[] = {KELO_LAUNCHER_PATH, nullptr};
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawn(&pid, KELO_LAUNCHER_PATH, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    const bool up = ready.Wait(30000);
    const auto end = std::chrono::steady_clock::now();
    // The program's high-water mark once its first screen is up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (peak)
        *peak = PeakKilobytes(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return up ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_LauncherToReadyEvent(benchmark::State& state)
{
    long peak = 0;
    for (auto _ : state) {
        const double seconds = StartOnce(&peak);
        if (seconds < 0) {
            state.SkipWithError("the program never became ready");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_kB"] = double(peak);
}

BENCHMARK(BM_LauncherToReadyEvent)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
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
    // One warm-up start, so that every measured start is warm.
    StartOnce(nullptr);
    benchmark::RunSpecifiedBenchmarks();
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
