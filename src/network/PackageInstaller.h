#pragma once
// Puts one downloaded package in place: checks it against its MD5 checksum
// file, unpacks an LZMA package, applies a delta to the file it updates, and
// installs the result beside the old file, keeping the old one as a backup
// (target + ".~old"). The new file replaces the old one only once it is
// complete, in one step, so that a city or program interrupted at any point
// of its install is still the old one, whole. Once the new file is in place
// the package's files in the temporary folder go, the validator of a
// download among them, even when the job is cancelled that moment. Runs on a
// worker thread; the outcome is the job's error text (empty for success)
// with the cancel flag.
#include "network/PackageFiles.h"
#include "network/TaskInstallPackages.h"

#include <QByteArray>
#include <QString>

namespace Network {

void InstallPackage(const System::JobCancelFlag& cancel, TaskInstallPackages::InstallPackageJob& job);

// Removes what an install that was ended half-way (a kill, a power cut)
// left behind: the decoded, cut-out and patched work files in the temporary
// folder (".unzipped", ".offset", ".delta_result"), the new files not yet
// put in place in the city folder (".~new"), and in the temporary folder
// the validator of a download whose file is no longer there
// ("<file>.xmpkgtmp.validator" without "<file>.xmpkgtmp"). Called once at
// start, before any download or install can run.
void RemoveInstallLeftovers();

namespace InstallerTesting {
// Called at each step of putting a file in place ("move", "staged",
// "backed-up", "replaced") and of the install ("checked", "extracted",
// "patched"); a test may end the process there to see what an interrupted
// install leaves. Answering false at "move" makes the move fail, as it does
// across volumes.
typedef bool (*StepHook)(const char* step);
void SetStepHook(StepHook hook);
} // namespace InstallerTesting

} // namespace Network
