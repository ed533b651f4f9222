#include "platform/serial_port.h"

namespace platform {
namespace {

// A machine without serial ports: none listed, none opens.
class NoSerialPorts : public ISerialPorts {
public:
    QStringList DevicePaths() override { return QStringList(); }
    std::unique_ptr<ISerialLine> Open(const QString&, std::int32_t) override { return nullptr; }
};

} // namespace

std::shared_ptr<ISerialPorts> MakeSystemSerialPorts()
{
    return std::make_shared<NoSerialPorts>();
}

} // namespace platform
