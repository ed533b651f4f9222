/*
 * Finds storage cards by walking the mounted volumes and letting IsStorageCard judge each one.
 * Nothing is kept between calls, so a card mounted later appears in the next answer.
 */
#include "platform/special_folders.h"

#include <QFile>
#include <QStorageInfo>

#include <unistd.h>

namespace platform {
namespace {

class MountedFolders : public ISpecialFolders {
public:
    QString SystemFolder() const override { return QStringLiteral("/usr/lib"); }

    QStringList StorageCards() const override
    {
        QStringList cards;
        for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
            if (!volume.isValid() || !volume.isReady())
                continue;
            MountedVolume mounted;
            mounted.root = volume.rootPath();
            mounted.device = QString::fromLocal8Bit(volume.device());
            mounted.readOnly = volume.isReadOnly();
            // Creating a file in a folder takes both write and search permission, hence the two
            // flags; access() tests them against the process's real user id.
            mounted.writable = ::access(QFile::encodeName(mounted.root).constData(), W_OK | X_OK) == 0;
            if (IsStorageCard(mounted, QStringLiteral("/sys")))
                cards.append(mounted.root);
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
