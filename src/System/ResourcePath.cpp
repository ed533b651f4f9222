/*
 * Finds and registers resource packs and resolves resource paths to what can be read. One mutex
 * guards both the path cache and the table of registered packs, while the pack service sits in an
 * atomic pointer of its own. Install the service first, then register packs, then look paths up:
 * answers are cached for the run, and neither registering nor unregistering a pack clears them.
 */
#include "System/ResourcePath.h"

#include "System/Logger.h"
#include "platform/home_dir.h"
#include "platform/module_path.h"

#include <QFileInfo>
#include <QStringList>
#include <atomic>
#include <map>
#include <mutex>

namespace System {

namespace {

std::recursive_mutex& LookupMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// Entries are added but not erased, and a map does not move its values, so references handed out
// by GetResourcePath stay valid after the lock is released.
std::map<QString, QString>& LookupCache()
{
    static std::map<QString, QString> cache;
    return cache;
}

std::atomic<IResourcePackService*> g_packService{nullptr};

// The path each pack was registered under, by the name it was asked for.
std::map<QString, QString>& RegisteredPacks()
{
    static std::map<QString, QString> packs;
    return packs;
}

// Built during static initialisation, single-threaded.
struct StaticInit {
    StaticInit()
    {
        ResourceOverrideWord();
        ResourceSchemePrefix();
        LookupMutex();
    }
} g_staticInit;

} // namespace

const QString& ResourceOverrideWord()
{
    static const QString word = QStringLiteral("nvres");
    return word;
}

const QString& ResourceSchemePrefix()
{
    static const QString prefix = QStringLiteral("tarnmobile:");
    return prefix;
}

void SetResourcePackService(IResourcePackService* service)
{
    g_packService.store(service);
}

QString GetProgramFolder()
{
    QString dir = platform::ModuleDir();
    if (dir.isEmpty())
        return QString();
    dir = QDir::toNativeSeparators(dir);
    // The size test keeps the root folder "/" from becoming empty; "/opt/app/" becomes "/opt/app".
    while (dir.size() > 1 && dir.endsWith(QDir::separator()))
        dir.chop(1);
    return dir;
}

const QDir& GetResourceOverrideDir()
{
    // Anchored to the program's folder, never to the current working folder.
    static const QDir dir(QDir::toNativeSeparators(GetProgramFolder() + QLatin1Char('/') + ResourceOverrideWord()));
    return dir;
}

QStringList ResourcePackCandidates(const QString& fileName)
{
    // Beside the program, then in its home folder; never in whatever folder
    // the program was started from.
    QStringList candidates;
    if (QDir::isAbsolutePath(fileName))
        return QStringList{fileName};
    const QString programFolder = GetProgramFolder();
    if (!programFolder.isEmpty())
        candidates << QDir::fromNativeSeparators(programFolder) + QLatin1Char('/') + fileName;
    const QString home = platform::HomeDir()->DefaultHomeDir();
    if (!home.isEmpty())
        candidates << QDir::fromNativeSeparators(home) + QLatin1Char('/') + fileName;
    // When the program folder is also the home folder, the same damaged pack would otherwise be
    // tried and logged twice.
    candidates.removeDuplicates();
    return candidates;
}

bool RegisterResourcePack(const QString& fileName)
{
    // Called for its side effect: it fixes the override folder even when no pack is registered
    // afterwards.
    GetResourceOverrideDir();
    IResourcePackService* service = g_packService.load();
    if (!service)
        return false;
    const QStringList candidates = ResourcePackCandidates(fileName);
    bool damaged = false;
    for (const QString& path : candidates) {
        if (!QFileInfo(path).isFile())
            continue;
        // A pack that the service refuses does not end the search; the next candidate is still
        // tried, and the first success wins.
        if (service->RegisterResource(path, QString())) {
            std::lock_guard<std::recursive_mutex> lock(LookupMutex());
            RegisteredPacks()[fileName] = path;
            return true;
        }
        damaged = true;
        NVLOG(LogWarning, "System::RegisterResourcePack",
              QStringLiteral("Resource pack %1 is damaged and was not used").arg(QDir::toNativeSeparators(path)));
    }
    if (!damaged)
        NVLOG(LogWarning, "System::RegisterResourcePack",
              QStringLiteral("Resource pack %1 was found neither beside the program nor in its home folder (%2)")
                  .arg(fileName, QDir::toNativeSeparators(candidates.join(QStringLiteral(", ")))));
    return false;
}

bool UnregisterResourcePack(const QString& fileName)
{
    IResourcePackService* service = g_packService.load();
    if (!service)
        return false;
    QString path;
    {
        std::lock_guard<std::recursive_mutex> lock(LookupMutex());
        auto it = RegisteredPacks().find(fileName);
        if (it == RegisteredPacks().end())
            return false;
        path = it->second;
        // The path is copied and the entry erased under the lock; the service is called after its
        // release.
        RegisteredPacks().erase(it);
    }
    return service->UnregisterResource(path, QString());
}

// For a missing resource the result refers to the caller's own argument, so that string must
// outlive the use of the result; a temporary does not.
const QString& GetResourcePath(const QString& path, bool* found)
{
    std::lock_guard<std::recursive_mutex> lock(LookupMutex());
    std::map<QString, QString>& cache = LookupCache();
    auto it = cache.find(path);
    if (it != cache.end()) {
        // An empty cached value marks a path that did not exist when first asked for.
        const bool exists = !it->second.isEmpty();
        if (found)
            *found = exists;
        return exists ? it->second : path;
    }

    QString result = path;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? path.left(slash) : QString();
    // Only paths with a folder qualify. For ":/icons/a.png" the folder is ":/icons" and relative
    // is "icons/a.png", giving "tarnmobile:/icons/a.png" in the pack. For ":/a.png" the folder is
    // just ":", so neither the override folder nor the pack is tried.
    if (folder.size() >= 3 && folder.startsWith(QLatin1Char(':'))) {
        const QString relative = path.mid(2);
        const QDir& overrideDir = GetResourceOverrideDir();
        const QString overridePath = overrideDir.absolutePath() + QLatin1Char('/') + relative;
        const QString packed = ResourceSchemePrefix() + QLatin1Char('/') + relative;
        if (QFileInfo::exists(overridePath))
            result = QDir::toNativeSeparators(overridePath);
        else if (QFileInfo::exists(packed))
            result = packed;
    }

    // Checks whichever path was chosen, including an argument left unchanged, such as a built-in
    // resource or a plain file.
    const bool exists = QFileInfo::exists(result);
    auto inserted = cache.emplace(path, exists ? result : QString()).first;
    if (found)
        *found = exists;
    return exists ? inserted->second : path;
}

} // namespace System
