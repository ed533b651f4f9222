#pragma once
// The skin pack the build makes beside the application
// (bin/KeloMobile.nvres), for tests that draw with the real skin. Every test
// executable is built with KELO_BINARY_DIR; the test links the toolkit.
#include "gui/Resources/ResourceArchive.h"

#include <QFileInfo>
#include <QString>

namespace testkit {

inline const QString& SkinPackPath()
{
    static const QString path = QStringLiteral(KELO_BINARY_DIR "/bin/KeloMobile.nvres");
    return path;
}

// False when the build has not made the pack.
inline bool HasSkinPack() { return QFileInfo::exists(SkinPackPath()); }

// Opens the pack under the application's resource prefix.
inline bool RegisterSkinPack() { return Resources::ResourceTarnMobile::RegisterResource(SkinPackPath(), QString()); }

inline void UnregisterSkinPack()
{
    Resources::ResourceTarnMobile::UnregisterResource(QFileInfo(SkinPackPath()).absoluteFilePath(), QString());
}

} // namespace testkit
