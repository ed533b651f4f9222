// Test entry. Every test executable:
// - keeps away from the user's real folders: the configuration folder (where
//   the native settings store lives) and the data folder (the default home
//   folder) point into one temporary folder, which child processes (death
//   tests, helper processes) inherit through KELO_TEST_ISOLATED_DIR;
// - has a QApplication, so that code which needs the event loop, timers or
//   widgets can run (offscreen when headless).
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <gmock/gmock.h>

#include <stdlib.h>

namespace {

class IsolatedUserFolders {
public:
    IsolatedUserFolders()
    {
        root_ = qgetenv("KELO_TEST_ISOLATED_DIR");
        if (root_.isEmpty()) {
            char pattern[] = "/tmp/kelo-test-XXXXXX";
            if (!mkdtemp(pattern))
                abort();
            root_ = pattern;
            owner_ = true;
            qputenv("KELO_TEST_ISOLATED_DIR", root_);
        }
        qputenv("XDG_CONFIG_HOME", root_ + "/config");
        qputenv("XDG_DATA_HOME", root_ + "/data");
        QDir().mkpath(QString::fromLocal8Bit(root_ + "/config"));
        QDir().mkpath(QString::fromLocal8Bit(root_ + "/data"));
    }
    ~IsolatedUserFolders()
    {
        if (owner_)
            QDir(QString::fromLocal8Bit(root_)).removeRecursively();
    }

private:
    QByteArray root_;
    bool owner_ = false;
};

} // namespace

// Allocations that the Qt platform plugins and system libraries keep for the
// life of the process; built in so that a test run by hand needs no options.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen\n"
           "leak:QOffscreenIntegration\n"
           "leak:QScreen\n"
           "leak:libQt5Gui\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libglib\n";
}

int main(int argc, char** argv)
{
    IsolatedUserFolders isolated;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
