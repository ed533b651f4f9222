/*
 * Answers the platform interfaces from public fields that a test sets beforehand, and counts calls
 * or keeps their arguments for it to read afterwards. The radio's counters are atomic and the log
 * has a lock, because requests may run on another thread; the radio's other fields are plain, so
 * change them only between requests. BssidList builds the bytes that the radio hands out as a scan
 * result.
 */
#pragma once
// Doubles of the device tests: memory figures, device power, the device
// clock, the composer and dialer, the radio, and the debug output that
// receives every log line.
#include "location/device/DeviceClock.h"
#include "platform/debug_output.h"
#include "platform/device_power.h"
#include "platform/heap_status.h"
#include "platform/memory_status.h"
#include "platform/messaging.h"
#include "platform/radio.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace device_test {

constexpr std::uint64_t kMiB = 1024 * 1024;

// One object serves both interfaces, so a test sets all the figures of a memory check in one
// place.
class Memory : public platform::IMemoryStatus, public platform::IHeapStatus {
public:
    std::uint64_t AvailablePhysicalBytes() const override
    {
        ++reads;
        return available;
    }
    platform::HeapFigures Read() override { return heap; }

    std::uint64_t available = 100 * kMiB;
    platform::HeapFigures heap;
    // Mutable because the counted method is const.
    mutable int reads = 0;
};

class Power : public platform::IDevicePower {
public:
    bool HoldBacklight(int& error) override
    {
        ++holds;
        held = true;
        error = 0;
        return true;
    }
    void ReleaseBacklight() override
    {
        ++releases;
        held = false;
    }
    void ResetIdleTimer() override { ++idleResets; }
    std::vector<int> IdleTimeoutsSeconds() override { return idle; }
    bool CloseBackgroundPrograms(std::uint64_t bytes) override
    {
        closeRequests.push_back(bytes);
        return true;
    }

    // The latest state only; a repeated hold shows in the holds counter, not here.
    bool held = false;
    int holds = 0, releases = 0, idleResets = 0;
    std::vector<int> idle;
    std::vector<std::uint64_t> closeRequests;
};

// Time stands still until a test writes to now.
class Clock : public Mobility::IDeviceClock {
public:
    std::int64_t NowMs() override { return now; }
    std::int64_t now = 1000000;
};

class Composer : public platform::IMessaging {
public:
    bool HandOver(const QUrl& address) override
    {
        // Recorded fully percent-encoded, and before the answer is given, so a refused message is
        // listed too.
        handed << address.toString(QUrl::FullyEncoded);
        return answer;
    }
    QStringList handed;
    bool answer = true;
};

// Keeps every log line.
class LogLines : public platform::IDebugOutput {
public:
    void Write(const std::u16string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines << QString::fromStdU16String(text);
    }
    // Matches any part of a line, so whatever surrounds the text in the log does not matter.
    bool Contains(const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const QString& line : lines)
            if (line.contains(text))
                return true;
        return false;
    }
    std::mutex mutex;
    QStringList lines;
};

// A radio that answers what the test set.
class Radio : public platform::IRadio {
public:
    platform::RadioAnswer CellTower(platform::CellTowerInfo& out, int timeoutMs) override
    {
        ++towerQueries;
        lastTimeout = timeoutMs;
        // Filled in even when the answer is a failure, so a caller that ignored the answer would
        // take the tower for a valid one.
        out = tower;
        return towerAnswer;
    }
    platform::RadioAnswer CurrentOperator(platform::OperatorNames& out, int) override
    {
        ++operatorQueries;
        out = names;
        return operatorAnswer;
    }
    QStringList WirelessAdapters() override { return adapters; }
    bool AccessPointList(const QString& adapter, std::vector<std::uint8_t>& bytes, std::size_t) override
    {
        ++scans;
        // Checked first because the map's operator[] would add an empty list for an unknown
        // adapter.
        if (!lists.count(adapter))
            return false;
        bytes = lists[adapter];
        return true;
    }

    platform::CellTowerInfo tower;
    platform::RadioAnswer towerAnswer = platform::RadioAnswer::Ok;
    platform::OperatorNames names;
    platform::RadioAnswer operatorAnswer = platform::RadioAnswer::Ok;
    QStringList adapters;
    std::map<QString, std::vector<std::uint8_t>> lists;
    std::atomic<int> towerQueries{0}, operatorQueries{0}, scans{0};
    std::atomic<int> lastTimeout{0};
};

// One access point of an 802.11 BSSID list item (56 bytes, or longer).
struct AccessPoint {
    std::array<std::uint8_t, 6> mac;
    std::int32_t rssi;
    // Written into the item as it stands, so a test may make it wrong. The default just covers the
    // signal strength, which sits at offset 52 and takes four bytes.
    std::uint32_t length = 56;
};

// Lowest byte first on any host: 0x01020304 becomes 04 03 02 01. The four bytes must already
// exist.
inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// The default count stands for the true number of points; any other value is written as given,
// even if it is a lie.
inline std::vector<std::uint8_t> BssidList(const std::vector<AccessPoint>& points, std::uint32_t count = 0xffffffff)
{
    std::vector<std::uint8_t> b(4);
    Put32(b, 0, count == 0xffffffff ? std::uint32_t(points.size()) : count);
    for (const AccessPoint& p : points) {
        // An offset rather than a pointer, since the resize may move the bytes.
        const std::size_t at = b.size();
        // A length beyond 1000 is written but not backed by bytes.
        b.resize(at + (p.length > 1000 ? 56 : std::max<std::size_t>(p.length, 56)));
        // A length of 20 still has 56 bytes behind it, so the writes below stay inside; 80 gets
        // 80, the rest zero.
        Put32(b, at, p.length);
        std::memcpy(b.data() + at + 4, p.mac.data(), 6);
        Put32(b, at + 52, std::uint32_t(p.rssi));
    }
    return b;
}

} // namespace device_test
