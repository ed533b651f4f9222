// Keeps every test of this executable away from the user's real folders: before
// main runs, the user's configuration folder (where the native settings store
// "Corvale/KeloMobile" lives) and data folder (the default home folder) point
// into one temporary folder. Child processes (death tests, helper processes)
// inherit the same folder.
#include <QByteArray>
#include <QDir>
#include <QtGlobal>

#include <stdlib.h>

namespace {

struct IsolatedUserFolders {
    QByteArray root;
    bool owner = false;

    IsolatedUserFolders()
    {
        root = qgetenv("KELO_TEST_ISOLATED_DIR");
        if (root.isEmpty()) {
            char pattern[] = "/tmp/kelo-test-XXXXXX";
            if (!mkdtemp(pattern))
                abort();
            root = pattern;
            owner = true;
            qputenv("KELO_TEST_ISOLATED_DIR", root);
        }
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        QDir().mkpath(QString::fromLocal8Bit(root + "/config"));
        QDir().mkpath(QString::fromLocal8Bit(root + "/data"));
    }

    ~IsolatedUserFolders()
    {
        if (owner)
            QDir(QString::fromLocal8Bit(root)).removeRecursively();
    }
};

IsolatedUserFolders isolatedUserFolders;

} // namespace
