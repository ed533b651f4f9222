/*
 * Decodes a fixed-layout position record under its validity mask and delivers the result to a
 * listener. The device callback only sets a flag under the mutex and wakes the worker; Run clears
 * the flag, fetches a record, decodes it and calls the listener on the worker thread. Notices that
 * arrive during one pass merge into a single further read. A failed start is kept as a state and a
 * text for the caller to query.
 */
#include "location/gps/GpsDriverSource.h"

#include "location/gps/GpsClock.h"
#include "unicore/exception.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace nvLocation {
namespace GPS_WM5 {
namespace gps_driver_detail {

enum : std::uint32_t {
    kValidTime = 0x1,
    kValidLatitude = 0x2,
    kValidLongitude = 0x4,
    kValidSpeed = 0x8,
    kValidHeading = 0x10,
    kValidAltitude = 0x40,
    kValidHdop = 0x200,
    kValidVdop = 0x400,
    kValidSatelliteCounts = 0x800,
    kValidUsedNumbers = 0x1000,
    kValidInViewNumbers = 0x4000,
    kValidElevations = 0x8000,
    kValidAzimuths = 0x10000,
    kValidSnr = 0x20000,
};

std::uint32_t U32(const platform::GpsPositionRecord& r, std::size_t at)
{
    // Joining the bytes by shifts gives the same value on any host byte order: 58 01 00 00 (hex)
    // becomes 0x158, which is 344.
    return std::uint32_t(r[at]) | std::uint32_t(r[at + 1]) << 8 | std::uint32_t(r[at + 2]) << 16 |
           std::uint32_t(r[at + 3]) << 24;
}

std::uint16_t U16(const platform::GpsPositionRecord& r, std::size_t at)
{
    return std::uint16_t(r[at] | r[at + 1] << 8);
}

double F64(const platform::GpsPositionRecord& r, std::size_t at)
{
    const std::uint64_t bits = std::uint64_t(U32(r, at)) | std::uint64_t(U32(r, at + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double F32(const platform::GpsPositionRecord& r, std::size_t at)
{
    const std::uint32_t bits = U32(r, at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double FromDilution(double dilution)
{
    const double factor = 1 + 0.95;
    // The factor comes to 9.75 for each unit of dilution, so a dilution of 2 gives 19.5.
    return factor * dilution * 5.0;
}

} // namespace gps_driver_detail

bool IsGpsApiAvailable()
{
    return platform::GpsDriver()->IsAvailable();
}

DriverReading DecodePositionRecord(const platform::GpsPositionRecord& r)
{
    using namespace gps_driver_detail;
    DriverReading out;
    out.location.accuracy = 0.0;
    out.location.verticalAccuracy = 0.0;
    const std::uint32_t valid = U32(r, 8);
    const bool counts = (valid & kValidSatelliteCounts) != 0;
    // Without valid counts both numbers are taken as 0, which leaves the satellite list empty.
    const std::uint32_t inView = counts ? U32(r, 148) : 0;
    const std::uint32_t usedCount = counts ? U32(r, 96) : 0;
    const bool usedValid = counts && (valid & kValidUsedNumbers) != 0;
    // Each per-satellite array has 12 entries of 4 bytes: the numbers from 152 end at 200, where
    // the elevations begin. The cap keeps a larger count from reading into the next array, or past
    // byte 344 after the last one.
    const std::uint32_t listed = std::min<std::uint32_t>(inView, 12);
    const std::uint32_t usedListed = std::min<std::uint32_t>(usedCount, 12);
    for (std::uint32_t i = 0; i < listed; ++i) {
        Data::SignalSource s;
        const std::uint32_t number = U32(r, 152 + 4 * i);
        if (valid & kValidInViewNumbers) {
            const std::string digits = std::to_string(number);
            s.id.assign(digits.begin(), digits.end());
        }
        s.kind = 0;
        if (valid & kValidElevations)
            s.elevation = std::int32_t(U32(r, 200 + 4 * i));
        if (valid & kValidAzimuths)
            s.azimuth = std::int32_t(U32(r, 248 + 4 * i));
        // A missing signal strength becomes 0, while a missing elevation or azimuth keeps the
        // default of SignalSource.
        s.snr = (valid & kValidSnr) ? std::int32_t(U32(r, 296 + 4 * i)) : 0;
        if (usedValid)
            for (std::uint32_t j = 0; j < usedListed; ++j)
                if (U32(r, 100 + 4 * j) == number) {
                    s.used = true;
                    break;
                }
        out.satellites.push_back(s);
    }
    if (counts) {
        out.hasDataState = true;
        out.dataState = usedCount > 3;
    }
    Data::Location& l = out.location;
    if (valid & kValidTime) {
        // The date and time are 16-bit fields from byte 16 on; the two bytes at 20, between month
        // and day, are not read.
        const QDateTime when(QDate(U16(r, 16), U16(r, 18), U16(r, 22)),
                             QTime(U16(r, 24), U16(r, 26), U16(r, 28), U16(r, 30)), Qt::UTC);
        const double variant = when.isValid() ? ToVariant(when) : 0;
        // ToVariant answers 0 for a time it cannot express, so such a time leaves the field unset.
        if (variant != 0)
            l.time = variant;
    }
    if (valid & kValidLatitude)
        l.latitude = F64(r, 32);
    if (valid & kValidLongitude)
        l.longitude = F64(r, 40);
    if (valid & kValidHeading)
        l.course = F32(r, 52);
    if (valid & kValidAltitude)
        l.altitude = F32(r, 64);
    // Knots become km/h: 10 knots give 18.52.
    if (valid & kValidSpeed)
        l.speed = F32(r, 48) * 1.852;
    if (valid & kValidHdop)
        l.accuracy = FromDilution(F32(r, 88));
    if (valid & kValidVdop)
        l.verticalAccuracy = FromDilution(F32(r, 92));
    // The dilutions are left out of this test: a record that carries only those does not count as
    // a position.
    out.reportLocation =
        (valid & (kValidTime | kValidLatitude | kValidLongitude | kValidHeading | kValidAltitude | kValidSpeed)) != 0;
    // A record without valid counts still reports, with an empty list. Satellites in view are
    // reported only when the used numbers are valid too, and none in view beside a nonzero used
    // count reports nothing.
    out.reportSatellites = (usedValid && inView > 0) || (!usedValid && inView == 0) ||
                           (usedValid && inView == 0 && usedCount == 0);
    return out;
}

GpsWm5Driver::GpsWm5Driver(IGpsListener* listener) : listener_(listener)
{
    try {
        if (!IsGpsApiAvailable()) {
            Fail("The GPS driver is not found.");
            return;
        }
        if (!listener) {
            Fail("Incorrect initialization of the GPS driver.");
            return;
        }
        // The callback may come before the worker exists; the flag then stays set and the worker's
        // first wait returns at once.
        device_ = platform::GpsDriver()->Open([this] {
            std::lock_guard<std::mutex> lock(mutex_);
            newData_ = true;
            wake_.notify_all();
        });
        if (!device_)
            throw unicore::exception("");
        // The thread starts last, so the worker finds device_ already set.
        worker_ = std::thread([this] { Run(); });
    } catch (const std::exception&) {
        device_.reset();
        Fail("Error at GPS driver start.");
    }
}

GpsWm5Driver::~GpsWm5Driver()
{
    // The worker ends before the device closes, so it never reads a closed
    // device; a new-data call meanwhile only sets the flag.
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the worker's
        // test and its sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        wake_.notify_all();
    }
    // There is no thread to join when the constructor gave up early. Otherwise this waits until a
    // read in progress returns.
    if (worker_.joinable())
        worker_.join();
    device_.reset();
}

void GpsWm5Driver::Fail(const char* text)
{
    // The text is stored before the state, so a thread that sees StateFailed also finds the
    // reason.
    errorText_.store(text);
    state_.store(StateFailed);
}

void GpsWm5Driver::Run()
{
    try {
        state_.store(StateRunning);
        listener_->OnServiceState(true);
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || newData_; });
                // Stopping goes before new data: a notice still pending is dropped.
                if (stop_)
                    return;
                // Cleared before the record is fetched, so a notice during the fetch leads to
                // another pass.
                newData_ = false;
            }
            platform::GpsPositionRecord record{};
            record[0] = 1; // version
            // The record's size goes in low byte first: 344 is stored as 0x58 and 0x01.
            record[4] = platform::kGpsPositionRecordSize & 0xff;
            record[5] = platform::kGpsPositionRecordSize >> 8;
            if (!device_ || !device_->GetPosition(record, 5000))
                continue; // no data this time: wait for the next notice
            DriverReading reading = DecodePositionRecord(record);
            reading.location.receivedAt = LocalNowVariant();
            if (reading.hasDataState)
                listener_->OnDataState(reading.dataState);
            if (reading.reportLocation)
                listener_->OnLocation(reading.location);
            if (reading.reportSatellites)
                listener_->OnSignalSources(reading.satellites);
        }
    } catch (...) {
        // Nothing leaves the worker thread.
    }
}

} // namespace GPS_WM5
} // namespace nvLocation
