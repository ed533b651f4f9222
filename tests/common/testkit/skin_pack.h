#pragma once
// The skin pack the build makes beside the application
// (bin/KeloMobile.nvres), for tests that draw with the real skin, and a test
// suite over its size classes. Every test executable is built with
// KELO_BINARY_DIR; the test links the toolkit.
#include "gui/Resources/ResourceArchive.h"

#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <utility>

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

// The skin's size classes with their scale in per cent, as test parameters.
inline auto SkinSizeClasses()
{
    return ::testing::Values(std::make_pair("size300", 100), std::make_pair("size400", 150),
                             std::make_pair("size500", 200));
}

// A test suite run once per size class that opens the pack for the suite
// and closes it after.
class SkinClassTest : public ::testing::TestWithParam<std::pair<const char*, int>> {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(HasSkinPack()) << "the build makes KeloMobile.nvres";
        ASSERT_TRUE(RegisterSkinPack());
    }
    static void TearDownTestSuite() { UnregisterSkinPack(); }

    QString SizeClass() const { return QString::fromLatin1(GetParam().first); }
    double Scale() const { return GetParam().second / 100.0; }
};

} // namespace testkit
