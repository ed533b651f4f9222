#pragma once
// Serial ports: the ports the machine has, and a port opened for reading in
// raw 8N1 at a given speed. The system names ports as the handheld did
// ("COM1", "COM5:"); a map kept in the registry gives each device path the
// machine lists a lasting COM name, and a COM name opens only a device path
// that the machine lists at that moment, or a free pseudo-terminal that the
// user wrote into the map (a receiver bridged or simulated by a program).
#include "platform/service.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace platform {

// One open port. Used on the thread that opened it.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;
    // Reads up to max bytes: at once what is buffered, otherwise waits up to
    // waitMs for the first bytes. The byte count (0 when nothing came), or
    // -1 when the port failed.
    virtual std::int64_t Read(char* buffer, std::int64_t max, int waitMs) = 0;
    // Callable from any thread while the line exists: a read that waits
    // returns soon (within 100 ms, with 0 when nothing came), and later
    // reads do not wait.
    virtual void Interrupt() {}
};

class ISerialPorts {
public:
    virtual ~ISerialPorts() = default;
    // The device paths of the serial ports the machine has now.
    virtual QStringList DevicePaths() = 0;
    // Opens a device path exclusively for reading, raw 8 data bits, no
    // parity, one stop bit at the given speed; null when it cannot.
    virtual std::unique_ptr<ISerialLine> Open(const QString& devicePath, std::int32_t baud) = 0;
    // Whether a device path the machine does not list may still be opened:
    // a pseudo-terminal's slave ("/dev/pts/N") of this user that is nobody's
    // controlling terminal, so never a shell's or a login's. A machine that
    // cannot tell answers false.
    virtual bool IsFreePseudoTerminal(const QString& /*devicePath*/) { return false; }
};

std::shared_ptr<ISerialPorts> SerialPorts();
std::shared_ptr<ISerialPorts> InstallSerialPorts(std::shared_ptr<ISerialPorts> ports);
using ScopedSerialPorts = ScopedService<ISerialPorts, InstallSerialPorts>;

// The machine's own: the serial ports of the system (serial_port_linux.cpp),
// or none (serial_port_none.cpp).
std::shared_ptr<ISerialPorts> MakeSystemSerialPorts();

// The COM names of the ports listed now ("COM1", "COM2", ...). A device path
// seen for the first time gets the next free number, kept in the registry's
// machine key "Drivers\SerialPorts" so that it keeps its name.
QStringList ComPortNames();
// The device path of a COM name (a final ":" is ignored); empty when the
// name is unknown, or its device is neither listed now nor a free
// pseudo-terminal.
QString ComPortDevice(const QString& comName);

} // namespace platform
