/*
 * Short converters between the engine's wide strings, std::u16string and QString, plus a function
 * that builds paths into the test data directory, for use by several test sources.
 */
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

#include "engine/foundation/vxstring.h"
#include "testkit/temp_files.h"

namespace vxetest {

inline vxe::stringw W(const QString& s) { return vxe::stringw(reinterpret_cast<const char16_t*>(s.utf16())); }
inline std::u16string U(const vxe::stringw& s) { return std::u16string(s.c_str()); }
inline QString Q(const vxe::stringw& s) { return QString::fromUtf16(s.c_str()); }
inline QString dataPath(const char* name)
{
    return QString(KELO_TEST_DATA_DIR "/") + name;
}

} // namespace vxetest
