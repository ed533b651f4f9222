#include "platform/special_folders.h"

namespace platform {
namespace {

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
    static ServiceSlot<ISpecialFolders> slot(&MakeSystemSpecialFolders);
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
