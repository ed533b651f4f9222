#pragma once
// The files of the update protocol that the system reads: the package
// list, description files (a first line, then a package description
// document) and the package description document itself.
#include "core/PackageInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Network {

// Reads a package description document (a NUL-terminated byte string, or
// null for no data) into the description part of info. Never throws; the
// outcome is info->error (empty when the document was read completely).
void ReadPackageDescription(const char* data, Core::PackageInfo* info);

// The package description inside a description file: everything after the
// first line feed, less the control and non-ASCII bytes that start it.
QByteArray ExtractDescription(const QByteArray& reply);

// The "full_name" of every top-level "package" element of a package list,
// in document order; elements without a usable name are skipped. A list
// nested deeper than the parser can follow is not read: empty, with
// *error set to "Elements nested too deeply".
QStringList ReadPackageList(const QByteArray& reply, QString* error = nullptr);

// True for a name that stays inside a folder and a URL path: not empty, not
// ".", no path separators, no "..", not absolute and no control characters.
bool IsSafePackageName(const QString& name);

// The name under which the installer puts the file of a package: the last
// component of the package's file name; empty when that is no name the
// installer may use (see IsSafePackageName).
QString InstalledFileName(const QString& fileName);

// The checksum file of a package: the path without a trailing ".xmpkgtmp",
// then ".hash".
QString HashFileName(const QString& packagePath);
// The digest a checksum file holds: its first line without white space at
// both ends, or, when that line is in the form of the md5sum tool (32
// hexadecimal digits, blanks, a file name), its first field. The file's
// first bytes are given; nothing after the first line is read.
QByteArray ReadHashText(const QByteArray& bytes);
// True when the first line of a checksum file holds a digest the installer
// can compare: 32 lower-case hexadecimal digits.
bool IsChecksumText(const QByteArray& bytes);

} // namespace Network
