#pragma once
// The serving mobile cell and the visible Wi-Fi access points, for the
// network location provider. Each provider polls every 10 seconds, but only
// while somebody is connected to its SignalChanged(); the radio is asked on
// a pool thread (with a time limit), never on the GUI thread, and a reading
// that differs from the last one is announced back on the GUI thread.
#include "System/Polling.h"

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace System {

template <class Data>
class IDataProvider {
public:
    virtual ~IDataProvider() = default;
    // The current value; false when there is none.
    virtual bool GetData(Data& out) = 0;
};

} // namespace System

namespace Mobility {

struct CellData {
    std::int32_t cellId = 0;
    std::int32_t locationAreaCode = 0;
    std::int32_t mobileCountryCode = 0;
    std::int32_t mobileNetworkCode = 0;
    std::int32_t signalStrength = 0;
    std::int32_t timingAdvance = 0;

    // Any of cell, area, country and network code missing.
    bool IsEmpty() const;
    bool Equal(const CellData& other, bool withSignal) const;
};

struct WifiData {
    std::array<std::uint8_t, 6> macAddress{};
    std::int32_t signalStrength = 0; // dBm
    // "00-1a-2b-3c-4d-5e" with a hyphen as separator.
    QString MacAddressText(QChar separator) const;
};

struct WifiDataList : std::vector<WifiData> {
    bool IsEmpty() const { return empty(); }
    // The same access points in any order (and the same strengths with withSignal).
    bool Equal(const WifiDataList& other, bool withSignal) const;
};

// Reads the serving cell from the phone radio.
class CellProviderCE {
public:
    virtual ~CellProviderCE() = default;
    bool RetrieveData(CellData& out);
    // How long one radio query may take.
    static constexpr int kTimeoutMs = 5000;
};

// Reads the access points the wireless adapters see.
class WifiProviderCE {
public:
    virtual ~WifiProviderCE() = default;
    bool RetrieveData(WifiDataList& out);
};

// Appends the access points of an 802.11 BSSID list (a 32-bit count, then
// items each led by their 32-bit length, the address at 4 and the signal at
// 52). The walk ends at the count, at an item of length 0, or at an item
// that is too short or runs past the bytes.
void ParseAccessPointList(const std::vector<std::uint8_t>& bytes, WifiDataList& out);

// The non-template part of a polling provider: the request off the GUI
// thread and its answer back on it.
class BackgroundPoller : public System::PollingComponent {
    Q_OBJECT
public:
    BackgroundPoller(const char* name, int periodSeconds);
    ~BackgroundPoller() override;

    // Starts a request when somebody listens and none runs; the answer
    // comes later, so this always answers false.
    bool Poll() override;
    int GetInterval() override { return period_; }
    bool RequestRunning() const { return running_->load(); }
    int Requests() const { return requests_; }

protected:
    // On a pool thread: reads afresh into the request's own value.
    virtual std::function<bool()> MakeRequest() = 0;
    // On the GUI thread after a successful request: true when the value
    // read differs from the current one (which it then replaces).
    virtual bool TakeResult() = 0;

private Q_SLOTS:
    void OnRequestDone(bool ok);

private:
    int period_;
    int requests_ = 0;
    std::shared_ptr<std::atomic<bool>> running_;
    std::shared_ptr<class PollNotifier> notifier_;
};

class PollNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void Done(bool ok);
};

extern const char* const g_CDPCE;
extern const char* const g_WDPCE;

template <class Data, class Reader, const char* const* Name, int Period>
class PollingDataProvider : public BackgroundPoller, public System::IDataProvider<Data> {
public:
    PollingDataProvider() : BackgroundPoller(*Name, Period), shared_(std::make_shared<Shared>()) {}

    void Initialize() override
    {
        RegisterComponent();
        RegisterInterface<System::IDataProvider<Data>>(this);
    }

    bool GetData(Data& out) override
    {
        if (current_.IsEmpty())
            return false;
        out = current_;
        return true;
    }

protected:
    std::function<bool()> MakeRequest() override
    {
        std::shared_ptr<Shared> shared = shared_;
        return [shared] {
            Data fresh;
            const bool ok = shared->reader.RetrieveData(fresh);
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->read = fresh;
            return ok;
        };
    }

    bool TakeResult() override
    {
        Data fresh;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            fresh = shared_->read;
        }
        if (fresh.Equal(current_, true))
            return false;
        std::swap(fresh, current_);
        return true;
    }

private:
    struct Shared {
        Reader reader;
        std::mutex mutex;
        Data read;
    };
    std::shared_ptr<Shared> shared_;
    Data current_;
};

typedef PollingDataProvider<CellData, CellProviderCE, &g_CDPCE, 10> CellDataProviderCE;
typedef PollingDataProvider<WifiDataList, WifiProviderCE, &g_WDPCE, 10> WifiDataProviderCE;

} // namespace Mobility
