// libFuzzer target: arbitrary bytes from a serial port through the line
// splitter and the NMEA filter, cut into reads of varying size as a port
// delivers them. Every fix and satellite list that comes out is walked, and
// each value must lie in its range: an epoch's list holds at most one cycle of
// 36 satellites (nine messages of four) for each of the eight talkers and 17
// signal fields (none, 0 to F), the count of used satellites is at most the
// list's length (or -1 without a used list), angles are angles, a speed is
// one a receiver reports.
#include "location/gps/NmeaFilter.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class Sink : public nvLocation::CGPSFilter {
public:
    void Push(const std::uint8_t* data, std::size_t size) { Feed(reinterpret_cast<const char*>(data), size); }
    double total = 0;

protected:
    void OnSatellites(const nvLocation::Data::SignalSources& satellites, int used) override
    {
        total += used; // -1: the receiver sent no used list
        if (satellites.size() > 8 * 17 * 36 || used < -1 || (used >= 0 && std::size_t(used) > satellites.size()))
            std::abort();
        for (const auto& s : satellites) {
            if ((s.elevation && (*s.elevation < 0 || *s.elevation > 90)) ||
                (s.azimuth && (*s.azimuth < 0 || *s.azimuth >= 360)))
                std::abort();
        }
        for (const auto& s : satellites)
            total += double(s.id.size()) + s.elevation.value_or(0) + s.azimuth.value_or(0) + s.snr.value_or(0);
    }
    static void Within(const boost::optional<double>& value, double low, double high)
    {
        if (value && !(*value >= low && *value <= high))
            std::abort();
    }
    void OnLocation(const nvLocation::Data::Location& l) override
    {
        Within(l.latitude, -90, 90);
        Within(l.longitude, -180, 180);
        Within(l.course, 0, 360);
        Within(l.speed, 0, 1000 * 1.852);
        Within(l.altitude, -11000, 100000);
        Within(l.accuracy, 0, 100 * 9.75);
        Within(l.verticalAccuracy, 0, 100 * 9.75);
        total += l.latitude.value_or(0) + l.longitude.value_or(0) + l.altitude.value_or(0) + l.speed.value_or(0) +
                 l.course.value_or(0) + l.time.value_or(0) + l.accuracy.value_or(0) + l.IsValid();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the size of the reads (1 to 256 bytes).
    const std::size_t chunk = std::size_t(data[0]) + 1;
    Sink sink;
    for (std::size_t at = 1; at < size; at += chunk)
        sink.Push(data + at, size - at < chunk ? size - at : chunk);
    return sink.total == -1.0 ? 1 : 0;
}
