/*
 * Puts a test's registry, home folder and special folders in place of the current ones and swaps
 * the application's names until destruction.
 */
#include "testkit/core_environment.h"

#include <QCoreApplication>
#include <QStringList>

namespace testkit {

// The system folder is read from the special folders in force before this object replaces them.
CoreEnvironment::CoreEnvironment()
    : CoreEnvironment(platform::MakeFixedSpecialFolders(platform::SpecialFolders()->SystemFolder(), QStringList()))
{}

CoreEnvironment::CoreEnvironment(std::shared_ptr<platform::ISpecialFolders> folders)
    : oldOrganization_(QCoreApplication::organizationName()),
      oldApplication_(QCoreApplication::applicationName()),
      registry_(platform::MakeFileRegistry(folder_.Path(QStringLiteral("registry")))),
      home_(platform::MakeFixedHomeDir(folder_.Path(QStringLiteral("data/KeloMobile")))),
      folders_(std::move(folders))
{
    QCoreApplication::setOrganizationName(QStringLiteral("Corvale"));
    QCoreApplication::setApplicationName(QStringLiteral("KeloMobile"));
}

// The scoped members restore the rest after this body, and the temporary folder goes last.
CoreEnvironment::~CoreEnvironment()
{
    QCoreApplication::setOrganizationName(oldOrganization_);
    QCoreApplication::setApplicationName(oldApplication_);
}

} // namespace testkit
