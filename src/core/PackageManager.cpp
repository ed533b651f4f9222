/*
 * Builds the list of installed packages and checks another package's requirements against it. The
 * list is a fresh map for each call, keyed by base text and filled from the data files that exist
 * on disk and from one shared description of the program. A requirement is looked up by that key
 * first, and the features of the listed packages are searched only when the key is absent.
 * Problems are gathered as translated texts, so one bad requirement does not hide the next.
 */
#include "core/PackageManager.h"

#include "core/IDataFile.h"
#include "platform/module_path.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace Core {
namespace {

// The words the program's package names are made of.
const char kProgram[] = "KeloMobile";
const char kLegacyProgram[] = "TarnMobile-";
const char kPlatform[] = "darez";
const int kMajor = 2;
const int kMinor = 1;

// Texts shown to the user, in the translation context they are looked up in.
struct PackageManagerText {
    Q_DECLARE_TR_FUNCTIONS(Core::PackageManager)
};

// The installed or offered numbers go left and the required ones right: offered 2.1 satisfies
// "gteq" 2.0 but not "eq" 2.0. An unknown operator is never satisfied, so its requirement ends up
// reported as unresolved.
bool Holds(const QString& op, const Version::Numbers& left, const Version::Numbers& right)
{
    if (op == QLatin1String("eq"))
        return left == right;
    if (op == QLatin1String("gteq"))
        return left >= right;
    return false;
}

} // namespace

QString PackageManager::ProgramKey()
{
    return QLatin1String(kProgram) + QLatin1Char('~') + QLatin1String(kPlatform);
}

PackageInfoPtr PackageManager::ProgramPackage()
{
    // Built once, on the first call, and then shared: a change made through the returned pointer
    // is seen by every later caller.
    static const PackageInfoPtr program = [] {
        PackageInfoPtr p(new PackageInfo);
        const QString release = QString::number(kMajor) + QLatin1Char('.') + QString::number(kMinor);
        p->installedVersion = Version(ProgramKey() + QLatin1Char('-') + release);
        // With release 2.1 the features are "KeloMobile-2.1" and "TarnMobile-2.1", so a
        // requirement under the legacy name can still be met through the feature search.
        p->features << QLatin1String(kProgram) + QLatin1Char('-') + release
                    << QLatin1String(kLegacyProgram) + release;
        p->categories.insert(QStringLiteral("TarnMobileShell"), PackageManagerText::tr("Shell"));
        p->installedLocation = platform::ModulePath()->ModuleFilePath();
        return p;
    }();
    return program;
}

PackageManager::PackageManager() : System::NVComponentBase("PackageManager")
{
    ProgramPackage();
}

void PackageManager::Initialize()
{
    RegisterComponent();
    RegisterInterface<IPackageManager>(this);
}

InstalledPackagesPtr PackageManager::GetInstalledPackages(unsigned flags)
{
    InstalledPackagesPtr map(new InstalledPackages);
    if (flags & CityDatabases) {
        if (boost::shared_ptr<IDataFileList> list = Resolve<IDataFileList>()) {
            for (const IDataFileList::FileInfo& info : list->GetFileList()) {
                // A listed file that is gone from disk does not count as installed.
                if (!QFileInfo::exists(info.path))
                    continue;
                const QString key = info.version.GetBaseText();
                // The lookup inserts a null pointer for a new key, which is filled at once. Files
                // with equal base texts share one entry, and the last one listed sets its version
                // and location.
                PackageInfoPtr& package = (*map)[key];
                if (!package)
                    package.reset(new PackageInfo);
                package->categories.insert(QStringLiteral("TarnMobileCity"), PackageManagerText::tr("City database"));
                package->installedVersion = info.version;
                package->installedLocation = info.path;
            }
        }
    }
    if (flags & Program)
        map->insert(ProgramKey(), ProgramPackage());
    return map;
}

QStringList PackageManager::CheckRequirements(const PackageInfo& package, InstalledPackagesPtr installed)
{
    QStringList problems;
    if (!package.error.isEmpty())
        return QStringList{PackageManagerText::tr("Invalid package info")};
    if (package.requirements.isEmpty())
        return problems;
    // An empty map is treated like a null one: both are replaced by the full list, so a caller
    // cannot use an empty map to mean that nothing is installed.
    if (!installed || installed->isEmpty())
        installed = GetInstalledPackages(Everything);

    for (const auto& requirement : package.requirements) {
        const QString& op = requirement.first;
        const QString& text = requirement.second;
        const Version wanted(text);
        if (!wanted.IsValid()) {
            problems << PackageManagerText::tr("Invalid requirement name: %1", "CheckRequirements").arg(text);
            continue;
        }
        auto found = installed->constFind(wanted.GetBaseText());
        if (found != installed->constEnd()) {
            // A package found by key settles the matter: if its version does not fit, the features
            // are not searched. A null entry counts as unresolved.
            if (!found.value() || !Holds(op, found.value()->installedVersion.numbers, wanted.numbers))
                problems << PackageManagerText::tr("Unresolved requirement version: %1: %2", "CheckRequirements")
                                .arg(op, text);
            continue;
        }
        bool met = false;
        // The inner break leaves only the feature loop; the test of met ends the walk over the
        // packages.
        for (auto it = installed->constBegin(); it != installed->constEnd() && !met; ++it) {
            if (!it.value())
                continue;
            for (const QString& featureText : it.value()->features) {
                const Version feature(featureText);
                if (feature.GetBaseText() == wanted.GetBaseText() && Holds(op, feature.numbers, wanted.numbers)) {
                    met = true;
                    break;
                }
            }
        }
        if (!met)
            problems << PackageManagerText::tr("Unresolved requirement: %1", "CheckRequirements").arg(text);
    }
    return problems;
}

} // namespace Core
