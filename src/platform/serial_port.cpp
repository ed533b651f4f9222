/*
 * Gives serial device paths lasting COM names and turns such names back into paths. ComPortNames()
 * lists the devices, looks each up in the registry's map and adds those that are new;
 * ComPortDevice() reads the same map but answers only a device that can be opened now. One mutex
 * guards the map between threads.
 */
#include "platform/serial_port.h"

#include "platform/registry.h"

#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace platform {
namespace {

ServiceSlot<ISerialPorts>& Slot()
{
    static ServiceSlot<ISerialPorts>* const slot = new ServiceSlot<ISerialPorts>(&MakeSystemSerialPorts);
    return *slot;
}

std::mutex& MapMutex()
{
    static std::mutex mutex;
    return mutex;
}

// "COM5" or "com5:" as 5; 0 for anything else. The pattern is never
// destroyed: the GPS detection job on the pool may still use it while the
// process ends.
int ComNumber(const QString& name)
{
    // A number starts with 1 to 9 and has at most four digits, so "COM0" and "COM05" give 0 and
    // the largest is 9999.
    static const QRegularExpression& pattern = *new QRegularExpression(
        QStringLiteral("^COM([1-9][0-9]{0,3}):?$"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

std::unique_ptr<QSettings> OpenMap()
{
    return Registry()->OpenSettings(RegistryScope::Machine, QStringLiteral("Drivers"), QStringLiteral("SerialPorts"));
}

} // namespace

std::shared_ptr<ISerialPorts> SerialPorts()
{
    return Slot().Get();
}

std::shared_ptr<ISerialPorts> InstallSerialPorts(std::shared_ptr<ISerialPorts> ports)
{
    return Slot().Install(std::move(ports));
}

QStringList ComPortNames()
{
    QStringList devices = SerialPorts()->DevicePaths();
    // Sorted so that devices new in the same call get their numbers in path order. The result
    // follows this order too, not the COM numbers.
    devices.sort();
    devices.removeDuplicates();
    // Held from reading the map to writing it, or two threads could give one number to different
    // devices.
    std::lock_guard<std::mutex> lock(MapMutex());
    std::unique_ptr<QSettings> map = OpenMap();
    // The names already given, by device path.
    QMap<QString, QString> byDevice;
    QList<int> taken;
    for (const QString& key : map->childKeys()) {
        const int number = ComNumber(key);
        if (number == 0)
            continue;
        // Numbers of devices that are absent now stay taken, so a device finds its name again when
        // it returns.
        taken.append(number);
        byDevice.insert(map->value(key).toString(), QStringLiteral("COM%1").arg(number));
    }
    QStringList names;
    bool changed = false;
    for (const QString& device : devices) {
        if (device.isEmpty())
            continue;
        auto it = byDevice.find(device);
        if (it == byDevice.end()) {
            // The lowest free number: with COM1 and COM3 in the map, the first new device becomes
            // COM2 and the next COM4.
            int number = 1;
            while (taken.contains(number))
                ++number;
            taken.append(number);
            it = byDevice.insert(device, QStringLiteral("COM%1").arg(number));
            map->setValue(it.value(), device);
            changed = true;
        }
        names.append(it.value());
    }
    if (changed)
        map->sync();
    return names;
}

QString ComPortDevice(const QString& comName)
{
    const int number = ComNumber(comName);
    if (number == 0)
        return QString();
    QString device;
    {
        std::lock_guard<std::mutex> lock(MapMutex());
        // Looked up by the number, so "com5:" finds the entry "COM5".
        device = OpenMap()->value(QStringLiteral("COM%1").arg(number)).toString();
    }
    if (device.isEmpty())
        return QString();
    // One object answers both questions, even if another is installed meanwhile. The map's lock is
    // already released here.
    const std::shared_ptr<ISerialPorts> ports = SerialPorts();
    if (!ports->DevicePaths().contains(device) && !ports->IsFreePseudoTerminal(device))
        return QString();
    return device;
}

} // namespace platform
