#pragma once
// The program's own update package on this platform.
//
// A program package is a signed archive of the program folder (the launcher,
// the application library, the resource pack and whatever else the folder
// holds). It is downloaded like a city package, kept until the program
// exits, and installed then: its files are written into a new folder beside
// the running one, and the two folders swap their names in one step, so the
// next start runs the new program. The old folder stays beside it under the
// name of the program folder followed by ".~old". An install interrupted at
// any point leaves the old program folder whole. Since the folder is replaced
// as a whole, a folder that holds anything the package does not bring again
// (a folder shared with other programs) is never replaced.
//
// Layout (integers little-endian):
//   "KELOPKG1"                       8 bytes
//   entries, each:
//     name length                    16 bits, 1 to 1024; 0 ends the entries
//     name                           UTF-8, a relative path with "/" between
//                                    folders; no "." or ".." components
//     flags                          8 bits; bit 0: executable
//     size                           64 bits
//     the file's bytes
//   signature                        64 bytes: Ed25519 over the SHA-256 digest
//                                    of every byte before it
//   "KELOSIG1"                       8 bytes
//
// Nothing of a package is used before its signature has been checked against
// the program's built-in public key. The build puts that key in (the release
// key's public half); a build without one refuses every program package.
#include <QByteArray>
#include <QString>

namespace System {

// True when the package's signature verifies; *error says why not otherwise.
bool VerifyProgramPackage(const QString& path, QString* error);

// Checks the package and installs it over programDir (see above); false with
// *error when the program folder was left as it was.
bool InstallProgramPackage(const QString& path, const QString& programDir, QString* error);

// Removes the new program folder that an install ended half-way (a kill, a
// power cut) left beside programDir (its name followed by ".~new"). Called
// at start, when no install runs.
void RemoveProgramInstallLeftovers(const QString& programDir);

namespace ProgramPackageTesting {
// Replaces the built-in public key (32 bytes); an empty key brings it back.
void SetPublicKey(const QByteArray& key);
// The key the build put in (32 bytes), empty when it put in none.
QByteArray BuiltInPublicKey();
// Called at each step of the install ("unpacked", "swapped", "kept-old"); a
// test may end the process there.
typedef void (*StepHook)(const char* step);
void SetStepHook(StepHook hook);
} // namespace ProgramPackageTesting

} // namespace System
