// The start command's choice of language: the user's own locale is kept; a
// run without one (unset, C or POSIX) gets the demo city's Russian. A
// stand-in program in a folder of its own reports the locale it was started
// with.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace demo_locale_test {

// In the four variables nullptr means unset, while "" means set but empty; the command has to
// treat an empty LANG like a missing one.
struct Case {
    const char* lcAll;       // nullptr: unset
    const char* lcMessages;
    const char* lang;
    // KELO_DEMO_LOCALE, which wins even over a user locale: LANG=ru_RU.UTF-8 with en_US.UTF-8 here
    // starts the program in en_US.UTF-8.
    const char* demoLocale;
    const char* seen;        // what the program is started with
};

TEST(DemoLocale, OnlyARunWithoutAUserLocaleIsRussian)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    QDir().mkpath(dir.filePath("home/KeloMobile"));
    QFile city(dir.filePath("home/KeloMobile/DemoCity.nvdat"));
    ASSERT_TRUE(city.open(QIODevice::WriteOnly)); // present: nothing is generated
    city.close();
    QFile program(bin + "/KeloMobile");
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    // The form ${X-unset}, without a colon, prints "unset" only for a variable that is missing; an
    // empty one prints as empty, so the two stay distinct.
    program.write("#!/bin/sh\necho \"LC_ALL=${LC_ALL-unset} LANG=${LANG-unset}\"\n");
    // Closed before the runs: this writes out the script, and Linux will not execute a file still
    // open for writing.
    program.close();
    program.setPermissions(program.permissions() | QFile::ExeOwner);

    // The first one set of LC_ALL, LC_MESSAGES and LANG decides. LC_ALL=C hides LANG=en_US.UTF-8,
    // so that run becomes Russian; LC_MESSAGES=de_DE.UTF-8 outranks LANG=C, so that run is left as
    // it is. A kept locale passes through untouched, with LC_ALL still unset if it was.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8"},
        {nullptr, nullptr, "", nullptr, "LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8"},
        {nullptr, nullptr, "C", nullptr, "LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8"},
        {nullptr, nullptr, "C.UTF-8", nullptr, "LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8"},
        {nullptr, nullptr, "POSIX", nullptr, "LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8"},
        {"C", nullptr, "en_US.UTF-8", nullptr, "LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8"},
        {nullptr, nullptr, "en_US.UTF-8", nullptr, "LC_ALL=unset LANG=en_US.UTF-8"},
        {nullptr, "de_DE.UTF-8", "C", nullptr, "LC_ALL=unset LANG=C"},
        {"en_GB.UTF-8", nullptr, nullptr, nullptr, "LC_ALL=en_GB.UTF-8 LANG=unset"},
        {nullptr, nullptr, "ru_RU.UTF-8", nullptr, "LC_ALL=unset LANG=ru_RU.UTF-8"},
        {nullptr, nullptr, "ru_RU.UTF-8", "en_US.UTF-8", "LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8"},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", "LC_ALL=en_US.UTF-8 LANG=en_US.UTF-8"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Cleared first, or the locale of the machine running the test would leak into the cases.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE", "KELO_DEMO_LOCALE", "DISPLAY",
                                 "WAYLAND_DISPLAY"})
            env.remove(name);
        const std::pair<const char*, const char*> set[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}, {"KELO_DEMO_LOCALE", c.demoLocale}};
        // Tests the pointer, not the text, so "" is still passed on as an empty variable.
        for (const auto& [name, value] : set)
            if (value)
                env.insert(name, value);
        // Takes the place of the display variables removed above.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELO_DEMO_HOME", dir.filePath("home"));
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(KELO_START_DEMO, {bin});
        // Also false when the command could not be started; either way the remaining cases are
        // skipped.
        ASSERT_TRUE(run.waitForFinished(60000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
        EXPECT_EQ(out.toStdString(), c.seen) << "LC_ALL=" << (c.lcAll ? c.lcAll : "unset")
                                             << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "unset")
                                             << " LANG=" << (c.lang ? c.lang : "unset")
                                             << " KELO_DEMO_LOCALE=" << (c.demoLocale ? c.demoLocale : "unset")
                                             << "\n" << run.readAllStandardError().constData();
    }
}

} // namespace demo_locale_test
