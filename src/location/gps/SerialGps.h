#pragma once
// A GPS receiver on a serial port: probing a port for NMEA sentences,
// auto-detection over a list of ports, and the serial data source with its
// reader thread.
#include "location/gps/LocationProviders.h"
#include "location/gps/NmeaFilter.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

class QThread;

namespace platform {
class ISerialLine;
}

namespace nvLocation {
namespace GPS_COM {

// The port's file name: the name with ":" appended unless it ends with one.
QString PortFileName(const QString& portName);
// Opens a COM port by name, raw 8N1 at the speed; null when the name is not
// a port the machine lists or it cannot be opened.
std::unique_ptr<platform::ISerialLine> OpenPort(const QString& portName, std::int32_t baudRate);

class GpsCom : public IDataSource {
public:
    // Progress of auto-detection.
    class auto_com_progress {
    public:
        virtual ~auto_com_progress() = default;
        virtual void SetPosition(int index) = 0;
        virtual void SetRange(int first, int last) = 0;
        virtual void SetText(const std::u16string& text) = 0;
        virtual bool IsCancelled() = 0;
    };

    // Probes the port and, when a receiver answers, starts reading it.
    // Failures end in state 1 with their text, never thrown.
    GpsCom(IGpsListener* listener, const std::u16string& portName, std::int32_t baudRate);
    ~GpsCom() override;

    std::int32_t GetState() override { return state_.load(); }
    std::string GetErrorText() override;

private:
    friend class gps_listener;
    void Fail(const char* text);

    std::atomic<std::int32_t> state_{StateStarting};
    std::atomic<const char*> errorText_{""};
    std::unique_ptr<class gps_listener> reader_;
};

// Whether a receiver talks NMEA on the port (about 9 reads on a silent port).
bool ProbePort(const QString& portName, std::int32_t baudRate, GpsCom::auto_com_progress* progress);
// The index of the first port of the list that answers, or -1.
std::int32_t DetectPort(const QStringList& portNames, std::int32_t baudRate, GpsCom::auto_com_progress* progress);

// The reader: its own thread reads the port and feeds the NMEA filter.
class gps_listener : public CGPSFilter {
public:
    // Starts the thread at once; throws unicore::exception when it cannot.
    gps_listener(const QString& portName, std::int32_t baudRate, IGpsListener* listener, GpsCom* source);
    ~gps_listener() override;

protected:
    void OnSatellites(const Data::SignalSources& satellites, int usedCount) override;
    void OnSatellitesInUse(int count) override;
    void OnFixStatus(bool valid) override;
    void OnLocation(const Data::Location& location) override;

private:
    void Run();

    QString portName_;
    std::int32_t baudRate_;
    IGpsListener* listener_;
    GpsCom* source_;
    std::atomic<bool> stop_{false};
    // The port while the thread reads it, for a stop to interrupt its wait.
    std::mutex lineMutex_;
    platform::ISerialLine* line_ = nullptr;
    // A toolkit thread: the serial port's waits need one.
    std::unique_ptr<QThread> thread_;
};

} // namespace GPS_COM
} // namespace nvLocation
