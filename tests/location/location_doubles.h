#pragma once
// Doubles of the location tests: a pseudo-terminal pair standing for a GPS
// receiver on a serial port, serial ports that list chosen devices and note
// each opening, a GPS clock that stands still, a recording platform GPS
// driver, and listeners that keep what they are told.
#include "location/gps/GpsClock.h"
#include "location/gps/LocationProviders.h"
#include "platform/gps_driver.h"
#include "platform/registry.h"
#include "platform/serial_port.h"

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace location_test {

// A recommended-minimum (RMC) sentence as receivers send it, byte for byte.
constexpr char kExampleRmc[] = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// A pseudo-terminal: the test writes to the master, the system reads the
// slave's device path as a serial port.
class PtyPair {
public:
    PtyPair()
    {
        char name[128] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            master_ = slave_ = -1;
            return;
        }
        path_ = QString::fromLocal8Bit(name);
        termios tio;
        if (tcgetattr(slave_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(slave_, TCSANOW, &tio);
        }
    }
    ~PtyPair()
    {
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return master_ >= 0; }
    const QString& Path() const { return path_; }
    // The receiver's side goes away: the system's side of the pty hangs up.
    void CloseMaster()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }
    int Master() const { return master_; }
    bool Write(const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

private:
    int master_ = -1, slave_ = -1;
    QString path_;
};

// Writes a sentence stream to a pty again and again until stopped.
class Talker {
public:
    Talker(PtyPair& pty, std::string stream) : pty_(pty), stream_(std::move(stream))
    {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                pty_.Write(stream_);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    }
    ~Talker()
    {
        stop_.store(true);
        thread_.join();
    }

private:
    PtyPair& pty_;
    std::string stream_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The machine's serial ports, but listing only the given devices; notes the
// speed of every opening.
class ListedSerialPorts : public platform::ISerialPorts {
public:
    explicit ListedSerialPorts(QStringList devices) : devices_(std::move(devices)) {}
    QStringList DevicePaths() override { return devices_; }
    std::unique_ptr<platform::ISerialLine> Open(const QString& devicePath, std::int32_t baud) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            opened_.emplace_back(devicePath, baud);
        }
        return system_->Open(devicePath, baud);
    }
    bool IsFreePseudoTerminal(const QString& devicePath) override { return system_->IsFreePseudoTerminal(devicePath); }
    std::vector<std::pair<QString, int>> Opened()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }

private:
    QStringList devices_;
    std::shared_ptr<platform::ISerialPorts> system_ = platform::MakeSystemSerialPorts();
    std::mutex mutex_;
    std::vector<std::pair<QString, int>> opened_;
};

// Gives COM names to devices in the registry installed by the test.
inline void MapComPorts(const std::vector<std::pair<QString, QString>>& names)
{
    std::unique_ptr<QSettings> map =
        platform::Registry()->OpenSettings(platform::RegistryScope::Machine, "Drivers", "SerialPorts");
    for (const auto& n : names)
        map->setValue(n.first, n.second);
    map->sync();
}

// Time stands still until a test moves it; a silent port's read waits 20 ms.
class StillClock : public nvLocation::IGpsClock {
public:
    StillClock() : local_(QDate(2026, 12, 14), QTime(12, 0, 0)), utc_(QDate(2026, 12, 14), QTime(9, 0, 0)) {}
    QDateTime LocalNow() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return local_;
    }
    QDateTime UtcNow() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return utc_;
    }
    int PortReadWaitMs() override { return 20; }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms < 5 ? ms : 5)); }
    void Advance(int seconds)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        local_ = local_.addSecs(seconds);
        utc_ = utc_.addSecs(seconds);
    }

private:
    std::mutex mutex_;
    QDateTime local_, utc_;
};

// A platform GPS driver whose records the test pushes. An open device keeps
// its driver alive: a detection job may close it after the test has ended.
class FakeGpsDriver : public platform::IGpsDriver, public std::enable_shared_from_this<FakeGpsDriver> {
public:
    class Device : public platform::IGpsDevice {
    public:
        explicit Device(std::shared_ptr<FakeGpsDriver> driver) : keep_(driver), driver_(*driver) {}
        ~Device() override
        {
            std::lock_guard<std::mutex> lock(driver_.mutex_);
            driver_.newData_ = nullptr;
            ++driver_.closes;
        }
        bool GetPosition(platform::GpsPositionRecord& record, std::uint32_t maxAgeMs) override
        {
            std::lock_guard<std::mutex> lock(driver_.mutex_);
            driver_.lastMaxAge = maxAgeMs;
            driver_.lastVersion = record[0];
            if (!driver_.hasRecord_)
                return false;
            record = driver_.record_;
            return true;
        }

    private:
        std::shared_ptr<FakeGpsDriver> keep_;
        FakeGpsDriver& driver_;
    };

    bool IsAvailable() override { return available; }
    std::unique_ptr<platform::IGpsDevice> Open(std::function<void()> newData) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++opens;
        openThread = std::this_thread::get_id();
        if (!available || refuseOpen)
            return nullptr;
        newData_ = std::move(newData);
        return std::unique_ptr<platform::IGpsDevice>(new Device(shared_from_this()));
    }
    // Makes the record the current data and signals it.
    void Push(const std::array<std::uint8_t, 344>& record)
    {
        std::function<void()> notify;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            record_ = record;
            hasRecord_ = true;
            notify = newData_;
        }
        if (notify)
            notify();
    }

    std::atomic<bool> available{true};
    std::atomic<bool> refuseOpen{false};
    std::atomic<int> opens{0}, closes{0};
    std::atomic<std::uint32_t> lastMaxAge{0};
    std::atomic<int> lastVersion{0};
    std::thread::id openThread;

private:
    std::mutex mutex_;
    std::function<void()> newData_;
    platform::GpsPositionRecord record_{};
    bool hasRecord_ = false;
};

// Keeps what a GPS data source reports.
class GpsNews : public nvLocation::IGpsListener {
public:
    void OnLocation(const nvLocation::Data::Location& location) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        locations.push_back(location);
    }
    void OnSignalSources(const nvLocation::Data::SignalSources& sources) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        satellites.push_back(sources);
    }
    void OnDataState(bool available) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        dataStates.push_back(available);
    }
    void OnServiceState(bool running) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        serviceStates.push_back(running);
    }
    template <class F>
    auto With(F f)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return f(*this);
    }

    std::mutex mutex;
    std::vector<nvLocation::Data::Location> locations;
    std::vector<nvLocation::Data::SignalSources> satellites;
    std::vector<bool> dataStates, serviceStates;
};

// Keeps what a provider tells its listeners, with the thread of each call.
class ProviderNews : public nvLocation::ILocationServiceListener {
public:
    void OnLocationChanged(const nvLocation::Data::Location& location, nvLocation::ILocationService*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        locations.push_back(location);
        threads.push_back(std::this_thread::get_id());
    }
    void OnSignalSourcesChanged(const nvLocation::Data::SignalSources& sources, nvLocation::ILocationService*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        satellites.push_back(sources);
        threads.push_back(std::this_thread::get_id());
    }
    void OnDataStateChanged(bool available, nvLocation::ILocationService*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        dataStates.push_back(available);
        threads.push_back(std::this_thread::get_id());
    }
    void OnServiceStateChanged(bool enabled, nvLocation::ILocationService*) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        serviceStates.push_back(enabled);
        threads.push_back(std::this_thread::get_id());
    }
    size_t Count(std::vector<bool> ProviderNews::*member)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return (this->*member).size();
    }
    size_t LocationCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return locations.size();
    }
    size_t SatelliteCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return satellites.size();
    }

    std::mutex mutex;
    std::vector<nvLocation::Data::Location> locations;
    std::vector<nvLocation::Data::SignalSources> satellites;
    std::vector<bool> dataStates, serviceStates;
    std::vector<std::thread::id> threads;
};

} // namespace location_test
