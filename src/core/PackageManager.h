// The package manager component ("PackageManager"): the installed packages
// (the program and the city data files) and the check of package requirements.
#pragma once

#include "System/ComponentBase.h"
#include "core/PackageInfo.h"

namespace Core {

class IPackageManager
{
public:
    enum Flags { CityDatabases = 1, Program = 2, Everything = 65535 };

    virtual ~IPackageManager() {}
    virtual InstalledPackagesPtr GetInstalledPackages(unsigned flags) = 0;
    // One text per problem, in the order found; empty when every requirement is met.
    virtual QStringList CheckRequirements(const PackageInfo& package, InstalledPackagesPtr installed) = 0;
};

class PackageManager : public System::NVComponentBase, public IPackageManager
{
public:
    PackageManager();

    void Initialize() override;
    void Activate() override {}

    InstalledPackagesPtr GetInstalledPackages(unsigned flags) override;
    QStringList CheckRequirements(const PackageInfo& package, InstalledPackagesPtr installed) override;

    // The program's own package description and its key.
    static PackageInfoPtr ProgramPackage();
    static QString ProgramKey();
};

} // namespace Core
