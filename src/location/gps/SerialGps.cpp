#include "location/gps/SerialGps.h"

#include "location/gps/GpsClock.h"
#include "System/HandOver.h"
#include "platform/serial_port.h"
#include "unicore/exception.h"

#include <QThread>

#include <algorithm>
#include <exception>

namespace nvLocation {
namespace GPS_COM {

QString PortFileName(const QString& portName)
{
    return portName.endsWith(QLatin1Char(':')) ? portName : portName + QLatin1Char(':');
}

std::unique_ptr<platform::ISerialLine> OpenPort(const QString& portName, std::int32_t baudRate)
{
    const QString device = platform::ComPortDevice(PortFileName(portName));
    if (device.isEmpty())
        return nullptr;
    return platform::SerialPorts()->Open(device, baudRate);
}

namespace serial_gps_detail {

// One read of a probe that waits up to waitMs, in slices of at most 100 ms,
// so that a stop is seen between them: 0 when nothing came (or the probe was
// asked to stop), else what the port's read answered.
template <class Cancelled>
std::int64_t ProbeRead(platform::ISerialLine& line, char* buffer, std::int64_t max, int waitMs,
                       const Cancelled& cancelled)
{
    const int slice = 100;
    for (int waited = 0;;) {
        const int wait = std::min(slice, std::max(0, waitMs - waited));
        const std::int64_t n = line.Read(buffer, max, wait);
        waited += wait;
        if (n != 0 || waited >= waitMs || cancelled())
            return n;
    }
}

} // namespace serial_gps_detail

bool ProbePort(const QString& portName, std::int32_t baudRate, GpsCom::auto_com_progress* progress)
{
    if (portName.isEmpty())
        return false;
    std::unique_ptr<platform::ISerialLine> line = OpenPort(portName, baudRate);
    if (!line)
        return false;
    const std::shared_ptr<IGpsClock> clock = GpsClock();
    CGPSFilter filter;
    char buffer[256];
    int score = 0;
    // A detection that is asked to stop (the program is closing) ends the
    // probe before its next read, not only the attempt under way.
    const auto cancelled = [progress] { return progress && progress->IsCancelled(); };
    for (int attempt = 0; attempt < 6; ++attempt) {
        for (;;) {
            if (cancelled())
                return false;
            const std::int64_t n =
                serial_gps_detail::ProbeRead(*line, buffer, sizeof buffer, clock->PortReadWaitMs(), cancelled);
            if (n < 0)
                break;
            if (n > 0) {
                filter.Feed(buffer, std::size_t(n));
                score += 1;
            } else {
                score += 4;
            }
            if (filter.SentenceSeen())
                return true;
            if (score > 15)
                break;
        }
        clock->Sleep(10);
    }
    return filter.SentenceSeen();
}

std::int32_t DetectPort(const QStringList& portNames, std::int32_t baudRate, GpsCom::auto_com_progress* progress)
{
    if (progress)
        progress->SetRange(0, portNames.size());
    std::int32_t found = -1;
    for (int i = 0; i < portNames.size(); ++i) {
        if (progress && progress->IsCancelled())
            break;
        if (progress) {
            progress->SetPosition(i);
            progress->SetText((QStringLiteral("Проверка порта ") + portNames[i]).toStdU16String());
        }
        if (ProbePort(portNames[i], baudRate, progress)) {
            found = i;
            break;
        }
    }
    if (progress && !progress->IsCancelled())
        progress->SetPosition(portNames.size());
    return found;
}

GpsCom::GpsCom(IGpsListener* listener, const std::u16string& portName, std::int32_t baudRate)
{
    try {
        if (!listener) {
            Fail("Incorrect initialization of the GPS driver.");
            return;
        }
        const QString port = QString::fromStdU16String(portName);
        if (!ProbePort(port, baudRate, nullptr)) {
            Fail("The GPS device is not accessible on the given COM port.");
            return;
        }
        reader_.reset(new gps_listener(port, baudRate, listener, this));
    } catch (const std::exception&) {
        reader_.reset();
        Fail("Error at GPS driver start.");
    }
}

GpsCom::~GpsCom()
{
    reader_.reset();
}

std::string GpsCom::GetErrorText()
{
    return errorText_.load();
}

void GpsCom::Fail(const char* text)
{
    errorText_.store(text);
    state_.store(StateFailed);
}

gps_listener::gps_listener(const QString& portName, std::int32_t baudRate, IGpsListener* listener, GpsCom* source)
    : portName_(portName), baudRate_(baudRate), listener_(listener), source_(source)
{
    try {
        thread_.reset(QThread::create([this] {
            Run();
            System::HandOver(this); // to the wait in the destructor
        }));
        thread_->start();
    } catch (const std::exception&) {
        thread_.reset();
        throw unicore::exception("");
    }
}

gps_listener::~gps_listener()
{
    stop_.store(true);
    {
        std::lock_guard<std::mutex> lock(lineMutex_);
        if (line_)
            line_->Interrupt();
    }
    if (thread_) {
        thread_->wait();
        System::TakeOver(this);
    }
}

void gps_listener::Run()
{
    try {
        std::unique_ptr<platform::ISerialLine> line = OpenPort(portName_, baudRate_);
        if (!line) {
            source_->Fail("Access error to COM port.");
            return;
        }
        source_->state_.store(IDataSource::StateRunning);
        listener_->OnServiceState(true);
        // A stop interrupts the wait of the read under way; the port is
        // withdrawn before it closes.
        struct Withdrawn {
            gps_listener& reader;
            ~Withdrawn()
            {
                std::lock_guard<std::mutex> lock(reader.lineMutex_);
                reader.line_ = nullptr;
            }
        } withdrawn{*this};
        {
            std::lock_guard<std::mutex> lock(lineMutex_);
            line_ = line.get();
        }
        const std::shared_ptr<IGpsClock> clock = GpsClock();
        char buffer[256];
        // Reads return as soon as bytes come; a silent port is waited for in
        // slices of at most 100 ms (the port's own read timer), so that a
        // stop the interruption misses is still seen within one slice.
        const int slice = std::min(clock->PortReadWaitMs(), 100);
        while (!stop_.load()) {
            const std::int64_t n = line->Read(buffer, sizeof buffer, slice);
            if (n > 0)
                Feed(buffer, std::size_t(n));
            else if (n < 0 && !stop_.load())
                clock->Sleep(100); // a failing port is read again until stopped
        }
    } catch (...) {
        // Nothing leaves the reader thread.
    }
}

void gps_listener::OnSatellites(const Data::SignalSources& satellites, int usedCount)
{
    if (usedCount >= 0)
        listener_->OnDataState(usedCount >= 4);
    listener_->OnSignalSources(satellites);
}

void gps_listener::OnFixStatus(bool valid)
{
    listener_->OnDataState(valid);
}

void gps_listener::OnSatellitesInUse(int count)
{
    listener_->OnDataState(count >= 4);
}

void gps_listener::OnLocation(const Data::Location& location)
{
    listener_->OnLocation(location);
}

} // namespace GPS_COM
} // namespace nvLocation
