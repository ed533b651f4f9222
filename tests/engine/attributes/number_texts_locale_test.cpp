/*
 * Checks that numbers are written and read with a decimal point even when the C library's numeric
 * locale uses a comma. A helper compiles such a locale, switches to it and later puts back both
 * the locale and the environment. The test first confirms that the comma is really in effect and
 * skips when no such locale can be made.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <string>

#include "engine/attributes/attributes.h"

using namespace vxe;
using namespace vxe::vxl;

namespace {

// Selects a numeric locale with a decimal comma (compiled into a temporary
// folder) for the lifetime of the object, and restores the old one after.
class CommaLocale {
public:
    CommaLocale()
    {
        if (!dir_.isValid())
            return;
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"),
                                                      QStringLiteral("UTF-8"), dir_.filePath(QStringLiteral("ru_RU.UTF-8"))});
        // Success is judged by the compiled folder being there, not by the exit code.
        if (!localedef.waitForFinished(120000) || !QDir(dir_.filePath(QStringLiteral("ru_RU.UTF-8"))).exists())
            return;
        // A null name only queries. The result is copied because a later setlocale call may
        // overwrite it, and a non-empty copy tells the destructor there is something to restore.
        saved_ = std::setlocale(LC_NUMERIC, nullptr);
        hadPath_ = qEnvironmentVariableIsSet("LOCPATH");
        savedPath_ = qgetenv("LOCPATH");
        // Has to come before the switch, since the C library looks in this folder when it loads
        // the locale.
        qputenv("LOCPATH", QFile::encodeName(dir_.path()));
        active_ = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        if (saved_.empty())
            return;
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (hadPath_)
            qputenv("LOCPATH", savedPath_);
        else
            qunsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    // Members outlive the destructor body, so the old locale is back before the folder is deleted.
    QTemporaryDir dir_;
    std::string saved_;
    QByteArray savedPath_;
    bool hadPath_ = false;
    bool active_ = false;
};

} // namespace

TEST(AttributeNumberTexts, DecimalPointWhateverTheUserLocale)
{
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no locale with a decimal comma can be made here";
    char plain[16] = {};
    std::snprintf(plain, sizeof plain, "%.1f", 1.5);
    ASSERT_STREQ(plain, "1,5"); // the locale really writes a decimal comma

    auto* set = new CAttributes(nullptr);
    set->addFloat("F", 1.5f);
    set->addVector3D("V", vector3d<float>(1.0f, 2.5f, -3.0f));
    set->addString("S", "");
    set->setFloat("S", -0.25f);
    EXPECT_STREQ(set->getString("F").c_str(), "1.500000");
    EXPECT_STREQ(set->getString("V").c_str(), "1.000000, 2.500000, -3.000000");
    EXPECT_STREQ(set->getString("S").c_str(), "-0.250000");

    // The text form reads back to the same numbers.
    auto* back = new CAttributes(nullptr);
    // The vector must exist first, so that setString parses the text into its three numbers.
    back->addVector3D("V", vector3d<float>());
    back->setString("V", set->getString("V").c_str());
    const vector3d<float> v = back->getVector3D("V");
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.5f);
    EXPECT_EQ(v.z, -3.0f);
    back->drop();
    set->drop();
}
