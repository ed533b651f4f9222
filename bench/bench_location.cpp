// GPS input over a pseudo-terminal.
//
// Latency: from an RMC sentence written to the receiver's side of a pty to
// the GPS provider's listener call on the GUI thread (reader thread, NMEA
// filter, merged hop to the GUI thread), next to a bare loop that reads a
// pty with termios on its own thread and hands each line end to the waiting
// thread; the two sides take turns sentence by sentence in one run. Ratio
// ours / bare: lower is better; goal at most 1.5. A third side in the same
// turns, shown for comparison: the bare loop that also posts each line end
// to the GUI thread as an event (the hop a sleeping GUI thread needs).
//
// GUI stalls: the longest gap between the GUI thread's 1 ms timer ticks
// while the provider detects the receiver over five ports (four silent) and
// starts its reader; lower is better; goal under 100 ms.
//
// Memory check: the device manager's check every 5 s with plenty of memory,
// next to one read of /proc/meminfo. Ratio check / read: lower is better;
// goal at most 2.
//
// Radio polls: the longest GUI-thread gap while the cell and Wi-Fi
// providers poll a radio that takes 300 ms to answer; goal under 100 ms.
//
// Network location: the longest GUI-thread gap during ten round trips of
// the network location provider (request written, posted through the HTTP
// client to a loopback server that answers after 50 ms, reply read and
// delivered to a listener); goal under 100 ms.
#include "gps_feed.h"
#include "ratio_reporter.h"

#include "fixtures/nmea_writer.h"
#include "location/device/DataProviders.h"
#include "location/device/DeviceManager.h"
#include "location/gps/GpsClock.h"
#include "platform/radio.h"
#include "location/gps/GpsProvider.h"
#include "location/network/HttpLocationService.h"
#include "core/Settings.h"
#include "network/HttpClient.h"
#include "testkit/loopback_http_server.h"
#include "platform/registry.h"
#include "platform/serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QSettings>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

namespace nmea = fixtures::nmea;

using bench_gps::ListedPorts;
using bench_gps::Preamble;
using bench_gps::Pty;
using bench_gps::Spin;

// Silent ports answer a read after 100 ms instead of 1 s, so detection over
// four of them takes seconds, not half a minute; the GUI thread never waits
// for them either way. The time of day is the system clock's, which stamps
// every fix in the program.
class ShortWaitClock : public nvLocation::IGpsClock {
public:
    QDateTime LocalNow() override { return system_->LocalNow(); }
    double LocalNowVariant() override { return system_->LocalNowVariant(); }
    QDateTime UtcNow() override { return system_->UtcNow(); }
    int PortReadWaitMs() override { return 100; }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

private:
    // Taken before this clock is installed in its place.
    std::shared_ptr<nvLocation::IGpsClock> system_ = nvLocation::GpsClock();
};

struct Counter : nvLocation::ILocationServiceListener {
    void OnLocationChanged(const nvLocation::Data::Location&, nvLocation::ILocationService*) override { ++fixes; }
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources&, nvLocation::ILocationService*) override {}
    void OnDataStateChanged(bool a, nvLocation::ILocationService*) override { data = a; }
    void OnServiceStateChanged(bool, nvLocation::ILocationService*) override {}
    int fixes = 0;
    bool data = false;
};

// The environment of the provider: a registry in a temporary folder that
// names the ports, the listed ports and the clock.
struct Bench {
    explicit Bench(int ports)
    {
        registry = std::make_unique<platform::ScopedRegistry>(platform::MakeFileRegistry(dir.path()));
        QStringList devices;
        std::unique_ptr<QSettings> map =
            platform::Registry()->OpenSettings(platform::RegistryScope::Machine, "Drivers", "SerialPorts");
        for (int i = 0; i < ports; ++i) {
            pty.emplace_back(new Pty);
            devices.append(pty.back()->path);
            map->setValue(QStringLiteral("COM%1").arg(i + 1), pty.back()->path);
        }
        map->sync();
        serial = std::make_unique<platform::ScopedSerialPorts>(std::make_shared<ListedPorts>(devices));
    }
    QTemporaryDir dir;
    std::unique_ptr<platform::ScopedRegistry> registry;
    std::vector<std::unique_ptr<Pty>> pty;
    std::unique_ptr<platform::ScopedSerialPorts> serial;
    nvLocation::ScopedGpsClock clock{std::make_shared<ShortWaitClock>()};
};

// Counts the events posted to it, on the GUI thread.
class HopCounter : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        ++hops;
        return true;
    }
    int hops = 0;
};

// The bare side: a thread reads the pty with termios (raw, VMIN 1) and
// counts the line ends it sees; given a receiver, it also posts one event
// to it per read that saw a line end (the hop to the GUI thread that a
// sleeping GUI thread needs, which the counter alone does not make).
class BareReadLoop {
public:
    explicit BareReadLoop(QObject* hopTo = nullptr) : hopTo_(hopTo)
    {
        fd_ = open(pty_.path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY);
        termios tio;
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        cfsetispeed(&tio, B4800);
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd_, TCSANOW, &tio);
        reader_ = std::thread([this] {
            char buffer[256];
            while (!stop_.load()) {
                const ssize_t n = read(fd_, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                bool ended = false;
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] == '\n') {
                        lines.fetch_add(1);
                        ended = true;
                    }
                if (ended && hopTo_)
                    QCoreApplication::postEvent(hopTo_, new QEvent(QEvent::User));
            }
        });
    }
    ~BareReadLoop()
    {
        stop_.store(true);
        pty_.Write("\n");
        reader_.join();
        close(fd_);
    }
    Pty& pty() { return pty_; }
    std::atomic<int> lines{0};

private:
    QObject* hopTo_;
    Pty pty_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// The medians of each round of the interleaved latency benchmark.
struct LatencyRound {
    double oursUs, bareUs, hopUs;
};
std::vector<LatencyRound> latencyRounds;

// Both sides in one run, sentence by sentence in turn, so that whatever
// else loads the machine falls on both alike. Ours: an RMC sentence written
// to the pty of a running GPS provider until its listener is called on the
// GUI thread (reader thread, NMEA filter, merged hop to the GUI thread, the
// aged record read there). Bare: the same sentence written to a pty until a
// termios read loop on its own thread has seen its line end. The GUI thread
// turns its event loop while it waits on either side.
void BM_SentenceLatencyInterleaved(benchmark::State& state)
{
    Bench bench(1);
    Pty& pty = *bench.pty[0];
    std::atomic<bool> talk{true};
    std::thread talker([&] {
        while (talk.load()) {
            pty.Write(Preamble() + nmea::RmcSentence(nmea::Rmc()) + "\r\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    Location::GpsLocationService provider;
    Counter counter;
    provider.AddListener(&counter);
    provider.Start();
    const bool up = Spin([&] { return counter.fixes > 0 && counter.data; });
    talk.store(false);
    talker.join();
    if (!up) {
        state.SkipWithError("no fix from the pty");
        return;
    }
    Spin([] { return false; }, 200); // the talker's last sentences
    BareReadLoop bare;
    HopCounter hops;
    BareReadLoop bareHop(&hops);
    const std::string rmc = nmea::RmcSentence(nmea::Rmc()) + "\r\n";
    std::vector<double> oursUs, bareUs, hopUs;
    const int samples = int(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < samples; ++i) {
            {
                const int before = counter.fixes;
                const auto start = std::chrono::steady_clock::now();
                pty.Write(rmc);
                Spin([&] { return counter.fixes > before; }, 5000);
                oursUs.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
            {
                const int before = bare.lines.load();
                const auto start = std::chrono::steady_clock::now();
                bare.pty().Write(rmc);
                while (bare.lines.load() == before)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                bareUs.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
            {
                const int before = hops.hops;
                const auto start = std::chrono::steady_clock::now();
                bareHop.pty().Write(rmc);
                while (hops.hops == before)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
                hopUs.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    provider.Stop();
    provider.RemoveListener(&counter);
    const double ours = kelo_bench::medianOf(oursUs), theirs = kelo_bench::medianOf(bareUs), hop = kelo_bench::medianOf(hopUs);
    state.counters["ours_median_us"] = ours;
    state.counters["bare_median_us"] = theirs;
    state.counters["bare_hop_median_us"] = hop;
    if (ours > 0 && theirs > 0 && hop > 0)
        latencyRounds.push_back({ours, theirs, hop});
}
BENCHMARK(BM_SentenceLatencyInterleaved)->Arg(500)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The longest gap between 1 ms timer ticks on the GUI thread while the
// provider detects the receiver on COM5 and starts reading it.
void BM_GuiStallDuringDetection(benchmark::State& state)
{
    double longest = 0;
    for (auto _ : state) {
        Bench bench(5);
        std::atomic<bool> talk{true};
        std::thread talker([&] {
            while (talk.load()) {
                bench.pty[4]->Write(Preamble() + nmea::RmcSentence(nmea::Rmc()) + "\r\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        QElapsedTimer watch;
        qint64 last = 0, worst = 0;
        QTimer watchdog;
        watchdog.setInterval(1);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            const qint64 now = watch.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        watch.start();
        watchdog.start();
        {
            Location::GpsLocationService provider;
            Counter counter;
            provider.AddListener(&counter);
            provider.Start();
            if (!Spin([&] { return counter.fixes > 0; }, 60000))
                state.SkipWithError("receiver not found");
            watchdog.stop();
            provider.Stop();
            provider.RemoveListener(&counter);
        }
        watchdog.stop();
        talk.store(false);
        talker.join();
        longest = std::max(longest, double(worst));
        state.SetIterationTime(double(worst) / 1000.0);
    }
    state.counters["max_stall_ms"] = longest;
}
BENCHMARK(BM_GuiStallDuringDetection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_MemoryCheck(benchmark::State& state)
{
    auto* manager = new Mobility::DeviceManager;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(manager);
    System::NVComponentBase::Resolve<Mobility::IDeviceManager>();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager->RunMemoryCheck());
    holder.reset();
}
BENCHMARK(BM_MemoryCheck)->Unit(benchmark::kMicrosecond)->Repetitions(5);

void BM_ReadProcMeminfo(benchmark::State& state)
{
    char buffer[8192];
    for (auto _ : state) {
        const int fd = open("/proc/meminfo", O_RDONLY);
        ssize_t total = 0, n = 0;
        while ((n = read(fd, buffer + total, sizeof buffer - size_t(total))) > 0)
            total += n;
        close(fd);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadProcMeminfo)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// A radio that answers after 300 ms.
class SlowRadio : public platform::IRadio {
public:
    platform::RadioAnswer CellTower(platform::CellTowerInfo& out, int) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        out.params = 0x1f;
        out.cellId = std::uint32_t(++n);
        out.areaCode = 7;
        out.countryCode = 250;
        out.networkCode = 1;
        return platform::RadioAnswer::Ok;
    }
    platform::RadioAnswer CurrentOperator(platform::OperatorNames&, int) override
    {
        return platform::RadioAnswer::Failed;
    }
    QStringList WirelessAdapters() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return QStringList();
    }
    bool AccessPointList(const QString&, std::vector<std::uint8_t>&, std::size_t) override { return false; }
    std::atomic<int> n{0};
};

void BM_GuiStallDuringRadioPolls(benchmark::State& state)
{
    platform::ScopedRadio radio(std::make_shared<SlowRadio>());
    double longest = 0;
    for (auto _ : state) {
        auto* cell = new Mobility::CellDataProviderCE;
        auto* wifi = new Mobility::WifiDataProviderCE;
        System::ComponentHolderPtr h1 = System::NVComponentBase::Register(cell);
        System::ComponentHolderPtr h2 = System::NVComponentBase::Register(wifi);
        int changes = 0;
        QObject::connect(cell, &System::PollingComponent::SignalChanged, [&changes] { ++changes; });
        QObject::connect(wifi, &System::PollingComponent::SignalChanged, [&changes] { ++changes; });
        QElapsedTimer watch;
        qint64 last = 0, worst = 0;
        QTimer watchdog;
        watchdog.setInterval(1);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            const qint64 now = watch.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        watch.start();
        watchdog.start();
        // Ten polls of each, one every 100 ms, as the timer would at 10 s.
        for (int i = 0; i < 10; ++i) {
            cell->Poll();
            wifi->Poll();
            Spin([] { return false; }, 100);
        }
        Spin([&] { return !cell->RequestRunning() && !wifi->RequestRunning(); }, 5000);
        watchdog.stop();
        h1.reset();
        h2.reset();
        longest = std::max(longest, double(worst));
        state.SetIterationTime(double(worst) / 1000.0);
        state.counters["changes"] = changes;
    }
    state.counters["max_stall_ms"] = longest;
}
BENCHMARK(BM_GuiStallDuringRadioPolls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// A serving cell that never changes.
class FixedCell : public System::NVComponentBase, public System::IDataProvider<Mobility::CellData> {
public:
    FixedCell() : System::NVComponentBase("FixedCell") {}
    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IDataProvider<Mobility::CellData>>(this);
    }
    void Activate() override {}
    bool GetData(Mobility::CellData& out) override
    {
        out.cellId = 1234;
        out.locationAreaCode = 77;
        out.mobileCountryCode = 250;
        out.mobileNetworkCode = 1;
        return true;
    }
};

class CountingListener : public nvLocation::ILocationServiceListener {
public:
    void OnLocationChanged(const nvLocation::Data::Location&, nvLocation::ILocationService* source) override
    {
        ++fixes;
        source->OnLocationAccepted();
    }
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources&, nvLocation::ILocationService*) override {}
    void OnDataStateChanged(bool, nvLocation::ILocationService*) override {}
    void OnServiceStateChanged(bool, nvLocation::ILocationService*) override {}
    int fixes = 0;
};

void BM_GuiStallDuringNetworkLocation(benchmark::State& state)
{
    testkit::LoopbackHttpServer server;
    testkit::HttpRoute route;
    route.body = R"({"latitude": 55.75, "longitude": 37.6, "accuracy": 40, "reference": "wifi"})";
    route.delayMs = 50;
    server.SetRoute("/getlocation", route);
    std::vector<System::ComponentHolderPtr> holders;
    holders.push_back(System::NVComponentBase::Register(new Core::Settings));
    holders.push_back(System::NVComponentBase::Register(new FixedCell));
    holders.push_back(System::NVComponentBase::Register(new Network::HttpClient));
    System::NVComponentBase::ResolveList<System::INVComponent>();
    const QUrl endpoint(server.BaseUrl() + "/getlocation");
    double longest = 0;
    int trips = 0;
    for (auto _ : state) {
        QElapsedTimer watch;
        qint64 last = 0, worst = 0;
        QTimer watchdog;
        watchdog.setInterval(1);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            const qint64 now = watch.elapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        watch.start();
        watchdog.start();
        for (int i = 0; i < 10; ++i) {
            CountingListener listener;
            Location::CorvaleLocationService provider(endpoint);
            provider.AddListener(&listener);
            provider.Start();
            if (Spin([&] { return listener.fixes > 0; }, 5000))
                ++trips;
            provider.Stop();
        }
        watchdog.stop();
        longest = std::max(longest, double(worst));
        state.SetIterationTime(double(worst) / 1000.0);
    }
    state.counters["round_trips"] = trips;
    state.counters["max_stall_ms"] = longest;
    holders.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_GuiStallDuringNetworkLocation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    // Settings go to a folder of this run, never to the user's own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/data"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    kelo_bench::RatioReporter times(kelo_bench::RatioReporter::kRealTime);
    benchmark::RunSpecifiedBenchmarks(&times);
    if (!latencyRounds.empty()) {
        std::vector<double> ours, bare, hop, ratios, hopRatios;
        for (const LatencyRound& r : latencyRounds) {
            ours.push_back(r.oursUs);
            bare.push_back(r.bareUs);
            hop.push_back(r.hopUs);
            ratios.push_back(r.oursUs / r.bareUs);
            hopRatios.push_back(r.oursUs / r.hopUs);
        }
        std::printf("sentence to listener, in turn with a bare termios read loop, medians of %zu rounds of "
                    "500 sentences each: ours %.1f us, bare %.1f us, ours / bare %.2f "
                    "(lower is better; goal at most 1.5)\n",
                    latencyRounds.size(), kelo_bench::medianOf(ours), kelo_bench::medianOf(bare), kelo_bench::medianOf(ratios));
        std::printf("beside it, the bare loop that also posts each line end to the GUI thread as an event: "
                    "%.1f us, ours / bare with the hop %.2f (lower is better; for comparison, no goal)\n",
                    kelo_bench::medianOf(hop), kelo_bench::medianOf(hopRatios));
    }
    const double stall = times.figure("BM_GuiStallDuringDetection/iterations:1/repeats:3/manual_time");
    if (stall > 0)
        std::printf("longest GUI-thread stall during detection and reader start: %.0f ms "
                    "(lower is better; goal under 100 ms)\n",
                    stall);
    const double check = times.figure("BM_MemoryCheck/repeats:5");
    const double meminfo = times.figure("BM_ReadProcMeminfo/repeats:5");
    if (check > 0 && meminfo > 0)
        std::printf("memory check: %.1f us, one read of /proc/meminfo: %.1f us, ratio %.2f "
                    "(lower is better; goal at most 2)\n",
                    check, meminfo, check / meminfo);
    const double radio = times.figure("BM_GuiStallDuringRadioPolls/iterations:1/repeats:3/manual_time");
    if (radio > 0)
        std::printf("longest GUI-thread stall during radio polls: %.0f ms (lower is better; goal under 100 ms)\n",
                    radio);
    const double network = times.figure("BM_GuiStallDuringNetworkLocation/iterations:1/repeats:3/manual_time");
    if (network > 0)
        std::printf("longest GUI-thread stall during network-location round trips: %.0f ms "
                    "(lower is better; goal under 100 ms)\n",
                    network);
    benchmark::Shutdown();
    return 0;
}
