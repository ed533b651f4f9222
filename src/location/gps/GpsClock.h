#pragma once
// The clock of the GPS input: local and UTC time for fixes and their ageing,
// the wait of one serial read and the pauses between probe attempts. Tests
// install one whose time stands still and whose waits are short.
#include "platform/service.h"

#include <QDateTime>

namespace nvLocation {

class IGpsClock {
public:
    virtual ~IGpsClock() = default;
    virtual QDateTime LocalNow() = 0;
    // LocalNow() as a variant date (ToVariant).
    virtual double LocalNowVariant();
    virtual QDateTime UtcNow() = 0;
    // How long one read of a silent serial port waits (1000 ms).
    virtual int PortReadWaitMs() = 0;
    virtual void Sleep(int ms) = 0;
};

std::shared_ptr<IGpsClock> GpsClock();
std::shared_ptr<IGpsClock> InstallGpsClock(std::shared_ptr<IGpsClock> clock);
using ScopedGpsClock = platform::ScopedService<IGpsClock, InstallGpsClock>;

// Variant (OLE automation) dates of a date and time taken as it stands; 0
// when it cannot be expressed.
double ToVariant(const QDateTime& time);
// The same of a date and time of day given by their fields (ms: thousandths
// of the second); 0 when they make no valid date and time.
double FieldsToVariant(int year, int month, int day, int hour, int minute, int second, int ms = 0);
// Now, from the clock in use, as variant dates.
double LocalNowVariant();
double UtcNowVariant();

} // namespace nvLocation
