#pragma once
// The demo city's style library written once into a folder of its own, for
// the whole test run, as the graphics library a map context keeps.
#include <QTemporaryDir>

#include <memory>

#include "fixtures/style_library_writer.h"
#include "stylelib/style_io.h"

namespace testkit {

inline std::shared_ptr<void> DemoStyleFolder()
{
    static QTemporaryDir dir;
    static const bool written = fixtures::DemoCityStyleLibrary().write(dir.path().toStdString());
    if (!written)
        return nullptr;
    return vxe::makeDiskFolder(dir.path().toStdU16String());
}

} // namespace testkit
