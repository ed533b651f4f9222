#pragma once
// The phone radio and the Wi-Fi driver: the serving cell tower, the current
// operator's numeric name, and the access points a wireless adapter sees.
// Each query waits at most the given time. Linux offers no cell radio to a
// program; wireless adapters are listed from /proc/net/wireless, but their
// scan results are not offered without privileges, so no list comes back.
#include "platform/service.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class RadioAnswer { Ok, Unavailable, Failed };

// The serving cell; a field counts only when its bit is set in params.
struct CellTowerInfo {
    enum : std::uint32_t {
        kCountryCode = 0x1,
        kNetworkCode = 0x2,
        kAreaCode = 0x4,
        kCellId = 0x8,
        kTimingAdvance = 0x10,
    };
    std::uint32_t params = 0;
    std::uint32_t cellId = 0, areaCode = 0, countryCode = 0, networkCode = 0, timingAdvance = 0;
};

// The operator's names; numName and countryCode count with kNumName.
struct OperatorNames {
    enum : std::uint32_t { kLongName = 0x1, kShortName = 0x2, kNumName = 0x4, kCountryCode = 0x8 };
    std::uint32_t params = 0;
    std::array<char, 32> longName{};
    std::string numName;
    std::string countryCode;
};

class IRadio {
public:
    virtual ~IRadio() = default;
    virtual RadioAnswer CellTower(CellTowerInfo& out, int timeoutMs) = 0;
    virtual RadioAnswer CurrentOperator(OperatorNames& out, int timeoutMs) = 0;
    // The wireless adapters by name.
    virtual QStringList WirelessAdapters() = 0;
    // The adapter's list of access points as the driver keeps it (the
    // 802.11 BSSID list: a 32-bit item count, then items each led by its
    // 32-bit length), at most maxBytes; false when there is none.
    virtual bool AccessPointList(const QString& adapter, std::vector<std::uint8_t>& bytes, std::size_t maxBytes) = 0;
};

std::shared_ptr<IRadio> Radio();
std::shared_ptr<IRadio> InstallRadio(std::shared_ptr<IRadio> radio);
using ScopedRadio = ScopedService<IRadio, InstallRadio>;

std::shared_ptr<IRadio> MakeSystemRadio();

} // namespace platform
