#pragma once
// A GPS receiver for the benchmarks: a pseudo-terminal whose receiver side
// the provider opens as a serial port, the system's serial ports limited to
// a listed few, the sentences a receiver with a fix sends before its RMC,
// and a wait that runs the event loop.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <memory>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "event_spin.h"
#include "fixtures/nmea_writer.h"
#include "platform/serial_port.h"

namespace bench_gps {

struct Pty {
    Pty()
    {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLocal8Bit(name);
            termios tio;
            tcgetattr(slave, &tio);
            cfmakeraw(&tio);
            tcsetattr(slave, TCSANOW, &tio);
        }
    }
    ~Pty()
    {
        close(master);
        close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    void Write(const std::string& s) const
    {
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = write(master, s.data() + done, s.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }
    int master = -1, slave = -1;
    QString path;
};

// The system's serial ports, only the listed devices.
class ListedPorts : public platform::ISerialPorts {
public:
    explicit ListedPorts(QStringList devices) : devices_(std::move(devices)) {}
    QStringList DevicePaths() override { return devices_; }
    std::unique_ptr<platform::ISerialLine> Open(const QString& path, std::int32_t baud) override
    {
        return system_->Open(path, baud);
    }

private:
    QStringList devices_;
    std::shared_ptr<platform::ISerialPorts> system_ = platform::MakeSystemSerialPorts();
};

// GSA and a GSV cycle of four satellites in use.
inline std::string Preamble()
{
    namespace nmea = fixtures::nmea;
    std::vector<std::string> s = {nmea::GsaSentence({1, 2, 3, 4}, 1.8, 1.0, 1.6)};
    for (const std::string& g : nmea::GsvCycle({{1, 5, 5, 5}, {2, 5, 5, 5}, {3, 5, 5, 5}, {4, 5, 5, 5}}))
        s.push_back(g);
    return nmea::Stream(s);
}

using bench_events::Spin;

} // namespace bench_gps
