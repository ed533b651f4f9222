#include "platform/special_folders.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QStorageInfo>

namespace platform {
namespace {

QMutex& Lock()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<SpecialFolders>& Current()
{
    static std::shared_ptr<SpecialFolders> current = std::make_shared<SpecialFolders>();
    return current;
}

} // namespace

QString SpecialFolders::SystemFolder() const
{
    return QStringLiteral("/usr/lib");
}

QStringList SpecialFolders::StorageCards() const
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

const SpecialFolders& GetSpecialFolders()
{
    QMutexLocker lock(&Lock());
    // The returned service stays alive: replacing it happens only in tests,
    // between uses.
    return *Current();
}

void SetSpecialFolders(std::shared_ptr<SpecialFolders> folders)
{
    QMutexLocker lock(&Lock());
    Current() = folders ? std::move(folders) : std::make_shared<SpecialFolders>();
}

} // namespace platform
