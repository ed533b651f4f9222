#include "location/gps/SerialGps.h"

#include "fixtures/nmea_writer.h"
#include "location_doubles.h"
#include "testkit/core_environment.h"

#include <gmock/gmock.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <thread>

#include <sys/ioctl.h>
#include <sys/wait.h>

namespace serial_gps_test {

namespace nmea = fixtures::nmea;

// Waits (up to 10 s) until the condition holds.
template <class F>
bool WaitFor(F condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Two receivers' ports: COM1 silent, COM2 talking when asked.
class SerialGpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(silent.IsValid() && talking.IsValid());
        location_test::MapComPorts({{"COM1", silent.Path()}, {"COM2", talking.Path()}});
    }

    testkit::CoreEnvironment env;
    nvLocation::ScopedGpsClock clock{std::make_shared<location_test::StillClock>()};
    location_test::PtyPair silent, talking;
    std::shared_ptr<location_test::ListedSerialPorts> ports =
        std::make_shared<location_test::ListedSerialPorts>(QStringList{silent.Path(), talking.Path()});
    platform::ScopedSerialPorts scopedPorts{ports};
};

// A process in a session of its own whose controlling terminal is the
// pty's slave, as a shell in a terminal window has it; it lives until End()
// or the object goes.
class SessionOn {
public:
    explicit SessionOn(const location_test::PtyPair& pty)
    {
        int ready[2], hold[2];
        if (pipe(ready) != 0)
            return;
        if (pipe(hold) != 0) {
            close(ready[0]);
            close(ready[1]);
            return;
        }
        const QByteArray path = QFile::encodeName(pty.Path());
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            close(hold[1]);
            char taken = 0;
            if (setsid() >= 0) {
                const int terminal = open(path.constData(), O_RDWR);
                if (terminal >= 0 && ioctl(terminal, TIOCSCTTY, 0) == 0)
                    taken = 1;
            }
            if (write(ready[1], &taken, 1) == 1) {
                char c;
                while (read(hold[0], &c, 1) > 0) {
                }
            }
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char taken = 0;
        holding_ = child_ > 0 && read(ready[0], &taken, 1) == 1 && taken == 1;
        close(ready[0]);
    }
    ~SessionOn() { End(); }
    SessionOn(const SessionOn&) = delete;
    SessionOn& operator=(const SessionOn&) = delete;

    bool Holding() const { return holding_; }
    void End()
    {
        if (hold_ >= 0)
            close(hold_);
        hold_ = -1;
        if (child_ > 0)
            waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int hold_ = -1;
    bool holding_ = false;
};

} // namespace serial_gps_test

using namespace serial_gps_test;

TEST(SerialPortNames, AColonIsAppendedOnlyWhenMissing)
{
    EXPECT_EQ(nvLocation::GPS_COM::PortFileName("COM1"), QString("COM1:"));
    EXPECT_EQ(nvLocation::GPS_COM::PortFileName("COM1:"), QString("COM1:"));
}

TEST_F(SerialGpsTest, ComNamesLastAndOpenOnlyListedDevices)
{
    EXPECT_EQ(platform::ComPortDevice("COM1:"), silent.Path());
    EXPECT_EQ(platform::ComPortDevice("COM2"), talking.Path());
    EXPECT_EQ(platform::ComPortDevice("COM2::"), QString());
    EXPECT_EQ(platform::ComPortDevice("COM0"), QString());
    // A new device gets the next free number and keeps it.
    location_test::PtyPair third;
    platform::ScopedSerialPorts more(std::make_shared<location_test::ListedSerialPorts>(
        QStringList{third.Path(), silent.Path(), talking.Path()}));
    QStringList names = platform::ComPortNames();
    names.sort();
    EXPECT_EQ(names, (QStringList{"COM1", "COM2", "COM3"}));
    EXPECT_EQ(platform::ComPortDevice("COM3"), third.Path());
    // A name kept in the map whose device is no longer listed opens nothing.
    {
        platform::ScopedSerialPorts withAdapter(std::make_shared<location_test::ListedSerialPorts>(
            QStringList{third.Path(), silent.Path(), talking.Path(), "/dev/ttyUSB7"}));
        EXPECT_EQ(platform::ComPortNames().size(), 4);
        EXPECT_EQ(platform::ComPortDevice("COM4"), QString("/dev/ttyUSB7"));
    }
    EXPECT_EQ(platform::ComPortDevice("COM4"), QString());
    EXPECT_EQ(nvLocation::GPS_COM::OpenPort("COM4", 4800), nullptr);
}

// Devices the machine does not list, written into the port map by hand:
// only a pseudo-terminal that no process has as its controlling terminal
// (a receiver bridged or simulated by a program) opens.
TEST_F(SerialGpsTest, AnUnlistedDeviceOpensOnlyWhenItIsAFreePseudoTerminal)
{
    location_test::PtyPair free, held, others;
    ASSERT_TRUE(free.IsValid() && held.IsValid() && others.IsValid());
    SessionOn session(held);
    ASSERT_TRUE(session.Holding()) << "no session could take " << held.Path().toStdString();
    // Another user's terminal (only a test run by the superuser can make one).
    const bool othersMade = chown(QFile::encodeName(others.Path()).constData(), 65534, 65534) == 0;
    // A number no terminal has now (one closed since it was written down).
    int unused = 4000;
    while (QFile::exists(QStringLiteral("/dev/pts/%1").arg(unused)))
        ++unused;
    QTemporaryDir dir;
    const QString link = dir.filePath("gps");
    ASSERT_TRUE(QFile::link(free.Path(), link));
    const struct {
        const char* what;
        QString device;
        bool opens;
    } cases[] = {
        {"a free pseudo-terminal", free.Path(), true},
        {"a session's controlling terminal", held.Path(), false},
        {"another user's pseudo-terminal", othersMade ? others.Path() : QString("/dev/pts/ptmx"), false},
        {"a pseudo-terminal closed since", QStringLiteral("/dev/pts/%1").arg(unused), false},
        {"a link to a free pseudo-terminal", link, false},
        {"a plain file", "/etc/passwd", false},
        {"the null device", "/dev/null", false},
        {"the pseudo-terminal multiplexer", "/dev/ptmx", false},
        {"a missing device", "/dev/ttyS77", false},
    };
    int number = 10;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("COM%1").arg(number++);
        location_test::MapComPorts({{name, c.device}});
        EXPECT_EQ(platform::ComPortDevice(name), c.opens ? c.device : QString()) << c.what;
        EXPECT_EQ(nvLocation::GPS_COM::OpenPort(name, 4800) != nullptr, c.opens) << c.what;
    }
    // The same terminal opens again once its session has ended.
    session.End();
    EXPECT_EQ(platform::ComPortDevice("COM11"), held.Path());
}

TEST_F(SerialGpsTest, ProbeFindsTheTalkingPortAndDetectionNamesIt)
{
    location_test::Talker talker(talking, nmea::Stream({location_test::kExampleRmc}));
    EXPECT_FALSE(nvLocation::GPS_COM::ProbePort("", 4800, nullptr));
    EXPECT_FALSE(nvLocation::GPS_COM::ProbePort("COM1", 4800, nullptr));
    EXPECT_TRUE(nvLocation::GPS_COM::ProbePort("COM2:", 4800, nullptr));

    struct Progress : nvLocation::GPS_COM::GpsCom::auto_com_progress {
        void SetPosition(int i) override { positions.push_back(i); }
        void SetRange(int a, int b) override { range = {a, b}; }
        void SetText(const std::u16string& t) override { texts.push_back(QString::fromStdU16String(t)); }
        bool IsCancelled() override { return false; }
        std::vector<int> positions;
        std::pair<int, int> range;
        QStringList texts;
    } progress;
    EXPECT_EQ(nvLocation::GPS_COM::DetectPort({"COM1", "COM2"}, 4800, &progress), 1);
    EXPECT_EQ(progress.range, std::make_pair(0, 2));
    EXPECT_THAT(progress.positions, ::testing::ElementsAre(0, 1, 2));
    EXPECT_EQ(progress.texts, (QStringList{QString::fromUtf8("Проверка порта COM1"), QString::fromUtf8("Проверка порта COM2")}));
    EXPECT_EQ(nvLocation::GPS_COM::DetectPort({"COM1"}, 4800, nullptr), -1);
}

TEST_F(SerialGpsTest, ReaderDeliversFixesSatellitesAndDataState)
{
    location_test::GpsNews news;
    std::unique_ptr<location_test::Talker> talker(new location_test::Talker(talking, nmea::Stream({location_test::kExampleRmc})));
    nvLocation::GPS_COM::GpsCom source(&news, u"COM2", 4800);
    ASSERT_TRUE(WaitFor([&] { return source.GetState() != nvLocation::IDataSource::StateStarting; }));
    ASSERT_EQ(source.GetState(), nvLocation::IDataSource::StateRunning) << source.GetErrorText();
    ASSERT_TRUE(WaitFor([&] { return news.With([](auto& n) { return n.locations.size() >= 2; }); }));
    news.With([](auto& n) {
        EXPECT_THAT(n.serviceStates, ::testing::ElementsAre(true));
        EXPECT_NEAR(*n.locations[1].latitude, 48.1173, 1e-12);
        EXPECT_NEAR(*n.locations[1].longitude, 11.516666666666667, 1e-12);
        EXPECT_NEAR(*n.locations[1].speed, 41.4848, 1e-12);
        EXPECT_DOUBLE_EQ(*n.locations[1].course, 84.4);
        // A receiver that has sent RMC alone: its status tells the data
        // state.
        EXPECT_FALSE(n.dataStates.empty());
        EXPECT_EQ(std::count(n.dataStates.begin(), n.dataStates.end(), false), 0);
        return 0;
    });
    talker.reset();

    // Status V and a changed checksum digit publish nothing; V closes the
    // data state.
    news.With([](auto& n) {
        n.locations.clear();
        n.dataStates.clear();
        return 0;
    });
    nmea::Rmc warning;
    warning.status = 'V';
    ASSERT_TRUE(talking.Write(nmea::Stream({nmea::RmcSentence(warning), nmea::WithBadChecksum(location_test::kExampleRmc)})));
    // GSA listing 5, 3 of them in view: used 3, no usable data; then 4 of them.
    const std::string gsa = nmea::GsaSentence({4, 7, 9, 20, 21}, 1.8, 1.0, 1.6);
    ASSERT_TRUE(talking.Write(nmea::Stream({gsa})));
    ASSERT_TRUE(talking.Write(nmea::Stream(nmea::GsvCycle({{4, 1, 1, 1}, {7, 1, 1, 1}, {9, 1, 1, 1}, {30, 1, 1, 1}}))));
    // Once a used list came, the satellite lists decide. (RMCs still under
    // way from before may come first.)
    const auto states = [&news] {
        return news.With([](auto& n) {
            std::vector<bool> after(std::find(n.dataStates.begin(), n.dataStates.end(), false), n.dataStates.end());
            return after;
        });
    };
    ASSERT_TRUE(WaitFor([&] { return states().size() >= 2; }));
    ASSERT_TRUE(talking.Write(nmea::Stream(nmea::GsvCycle({{4, 1, 1, 1}, {7, 1, 1, 1}, {9, 1, 1, 1}, {20, 1, 1, 1}}))));
    ASSERT_TRUE(WaitFor([&] { return states().size() >= 3; }));
    EXPECT_THAT(states(), ::testing::ElementsAre(false, false, true));
    news.With([](auto& n) {
        EXPECT_TRUE(n.locations.empty());
        EXPECT_EQ(n.satellites.size(), 2u);
        return 0;
    });
}

TEST_F(SerialGpsTest, SourceFailuresEndInStateOneWithTheirText)
{
    nvLocation::GPS_COM::GpsCom noListener(nullptr, u"COM2", 4800);
    EXPECT_EQ(noListener.GetState(), nvLocation::IDataSource::StateFailed);
    EXPECT_EQ(noListener.GetErrorText(), "Incorrect initialization of the GPS driver.");
    location_test::GpsNews news;
    nvLocation::GPS_COM::GpsCom silentPort(&news, u"COM1", 4800);
    EXPECT_EQ(silentPort.GetState(), nvLocation::IDataSource::StateFailed);
    EXPECT_EQ(silentPort.GetErrorText(), "The GPS device is not accessible on the given COM port.");
}

// Detection asked to stop (the program closing) ends the probe of a silent
// port before its next read, whichever attempt it is in.
TEST_F(SerialGpsTest, ACancelledProbeStopsBeforeItsNextRead)
{
    struct CountingClock : location_test::StillClock {
        int PortReadWaitMs() override
        {
            ++reads;
            return 20;
        }
        std::atomic<int> reads{0};
    };
    struct StopAfter : nvLocation::GPS_COM::GpsCom::auto_com_progress {
        explicit StopAfter(int n) : left(n) {}
        void SetPosition(int) override {}
        void SetRange(int, int) override {}
        void SetText(const std::u16string&) override {}
        bool IsCancelled() override { return left-- <= 0; }
        int left;
    };
    const struct {
        int asksBeforeStop;
        int reads;
    } cases[] = {{0, 0}, {1, 1}, {5, 5}};
    for (const auto& c : cases) {
        auto counting = std::make_shared<CountingClock>();
        nvLocation::ScopedGpsClock scoped{counting};
        StopAfter progress(c.asksBeforeStop);
        EXPECT_FALSE(nvLocation::GPS_COM::ProbePort("COM1", 4800, &progress));
        EXPECT_EQ(counting->reads.load(), c.reads) << c.asksBeforeStop;
    }
    // A long read (the receivers' usual second) looks for the stop while it
    // waits: the stop asked for after the read began ends it.
    struct SecondClock : location_test::StillClock {
        int PortReadWaitMs() override { return 1000; }
    };
    nvLocation::ScopedGpsClock scoped{std::make_shared<SecondClock>()};
    StopAfter progress(1);
    EXPECT_FALSE(nvLocation::GPS_COM::ProbePort("COM1", 4800, &progress));
    EXPECT_EQ(progress.left, -2) << "asked before the read, during it (stop), and once more";
}

// The port read through its descriptor: a wait ends with nothing, bytes come
// as written, a port opened again after it was closed reads again, and a
// port whose other side goes away while a read waits fails at once instead
// of answering "nothing came" when the wait is over.
TEST_F(SerialGpsTest, APortReadsWhatCameAndFailsOnceItsOtherSideHasGone)
{
    char buffer[256];
    const std::string sentence = nmea::Stream({location_test::kExampleRmc});
    for (int opening = 0; opening < 2; ++opening) {
        std::unique_ptr<platform::ISerialLine> line = nvLocation::GPS_COM::OpenPort("COM2", 4800);
        ASSERT_TRUE(line) << opening;
        EXPECT_EQ(line->Read(buffer, sizeof buffer, 20), 0) << opening;
        ASSERT_TRUE(talking.Write(sentence));
        std::string got;
        while (got.size() < sentence.size()) {
            const std::int64_t n = line->Read(buffer, sizeof buffer, 5000);
            ASSERT_GT(n, 0) << opening;
            got.append(buffer, std::size_t(n));
        }
        EXPECT_EQ(got, sentence) << opening;
    }

    std::unique_ptr<platform::ISerialLine> line = nvLocation::GPS_COM::OpenPort("COM2", 4800);
    ASSERT_TRUE(line);
    std::atomic<bool> reading{false};
    std::int64_t during = 0;
    std::thread reader([&] {
        reading.store(true);
        during = line->Read(buffer, sizeof buffer, 10000);
    });
    ASSERT_TRUE(WaitFor([&] { return reading.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into its wait
    talking.CloseMaster();
    reader.join();
    EXPECT_EQ(during, -1) << "0: the read waited out its time";
    EXPECT_EQ(line->Read(buffer, sizeof buffer, 10000), -1);

    // A stop interrupts a read that waits on a silent port, on the port's
    // read timer (whole tenths) or polling; later reads do not wait.
    for (int waitMs : {10000, 9999}) {
        location_test::PtyPair quiet;
        location_test::MapComPorts({{"COM9", quiet.Path()}});
        std::unique_ptr<platform::ISerialLine> waiting = nvLocation::GPS_COM::OpenPort("COM9", 4800);
        ASSERT_TRUE(waiting) << waitMs;
        QElapsedTimer timer;
        std::atomic<bool> started{false};
        std::int64_t got = -2;
        std::thread stopped([&] {
            started.store(true);
            got = waiting->Read(buffer, sizeof buffer, waitMs);
        });
        ASSERT_TRUE(WaitFor([&] { return started.load(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // into its wait
        timer.start();
        waiting->Interrupt();
        stopped.join();
        EXPECT_EQ(got, 0) << waitMs;
        EXPECT_LT(timer.elapsed(), waitMs / 2) << waitMs << ": the read waited out its time";
        EXPECT_EQ(waiting->Read(buffer, sizeof buffer, waitMs), 0) << waitMs;
    }
}

// The reader joins what comes in pieces and splits what comes together:
// each case's sentences give their fixes in order, however the writes cut
// them, whether the reader polls (short waits) or waits on the port's read
// timer (the receivers' usual second, read in tenths). A port that goes
// away under the reader stops the fixes but not the source, which ends when
// it is stopped.
TEST_F(SerialGpsTest, TheReaderGivesEachSentenceOnceHoweverTheWritesCutThem)
{
    struct WaitClock : location_test::StillClock {
        explicit WaitClock(int ms) : ms_(ms) {}
        int PortReadWaitMs() override { return ms_; }
        int ms_;
    };
    const auto rmcAt = [](double latitude) {
        nmea::Rmc fix;
        fix.latitude = latitude;
        return nmea::RmcSentence(fix) + "\r\n";
    };
    const std::string whole = rmcAt(10);
    const struct {
        const char* what;
        std::vector<std::string> writes;
        std::vector<double> latitudes;
    } cases[] = {
        {"a sentence in two writes", {whole.substr(0, 30), whole.substr(30)}, {10}},
        {"the line end in a write of its own", {whole.substr(0, whole.size() - 2), "\r\n"}, {10}},
        {"a byte at a time", {}, {10}},
        {"three sentences in one write", {rmcAt(20) + rmcAt(30) + rmcAt(40)}, {20, 30, 40}},
        {"a sentence and a half, then the rest", {rmcAt(50) + whole.substr(0, 40), whole.substr(40)}, {50, 10}},
    };
    int number = 3;
    for (int waitMs : {20, 1000}) {
        SCOPED_TRACE(waitMs);
        nvLocation::ScopedGpsClock scoped{std::make_shared<WaitClock>(waitMs)};
        location_test::PtyPair receiver;
        ASSERT_TRUE(receiver.IsValid());
        const QString name = QStringLiteral("COM%1").arg(number++);
        location_test::MapComPorts({{name, receiver.Path()}});
        location_test::GpsNews news;
        std::unique_ptr<location_test::Talker> talker(
            new location_test::Talker(receiver, nmea::Stream({location_test::kExampleRmc})));
        std::unique_ptr<nvLocation::GPS_COM::GpsCom> source(
            new nvLocation::GPS_COM::GpsCom(&news, name.toStdU16String(), 4800));
        ASSERT_TRUE(WaitFor([&] { return source->GetState() != nvLocation::IDataSource::StateStarting; }));
        ASSERT_EQ(source->GetState(), nvLocation::IDataSource::StateRunning) << source->GetErrorText();
        talker.reset();
        const auto latitudes = [&news] {
            return news.With([](auto& n) {
                std::vector<double> out;
                for (const auto& l : n.locations)
                    out.push_back(std::round(*l.latitude * 10) / 10);
                return out;
            });
        };
        // A mark after the talker's last sentence (after a line end, should
        // the reader have seen none yet): what came before it is old.
        ASSERT_TRUE(receiver.Write("\r\n" + rmcAt(1)));
        ASSERT_TRUE(WaitFor([&] { return !latitudes().empty() && latitudes().back() == 1; }));
        news.With([](auto& n) { n.locations.clear(); return 0; });

        for (const auto& c : cases) {
            std::vector<std::string> writes = c.writes;
            if (writes.empty())
                for (char b : whole)
                    writes.emplace_back(1, b);
            for (const std::string& w : writes) {
                ASSERT_TRUE(receiver.Write(w)) << c.what;
                // Long enough for the reader to take each write by itself.
                std::this_thread::sleep_for(std::chrono::milliseconds(writes.size() > 10 ? 1 : 30));
            }
            ASSERT_TRUE(WaitFor([&] { return latitudes().size() >= c.latitudes.size(); })) << c.what;
            std::this_thread::sleep_for(std::chrono::milliseconds(30)); // nothing more comes
            EXPECT_EQ(latitudes(), c.latitudes) << c.what;
            news.With([](auto& n) { n.locations.clear(); return 0; });
        }

        receiver.CloseMaster();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(source->GetState(), nvLocation::IDataSource::StateRunning);
        source.reset();
        EXPECT_TRUE(latitudes().empty());
    }
}
