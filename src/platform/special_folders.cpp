#include "platform/special_folders.h"

#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {

// The first line of a small sysfs file; empty when it cannot be read.
QByteArray ReadSysfsWord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readLine(64).trimmed();
}

class FixedFolders : public ISpecialFolders {
public:
    FixedFolders(const QString& system, const QStringList& cards) : system_(system), cards_(cards) {}
    QString SystemFolder() const override { return system_; }
    QStringList StorageCards() const override { return cards_; }

private:
    const QString system_;
    const QStringList cards_;
};

ServiceSlot<ISpecialFolders>& Slot()
{
    static ServiceSlot<ISpecialFolders>* const slot = new ServiceSlot<ISpecialFolders>(&MakeSystemSpecialFolders);
    return *slot;
}

} // namespace

std::shared_ptr<ISpecialFolders> SpecialFolders()
{
    return Slot().Get();
}

std::shared_ptr<ISpecialFolders> InstallSpecialFolders(std::shared_ptr<ISpecialFolders> folders)
{
    return Slot().Install(std::move(folders));
}

bool IsRemovableBlockDevice(const QString& device, const QString& sysfsRoot)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return false; // no block device behind it: a network, memory or overlay mount
    // A device link (/dev/disk/by-label/...) names its node.
    const QString node = QFileInfo(device).exists() ? QFileInfo(device).canonicalFilePath() : device;
    const QString name = QFileInfo(node.isEmpty() ? device : node).fileName();
    if (name.isEmpty())
        return false;
    const QString entry = sysfsRoot + QStringLiteral("/class/block/") + name;
    const QString resolved = QFileInfo(entry).canonicalFilePath();
    if (resolved.isEmpty())
        return false;
    // Memory cards and anything on USB come out of the machine by hand.
    if (name.startsWith(QLatin1String("mmcblk")) || resolved.contains(QLatin1String("/usb")))
        return true;
    // The disk (the partition's parent) says whether its medium is removable.
    for (const QString& dir : {resolved, QFileInfo(resolved).path()}) {
        const QByteArray word = ReadSysfsWord(dir + QStringLiteral("/removable"));
        if (!word.isEmpty())
            return word == "1";
    }
    return false;
}

bool IsStorageCard(const MountedVolume& volume, const QString& sysfsRoot)
{
    // Where the desktop's automounter (udisks) or the user puts removable
    // media; system mounts live elsewhere.
    const QString& root = volume.root;
    const bool seen = root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))
                      || root.startsWith(QLatin1String("/mnt/"));
    if (!seen || volume.readOnly || !volume.writable)
        return false;
    return IsRemovableBlockDevice(volume.device, sysfsRoot);
}

std::shared_ptr<ISpecialFolders> MakeFixedSpecialFolders(const QString& systemFolder, const QStringList& storageCards)
{
    return std::make_shared<FixedFolders>(systemFolder, storageCards);
}

} // namespace platform
