// The file and folder chooser on a temporary tree: the start folder, the
// root limit, listing in file and folder mode, choosing a file or a folder,
// the stored last folder, and the drives above the file system's root.
#include "System/ComponentBase.h"
#include "core/ISettings.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/Dialogs/SelectFsDlg.h"
#include "platform/special_folders.h"
#include "testkit/settings_stub.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A settings group in memory.
class MemoryEntry : public Core::ISettingEntry {
public:
    // The map is borrowed and must outlive the entry. Values written through one entry are seen by
    // the next one made on the same map.
    explicit MemoryEntry(QMap<QString, QVariant>* values) : values_(values) {}
    // Groups are ignored and keys stay flat, which is why the child keys below are simply all
    // keys.
    void BeginGroup(QString) override {}
    void EndGroup() override {}
    QStringList ChildGroups() override { return QStringList(); }
    QStringList AllKeys() override { return values_->keys(); }
    QStringList ChildKeys() override { return values_->keys(); }
    // The typed setters all end here, so a value keeps its own type inside the variant, and
    // storing always succeeds.
    bool SetValue(QString key, const QVariant& value) override
    {
        values_->insert(key, value);
        return true;
    }
    bool SetBool(QString key, bool value) override { return SetValue(key, value); }
    bool SetDouble(QString key, double value) override { return SetValue(key, value); }
    bool SetInt(QString key, int value) override { return SetValue(key, value); }
    bool SetString(QString key, QString value) override { return SetValue(key, value); }
    bool SetScrambledString(QString key, QString value) override { return SetValue(key, value); }
    // The default is returned only when the key is absent, and exists may be null. The typed
    // getters convert whatever this returns.
    QVariant Value(QString key, const QVariant& d, bool* exists) override
    {
        if (exists)
            *exists = values_->contains(key);
        return values_->value(key, d);
    }
    QString StringValue(QString key, QString d, bool* exists) override { return Value(key, d, exists).toString(); }
    QString ScrambledStringValue(QString key, QString d, bool* exists) override { return StringValue(key, d, exists); }
    int IntValue(QString key, int d, bool* exists) override { return Value(key, d, exists).toInt(); }
    double DoubleValue(QString key, double d, bool* exists) override { return Value(key, d, exists).toDouble(); }
    bool BoolValue(QString key, bool d, bool* exists) override { return Value(key, d, exists).toBool(); }
    void Remove(QString key) override { values_->remove(key); }
    bool Contains(QString key) override { return values_->contains(key); }
    void Clear() override { values_->clear(); }

private:
    QMap<QString, QVariant>* values_;
};

// Stands in for both services the chooser uses here, the settings and the screen manager, and lets
// a test set the home folder and read back what the dialog stored or reported.
class Environment : public testkit::SettingsStub, public System::IScreenManager {
public:
    Environment() : testkit::SettingsStub("chooser_environment") {}
    // The base sets itself up first; the screen manager interface is then added to the same
    // object.
    void Initialize() override
    {
        SettingsStub::Initialize();
        RegisterInterface<System::IScreenManager>(this);
    }
    QString GetHomeDir() override { return home; }
    // Only the group Places has storage; any other group gets a null pointer. Each call makes a
    // new entry over the same map, so stored folders survive between dialogs.
    Core::ISettingEntryPtr GetSettingEntry(QString group, int) override
    {
        return group == QLatin1String("Places") ? Core::ISettingEntryPtr(new MemoryEntry(&places))
                                                 : Core::ISettingEntryPtr();
    }
    QGraphicsScene* GetScene() const override { return nullptr; }
    void SwitchToFrame(System::IScreenFramePtr, const System::PropertyList&, int, const QVariant&) override {}
    int GetInputState() const override { return 3; }
    int AnimationDuration() const override { return 0; }
    // Records the flags of each call in order, so a test can check both how often the dialog asked
    // for an update and with what.
    void UpdateModalDialog(System::IModalDialog*, int flags) override { updates.append(flags); }

    QString home;
    QMap<QString, QVariant> places;
    QList<int> updates;
};

class SelectFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // env is a plain pointer for the tests to reach the component through. TearDown lets go of
        // it through holder and never deletes env itself.
        env = new Environment;
        holder = System::NVComponentBase::Register(env);
        System::NVComponentBase::Resolve<Core::ISettings>();
        root = dir.path() + "/root";
        // mkpath also creates the parents, so root and root/Cities come from the first entry.
        for (const char* folder : {"root/Cities/Old", "root/ReadOnly", "outside", "card"})
            QDir().mkpath(dir.path() + "/" + folder);
        // The files stay empty, since the tests look only at their names and places.
        for (const char* file : {"root/a.nvdat", "root/notes.txt", "root/Cities/b.nvdat"}) {
            QFile f(dir.path() + "/" + file);
            f.open(QIODevice::WriteOnly);
        }
        // Readable and enterable but not writable: file mode must still list this folder, folder
        // mode must leave it out.
        QFile::setPermissions(root + "/ReadOnly", QFile::ReadOwner | QFile::ExeOwner);
        // The link sits under the root by name but leads outside it, which separates a test on
        // resolved paths from one on the written path.
        QFile::link(dir.path() + "/outside", root + "/link");
        env->home = dir.path() + "/outside";
    }
    void TearDown() override
    {
        // Gives the write permission back before the temporary tree is removed with the fixture.
        QFile::setPermissions(root + "/ReadOnly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        holder.reset();
    }

    // Turns the list into plain strings: buttons give their text as it is, text rows get brackets,
    // so the heading cannot be mistaken for a folder of the same name. Rows of other types are
    // skipped.
    static QStringList Rows(SelectFsDlg& dialog)
    {
        QStringList rows;
        SelectFsWidget* widget = dialog.Widget();
        for (int i = 0; i < widget->Count(); ++i) {
            QGraphicsWidget* row = widget->ItemAt(i);
            if (auto* button = qobject_cast<GraphicsAdvButtonPrimitive*>(row))
                rows << button->Text();
            else if (auto* text = qobject_cast<GraphicsTextPrimitive*>(row))
                rows << "[" + text->Text() + "]";
        }
        return rows;
    }
    // Looks the row up by its text on each call, because a tap can change the list, and emits the
    // click directly without mouse events.
    static void Tap(SelectFsDlg& dialog, const QString& text)
    {
        SelectFsWidget* widget = dialog.Widget();
        for (int i = 0; i < widget->Count(); ++i)
            if (auto* button = qobject_cast<GraphicsAdvButtonPrimitive*>(widget->ItemAt(i)))
                if (button->Text() == text) {
                    emit button->SignalClicked();
                    // No event loop runs in these tests, so deferred deletions are delivered by
                    // hand. The button may be gone after this, so the function returns without
                    // touching the list again.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return;
                }
        // A missing row is recorded as a failure, but the calling test goes on.
        ADD_FAILURE() << "no row " << text.toStdString();
    }

    QTemporaryDir dir;
    QString root;
    Environment* env = nullptr;
    System::ComponentHolderPtr holder;
};

TEST_F(SelectFsTest, RootTestComparesWholeCanonicalComponents)
{
    // The name begins with the whole of the root's path, so a bare comparison of prefixes would
    // accept it.
    QDir().mkpath(dir.path() + "/rootling");
    struct Case {
        QString folder;
        QString root;
        bool under;
    };
    // Besides the paths that resolve outside, a folder that does not exist is refused. An empty
    // root sets no limit, yet an empty folder is refused even then.
    const Case cases[] = {
        {root, root, true},
        {root + "/Cities/Old", root, true},
        {root + "/Cities/../Cities", root, true},
        {dir.path() + "/rootling", root, false}, // a longer name is no child
        {root + "/link", root, false},           // leads outside
        {root + "/missing", root, false},
        {dir.path() + "/ROOT", root, false},
        {dir.path(), root, false},
        {dir.path() + "/outside", QString(), true},
        {QString(), QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectFsDlg::LiesUnder(c.folder, c.root), c.under) << c.folder.toStdString();
}

TEST_F(SelectFsTest, StartFolder)
{
    struct Case {
        QVariant stored;
        QString start;
        QString root;
        QString expected;
    };
    // The order of preference is the stored folder, the start folder, the root, then the home
    // folder. A stored or start folder counts only if it exists and lies under the root, and a
    // root that is missing sets no limit.
    const Case cases[] = {
        {QVariant(), root + "/Cities", root, root + "/Cities"},
        {root + "/Cities/Old", root + "/Cities", root, root + "/Cities/Old"},
        {dir.path() + "/outside", root + "/Cities", root, root + "/Cities"}, // stored outside the root
        {root + "/gone", root + "/Cities", root, root + "/Cities"},          // stored but gone
        {QVariant(), dir.path() + "/outside", root, root},                   // start outside the root
        {QVariant(), root + "/Cities", dir.path() + "/nothing", root + "/Cities"}, // missing root dropped
        {QVariant(), dir.path() + "/nothing", QString(), dir.path() + "/outside"}, // the home folder
    };
    for (const Case& c : cases) {
        // The map is shared by all dialogs, so without this a folder stored for one case would
        // decide the next.
        env->places.clear();
        // An invalid variant means that the key is absent, not that it holds an empty value.
        if (c.stored.isValid())
            env->places.insert("Cities", c.stored);
        SelectFileDlg dialog(c.start, "Choose", {"*.nvdat"}, "Cities", c.root);
        EXPECT_EQ(dialog.CurrentFolder().absolutePath(), c.expected) << c.start.toStdString();
    }
    // With no usable start, root or home folder, the file system's root is the last resort.
    env->home.clear();
    SelectFileDlg fallback(dir.path() + "/nothing", "Choose", {"*.nvdat"}, QString(), QString());
    EXPECT_EQ(fallback.CurrentFolder().absolutePath(), QStringLiteral("/"));
}

TEST_F(SelectFsTest, FileModeWalksAndChoosesAFile)
{
    SelectFileDlg dialog(root, "Choose", {"*.nvdat"}, "Cities", root);
    // File mode has only the cancel button, since tapping a file is itself the choice.
    EXPECT_EQ(dialog.ButtonText(System::IModalDialog::LeftButton), ModalDialogBase::CancelText());
    EXPECT_TRUE(dialog.ButtonText(System::IModalDialog::RightButton).isEmpty());
    // At the root: no way up; folders first, then the matching files.
    EXPECT_EQ(Rows(dialog), (QStringList{"[" + root + "]", "Cities", "link", "ReadOnly", "a.nvdat"}));
    // The marks are read after a forced layout. The first row carries 1, the last 2 and those
    // between 0.
    dialog.Widget()->ForceLayout(true);
    QList<int> marks;
    for (QGraphicsWidget* row : dialog.Widget()->Items())
        marks << static_cast<QGraphicsTarnWidget*>(row)->ModeWord();
    EXPECT_EQ(marks, (QList<int>{1, 0, 0, 0, 2}));

    Tap(dialog, "Cities");
    // Below the root the way up appears as a row of its own, right after the heading.
    EXPECT_EQ(Rows(dialog), (QStringList{"[" + root + "/Cities]", "..", "Old", "b.nvdat"}));
    // A link out of the root leads nowhere.
    Tap(dialog, "..");
    Tap(dialog, "link");
    EXPECT_EQ(dialog.CurrentFolder().absolutePath(), root);

    Tap(dialog, "Cities");
    // The spies are attached after the walk, so they count only what choosing the file causes.
    QSignalSpy selected(&dialog, &SelectFsDlg::Selected);
    QSignalSpy closing(&dialog, &ModalDialogBase::SignalWantClose);
    Tap(dialog, "b.nvdat");
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), root + "/Cities/b.nvdat");
    EXPECT_EQ(closing.count(), 1);
    // The folder that holds the file is stored, not the file, so the next dialog with this key can
    // start there.
    EXPECT_EQ(env->places.value("Cities").toString(), root + "/Cities");
}

TEST_F(SelectFsTest, FolderModeListsWritableFoldersAndPicksTheCurrentOne)
{
    SelectDirDlg dialog(root, "Folder", "Home", root);
    const QStringList rows = Rows(dialog);
    EXPECT_TRUE(rows.contains("Cities"));
    EXPECT_FALSE(rows.contains("a.nvdat"));
    // A user with full rights can write here whatever the permissions say, and the folder may then
    // be listed; the check is made only where the permission has effect.
    if (!QFileInfo(root + "/ReadOnly").isWritable()) {
        EXPECT_FALSE(rows.contains("ReadOnly"));
    }
    Tap(dialog, "Cities");
    QSignalSpy selected(&dialog, &SelectFsDlg::Selected);
    QSignalSpy closing(&dialog, &ModalDialogBase::SignalWantClose);
    // The right button picks the folder now shown, so going into Cities and pressing it selects
    // Cities without tapping a further row.
    dialog.EmitButtonClicked(System::IModalDialog::RightButton);
    EXPECT_EQ(closing.count(), 1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), root + "/Cities");
    EXPECT_EQ(env->places.value("Home").toString(), root + "/Cities");
    // Cancel only closes.
    dialog.EmitButtonClicked(System::IModalDialog::LeftButton);
    // The counts run on from the first press: no second selection, but a second request to close.
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(closing.count(), 2);
}

TEST_F(SelectFsTest, DrivesAboveTheFileSystemRoot)
{
    const QString card = dir.path() + "/card";
    // Replaces the list of volumes until the end of the test. One of the two does not exist and
    // must be missing from the rows below.
    platform::ScopedSpecialFolders volumes(
        platform::MakeFixedSpecialFolders("/usr/lib", QStringList{card, dir.path() + "/no-such-card"}));
    SelectDirDlg dialog("/", "Folder", QString(), QString());
    EXPECT_EQ(dialog.CurrentFolder().absolutePath(), QStringLiteral("/"));
    ASSERT_GE(Rows(dialog).size(), 2);
    // With no root limit there is a way up even from the top of the file system; it leads to the
    // drives.
    EXPECT_EQ(Rows(dialog).at(1), QStringLiteral(".."));
    // Drops the updates from opening the dialog, so that only those of the taps below are
    // compared.
    env->updates.clear();
    Tap(dialog, "..");
    EXPECT_TRUE(dialog.PlacesMode());
    // Among the drives there is no current folder to pick, so only cancel stays enabled until a
    // drive is entered.
    EXPECT_FALSE(dialog.IsButtonEnabled(System::IModalDialog::RightButton));
    EXPECT_TRUE(dialog.IsButtonEnabled(System::IModalDialog::LeftButton));
    EXPECT_EQ(Rows(dialog), (QStringList{"[/]", "/", card}));
    EXPECT_EQ(env->updates, (QList<int>{2}));
    Tap(dialog, card);
    EXPECT_FALSE(dialog.PlacesMode());
    EXPECT_TRUE(dialog.IsButtonEnabled(System::IModalDialog::RightButton));
    EXPECT_EQ(dialog.CurrentFolder().absolutePath(), card);
    // The list was not cleared in between: the first 2 came from showing the drives, the second
    // from entering the card.
    EXPECT_EQ(env->updates, (QList<int>{2, 2}));
}

} // namespace
