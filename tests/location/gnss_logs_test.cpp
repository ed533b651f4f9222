// Recorded output of real receivers, fed as recorded to the GPS reader over
// a pseudo-terminal: each receiver's valid fixes must pass the reader's
// data-state gate with the position its RMC sentence gave. The recordings
// live beside the source tree (../shared/gnss-logs, or the folder named by
// KELO_GNSS_LOGS); without them the test is skipped.
#include "location/gps/GpsReader.h"

#include "fixtures/nmea_writer.h"
#include "location_doubles.h"
#include "testkit/core_environment.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace gnss_logs_test {

namespace nmea = fixtures::nmea;

QString LogFolder()
{
    const QByteArray chosen = qgetenv("KELO_GNSS_LOGS");
    if (!chosen.isEmpty())
        return QString::fromLocal8Bit(chosen);
    return QStringLiteral(KELO_SOURCE_DIR "/../shared/gnss-logs");
}

// The receiver's lines: comment lines dropped, line ends taken off.
std::vector<std::string> ReceiverLines(const QString& path)
{
    std::vector<std::string> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        std::string line = raw.toStdString();
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

// ddmm.mmmm (or dddmm.mmmm) and its hemisphere, read plainly.
double RmcDegrees(const std::string& value, const std::string& hemisphere, int degreeDigits)
{
    const double degrees = std::stod(value.substr(0, std::size_t(degreeDigits)));
    const double minutes = std::stod(value.substr(std::size_t(degreeDigits)));
    const double result = degrees + minutes / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -result : result;
}

struct RmcPosition {
    double latitude, longitude;
};

// Whether the line is a sentence of the type (RMC, GSA...) under any talker.
bool IsSentence(const std::string& line, const char* type)
{
    return line.size() > 7 && line[0] == '$' && line.compare(3, 3, type) == 0 && line[6] == ',';
}

// The positions of the RMC sentences with status A, in order.
std::vector<RmcPosition> ValidRmcPositions(const std::vector<std::string>& lines)
{
    std::vector<RmcPosition> out;
    for (const std::string& line : lines) {
        if (!IsSentence(line, "RMC"))
            continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        const std::size_t star = line.find('*');
        const std::string body = line.substr(0, star);
        for (;;) {
            const std::size_t comma = body.find(',', from);
            fields.push_back(body.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
        if (fields.size() > 6 && fields[2] == "A")
            out.push_back({RmcDegrees(fields[3], fields[4], 2), RmcDegrees(fields[5], fields[6], 3)});
    }
    return out;
}

template <class F>
bool LogWaitFor(F condition, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class GnssLogsTest : public ::testing::Test {
protected:
    testkit::CoreEnvironment env;
    nvLocation::ScopedGpsClock clock{std::make_shared<location_test::StillClock>()};
};

} // namespace gnss_logs_test

using namespace gnss_logs_test;

TEST_F(GnssLogsTest, EveryRecordedReceiverGivesNearlyAllItsFixes)
{
    const QDir folder(LogFolder());
    const QStringList logs = folder.entryList({"*.log"}, QDir::Files, QDir::Name);
    if (!folder.exists() || logs.isEmpty())
        GTEST_SKIP() << "no recorded receiver logs in " << folder.path().toStdString();

    // Each log as recorded, and as receivers that say less would send it:
    // without its used lists, and with its recommended-minimum sentences
    // alone.
    const struct {
        const char* name;
        bool (*keep)(const std::string& line);
    } forms[] = {
        {"as recorded", [](const std::string&) { return true; }},
        {"without GSA", [](const std::string& line) { return !IsSentence(line, "GSA"); }},
        {"RMC only", [](const std::string& line) { return IsSentence(line, "RMC"); }},
    };
    for (const QString& log : logs) {
        const std::vector<std::string> recorded = ReceiverLines(folder.filePath(log));
        for (const auto& form : forms) {
            SCOPED_TRACE(log.toStdString() + ", " + form.name);
            std::vector<std::string> lines;
            std::copy_if(recorded.begin(), recorded.end(), std::back_inserter(lines), form.keep);
            const std::vector<RmcPosition> expected = ValidRmcPositions(lines);
            ASSERT_FALSE(expected.empty());

            location_test::PtyPair receiver;
            ASSERT_TRUE(receiver.IsValid());
            location_test::MapComPorts({{"COM7", receiver.Path()}});
            platform::ScopedSerialPorts ports(
                std::make_shared<location_test::ListedSerialPorts>(QStringList{receiver.Path()}));
            location_test::ProviderNews news; // outlives the reader, which tells it of its stop
            nvLocation::GpsLocationService reader;
            reader.AddListener(&news);
            reader.Configure({2, u"COM7", 4800});
            {
                // A sentence that gives no satellites and passes no gate
                // makes the port answer the probe; the log follows it.
                location_test::Talker talker(receiver, nmea::Stream({nmea::Sentence("GPTXT,01,01,02,probe")}));
                ASSERT_NO_THROW(reader.Start());
            }
            std::string stream = "\r\n";
            for (const std::string& line : lines)
                stream += line + "\r\n";
            // A mark after the log: a cycle of one satellite numbered 99
            // that the sentence after it publishes.
            stream += nmea::Stream({nmea::Sentence("GPGSV,1,1,01,99,10,100,20"), nmea::Sentence("GPTXT,01,01,02,end")});
            ASSERT_TRUE(receiver.Write(stream));
            ASSERT_TRUE(LogWaitFor([&] {
                std::lock_guard<std::mutex> lock(news.mutex);
                return !news.satellites.empty() && news.satellites.back().size() == 1
                       && news.satellites.back()[0].id == u"99";
            }));
            reader.Stop();
            reader.RemoveListener(&news);

            std::lock_guard<std::mutex> lock(news.mutex);
            // Every fix passed on is valid and is an RMC's position, in order.
            std::vector<bool> given(expected.size(), false);
            std::size_t next = 0;
            for (const nvLocation::Data::Location& fix : news.locations) {
                EXPECT_TRUE(fix.IsValid()) << "a fix without accuracy passed the gate";
                while (next < expected.size()
                       && !(std::fabs(expected[next].latitude - *fix.latitude) < 1e-9
                            && std::fabs(expected[next].longitude - *fix.longitude) < 1e-9))
                    ++next;
                ASSERT_LT(next, expected.size())
                    << "a fix at " << *fix.latitude << ", " << *fix.longitude << " that no RMC gave, or out of order";
                given[next++] = true;
            }
            // All of them after the first seconds, which may go before the
            // receiver has told how many satellites it uses and how accurate
            // its fix is.
            const std::size_t firstSeconds = 3;
            std::size_t missing = 0;
            for (std::size_t i = firstSeconds; i < expected.size(); ++i)
                missing += given[i] ? 0 : 1;
            EXPECT_EQ(missing, 0u) << "of the " << expected.size() << " valid RMCs, " << news.locations.size()
                                   << " passed the gate";
            std::printf("%-26s %-12s %3zu of %3zu valid fixes passed\n", log.toUtf8().constData(), form.name,
                        news.locations.size(), expected.size());
        }
    }
}

// A receiver that tells nothing of its satellites, and one whose satellite
// messages take forms of their own, as literal streams: RMC alone (its
// status opens and closes the gate), GGA with an empty count, one run of
// satellite messages numbered over two signals, the bare message of none
// in view, one fix under two talkers that write its seconds apart, and
// runs whose first signal is written without a signal field.
TEST_F(GnssLogsTest, LiteralStreamsOfReceiversThatSayLittle)
{
    // $GPRMC with status A at 08:07:11 to :14 (latitudes 55 11' to 55 14'),
    // V at :15 and A again at :16.
    const std::string rmcOnly = "$GPRMC,080711.000,A,5511.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n"
                                "$GPRMC,080712.000,A,5512.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n"
                                "$GPRMC,080713.000,A,5513.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n"
                                "$GPRMC,080714.000,A,5514.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n"
                                "$GPRMC,080715.000,V,5515.0000,N,03737.2872,E,0.60,301.29,260514,,,N*7D\r\n"
                                "$GPRMC,080716.000,A,5516.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n";
    // GGA with an empty count and no dilution before each RMC.
    const std::string emptyCount = "$GNGGA,080721.00,5521.0000,N,03737.2872,E,1,,,66.2,M,14.5,M,,*6E\r\n"
                                   "$GNRMC,080721.00,A,5521.0000,N,03737.2872,E,0.60,301.29,260514,,,A*4B\r\n"
                                   "$GNGGA,080722.00,5522.0000,N,03737.2872,E,1,,,66.2,M,14.5,M,,*6E\r\n"
                                   "$GNRMC,080722.00,A,5522.0000,N,03737.2872,E,0.60,301.29,260514,,,A*4B\r\n"
                                   "$GNGGA,080723.00,5523.0000,N,03737.2872,E,1,,,66.2,M,14.5,M,,*6E\r\n"
                                   "$GNRMC,080723.00,A,5523.0000,N,03737.2872,E,0.60,301.29,260514,,,A*4B\r\n";
    // One GPS run of four messages: three and a bit on signal 1, the last
    // on signal 8; the fix under GN and again under GP with its seconds
    // written otherwise.
    const std::string twoSignals = "$GNGSA,A,3,01,02,05,09,,,,,,,,,1.5,0.9,1.2,1*30\r\n"
                                   "$GPGSV,4,1,13,01,10,100,20,02,10,100,20,03,10,100,20,04,10,100,20,1*67\r\n"
                                   "$GPGSV,4,2,13,05,10,100,20,06,10,100,20,07,10,100,20,08,10,100,20,1*6C\r\n"
                                   "$GPGSV,4,3,13,09,10,100,20,1*5A\r\n"
                                   "$GPGSV,4,4,13,01,10,100,30,05,10,100,31,09,10,100,32,10,10,100,33,8*63\r\n"
                                   "$GNRMC,080731.00,A,5531.0000,N,03737.2872,E,0.60,301.29,260514,,,A*4B\r\n"
                                   "$GPRMC,080731,A,5531.0000,N,03737.2872,E,0.60,301.29,260514,,,A*7B\r\n"
                                   "$GPTXT,01,01,02,end*22\r\n";
    // A satellite, then none in view in the bare three fields.
    const std::string bare = "$GPGSV,1,1,01,07,10,100,20*4D\r\n"
                             "$GPRMC,080741.000,A,5541.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n"
                             "$GPGSV,1,1,00*79\r\n"
                             "$GPRMC,080742.000,A,5542.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n";
    // A receiver of two frequencies whose messages of its first signal
    // carry no signal field: GPS and Galileo only, so that no other system
    // opens the gate. The GSA follows the satellite messages: the second
    // epoch's list is the first to count the used ones.
    const std::string dualBandEpoch = "$GPGSV,3,1,10,02,25,260,39,04,15,092,27,05,,,14,06,12,215,45*4D\r\n"
                                      "$GPGSV,3,2,10,07,80,137,44,09,53,089,27,30,55,211,49*44\r\n"
                                      "$GPGSV,3,3,10,06,,,40,09,,,27,30,,,39,8*6B\r\n"
                                      "$GAGSV,2,1,04,102,28,167,40,103,69,097,33*61\r\n"
                                      "$GAGSV,2,2,04,102,,,40,103,,,29,1*7F\r\n"
                                      "$GPGSA,A,3,02,04,06,07,09,30,,,,,,,1.37,0.77,1.14*0E\r\n";
    const std::string unnamedSignal =
        dualBandEpoch + "$GPRMC,080751.000,A,5551.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n" + dualBandEpoch
        + "$GPRMC,080752.000,A,5552.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n";
    const struct {
        const char* what;
        std::string stream;
        std::vector<int> minutes;            // of the fixes passed on
        std::vector<std::string> satellites; // the last list ("*": used)
    } cases[] = {
        {"RMC alone", rmcOnly, {12, 13, 14, 16}, {"no list"}},
        {"GGA with an empty count", emptyCount, {22, 23}, {"no list"}},
        {"a run over two signals", twoSignals, {31}, {"1*", "2*", "3", "4", "5*", "6", "7", "8", "9*", "10"}},
        {"none in view, bare", bare, {42}, {}},
        {"a first signal without a signal field", unnamedSignal, {52},
         {"2*", "4*", "5", "6*", "7*", "9*", "30*", "102", "103"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        location_test::PtyPair receiver;
        ASSERT_TRUE(receiver.IsValid());
        location_test::MapComPorts({{"COM8", receiver.Path()}});
        platform::ScopedSerialPorts ports(
            std::make_shared<location_test::ListedSerialPorts>(QStringList{receiver.Path()}));
        location_test::ProviderNews news;
        nvLocation::GpsLocationService reader;
        reader.AddListener(&news);
        reader.Configure({2, u"COM8", 4800});
        {
            location_test::Talker talker(receiver, "$GPTXT,01,01,02,probe*27\r\n");
            ASSERT_NO_THROW(reader.Start());
        }
        // The end: a sentence whose fix lies off every case's minutes.
        ASSERT_TRUE(receiver.Write("\r\n" + c.stream
                                   + "$GPRMC,080759.000,A,5559.0000,N,03737.2872,E,0.60,301.29,260514,,,A*65\r\n"));
        ASSERT_TRUE(LogWaitFor([&] {
            std::lock_guard<std::mutex> lock(news.mutex);
            return !news.locations.empty() && std::lround((*news.locations.back().latitude - 55) * 60) == 59;
        }));
        reader.Stop();
        reader.RemoveListener(&news);

        std::lock_guard<std::mutex> lock(news.mutex);
        std::vector<int> minutes;
        for (std::size_t i = 0; i + 1 < news.locations.size(); ++i) { // the last is the end
            EXPECT_TRUE(news.locations[i].IsValid());
            minutes.push_back(int(std::lround((*news.locations[i].latitude - 55) * 60)));
        }
        EXPECT_EQ(minutes, c.minutes);
        if (c.satellites == std::vector<std::string>{"no list"}) {
            EXPECT_TRUE(news.satellites.empty());
            continue;
        }
        ASSERT_FALSE(news.satellites.empty());
        std::vector<std::string> ids;
        for (const auto& s : news.satellites.back())
            ids.push_back(QString::fromStdU16String(s.id).toStdString() + (s.used ? "*" : ""));
        EXPECT_EQ(ids, c.satellites);
    }
}

// A receiver that talks only under the combined talker and sends neither
// GSA nor GSV: the probe finds it, and GGA's count of satellites in use
// opens the gate (at least four) and its dilution gives each fix's accuracy.
TEST_F(GnssLogsTest, AReceiverWithoutSatelliteListsPassesTheGateByItsFixData)
{
    location_test::PtyPair receiver;
    ASSERT_TRUE(receiver.IsValid());
    location_test::MapComPorts({{"COM8", receiver.Path()}});
    platform::ScopedSerialPorts ports(std::make_shared<location_test::ListedSerialPorts>(QStringList{receiver.Path()}));
    const auto epoch = [](int second, const char* inUse) {
        const std::string time = "0807" + std::to_string(10 + second) + ".000";
        const std::string latitude = "55" + std::to_string(10 + second) + ".1955";
        return nmea::Stream({nmea::Sentence("GNGGA," + time + "," + latitude + ",N,03737.2872,E,1," + inUse +
                                            ",1.1,66.2,M,14.5,M,,"),
                             nmea::Sentence("GNRMC," + time + ",A," + latitude + ",N,03737.2872,E,0.60,301.29,260514,,,A")});
    };
    location_test::ProviderNews news;
    nvLocation::GpsLocationService reader;
    reader.AddListener(&news);
    reader.Configure({2, u"COM8", 4800});
    {
        location_test::Talker talker(receiver, epoch(0, "07"));
        ASSERT_NO_THROW(reader.Start());
    }
    std::string stream = "\r\n";
    for (int second = 1; second <= 5; ++second)
        stream += epoch(second, "08");
    stream += epoch(6, "03") + epoch(7, "03");
    stream += nmea::Stream({nmea::Sentence("GPGSV,1,1,01,99,10,100,20"), nmea::Sentence("GPTXT,01,01,02,end")});
    ASSERT_TRUE(receiver.Write(stream));
    ASSERT_TRUE(LogWaitFor([&] {
        std::lock_guard<std::mutex> lock(news.mutex);
        return !news.satellites.empty() && news.satellites.back().size() == 1;
    }));
    reader.Stop();
    reader.RemoveListener(&news);

    std::lock_guard<std::mutex> lock(news.mutex);
    std::vector<int> seconds;
    for (const nvLocation::Data::Location& fix : news.locations) {
        const int second = int(std::lround((*fix.latitude - 55) * 60 - 0.1955)) - 10;
        if (second == 0)
            continue; // the receiver's sentences while it was being found
        seconds.push_back(second);
        EXPECT_TRUE(fix.IsValid());
        EXPECT_DOUBLE_EQ(*fix.accuracy, (1 + 0.95) * 1.1 * 5.0);
    }
    EXPECT_THAT(seconds, ::testing::ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(news.dataStates.back(), false);
}
