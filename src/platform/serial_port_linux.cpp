#include "platform/serial_port.h"

#include <QSerialPort>
#include <QSerialPortInfo>

namespace platform {
namespace {

// QSerialPort's blocking calls on the thread that opened it. The handheld's
// event character (CR) has no counterpart and is not needed: a read returns
// what is buffered at once and waits only when nothing is.
class QtSerialLine : public ISerialLine {
public:
    explicit QtSerialLine(const QString& device) : port_(device) {}

    bool Open(std::int32_t baud)
    {
        if (!port_.open(QIODevice::ReadOnly))
            return false;
        // A setting the port refuses (a pseudo-terminal's speed) leaves the
        // port as it was; the handheld ignored such errors as well.
        port_.setBaudRate(baud);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        return true;
    }

    std::int64_t Read(char* buffer, std::int64_t max, int waitMs) override
    {
        if (!port_.isOpen() || max <= 0)
            return -1;
        if (port_.bytesAvailable() == 0 && !port_.waitForReadyRead(waitMs)) {
            if (port_.error() == QSerialPort::TimeoutError || port_.error() == QSerialPort::NoError) {
                port_.clearError();
                return 0;
            }
            return -1;
        }
        return port_.read(buffer, max);
    }

private:
    QSerialPort port_;
};

class QtSerialPorts : public ISerialPorts {
public:
    QStringList DevicePaths() override
    {
        QStringList paths;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            paths.append(info.systemLocation());
        return paths;
    }

    std::unique_ptr<ISerialLine> Open(const QString& devicePath, std::int32_t baud) override
    {
        std::unique_ptr<QtSerialLine> line(new QtSerialLine(devicePath));
        if (!line->Open(baud))
            return nullptr;
        return line;
    }
};

} // namespace

std::shared_ptr<ISerialPorts> MakeSystemSerialPorts()
{
    return std::make_shared<QtSerialPorts>();
}

} // namespace platform
