/*
 * Reads the serving cell and the nearby access points from the platform radio, and runs such reads
 * in the background. BackgroundPoller::Poll starts a job on the global thread pool; the job calls
 * the request made by MakeRequest, which in the provider template ends in a RetrieveData here. Its
 * result travels back as a queued signal to OnRequestDone, which announces a changed value. One
 * atomic flag, shared with the job, keeps a second request from starting while one runs.
 */
#include "location/device/DataProviders.h"

#include "System/HandOver.h"
#include "System/Logger.h"
#include "platform/radio.h"

#include <QMetaMethod>
#include <QThreadPool>

#include <algorithm>

namespace Mobility {

const char* const g_CDPCE = "CellDataProviderCE";
const char* const g_WDPCE = "WifiDataProviderCE";

namespace data_providers_detail {

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Little-endian; the caller must know that four bytes are there. Each byte is widened before
    // its shift, so a top byte of 0x80 or more does not reach a sign bit.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// A decimal number written exactly ("250", not "+250", " 250" or "25a").
bool IsDecimal(const std::string& text)
{
    // Nine digits stay below 2147483647, so std::stol on an accepted text cannot overflow even
    // with a 32-bit long.
    if (text.empty() || text.size() > 9)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The least item length is the signal offset plus its four bytes, 52 + 4 = 56, so an accepted item
// holds both fields that are read.
enum : std::size_t { kItemMin = 56, kMacAt = 4, kRssiAt = 52 };

} // namespace data_providers_detail

bool CellData::IsEmpty() const
{
    return cellId == 0 || locationAreaCode == 0 || mobileCountryCode == 0 || mobileNetworkCode == 0;
}

bool CellData::Equal(const CellData& o, bool withSignal) const
{
    return cellId == o.cellId && locationAreaCode == o.locationAreaCode && mobileCountryCode == o.mobileCountryCode &&
           mobileNetworkCode == o.mobileNetworkCode && timingAdvance == o.timingAdvance &&
           (!withSignal || signalStrength == o.signalStrength);
}

QString WifiData::MacAddressText(QChar separator) const
{
    QStringList parts;
    for (std::uint8_t b : macAddress)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return parts.join(separator);
}

bool WifiDataList::Equal(const WifiDataList& other, bool withSignal) const
{
    if (size() != other.size())
        return false;
    for (const WifiData& mine : *this) {
        const auto it = std::find_if(other.begin(), other.end(),
                                     [&mine](const WifiData& w) { return w.macAddress == mine.macAddress; });
        if (it == other.end() || (withSignal && it->signalStrength != mine.signalStrength))
            return false;
    }
    return true;
}

bool CellProviderCE::RetrieveData(CellData& out)
{
    const std::shared_ptr<platform::IRadio> radio = platform::Radio();
    platform::CellTowerInfo tower;
    const platform::RadioAnswer answer = radio->CellTower(tower, kTimeoutMs);
    if (answer == platform::RadioAnswer::Unavailable)
        return false;
    if (answer != platform::RadioAnswer::Ok) {
        NVLOG(1, "Mobility::CellProviderCE::RetrieveData", QStringLiteral("Error resolving RIL_GCTI: no answer"));
        return false;
    }
    using T = platform::CellTowerInfo;
    out = CellData();
    // The params bits tell which fields the radio filled; an unset one leaves 0, the value IsEmpty
    // takes for missing.
    if (tower.params & T::kCellId)
        out.cellId = std::int32_t(tower.cellId);
    if (tower.params & T::kAreaCode)
        out.locationAreaCode = std::int32_t(tower.areaCode);
    if (tower.params & T::kCountryCode)
        out.mobileCountryCode = std::int32_t(tower.countryCode);
    if (tower.params & T::kNetworkCode)
        out.mobileNetworkCode = std::int32_t(tower.networkCode);
    if (tower.params & T::kTimingAdvance)
        out.timingAdvance = std::int32_t(tower.timingAdvance);
    const char* context = "Mobility::CellProviderCE::ResultNotification";
    if (!((tower.params & T::kCellId) && (tower.params & T::kAreaCode) && out.cellId != 0 &&
          out.locationAreaCode != 0)) {
        NVLOG(1, context, QStringLiteral("Error obtaining CellID"));
        return false;
    }
    if ((tower.params & T::kCountryCode) && (tower.params & T::kNetworkCode))
        return true;
    platform::OperatorNames names;
    const platform::RadioAnswer op = radio->CurrentOperator(names, kTimeoutMs);
    if (op == platform::RadioAnswer::Unavailable) {
        NVLOG(1, context, QStringLiteral("Error resolving RIL_GCO: not available"));
        return false;
    }
    if (op != platform::RadioAnswer::Ok)
        return false;
    if (names.params & platform::OperatorNames::kNumName) {
        const std::string text =
            data_providers_detail::IsDecimal(names.countryCode) ? names.countryCode : names.numName;
        if (!data_providers_detail::IsDecimal(text))
            return false;
        const long n = std::stol(text);
        out.mobileCountryCode = std::int32_t(n / 100);
        out.mobileNetworkCode = std::int32_t(n % 100);
        return true;
    }
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= std::uint32_t(std::uint8_t(names.longName[std::size_t(12 + i)])) << (8 * i);
    NVLOG(1, context, QStringLiteral("Error getting MCC/MNC via RIL_GCO (params %1 & %2)").arg(names.params).arg(word));
    return false;
}

void ParseAccessPointList(const std::vector<std::uint8_t>& bytes, WifiDataList& out)
{
    using namespace data_providers_detail;
    if (bytes.size() < 4)
        return;
    const std::uint32_t count = U32(bytes, 0);
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The offset cannot pass the end, since it starts at 4 and grows by a length already
        // compared with the rest; the subtraction therefore does not wrap.
        if (bytes.size() - at < 4)
            break;
        const std::uint32_t length = U32(bytes, at);
        // The length is compared with the remaining bytes instead of being added to the offset, so
        // a huge one cannot overflow. In 60 bytes an item of 56 at offset 4 just fits, and the
        // next round stops with 0 left. Items taken before a stop are kept.
        if (length < kItemMin || length > bytes.size() - at)
            break;
        WifiData data;
        std::copy(bytes.begin() + std::ptrdiff_t(at + kMacAt), bytes.begin() + std::ptrdiff_t(at + kMacAt + 6),
                  data.macAddress.begin());
        // The bits are read as a signed number: 0xffffffc4 becomes -60.
        data.signalStrength = std::int32_t(U32(bytes, at + kRssiAt));
        out.push_back(data);
        at += length;
    }
}

bool WifiProviderCE::RetrieveData(WifiDataList& out)
{
    out.clear();
    const std::shared_ptr<platform::IRadio> radio = platform::Radio();
    for (const QString& adapter : radio->WirelessAdapters()) {
        std::vector<std::uint8_t> bytes;
        if (radio->AccessPointList(adapter, bytes, 10000) && bytes.size() <= 10000)
            ParseAccessPointList(bytes, out);
    }
    // An empty result counts as a failed request, so OnRequestDone does not fetch it and the
    // provider keeps its former list.
    return !out.empty();
}

BackgroundPoller::BackgroundPoller(const char* name, int periodSeconds)
    : System::PollingComponent(name),
      period_(periodSeconds),
      running_(std::make_shared<std::atomic<bool>>(false)),
      // Whichever thread lets go of the notifier last, it is deleted on the
      // GUI thread.
      notifier_(new PollNotifier, [](PollNotifier* n) { n->deleteLater(); })
{
    // Done is emitted on a pool thread; the queued connection moves the slot to the thread this
    // object lives in.
    connect(notifier_.get(), SIGNAL(Done(bool)), this, SLOT(OnRequestDone(bool)), Qt::QueuedConnection);
}

BackgroundPoller::~BackgroundPoller()
{
    // A request still running keeps its state and notifier; its answer
    // reaches nobody.
    disconnect(notifier_.get(), nullptr, this, nullptr);
}

bool BackgroundPoller::Poll()
{
    static const QMetaMethod changed = QMetaMethod::fromSignal(&System::PollingComponent::SignalChanged);
    // The order matters: without a listener the flag is not touched, and exchange tests and claims
    // it in one step.
    if (!isSignalConnected(changed) || running_->exchange(true))
        return false;
    ++requests_;
    std::function<bool()> request = MakeRequest();
    // The job gets copies of the shared pointers and not this, so it can finish after the poller
    // is gone.
    std::shared_ptr<std::atomic<bool>> running = running_;
    std::shared_ptr<PollNotifier> notifier = notifier_;
    std::function<void()> job = [request, running, notifier] {
        System::TakeOver(QThreadPool::globalInstance());
        bool ok = false;
        // An escaping exception would skip the reset of the flag, and Poll would refuse new
        // requests from then on.
        try {
            ok = request();
        } catch (...) {
            ok = false;
        }
        // Cleared before the signal, so a poll made in answer to it can start the next request.
        running->store(false);
        Q_EMIT notifier->Done(ok);
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    System::HandOver(pool); // the job and all it holds are made
    pool->start(std::move(job));
    return false;
}

void BackgroundPoller::OnRequestDone(bool ok)
{
    if (ok && TakeResult())
        Q_EMIT SignalChanged();
}

} // namespace Mobility
