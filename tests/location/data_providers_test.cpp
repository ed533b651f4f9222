/*
 * Drives the cell reader, the Wi-Fi reader and the polling cell provider against a radio double.
 * The fixture puts the radio and the log in place first; a test then changes the radio's fields
 * between calls and checks results, query counters and log lines. The readers are called directly,
 * while the provider runs its requests in the background, so that test has to wait for each one to
 * end.
 */
#include "location/device/DataProviders.h"

#include "device_doubles.h"

#include <gmock/gmock.h>

#include <QTest>

namespace data_providers_test {

using platform::CellTowerInfo;

// Fills in each field whatever the mask says, so a test can tell whether the reader goes by the
// mask or by the mere presence of a value.
CellTowerInfo Tower(std::uint32_t params, std::uint32_t cellId = 1234)
{
    CellTowerInfo t;
    t.params = params;
    t.cellId = cellId;
    t.areaCode = 77;
    t.countryCode = 250;
    t.networkCode = 1;
    t.timingAdvance = 3;
    return t;
}

const std::uint32_t kAll = CellTowerInfo::kCellId | CellTowerInfo::kAreaCode | CellTowerInfo::kCountryCode |
                           CellTowerInfo::kNetworkCode | CellTowerInfo::kTimingAdvance;

class DataProvidersTest : public ::testing::Test {
protected:
    // Declared ahead of scopedRadio, which is initialised from it; members are built in the order
    // they are declared.
    std::shared_ptr<device_test::Radio> radio = std::make_shared<device_test::Radio>();
    platform::ScopedRadio scopedRadio{radio};
    std::shared_ptr<device_test::LogLines> log = std::make_shared<device_test::LogLines>();
    platform::ScopedDebugOutput scopedLog{log};
};

} // namespace data_providers_test

using namespace data_providers_test;

TEST_F(DataProvidersTest, CellFromTheTowerOrCompletedByTheOperator)
{
    Mobility::CellProviderCE reader;
    Mobility::CellData cell;
    radio->tower = Tower(kAll);
    ASSERT_TRUE(reader.RetrieveData(cell));
    EXPECT_EQ(cell.mobileCountryCode, 250);
    EXPECT_EQ(cell.mobileNetworkCode, 1);
    EXPECT_EQ(cell.timingAdvance, 3);
    // The tower's own answer had both codes, so the operator is not asked.
    EXPECT_EQ(radio->operatorQueries.load(), 0);
    EXPECT_FALSE(cell.IsEmpty());
    EXPECT_EQ(radio->lastTimeout.load(), Mobility::CellProviderCE::kTimeoutMs);

    // The mask now lacks the country and network codes, which sends the reader to the operator's
    // names. The tower still carries 250 and 1, so it is the 310 and 26 further down that prove
    // where the codes come from.
    radio->tower = Tower(CellTowerInfo::kCellId | CellTowerInfo::kAreaCode);
    radio->names.params = platform::OperatorNames::kNumName;
    radio->names.countryCode = "";
    // Split after three digits: "250" is the country and "01" the network, read as 1.
    radio->names.numName = "25001";
    ASSERT_TRUE(reader.RetrieveData(cell));
    EXPECT_EQ(cell.mobileCountryCode, 250);
    EXPECT_EQ(cell.mobileNetworkCode, 1);
    // The tower holds 3 here, but without its mask bit the value is reported as 0.
    EXPECT_EQ(cell.timingAdvance, 0);
    radio->names.countryCode = "31026"; // a numeric country-code text wins
    ASSERT_TRUE(reader.RetrieveData(cell));
    EXPECT_EQ(cell.mobileCountryCode, 310);
    EXPECT_EQ(cell.mobileNetworkCode, 26);
    // Both texts are still filled in; with no flag set neither is used.
    radio->names.params = 0;
    EXPECT_FALSE(reader.RetrieveData(cell));
    EXPECT_TRUE(log->Contains("Error getting MCC/MNC via RIL_GCO (params 0 & 0)"));

    // A cell id of 0 is refused even though its mask bit is set.
    radio->tower = Tower(kAll, 0);
    EXPECT_FALSE(reader.RetrieveData(cell));
    EXPECT_TRUE(log->Contains("Error obtaining CellID"));
    radio->towerAnswer = platform::RadioAnswer::Unavailable;
    EXPECT_FALSE(reader.RetrieveData(cell));
}

TEST_F(DataProvidersTest, WifiListsCompareAsSetsAndTheWalkIsBounded)
{
    using device_test::AccessPoint;
    const AccessPoint a{{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, -60}, b{{1, 2, 3, 4, 5, 6}, -70};
    Mobility::WifiDataList one, two;
    Mobility::ParseAccessPointList(device_test::BssidList({a, b}), one);
    Mobility::ParseAccessPointList(device_test::BssidList({b, a}), two);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].MacAddressText(QLatin1Char('-')), QString("00-1a-2b-3c-4d-5e"));
    EXPECT_EQ(one[1].signalStrength, -70);
    // Order does not matter; the second argument says whether signal strengths count too.
    EXPECT_TRUE(one.Equal(two, true));
    two[0].signalStrength = -71;
    EXPECT_FALSE(one.Equal(two, true));
    EXPECT_TRUE(one.Equal(two, false));

    // Each row holds the points, the count written in the header and the number of items expected
    // back. Items read before a bad one are kept, and nothing after it is reached: in the first
    // row the third point is whole, yet only one item comes out.
    const struct {
        std::vector<AccessPoint> points;
        std::uint32_t count;
        size_t parsed;
    } walks[] = {
        {{a, {b.mac, b.rssi, 0}, a}, 3, 1},          // a zero length ends the walk
        {{a, {b.mac, b.rssi, 20}, a}, 3, 1},         // too short to hold an item
        {{a, {b.mac, b.rssi, 100000}}, 2, 1},        // runs past the bytes
        {{a, b}, 1000000, 2},                        // the count claims more than there is
        {{{a.mac, a.rssi, 80}, b}, 2, 2},            // longer items are stepped over by their length
    };
    for (const auto& w : walks) {
        Mobility::WifiDataList list;
        Mobility::ParseAccessPointList(device_test::BssidList(w.points, w.count), list);
        EXPECT_EQ(list.size(), w.parsed);
    }
    Mobility::WifiDataList none;
    // Two bytes cannot hold the four-byte count, so the list stays empty.
    Mobility::ParseAccessPointList({1, 0}, none);
    EXPECT_TRUE(none.empty());

    // No list is set for wlan0, so its scan fails and the result has to come from wlan1.
    radio->adapters = QStringList{"wlan0", "wlan1"};
    radio->lists["wlan1"] = device_test::BssidList({a});
    Mobility::WifiProviderCE reader;
    Mobility::WifiDataList scanned;
    EXPECT_TRUE(reader.RetrieveData(scanned));
    EXPECT_EQ(scanned.size(), 1u);
}

TEST_F(DataProvidersTest, PollersAskOffTheGuiThreadOnlyWhileListenedTo)
{
    radio->tower = Tower(kAll);
    Mobility::CellDataProviderCE* provider = new Mobility::CellDataProviderCE;
    System::ComponentHolderPtr holder = System::NVComponentBase::Register(provider);
    ASSERT_TRUE(System::NVComponentBase::Resolve<System::IDataProvider<Mobility::CellData>>());
    EXPECT_EQ(provider->GetInterval(), 10);
    // Nobody is connected to SignalChanged yet, so this poll starts no request and there is no
    // data to get.
    provider->Poll();
    EXPECT_EQ(provider->Requests(), 0);
    Mobility::CellData cell;
    EXPECT_FALSE(provider->GetData(cell));

    int changes = 0;
    QMetaObject::Connection c =
        QObject::connect(provider, &System::PollingComponent::SignalChanged, [&changes] { ++changes; });
    // Runs one request to its end. The extra 20 ms of event loop lets a change signal still queued
    // for this thread arrive before the caller counts; the comma makes that branch yield true.
    const auto poll = [&] {
        const int before = provider->Requests();
        provider->Poll();
        EXPECT_EQ(provider->Requests(), before + 1);
        return QTest::qWaitFor([&] { return !provider->RequestRunning(); }, 10000) && (QTest::qWait(20), true);
    };
    ASSERT_TRUE(poll());
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(provider->GetData(cell));
    EXPECT_EQ(cell.cellId, 1234);
    ASSERT_TRUE(poll()); // the same cell: nothing
    EXPECT_EQ(changes, 1);
    // A timing advance going from 3 to 4 is enough to count as a change, with the same cell id.
    radio->tower.timingAdvance = 4;
    ASSERT_TRUE(poll());
    EXPECT_EQ(changes, 2);
    radio->towerAnswer = platform::RadioAnswer::Failed; // keeps what it has
    ASSERT_TRUE(poll());
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(provider->GetData(cell));

    QObject::disconnect(c);
    // With the only listener gone, a poll must leave this counter where it was.
    const int queries = radio->towerQueries.load();
    provider->Poll();
    EXPECT_EQ(radio->towerQueries.load(), queries);
    holder.reset();
}
