/*
 * Supplies the default home folder through a service slot whose factory makes the user data
 * variant; a fixed folder can be installed instead. Both variants end in MadeFolder, which runs on
 * each request, so a folder deleted meanwhile is made again.
 */
#include "platform/home_dir.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {

QString MadeFolder(const QString& folder)
{
    // A relative folder is resolved against the current directory at the time of the call.
    const QString path = QDir(folder).absolutePath();
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

class UserDataHomeDir : public IHomeDir {
public:
    QString DefaultHomeDir() const override
    {
        // The handheld used the user's personal documents folder; on Linux the
        // program's data lives in the user's data folder ($XDG_DATA_HOME).
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Without this check an empty base would give "/KeloMobile", at the root of the file
        // system.
        if (base.isEmpty())
            return QString();
        return MadeFolder(base + QStringLiteral("/KeloMobile"));
    }
};

class FixedHomeDir : public IHomeDir {
public:
    explicit FixedHomeDir(const QString& folder) : folder_(QDir::fromNativeSeparators(folder)) {}
    // QDir takes an empty path as the current directory, so an empty folder is answered before it
    // gets there.
    QString DefaultHomeDir() const override { return folder_.isEmpty() ? QString() : MadeFolder(folder_); }

private:
    QString folder_;
};

ServiceSlot<IHomeDir>& Slot()
{
    static ServiceSlot<IHomeDir>* const slot = new ServiceSlot<IHomeDir>([]() -> std::shared_ptr<IHomeDir> { return std::make_shared<UserDataHomeDir>(); });
    return *slot;
}

} // namespace

std::shared_ptr<IHomeDir> HomeDir()
{
    return Slot().Get();
}

std::shared_ptr<IHomeDir> InstallHomeDir(std::shared_ptr<IHomeDir> homeDir)
{
    return Slot().Install(std::move(homeDir));
}

std::shared_ptr<IHomeDir> MakeFixedHomeDir(const QString& folder)
{
    return std::make_shared<FixedHomeDir>(folder);
}

} // namespace platform
