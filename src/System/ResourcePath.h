#pragma once
// Registration of the packed resource file and the resource path lookup: a
// ":/folder/file" path is read from a loose file in the override folder
// "nvres" beside the program when there is one, else from the registered
// pack ("tarnmobile:/folder/file"), else from the built-in resources.
#include <QDir>
#include <QString>

namespace System {

// The override-folder word "nvres" and the scheme prefix "tarnmobile:".
const QString& ResourceOverrideWord();
const QString& ResourceSchemePrefix();

// The reader of packed resource files (provided by the UI toolkit, which
// installs it at start-up). Registration by file name with the empty root
// succeeds exactly when the file is a valid pack; "tarnmobile:/path" then
// answers existence and reading through the toolkit's file layer.
class IResourcePackService {
public:
    virtual ~IResourcePackService() = default;
    virtual bool RegisterResource(const QString& fileName, const QString& root) = 0;
    virtual bool UnregisterResource(const QString& fileName, const QString& root) = 0;
};

// Installs the pack reader (not owned); null removes it.
void SetResourcePackService(IResourcePackService* service);

// Registers the pack found beside the program, else in the program's home
// folder (never in the current working folder); a pack that is missing or
// damaged logs one warning naming it. Fixes the override folder.
bool RegisterResourcePack(const QString& fileName);
// Removes the registration that RegisterResourcePack made for the name.
bool UnregisterResourcePack(const QString& fileName);
// Where the pack of that name is looked for, in order.
QStringList ResourcePackCandidates(const QString& fileName);

// The path to read for a resource path. The answer is cached for the run
// (negative answers too); the reference is the cache's value, or the
// caller's own argument when nothing exists for it.
const QString& GetResourcePath(const QString& path, bool* found = nullptr);

// The folder of the running program, without trailing separator; empty
// when unknown.
QString GetProgramFolder();

// The override folder: "nvres" in the program's folder, fixed at first use.
const QDir& GetResourceOverrideDir();

} // namespace System
