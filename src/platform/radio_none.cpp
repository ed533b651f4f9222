/*
 * Supplies a MakeSystemRadio whose radio has nothing to report: cell and operator queries answer
 * Unavailable, access points false, adapters an empty list, with outputs left untouched and
 * timeouts ignored.
 */
#include "platform/radio.h"

namespace platform {
namespace {

// No phone radio and no Wi-Fi.
class NoRadio : public IRadio {
public:
    RadioAnswer CellTower(CellTowerInfo&, int) override { return RadioAnswer::Unavailable; }
    RadioAnswer CurrentOperator(OperatorNames&, int) override { return RadioAnswer::Unavailable; }
    QStringList WirelessAdapters() override { return QStringList(); }
    bool AccessPointList(const QString&, std::vector<std::uint8_t>&, std::size_t) override { return false; }
};

} // namespace

std::shared_ptr<IRadio> MakeSystemRadio()
{
    return std::make_shared<NoRadio>();
}

} // namespace platform
