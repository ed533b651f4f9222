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

} // namespace

std::shared_ptr<ISpecialFolders> MakeSystemSpecialFolders()
{
    return std::make_shared<MountedFolders>();
}

} // namespace platform
