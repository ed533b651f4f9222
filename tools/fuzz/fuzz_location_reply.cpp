// libFuzzer target: arbitrary bytes as the network location service's
// reply (read up to a zero byte as Windows-1251 JSON); every value read is
// checked against the bounds the reader promises.
#include "location/network/LocationReply.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    bool ok = false;
    const nvLocation::Data::Location l =
        Location::ParseLocationReply(QByteArray(reinterpret_cast<const char*>(data), int(size)), ok);
    const Location::LocationParams& p = Location::GetLocationParams();
    if (!l.accuracy || *l.accuracy > p.maxNetworkAccuracy || *l.accuracy < p.minAccuracyGps)
        std::abort();
    if (ok != (l.latitude && l.longitude))
        std::abort();
    if ((l.latitude && !(*l.latitude >= -90 && *l.latitude <= 90)) ||
        (l.longitude && !(*l.longitude >= -180 && *l.longitude <= 180)))
        std::abort();
    if (l.time || l.course || l.speed || l.receivedAt != 0)
        std::abort();
    return 0;
}
