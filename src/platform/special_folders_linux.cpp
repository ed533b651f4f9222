#include "platform/special_folders.h"

#include <QStorageInfo>

namespace platform {
namespace {

class MountedFolders : public ISpecialFolders {
public:
    QString SystemFolder() const override { return QStringLiteral("/usr/lib"); }

    QStringList StorageCards() const override
    {
        // Removable media are mounted below these folders by the desktop's
        // automounter (udisks) or by hand.
        QStringList cards;
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
            const QString root = volume.rootPath();
            if (!volume.isValid() || !volume.isReady())
                continue;
            if (root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"))
                || root.startsWith(QLatin1String("/mnt/")))
                cards.append(root);
        }
        return cards;
    }
};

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
    static ServiceSlot<ISpecialFolders> slot(
        []() -> std::shared_ptr<ISpecialFolders> { return std::make_shared<MountedFolders>(); });
    return slot;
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

std::shared_ptr<ISpecialFolders> MakeFixedSpecialFolders(const QString& systemFolder, const QStringList& storageCards)
{
    return std::make_shared<FixedFolders>(systemFolder, storageCards);
}

} // namespace platform
