/*
 * Answers radio queries on Linux: cell tower, operator and access point queries are refused at
 * once with their outputs untouched, and only the adapter names are looked up, from the kernel's
 * wireless table.
 */
#include "platform/radio.h"

#include <QFile>

namespace platform {
namespace {

class LinuxRadio : public IRadio {
public:
    RadioAnswer CellTower(CellTowerInfo&, int) override { return RadioAnswer::Unavailable; }
    RadioAnswer CurrentOperator(OperatorNames&, int) override { return RadioAnswer::Unavailable; }
    QStringList WirelessAdapters() override
    {
        // "Inter-| sta-|...", a second header line, then "  wlan0: 0000 ..." per adapter.
        QStringList adapters;
        QFile file(QStringLiteral("/proc/net/wireless"));
        if (!file.open(QIODevice::ReadOnly))
            return adapters;
        const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
        // The two header lines have indexes 0 and 1. The empty piece after the last newline has no
        // colon and is passed over.
        for (int i = 2; i < lines.size(); ++i) {
            const int colon = lines[i].indexOf(':');
            if (colon > 0)
                adapters.append(QString::fromLatin1(lines[i].left(colon).trimmed()));
        }
        return adapters;
    }
    bool AccessPointList(const QString&, std::vector<std::uint8_t>&, std::size_t) override { return false; }
};

} // namespace

std::shared_ptr<IRadio> MakeSystemRadio()
{
    return std::make_shared<LinuxRadio>();
}

} // namespace platform
