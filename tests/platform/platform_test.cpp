/*
 * Exercises the platform services with real files in temporary folders, a made-up sysfs tree and
 * small recording classes. Many tests install a replacement through a Scoped object, call the free
 * functions that look up the service in use, and let the end of the scope put the earlier service
 * back. The services, the environment, the standard error descriptor and the Qt message handler
 * belong to the whole process, so a test that changes one of them must restore it before the next
 * test runs.
 */
#include "platform/debug_output.h"
#include "platform/exclusive_lock_file.h"
#include "platform/home_dir.h"
#include "platform/module_path.h"
#include "platform/registry.h"
#include "platform/shell_launch.h"
#include "platform/special_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// A file that cannot be opened reads as empty, just like a file without content.
QByteArray testReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The program named here need not exist: ModuleDir is expected to work from the path text alone.
class FixedModulePath : public platform::IModulePath {
public:
    QString ModuleFilePath() const override { return "/opt/kelo/bin/KeloMobile"; }
};

TEST(ModulePath, NamesTheRunningProgramUnlessReplaced)
{
    // The canonical path has symbolic links resolved, so the comparison also holds when the tests
    // are started through a link.
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    EXPECT_EQ(platform::ModulePath()->ModuleFilePath(), running);
    EXPECT_EQ(platform::ModuleDir(), QFileInfo(running).absolutePath());
    {
        platform::ScopedModulePath fixed(std::make_shared<FixedModulePath>());
        EXPECT_EQ(platform::ModuleDir(), "/opt/kelo/bin");
    }
    EXPECT_EQ(platform::ModulePath()->ModuleFilePath(), running);
}

class CollectedOutput : public platform::IDebugOutput {
public:
    void Write(const std::u16string& text) override { got += text; }
    std::u16string got;
};

TEST(Services, ScopedReplacementsNestAndPutBackWhatTheyReplaced)
{
    // Held so that the end of the test can check that the very same object came back, not just
    // another one of its kind.
    const std::shared_ptr<platform::IDebugOutput> system = platform::DebugOutput();
    auto outer = std::make_shared<CollectedOutput>();
    auto inner = std::make_shared<CollectedOutput>();
    {
        platform::ScopedDebugOutput a(outer);
        EXPECT_EQ(platform::DebugOutput(), outer);
        {
            platform::ScopedDebugOutput b(inner);
            platform::DebugOutput()->Write(u"12:\u044F\n");
        }
        // Leaving the inner scope brings back the outer replacement, not the system's output.
        EXPECT_EQ(platform::DebugOutput(), outer);
        platform::DebugOutput()->Write(u"x");
    }
    EXPECT_EQ(platform::DebugOutput(), system);
    // Each text is in one collector only, so a nested replacement takes over completely and does
    // not pass text on to the one it covers.
    EXPECT_EQ(inner->got, std::u16string(u"12:\u044F\n"));
    EXPECT_EQ(outer->got, std::u16string(u"x"));

    // Installing nothing puts a system output back.
    EXPECT_EQ(platform::InstallDebugOutput(outer), system);
    EXPECT_EQ(platform::InstallDebugOutput(nullptr), outer);
    EXPECT_TRUE(platform::DebugOutput());
    // Compared only with the replaced output: the test does not ask for the same system object as
    // before.
    EXPECT_NE(platform::DebugOutput(), outer);
}

// The debugger output reaches the standard error stream only while a
// debugger is attached: an untraced process writes nothing there.
TEST(DebugOutput, OnlyADebuggerSeesIt)
{
    // The text has the form of /proc/self/status on Linux, where TracerPid is 0 while no process
    // traces this one.
    EXPECT_FALSE(platform::TracerInStatus("Name:\tx\nTracerPid:\t0\nUid:\t1\n"));
    EXPECT_TRUE(platform::TracerInStatus("Name:\tx\nTracerPid:\t4711\n"));
    EXPECT_FALSE(platform::TracerInStatus("Name:\tx\n"));
    // The field name must match from the start of its line; otherwise the 5 of the first line
    // would count as a tracer.
    EXPECT_FALSE(platform::TracerInStatus("NotTracerPid:\t5\nTracerPid:\t0\n"));
    // A blank instead of a tab, and a missing line end, are accepted.
    EXPECT_TRUE(platform::TracerInStatus("TracerPid: 12"));
    // One character each of one, two and four bytes. The last is a surrogate pair in UTF-16, which
    // has to be joined before it is encoded.
    EXPECT_EQ(platform::Utf16ToUtf8(u"a\u044F\U0001F600"), std::string("a\xD1\x8F\xF0\x9F\x98\x80"));
    // Half a surrogate pair has no encoding of its own and becomes the replacement character
    // U+FFFD, three bytes long.
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), std::string("\xEF\xBF\xBD"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString caught = dir.filePath("stderr");
    // Flushed before the switch so that earlier output cannot end up in the file and spoil the
    // check for emptiness.
    std::fflush(stderr);
    // Keeps the real error stream reachable; descriptor 2 is pointed at the file until this copy
    // is put back.
    const int saved = dup(2);
    const int into = open(QFile::encodeName(caught).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(into, 0);
    dup2(into, 2);
    // Descriptor 2 now keeps the file open, so this one is no longer needed.
    close(into);
    platform::DebugOutput()->Write(u"12:Qt message\n");
    platform::WriteDebugOutput("** dwAvailPhys=1\n");
    // Must come before the real stream is put back: text still in the buffer would otherwise miss
    // the file, and the test would not notice it.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    QFile file(caught);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Holds only for a run that is not traced.
    EXPECT_EQ(file.readAll(), QByteArray());
}

TEST(DefaultHomeDir, IsCreatedUnderTheUserDataFolder)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Neither "deeper" nor "share" exists, so the missing parents have to be created along with
    // the home folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path() + "/deeper/share"));
    const QString home = platform::HomeDir()->DefaultHomeDir();
    // Put back right after the call, so that later tests do not use a folder that is removed with
    // this test.
    qputenv("XDG_DATA_HOME", saved);
    EXPECT_EQ(home, QDir::toNativeSeparators(data.path() + "/deeper/share/KeloMobile"));
    EXPECT_TRUE(QFileInfo(home).isDir());
    EXPECT_TRUE(QFileInfo(home).isAbsolute());
}

TEST(DefaultHomeDir, AFixedFolderIsCreatedWhenUsed)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    platform::ScopedHomeDir fixed(platform::MakeFixedHomeDir(data.path() + "/a/../b/KeloMobile"));
    // Neither making nor installing the fixed folder touches the disk; the folder appears with the
    // first DefaultHomeDir call.
    EXPECT_FALSE(QFileInfo::exists(data.path() + "/b/KeloMobile"));
    // The path "/a/../b" is shortened as text to "/b"; the folder "a" does not exist.
    EXPECT_EQ(platform::HomeDir()->DefaultHomeDir(), QDir::toNativeSeparators(data.path() + "/b/KeloMobile"));
    EXPECT_TRUE(QFileInfo(data.path() + "/b/KeloMobile").isDir());
}

TEST(SpecialFolders, FixedFoldersAnswerAsGiven)
{
    platform::ScopedSpecialFolders fixed(platform::MakeFixedSpecialFolders("/sys/drivers", {"/media/a", "/media/b"}));
    EXPECT_EQ(platform::SpecialFolders()->SystemFolder(), "/sys/drivers");
    EXPECT_EQ(platform::SpecialFolders()->StorageCards(), QStringList({"/media/a", "/media/b"}));
}

// The machine's own services are the Linux ones unless the build chose a
// service's fallback (KELO_PLATFORM_FALLBACKS).
TEST(Fallbacks, TheMachineServicesAreTheOnesTheBuildChose)
{
#ifdef KELO_PLATFORM_NONE_SPECIAL_FOLDERS
    EXPECT_TRUE(platform::MakeSystemSpecialFolders()->StorageCards().isEmpty());
#endif
    // Outside the conditional parts, so the fallback build must name the same system folder.
    EXPECT_EQ(platform::MakeSystemSpecialFolders()->SystemFolder(), "/usr/lib");
#ifdef KELO_PLATFORM_NONE_SHELL_LAUNCH
    EXPECT_FALSE(platform::MakeSystemShellLauncher()->StartDetached("/bin/true", {}));
#else
    EXPECT_TRUE(platform::MakeSystemShellLauncher()->StartDetached("/bin/true", {}));
#endif
    // Expected in both builds: a program that cannot be started gives false.
    EXPECT_FALSE(platform::MakeSystemShellLauncher()->StartDetached("/no/such/program", {}));
}

// Starts nothing and reports success, so a test can look at the command lines that would have been
// run.
class RecordingLauncher : public platform::IShellLauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override
    {
        // Without arguments the entry still ends in the separating blank, which the expected list
        // has to include.
        started.append(program + " " + arguments.join(' '));
        return true;
    }
    QStringList started;
};

TEST(ShellLaunch, FilesOpenThroughTheLauncherInUse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.filePath("run");
    const QString text = dir.filePath("notes.txt");
    // Opening for writing is enough to create each file, and it is closed at the end of its round.
    for (const QString& path : {program, text}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Only this file gets the execute right, which is what sets the two files apart for
    // OpenFileDetached.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto launcher = std::make_shared<RecordingLauncher>();
    platform::ScopedShellLauncher scoped(launcher);
    EXPECT_TRUE(platform::OpenFileDetached(program));
    EXPECT_TRUE(platform::OpenFileDetached(text));
    EXPECT_FALSE(platform::OpenFileDetached(dir.filePath("missing")));
    EXPECT_FALSE(platform::OpenFileDetached(dir.path()));
    // An executable file is started itself, any other file goes to xdg-open as its argument. Just
    // two entries also show that the missing file and the folder were refused before the launcher
    // was asked.
    EXPECT_EQ(launcher->started, QStringList({program + " ", "xdg-open " + text}));
}

TEST(Registry, StoresInTheirOwnFoldersAndOpenSettingsKeepTheirFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These two names become part of the settings path, as in "a/user/Corvale/KeloMobile.ini"
    // below.
    QCoreApplication::setOrganizationName("Corvale");
    QCoreApplication::setApplicationName("KeloMobile");
    // Declared outside the scope so that the settings outlive the registry that opened them.
    std::unique_ptr<QSettings> first;
    {
        platform::ScopedRegistry a(platform::MakeFileRegistry(dir.filePath("a")));
        first = platform::Registry()->OpenApplicationSettings(platform::RegistryScope::User);
        ASSERT_TRUE(a->WriteMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", "a.so"));
    }
    platform::ScopedRegistry b(platform::MakeFileRegistry(dir.filePath("b")));
    std::unique_ptr<QSettings> second = b->OpenApplicationSettings(platform::RegistryScope::User);
    // Registry "b" is in use by now, yet this value must still go to the file under "a".
    first->setValue("Core/HomeDir", "/a");
    second->setValue("Core/HomeDir", "/b");
    // Writes the values out, so that the checks below can read them from the files.
    first->sync();
    second->sync();
    EXPECT_EQ(first->fileName(), dir.filePath("a/user/Corvale/KeloMobile.ini"));
    EXPECT_EQ(second->fileName(), dir.filePath("b/user/Corvale/KeloMobile.ini"));
    EXPECT_EQ(QSettings(first->fileName(), QSettings::IniFormat).value("Core/HomeDir").toString(), "/a");
    EXPECT_EQ(QSettings(second->fileName(), QSettings::IniFormat).value("Core/HomeDir").toString(), "/b");
    QVariant value;
    // Machine keys are kept apart by folder as well: "b" never received this one.
    EXPECT_FALSE(b->ReadMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", value));
    // A new registry over folder "a" finds the value, so it was stored on disk and not just in the
    // first object.
    EXPECT_TRUE(platform::MakeFileRegistry(dir.filePath("a"))->ReadMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", value));
    EXPECT_EQ(value.toString(), "a.so");
}

// Every file the registry reads through the toolkit's INI reader may hold a
// typed value that names more than its bytes (the toolkit would reserve room
// for two billion variants): that line is dropped, logged, before the file
// is read, and the other values of the file stay readable and writable.
TEST(Registry, UndecodableValuesInItsFilesAreSkipped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QCoreApplication::setOrganizationName("Corvale");
    QCoreApplication::setApplicationName("KeloMobile");
    // The doubled backslashes put single ones into the file.
    const QByteArray bad = "bad=@Variant(\\0\\0\\0\\11\\177\\377\\377\\377)\n";
    const QString root = dir.filePath("r");
    struct File {
        const char* path;
        QByteArray text;
    } files[] = {
        {"user/Corvale/KeloMobile.ini", "[Core]\nHomeDir=/h\n" + bad},
        {"user/Corvale.ini", "[Core]\nOrganization=o\n" + bad},
        {"machine/Corvale/KeloMobile.ini", "[Core]\nMachine=m\n" + bad},
        {"machine/Corvale.ini", "[Core]\n" + bad},
        {"machine/Device.ini", "[Hardware]\nTouch\\DriverName=t.so\n" + bad},
        {"user/Keys.ini", "[Software]\nKelo\\Default=k\n" + bad},
    };
    // Every file exists before the registry is made, and each one ends with the same bad line
    // inside its only section.
    for (const File& f : files) {
        const QString path = root + "/" + f.path;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.text);
    }
    QStringList seen;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the list and
    // reaches it through this static pointer.
    static QStringList* sink;
    sink = &seen;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
    {
        platform::ScopedRegistry registry(platform::MakeFileRegistry(root));
        std::unique_ptr<QSettings> user = registry->OpenApplicationSettings(platform::RegistryScope::User);
        // The three values come from three files: the user's application file, the user's
        // organization file and the machine's application file. One settings object finds them
        // all.
        EXPECT_EQ(user->value("Core/HomeDir").toString(), "/h");
        EXPECT_EQ(user->value("Core/Organization").toString(), "o");
        EXPECT_EQ(user->value("Core/Machine").toString(), "m");
        EXPECT_FALSE(user->contains("Core/bad"));
        // Writing makes the settings store its file again; this must work although a line of the
        // file was dropped.
        user->setValue("Core/Other", 5);
        user->sync();
        EXPECT_EQ(user->status(), QSettings::NoError);
        QVariant value;
        // The last part of the key and the value name form the entry: "Touch" and "DriverName" are
        // found as "Touch\DriverName" in the section "Hardware".
        EXPECT_TRUE(registry->ReadMachineKey("Hardware\\Touch", "DriverName", value));
        EXPECT_EQ(value.toString(), "t.so");
        // Passes when the read fails and also when it succeeds with an invalid value; only a
        // usable value is wrong.
        EXPECT_FALSE(registry->ReadMachineKey("Hardware", "bad", value) && value.isValid());
        QString text;
        // An empty value name reads the entry "Default" of the key, here "Kelo\Default=k".
        EXPECT_TRUE(registry->ReadUserString("Software\\Kelo", "", text));
        EXPECT_EQ(text, "k");
        EXPECT_TRUE(registry->WriteUserString("Software\\Kelo", "Other", "x"));
    }
    // Has to happen before "seen" goes out of scope, because the handler writes into it.
    qInstallMessageHandler(previous);
    // Six files with one bad line each give six messages. A file used by several calls, such as
    // Keys.ini, is thus not reported again.
    EXPECT_EQ(seen.size(), 6) << seen.join("\n").toStdString();
    EXPECT_TRUE(seen.contains("Registry: the value of \"Software/bad\" in " + root + "/user/Keys.ini cannot be decoded and is skipped"))
        << seen.join("\n").toStdString();
    // The bad lines must be gone from the files themselves, not just left out while reading.
    for (const File& f : files)
        EXPECT_FALSE(testReadAll(root + "/" + f.path).contains("@Variant")) << f.path;
}

TEST(ExclusiveLockFile, HoldsExcludesAndReleases)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/.lock";
    platform::ExclusiveLockFile a, b;
    ASSERT_TRUE(a.Acquire(path, "lock", 4));
    EXPECT_TRUE(a.IsHeld());
    // The text differs from the first one only in its letters, so the read below can tell whether
    // the refused attempt overwrote the file.
    EXPECT_FALSE(b.Acquire(path, "LOCK", 4));
    EXPECT_FALSE(b.IsHeld());
    EXPECT_EQ(b.LastFailure(), platform::ExclusiveLockFile::Failure::HeldByOther);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The lock keeps out other holders but not readers.
    EXPECT_EQ(f.readAll(), QByteArray("lock"));
    a.ReleaseAndRemove();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The object that was refused can try again, and its success clears the failure kept from the
    // first attempt.
    EXPECT_TRUE(b.Acquire(path, "lock", 4));
    EXPECT_EQ(b.LastFailure(), platform::ExclusiveLockFile::Failure::None);
}

// A storage card is a removable volume the user can see and write to: a
// read-only mount, a system mount or a fixed disk mounted under /mnt never is.
TEST(StorageCards, OnlyWritableRemovableVolumesWhereTheUserSeesThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sys = dir.path() + "/sys";
    // The machine's block devices as sysfs shows them: a USB stick (sdb, not
    // marked removable, as USB disks often are not), an SD card reader's
    // card, a fixed SATA disk (sda) and a disk marked removable (sdc).
    const QString devices = sys + "/devices";
    // The path tells which bus the disk hangs on. "removable" alone is not enough: the stick, the
    // card and the fixed disk sda all say 0.
    struct Disk {
        const char* path;
        const char* removable;
    } disks[] = {
        {"/pci0000:00/0000:00:14.0/usb1/1-1/host6/target6:0:0/6:0:0:0/block/sdb", "0"},
        {"/platform/mmc0/mmc_host/mmc0/mmc0:0001/block/mmcblk0", "0"},
        {"/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "0"},
        {"/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdc", "1"},
    };
    QDir().mkpath(sys + "/class/block");
    for (const Disk& d : disks) {
        const QString disk = devices + d.path;
        const QString name = QFileInfo(disk).fileName();
        // Partition names follow the kernel's pattern: sdb gives sdb1, mmcblk0 gives mmcblk0p1.
        const QString part = name + (name.startsWith("mmc") ? "p1" : "1");
        // Creates the folder of the disk too, which the "removable" file below needs.
        QDir().mkpath(disk + "/" + part);
        QFile f(disk + "/removable");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(d.removable) + "\n");
        f.close();
        // As in the real sysfs, the class folder holds only links. A device name such as sdb1
        // leads through its link to the long path with the bus in it.
        ASSERT_TRUE(QFile::link(disk, sys + "/class/block/" + name));
        ASSERT_TRUE(QFile::link(disk + "/" + part, sys + "/class/block/" + part));
    }
    // The last field is the expected answer; the others describe the mount.
    struct Case {
        const char* root;
        const char* device;
        bool readOnly, writable, card;
    } cases[] = {
        {"/media/user/STICK", "/dev/sdb1", false, true, true},
        {"/run/media/user/SD", "/dev/mmcblk0p1", false, true, true},
        {"/mnt/removable", "/dev/sdc1", false, true, true},
        {"/mnt/data", "/dev/sda1", false, true, false},       // a fixed disk
        {"/media/user/CDROM", "/dev/sdb1", true, false, false}, // read-only
        {"/media/user/STICK", "/dev/sdb1", false, false, false}, // not ours to write
        {"/mnt/share", "server:/export", false, true, false},   // no block device
        {"/mnt/ram", "tmpfs", false, true, false},
        {"/", "/dev/sdb1", false, true, false},                 // not where the user sees media
        {"/home", "/dev/sdc1", false, true, false},
        {"/media/user/GONE", "/dev/sdz1", false, true, false},  // unknown to sysfs
    };
    for (const Case& c : cases) {
        platform::MountedVolume volume;
        volume.root = c.root;
        volume.device = c.device;
        volume.readOnly = c.readOnly;
        volume.writable = c.writable;
        // The made-up tree is passed in, so the result does not depend on the disks of the machine
        // running the test.
        EXPECT_EQ(platform::IsStorageCard(volume, sys), c.card) << c.root << " " << c.device;
    }
}

// A lock file that cannot be made is told apart from one that another holds,
// with the system's reason and error number (none for a file that opens but
// is not ours to lock: here a second name of another file).
TEST(ExclusiveLockFile, CannotCreateIsNotHeldByOther)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QString path;
        QString reason;
        int error;
    } cases[] = {
        {dir.path() + "/missing/.lock", "No such file or directory", ENOENT},
        {dir.path() + "/folder", "Is a directory", EISDIR},
        {dir.path() + "/second-name", "Not a plain file of this user", 0},
    };
    // Made only now, since the table above holds just names. The folder "missing" is left out on
    // purpose, which gives the first case its ENOENT.
    QDir().mkpath(dir.path() + "/folder");
    QFile first(dir.path() + "/first-name");
    ASSERT_TRUE(first.open(QIODevice::WriteOnly));
    first.close();
    // A hard link gives the file a second name and a link count of 2. Opening it works, so there
    // is no system error to report and the expected number is 0.
    ASSERT_EQ(link(QFile::encodeName(first.fileName()).constData(),
                   QFile::encodeName(dir.path() + "/second-name").constData()),
              0);
    for (const Case& c : cases) {
        // A new object for each case, so no failure is carried over from the one before.
        platform::ExclusiveLockFile lock;
        EXPECT_FALSE(lock.Acquire(c.path, "lock", 4));
        EXPECT_EQ(lock.LastFailure(), platform::ExclusiveLockFile::Failure::CannotCreate) << c.path.toStdString();
        EXPECT_EQ(lock.FailureReason(), c.reason);
        EXPECT_EQ(lock.FailureError(), c.error) << c.path.toStdString();
    }
}

} // namespace
