// The settings store, its entries over the registry store, and input devices.
#include "core/InputDevices.h"
#include "core/InputPanel.h"
#include "core/SettingEntry.h"
#include "core/Settings.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "testkit/core_environment.h"
#include "testkit/fake_data_file.h"
#include "testkit/file_size_limit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using Core::ISettingEntryPtr;
using Core::ISettings;
using Core::Settings;

namespace {

// The environment and the test share one object of this type. StorageCards returns the list as it
// stands at the moment of the call, so a test can insert or pull a card midway by assigning to
// cards.
class FakeCards : public platform::ISpecialFolders {
public:
    QStringList cards;
    QString system;
    QStringList StorageCards() const override { return cards; }
    QString SystemFolder() const override { return system; }
};

// Gives each test its own environment, and no settings component until the test calls
// StartSettings. That lets a test change SizeClassName or check the state without a store first.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp makes gtest skip the test body, so no test runs against a
        // broken environment.
        ASSERT_TRUE(env.IsValid());
        cards->system = env.Path("windows");
        // The size class is a global that ThemeAndKeyboardEntries changes, so it is set again
        // before every test.
        Core::SizeClassName = "size300";
    }

    // gtest calls this before the fixture's members are destroyed, so the components are released
    // while env still exists. The input device state and the panel are process-wide and would
    // otherwise carry over into the next test.
    void TearDown() override
    {
        holders.clear();
        Core::InputDevices::ResetForTests();
        Core::InputPanel::Replace(nullptr);
    }

    // The returned pointer is for use only while holders keeps the registration, that is until
    // TearDown. The static Settings::GetSettingEntry finds a store only after this call.
    Settings* StartSettings()
    {
        Settings* s = new Settings;
        holders.push_back(System::NVComponentBase::Register(s));
        return s;
    }

    // The order of these three members matters. env is built from cards, so cards must come first;
    // holders comes last and is therefore destroyed before env.
    std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
    testkit::CoreEnvironment env{cards};
    std::list<System::ComponentHolderPtr> holders;
};

} // namespace

TEST_F(SettingsTest, NoStoreGivesNoEntry)
{
    // This relies on no component being left registered by an earlier test, which is why TearDown
    // clears holders.
    EXPECT_FALSE(Settings::GetSettingEntry("Core", ISettings::EntryUser));
    StartSettings();
    EXPECT_TRUE(Settings::GetSettingEntry("Core", ISettings::EntryUser));
}

TEST_F(SettingsTest, EntryKindsAndValues)
{
    StartSettings();
    ISettingEntryPtr network = Settings::GetSettingEntry("Network", ISettings::EntrySystem);
    // Starts as true so that the false expected below can only come from IntValue writing to it.
    bool exists = true;
    EXPECT_EQ(network->IntValue("ConnectionPermission", 40, &exists), 40);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(network->SetInt("ConnectionPermission", 20));
    // A second entry for the same group must read what the first one wrote: 20, not the default
    // 40.
    ISettingEntryPtr again = Settings::GetSettingEntry("Network", ISettings::EntrySystem);
    EXPECT_EQ(again->IntValue("ConnectionPermission", 40, &exists), 20);
    EXPECT_TRUE(exists);

    ISettingEntryPtr g = Settings::GetSettingEntry("g", ISettings::EntryUser);
    // Between BeginGroup and EndGroup, keys are relative to the inner group. The value written as
    // "b" is therefore reached as "a/b" once the group is closed.
    g->BeginGroup("a");
    EXPECT_TRUE(g->SetString("b", "text"));
    g->EndGroup();
    EXPECT_EQ(g->ChildGroups(), QStringList{"a"});
    EXPECT_TRUE(g->Contains("a/b"));
    // Contains answers for values only; a group that merely holds values does not count.
    EXPECT_FALSE(g->Contains("a"));
    EXPECT_TRUE(g->SetString("f", "false"));
    EXPECT_TRUE(g->SetString("one", "1"));
    EXPECT_TRUE(g->SetDouble("d", 2.5));
    // Each default is the opposite of the expected result, so a text that failed to convert and
    // fell back to the default would be noticed.
    EXPECT_FALSE(g->BoolValue("f", true));
    EXPECT_TRUE(g->BoolValue("one", false));
    EXPECT_DOUBLE_EQ(g->DoubleValue("d", 0), 2.5);
    // The default 7 stands in only for a missing value. Here a value exists, so its failed
    // conversion gives 0.
    EXPECT_EQ(g->IntValue("a/b", 7), 0); // a text that is not a number
    // Only direct values are listed, in sorted order; a/b belongs to a child group and does not
    // appear.
    EXPECT_EQ(g->ChildKeys(), (QStringList{"d", "f", "one"}));

    EXPECT_TRUE(g->SetScrambledString("s", QString::fromUtf8("Секрет, B")));
    // The plain reader sees the stored form, which must differ from the text. Only
    // ScrambledStringValue turns it back, and the Cyrillic letters show that characters outside
    // ASCII survive the round trip.
    EXPECT_NE(g->StringValue("s"), QString::fromUtf8("Секрет, B"));
    EXPECT_EQ(g->ScrambledStringValue("s"), QString::fromUtf8("Секрет, B"));
    EXPECT_EQ(g->ScrambledStringValue("missing", "dflt"), "dflt");

    ISettingEntryPtr other = Settings::GetSettingEntry("other", ISettings::EntryUser);
    other->SetInt("k", 1);
    // Clear empties this entry's group with its child groups and must leave the sibling group
    // "other" alone.
    g->Clear();
    EXPECT_TRUE(g->ChildKeys().isEmpty());
    EXPECT_TRUE(g->ChildGroups().isEmpty());
    EXPECT_EQ(other->IntValue("k", 0), 1);
    other->Remove("k");
    EXPECT_FALSE(other->Contains("k"));

    // Unknown kinds behave as per-user entries.
    Settings::GetSettingEntry("u", ISettings::EntryUser)->SetInt("x", 5);
    // (Asked by number: a value outside the enumeration is no valid EntryKind.)
    EXPECT_EQ(System::NVComponentBase::Resolve<ISettings>()->GetSettingEntry("u", 9)->IntValue("x", 0), 5);
}

TEST_F(SettingsTest, UserFallsBackToMachine)
{
    StartSettings();
    ISettingEntryPtr machine = Settings::GetSettingEntry("Core", ISettings::EntrySystem);
    ISettingEntryPtr user = Settings::GetSettingEntry("Core", ISettings::EntryUser);
    ASSERT_TRUE(machine->SetString("Shared", "machine"));
    bool exists = false;
    // exists becomes true for a value found only at the machine level, so a caller can't use it to
    // tell whether the user has a value of their own.
    EXPECT_EQ(user->StringValue("Shared", "", &exists), "machine");
    EXPECT_TRUE(exists);
    ASSERT_TRUE(user->SetString("Shared", "user"));
    // Both values now exist side by side: the user's hides the machine's for user entries but
    // doesn't overwrite it.
    EXPECT_EQ(Settings::GetSettingEntry("Core", ISettings::EntryUser)->StringValue("Shared"), "user");
    EXPECT_EQ(Settings::GetSettingEntry("Core", ISettings::EntrySystem)->StringValue("Shared"), "machine");
    // Machine-wide values never see per-user ones.
    user->SetInt("OnlyUser", 1);
    EXPECT_FALSE(Settings::GetSettingEntry("Core", ISettings::EntrySystem)->Contains("OnlyUser"));
}

TEST_F(SettingsTest, PerCityPrefixIsEscaped)
{
    StartSettings();
    // No city: the bare group.
    Settings::GetSettingEntry("Search", ISettings::EntryCity)->SetString("k", "none");
    // With no data file registered, a per-city entry and a per-user entry address the same place.
    EXPECT_EQ(Settings::GetSettingEntry("Search", ISettings::EntryUser)->StringValue("k"), "none");

    auto* city = new testkit::FakeDataFile("Sankt/Peter\\burg");
    // The data file's name becomes the city prefix. The entry has to be requested after this
    // registration to get it.
    holders.push_back(System::NVComponentBase::Register(city));
    ISettingEntryPtr e = Settings::GetSettingEntry("Search", ISettings::EntryCity);
    ASSERT_TRUE(e->SetString("k", "city"));
    ISettingEntryPtr root = Settings::GetSettingEntry("", ISettings::EntryUser);
    // A slash or backslash in the name would be taken as a group separator. Escaped as %2F and
    // %5C, the whole name stays one group; unescaped, it would show up as a group "Sankt" with
    // further groups below.
    EXPECT_TRUE(root->ChildGroups().contains("Sankt%2FPeter%5Cburg"));
    EXPECT_FALSE(root->ChildGroups().contains("Sankt"));
    EXPECT_EQ(root->StringValue("Sankt%2FPeter%5Cburg/Search/k"), "city");
    EXPECT_EQ(Settings::GetSettingEntry("Search", ISettings::EntryUser)->StringValue("k"), "none");
    // The whole city group.
    EXPECT_EQ(Settings::GetSettingEntry("", ISettings::EntryCity)->ChildGroups(), QStringList{"Search"});
    // The percent sign is escaped too, so "a%2F" becomes "a%252F" and can't collide with the
    // escaped form of "a/", which is "a%2F".
    EXPECT_EQ(Core::EscapeSettingsKey("a%2F"), "a%252F");
}

namespace {

using GroupValues = std::vector<std::pair<QString, QVariant>>;

// Puts the type name next to each value so that a failed comparison shows a difference in type as
// well, such as a string 42 against a number 42. Comparing the vectors with == alone would report
// just false.
std::string Describe(const GroupValues& values)
{
    QStringList lines;
    for (const auto& v : values)
        lines << v.first + QStringLiteral(" = ") + v.second.typeName() + QLatin1Char(' ') + v.second.toString();
    return lines.join(QLatin1Char('\n')).toStdString();
}

// What the settings object answers, asked group by group.
GroupValues AskedOneByOne(const ISettingEntryPtr& entry, const QString& valueName)
{
    // The qualified name switches off virtual dispatch, so the ISettingEntry implementation runs
    // even where the entry's class overrides it. The tests use its answer as the reference for the
    // override.
    return entry->ISettingEntry::ChildGroupValues(valueName);
}

// An absent group and a group whose stored value is invalid both give an invalid QVariant. Callers
// that need to tell them apart pass found.
QVariant ValueOf(const GroupValues& values, const QString& group, bool* found = nullptr)
{
    for (const auto& v : values) {
        if (v.first == group) {
            if (found)
                *found = true;
            return v.second;
        }
    }
    if (found)
        *found = false;
    return QVariant();
}

} // namespace

TEST_F(SettingsTest, ChildGroupValuesReadTheFilesAsTheSettingsObjectSeesThem)
{
    StartSettings();
    holders.push_back(System::NVComponentBase::Register(new testkit::FakeDataFile("Sankt/Peter\\burg")));
    ISettingEntryPtr e = Settings::GetSettingEntry("Bookmarks", ISettings::EntryCity);
    const QString stable = QStringLiteral("StableString");
    struct Case {
        QString group;
        QVariant value;
    };
    // The values exercise what an INI file has to quote, escape or mark with a type: separators,
    // outer blanks, control characters, a leading @, a null string, lists and binary data. "A" and
    // "A-b" check the order: '-' sorts before either separator, so the key of A-b comes first in
    // key order, while the group A must come first in the result.
    const Case cases[] = {
        {"1", QStringLiteral("bookmark|1|Bar | and %1 %2|1700000000|bm_place|1")},
        {"2", QString::fromUtf8("Кафе \"Ёлка\"; вход = 5, этаж 2")},
        {"3", QStringLiteral("  blanks before and after  ")},
        {"4", QStringLiteral("back\\slash\ttab\nline\r\"quote\"")},
        {"5", QStringLiteral("@at sign, @@ twice")},
        {"6", QString()},
        {"7", QStringList{"a", "b,c"}},
        {"8", QStringLiteral("42")},
        {"9", QByteArray("\0\x01 bytes", 8)},
        {"10", QRect(1, 2, 3, 4)},
        {"a b%c=d", QStringLiteral("a group with a blank, a percent and an equals sign")},
        {QString::fromUtf8("ключ"), QStringLiteral("a group of Cyrillic letters")},
        {"A", QStringLiteral("A")},
        {"A-b", QStringLiteral("A-b: its keys sort before those of A")},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(e->SetValue(c.group + QLatin1Char('/') + stable, c.value)) << c.group.toStdString();
    // None of the next few values may appear in the result: the first group lacks the wanted
    // value, the second has a group of that name instead, the third value lies directly in the
    // entry, and the fourth is in another group.
    e->SetString("novalue/Other", "x");
    e->SetString("deeper/StableString/x", "x");
    e->SetString(stable, "a value of the group itself");
    Settings::GetSettingEntry("Search", ISettings::EntryCity)->SetString("1/StableString", "another group");
    // The machine's values stand behind the user's.
    ISettingEntryPtr machine = Settings::GetSettingEntry("Sankt%2FPeter%5Cburg/Bookmarks", ISettings::EntrySystem);
    machine->SetString("1/StableString", "hidden by the user's");
    machine->SetString("m/StableString", "the machine's own");
    // Another settings object's changes, not yet written to the file.
    std::unique_ptr<QSettings> other = env.Registry().OpenApplicationSettings(platform::RegistryScope::User);
    other->setIniCodec("UTF-8");
    other->setValue("Sankt%2FPeter%5Cburg/Bookmarks/pending/StableString", "not yet synced");
    other->remove("Sankt%2FPeter%5Cburg/Bookmarks/3");

    const GroupValues expected = AskedOneByOne(e, stable);
    const GroupValues read = e->ChildGroupValues(stable);
    // Comes before the plain comparison because its message shows which group differs. The
    // comparison after it also covers the values' exact content and the order.
    EXPECT_EQ(Describe(read), Describe(expected));
    EXPECT_TRUE(read == expected);

    QStringList groups;
    for (const auto& v : read)
        groups << v.first;
    // Groups are ordered as text, so "10" stands before "2" and the Cyrillic name comes last.
    // Group 3 is gone because it was removed through the other settings object, and "m" comes from
    // the machine's store.
    EXPECT_EQ(groups.join(QLatin1Char(' ')).toStdString(), (QStringList{"1", "10", "2", "4", "5", "6", "7", "8", "9", "A", "A-b", "a b%c=d", "m", "pending",
                                   QString::fromUtf8("ключ")}).join(QLatin1Char(' ')).toStdString());
    for (const Case& c : cases) {
        if (c.group != "3") {
            EXPECT_EQ(ValueOf(read, c.group), c.value) << c.group.toStdString();
        }
    }
    EXPECT_EQ(ValueOf(read, "m"), QVariant(QStringLiteral("the machine's own")));
    EXPECT_EQ(ValueOf(read, "pending"), QVariant(QStringLiteral("not yet synced")));
    // Destroying a QSettings writes out any changes it still holds, so the file copied below
    // includes them.
    other.reset();

    // The files named are the ones read: a copy of the user's file with one
    // value changed is read as it stands.
    const QStringList files = env.Registry().ApplicationSettingsFiles(platform::RegistryScope::User);
    ASSERT_EQ(files.size(), 4);
    QFile original(files.first());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray data = original.readAll();
    // Guards the replacement below: if group 8 were written in another form, replace would change
    // nothing and the last check would fail for a misleading reason.
    ASSERT_TRUE(data.contains("=42"));
    data.replace("=42", "=Place is 42");
    const QString copy = env.Path("copy.ini");
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    std::unique_ptr<QSettings> settings = env.Registry().OpenApplicationSettings(platform::RegistryScope::User);
    // The settings object still refers to the real store, where group 8 is 42. Only the file list
    // names the copy, so reading "Place is 42" proves that the listed file was used.
    Core::SettingEntry fromCopy(std::move(settings), "Sankt%2FPeter%5Cburg/Bookmarks/", QStringList{copy});
    EXPECT_EQ(ValueOf(fromCopy.ChildGroupValues(stable), "8"), QVariant(QStringLiteral("Place is 42")));
}

TEST_F(SettingsTest, ChildGroupValuesOfHandWrittenFiles)
{
    StartSettings();
    holders.push_back(System::NVComponentBase::Register(new testkit::FakeDataFile("Town")));
    const QString path = env.Registry().ApplicationSettingsFiles(platform::RegistryScope::User).first();
    // Nothing has been stored yet in this test, so the folder for the hand-written file may not
    // exist.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    struct Case {
        const char* what;
        QByteArray text;
        bool theStoresOwn; // the values checked one by one below
        int count;         // -1: as the settings object answers
    };
    // The first text gives 11 groups: 1 to 8, the Cyrillic one, 10, and the one without a name.
    // Group 9 has no StableString, 11 has it only as a group, 12 has it one level too deep, and
    // the rest lie in another group or section. Group 7 occurs in both [Town] sections, and the
    // later value wins.
    const Case cases[] = {
        {"the store's own form, with the usual escapes",
         QByteArray("\xEF\xBB\xBF[Town]\r\n"
                    "; a comment\n"
                    "Bookmarks\\1\\StableString=bookmark|1|Bar | and %1|1700000000|bm_place|1\n"
                    "Bookmarks\\2\\StableString=\"quoted ; = , text\"\n"
                    "Bookmarks\\3\\StableString=a, b\n"
                    "Bookmarks\\4\\StableString=line\\nbreak \\\"q\\\" \\x439\n"
                    "Bookmarks\\5\\StableString=@Size(3 4)\n"
                    "Bookmarks\\6\\StableString=@Invalid()\n"
                    "Bookmarks\\7\\StableString=first\n"
                    "Bookmarks\\%U043A\\StableString=\xD0\xBA\xD0\xB8\xD1\x80\n"
                    "Bookmarks\\8\\StableString=continued \\\n"
                    "  line\n"
                    "Bookmarks\\9\\Other=x\n"
                    "Bookmarks\\StableString=of the group itself\n"
                    "Bookmarks\\\\x\\StableString=below a group without a name\n"
                    "Bookmarks/10/StableString=written with slashes\n"
                    "Bookmarks\\11\\StableString\\deeper=not the value\n"
                    "Bookmarks\\12\\x\\StableString=in a group of a group\n"
                    "BookmarksX\\13\\StableString=in another group\n"
                    "Search\\1\\StableString=another group\n"
                    "\n"
                    "[Other]\n"
                    "Bookmarks\\1\\StableString=another city\n"
                    "[General]\n"
                    "top=1\n"
                    "\n"
                    "[Town]\n"
                    "Bookmarks\\7\\StableString=second\n"),
         true, 11},
        {"a section of the group itself",
         QByteArray("[Town/Bookmarks]\n"
                    "1\\StableString=one\n"
                    "2\\StableString=two\n"),
         false, 2},
        {"a header without its closing bracket",
         QByteArray("[Town]\n"
                    "Bookmarks\\1\\StableString=one\n"
                    "[Town\n"
                    "Bookmarks\\2\\StableString=two\n"),
         false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        // Requested anew after the file is closed, so that each case is answered from its own
        // text.
        ISettingEntryPtr e = Settings::GetSettingEntry("Bookmarks", ISettings::EntryCity);
        const GroupValues expected = AskedOneByOne(e, "StableString");
        const GroupValues read = e->ChildGroupValues("StableString");
        EXPECT_EQ(Describe(read), Describe(expected));
        EXPECT_TRUE(read == expected);
        // For the damaged header no count is laid down; it is enough that both ways of reading
        // agree.
        if (c.count >= 0) {
            EXPECT_EQ(int(read.size()), c.count);
        }
        if (!c.theStoresOwn)
            continue;
        EXPECT_EQ(ValueOf(read, "1"), QVariant(QStringLiteral("bookmark|1|Bar | and %1|1700000000|bm_place|1")));
        EXPECT_EQ(ValueOf(read, "2"), QVariant(QStringLiteral("quoted ; = , text")));
        // An unquoted comma separates list items, so this is a list, while the quoted comma in
        // group 2 stays part of the text.
        EXPECT_EQ(ValueOf(read, "3"), QVariant(QStringList{"a", "b"}));
        EXPECT_EQ(ValueOf(read, "4"), QVariant(QString::fromUtf8("line\nbreak \"q\" й")));
        EXPECT_EQ(ValueOf(read, "5"), QVariant(QSize(3, 4)));
        bool found = false;
        // @Invalid() is a stored value that happens to be invalid. The group must still be listed,
        // which only found can show.
        EXPECT_FALSE(ValueOf(read, "6", &found).isValid());
        EXPECT_TRUE(found);
        EXPECT_EQ(ValueOf(read, "7"), QVariant(QStringLiteral("second")));
        EXPECT_EQ(ValueOf(read, QString::fromUtf8("к")), QVariant(QString::fromUtf8("кир")));
        ValueOf(read, "9", &found);
        EXPECT_FALSE(found);
        // A group without a name has the group's own value.
        EXPECT_EQ(ValueOf(read, ""), QVariant(QStringLiteral("of the group itself")));
        EXPECT_EQ(ValueOf(read, "10"), QVariant(QStringLiteral("written with slashes")));
    }
}

TEST_F(SettingsTest, HomeFolder)
{
    Settings* s = StartSettings();
    const QString defaultHome = QDir::toNativeSeparators(env.Path("data") + "/KeloMobile");
    EXPECT_EQ(s->GetHomeDir(), defaultHome);
    // Nothing in the test creates this folder, so asking for the home folder must have done so.
    EXPECT_TRUE(QFileInfo(defaultHome).isDir());
    EXPECT_EQ(Settings::GetDefaultHomeDir(), defaultHome);

    // A missing folder is stored as given but neither used nor created; GetHomeDir keeps answering
    // with the default until the stored folder exists.
    s->SetHomeDir(env.Path("missing"));
    EXPECT_EQ(s->GetHomeDir(), defaultHome);
    EXPECT_EQ(Settings::GetSettingEntry("Core", ISettings::EntryUser)->StringValue("HomeDir"), env.Path("missing"));
    EXPECT_FALSE(QFileInfo::exists(env.Path("missing")));

    QDir().mkpath(env.Path("home2"));
    s->SetHomeDir(env.Path("home2"));
    EXPECT_EQ(s->GetHomeDir(), env.Path("home2"));
}

// One settings object goes through the whole sequence, so each step starts from the folder stored
// by the step before. The choice runs from a stored folder that exists, to the first card's
// program folder, to the stored text, and last to the home folder.
TEST_F(SettingsTest, CityAndTemporaryFolders)
{
    Settings* s = StartSettings();
    const QString home = s->GetHomeDir();
    // Without a card: the home folder.
    EXPECT_EQ(s->GetCityDir(), home);

    // With a card: its program folder, created.
    const QString card = env.Path("Storage Card");
    QDir().mkpath(card);
    // Two cards are present, and the expected path shows that the first in the list is taken.
    cards->cards = QStringList{card, env.Path("second")};
    EXPECT_EQ(s->GetCityDir(), card + "/KeloMobile");
    EXPECT_TRUE(QFileInfo(card + "/KeloMobile").isDir());

    // A stored folder that exists wins, returned as stored.
    QDir().mkpath(env.Path("cities"));
    s->SetCityDir(env.Path("cities"));
    EXPECT_EQ(s->GetCityDir(), env.Path("cities"));
    // A stored folder that is missing: the card again.
    s->SetCityDir(env.Path("gone"));
    EXPECT_EQ(s->GetCityDir(), card + "/KeloMobile");
    // ... and without a card the stored text (never the current folder).
    cards->cards.clear();
    EXPECT_EQ(s->GetCityDir(), env.Path("gone"));
    // An empty stored folder is no folder: the home folder, never "".
    s->SetCityDir(QString());
    EXPECT_EQ(s->GetCityDir(), home);
    cards->cards = QStringList{card};
    EXPECT_EQ(s->GetCityDir(), card + "/KeloMobile");
    cards->cards.clear();

    // Temporary folder: the card's, worked out once.
    cards->cards = QStringList{card};
    const QString temp = s->GetTempDir();
    EXPECT_EQ(temp, card + "/KeloMobile/Temp");
    EXPECT_TRUE(QFileInfo(temp).isDir());
    cards->cards.clear();
    // The card is gone, yet the answer stays the same: the folder was settled by the first call
    // and is replaced only through SetTempDir.
    EXPECT_EQ(s->GetTempDir(), temp);
    // After SetTempDir the new (missing) folder is created with its parents.
    s->SetTempDir(env.Path("t/a/b"));
    // Unlike the home and city folders, a missing temporary folder is not passed over but created.
    EXPECT_EQ(s->GetTempDir(), env.Path("t/a/b"));
    EXPECT_TRUE(QFileInfo(env.Path("t/a/b")).isDir());
}

TEST_F(SettingsTest, TemporaryFolderWithoutCardIsInTheHomeFolder)
{
    Settings* s = StartSettings();
    const QString temp = s->GetTempDir();
    // With neither a card nor a stored folder, the path must be built on the home folder. An empty
    // base would instead lead to the root or the current folder.
    EXPECT_EQ(temp, s->GetHomeDir() + "/Temp");
    EXPECT_NE(temp, QDir::currentPath());
    EXPECT_TRUE(QFileInfo(temp).isDir());
}

TEST_F(SettingsTest, UserNumber)
{
    Settings* s = StartSettings();
    // A fixed seed makes whatever is drawn from std::rand the same in each run.
    std::srand(42);
    const QString user = s->GetUser();
    // The form is 'u' followed by eight hexadecimal digits, padded with zeros.
    ASSERT_EQ(user.size(), 9);
    EXPECT_TRUE(user.startsWith('u'));
    bool ok = false;
    // toInt reports failure above 0x7fffffff, so ok also checks that the number fits a positive
    // int, the type in which it is stored.
    const int number = user.mid(1).toInt(&ok, 16);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Settings::GetSettingEntry("Core", ISettings::EntryUser)->IntValue("User", -1), number);
    EXPECT_EQ(s->GetUser(), user);
    Settings::GetSettingEntry("Core", ISettings::EntryUser)->SetInt("User", 6699);
    // 6699 is 0x1a2b (4096 + 2560 + 32 + 11), padded to eight digits. The changed result also
    // shows that GetUser follows the stored value and doesn't keep its first answer.
    EXPECT_EQ(s->GetUser(), "u00001a2b");
    EXPECT_GT(s->GetFreeSpace(env.Path()), 0u);
    // A folder that doesn't exist gives 0, the same answer as a full volume.
    EXPECT_EQ(s->GetFreeSpace(env.Path("no/such/folder")), 0u);
}

TEST_F(SettingsTest, ThemeAndKeyboardEntries)
{
    // Replaces the fixture's size class before the settings object is made; the defaults expected
    // below depend on no theme file matching this name.
    Core::SizeClassName = "size-none";
    Settings* s = StartSettings();
    ASSERT_TRUE(s->GetTheme());
    EXPECT_EQ(Core::Theme::Current(), s->GetTheme());
    // No theme file: every value is its default.
    ISettingEntryPtr theme = Settings::GetSettingEntry("fonts", ISettings::EntryTheme);
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->IntValue("title/sizePx", 3), 3);
    // Theme entries are read-only: writing is refused through the return value.
    EXPECT_FALSE(theme->SetInt("title/sizePx", 1));
    ISettingEntryPtr keyboard = Settings::GetSettingEntry("Keyboard/Settings", ISettings::EntryKeyboard);
    ASSERT_TRUE(keyboard);
    EXPECT_DOUBLE_EQ(keyboard->DoubleValue("AreaPartPortrait", 0.45), 0.45);
    // The current theme is process-wide and TearDown doesn't touch it, so it is cleared here.
    Core::Theme::SetCurrent(Core::ThemePtr());
}

// ---------------------------------------------------------------- a kill during a write

TEST(RegistryChild, Writer)
{
    const QByteArray root = qgetenv("KELO_REGISTRY_CHILD");
    // In an ordinary run the variable is unset, and this skip keeps the endless loop below from
    // hanging the whole suite.
    if (root.isEmpty())
        GTEST_SKIP() << "runs only as the child of RegistryStore.SurvivesAKillDuringAWrite";
    // Both names are part of the file path that the parent waits for, so they must match the path
    // spelled out there.
    QCoreApplication::setOrganizationName("Corvale");
    QCoreApplication::setApplicationName("KeloMobile");
    platform::ScopedRegistry registry(platform::MakeFileRegistry(QString::fromUtf8(root)));
    Core::SettingEntry entry(registry->OpenApplicationSettings(platform::RegistryScope::User), "Stress/");
    // The long padding makes each write take longer, which raises the chance that the kill lands
    // inside one.
    const QString padding(200000, QLatin1Char('x'));
    for (int i = 0;; ++i) {
        // One value holds the generation twice, far apart in the file.
        entry.SetString("value", QString::number(i) + padding + QString::number(i));
    }
}

TEST(RegistryStore, SurvivesAKillDuringAWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath("registry");
    // The rounds share one folder, so each later writer starts from the store that the previous
    // kill left behind.
    for (int round = 0; round < 4; ++round) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELO_REGISTRY_CHILD", root);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        child.setProcessEnvironment(env);
        // Starts this same test executable again, with the filter limiting it to the writer.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=RegistryChild.Writer"});
        ASSERT_TRUE(child.waitForStarted());
        const QString file = root + "/user/Corvale/KeloMobile.ini";
        // A sanitized child on a loaded machine can take seconds to start:
        // wait for its first whole write, however long it takes to come.
        for (int i = 0; i < 3000 && !QFileInfo::exists(file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // 3000 waits of 20 ms make up the minute named in the message.
        ASSERT_TRUE(QFileInfo::exists(file)) << "round " << round << ": the writer wrote nothing in a minute";
        // Gives delays of 50, 87, 124 and 161 ms, so that the kill falls at a different moment in
        // each round.
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * round));
        child.kill(); // SIGKILL, in the middle of some write
        // The writer must be gone before the file is read, or the check could race with a write
        // still going on.
        child.waitForFinished();

        QSettings store(file, QSettings::IniFormat);
        ASSERT_EQ(store.status(), QSettings::NoError);
        const QString value = store.value("Stress/value").toString();
        // An empty or cut-off store would give a short value or none at all, so this rules out
        // lost data before the two ends are compared.
        ASSERT_GT(value.size(), 200000) << "round " << round;
        // For generation 12 the value is "12", 200000 times x, then "12", 200004 characters in
        // all. If the end differs from the head, parts of two generations were mixed; if the size
        // differs, something was cut or added.
        const QString head = value.left(value.indexOf('x'));
        EXPECT_TRUE(value.endsWith(head)) << "round " << round;
        EXPECT_EQ(value.size(), 200000 + 2 * head.size());
    }
}

// ---------------------------------------------------------------- input devices

namespace {

// Records the calls that reach the panel and keeps visible in step with them. A test can also set
// visible directly, to act as the user opening or closing the panel.
class FakePanel : public Core::InputPanel {
public:
    bool known = true;
    bool visible = false;
    int shows = 0, hides = 0;
    // The return value tells whether the state is known at all; with known set to false the caller
    // can't rely on v.
    bool QueryVisible(bool& v) override
    {
        v = visible;
        return known;
    }
    void Show() override
    {
        ++shows;
        visible = true;
    }
    void Hide() override
    {
        ++hides;
        visible = false;
    }
};

} // namespace

TEST_F(SettingsTest, InputDevicesDetection)
{
    StartSettings();
    env.Registry().RemoveMachineKey("Hardware\\DeviceMap\\Touch");
    // What was detected is kept between calls, so each change to the registry or the settings in
    // this test needs a reset before it takes effect.
    Core::InputDevices::ResetForTests();
    EXPECT_FALSE(Core::InputDevices::HasTouchScreen());
    EXPECT_TRUE(Core::InputDevices::HasKeyboard());
    // Without a touch screen, navigation by keys is on from the start; with one it stays off until
    // SetKeyNavigation turns it on, as checked below.
    EXPECT_TRUE(Core::InputDevices::IsKeyNavigation());

    // A driver found only in the system folder.
    QDir().mkpath(cards->system);
    QFile driver(cards->system + "/kelotouch.so");
    ASSERT_TRUE(driver.open(QIODevice::WriteOnly));
    driver.close();
    ASSERT_TRUE(env.Registry().WriteMachineKey("Hardware\\DeviceMap\\Touch", "DriverName", "kelotouch.so"));
    Core::InputDevices::ResetForTests();
    EXPECT_TRUE(Core::InputDevices::HasTouchScreen());
    EXPECT_FALSE(Core::InputDevices::IsKeyNavigation());
    Core::InputDevices::SetKeyNavigation(true);
    EXPECT_TRUE(Core::InputDevices::IsKeyNavigation());

    // The settings override the detection.
    ISettingEntryPtr e = Settings::GetSettingEntry("InputDevices", ISettings::EntrySystem);
    // The driver is still registered and its file exists, so only the stored setting can turn the
    // touch screen off here.
    e->SetInt("TouchScreen", 2);
    e->SetInt("Keyboard", 3);
    Core::InputDevices::ResetForTests();
    EXPECT_FALSE(Core::InputDevices::HasTouchScreen());
    EXPECT_FALSE(Core::InputDevices::HasKeyboard());
    // With the driver entry gone, detection alone would find no touch screen; the true expected
    // below can come only from the stored 1.
    env.Registry().RemoveMachineKey("Hardware\\DeviceMap\\Touch");
    e->SetInt("TouchScreen", 1);
    e->SetInt("Keyboard", 1);
    Core::InputDevices::ResetForTests();
    EXPECT_TRUE(Core::InputDevices::HasTouchScreen());
    EXPECT_TRUE(Core::InputDevices::HasKeyboard());
}

TEST_F(SettingsTest, InputPanel)
{
    StartSettings();
    auto panel = std::make_shared<FakePanel>();
    Core::InputPanel::Replace(panel);
    Core::InputDevices::ResetForTests();

    // A panel the user opened stays open.
    panel->visible = true;
    // The panel was opened behind the back of InputDevices, so a request to hide it must do
    // nothing.
    Core::InputDevices::HideSystemKeyboard();
    EXPECT_EQ(panel->hides, 0);
    EXPECT_TRUE(panel->visible);

    panel->visible = false;
    Core::InputDevices::ShowSystemKeyboard();
    EXPECT_EQ(panel->shows, 1);
    // This time InputDevices opened the panel itself, so it may close it again.
    Core::InputDevices::HideSystemKeyboard();
    EXPECT_EQ(panel->hides, 1);
    // Unknown state: taken as shown.
    panel->known = false;
    Core::InputDevices::ShowSystemKeyboard();
    Core::InputDevices::HideSystemKeyboard();
    EXPECT_EQ(panel->hides, 2);
    panel->known = true;

    Core::InputDevices::ShowSystemKeyboard();
    // Suppression takes effect at once on a panel opened by InputDevices, and later requests to
    // show it are refused.
    Core::InputDevices::SetSystemKeyboardSuppressed(true);
    EXPECT_EQ(panel->hides, 3);
    Core::InputDevices::ShowSystemKeyboard();
    // Four show requests have been made by now, but the panel counts three: the one made under
    // suppression opens nothing.
    EXPECT_EQ(panel->shows, 3);

    // The preference is written only when it changes.
    ISettingEntryPtr e = Settings::GetSettingEntry("InputDevices", ISettings::EntrySystem);
    EXPECT_FALSE(Core::InputDevices::UseSystemKeyboard());
    // False is already the value in effect, so nothing is stored and the key stays absent.
    Core::InputDevices::SetUseSystemKeyboard(false);
    EXPECT_FALSE(e->Contains("UseSystemKeyboard"));
    Core::InputDevices::SetUseSystemKeyboard(true);
    EXPECT_TRUE(e->BoolValue("UseSystemKeyboard", false));
    // Forgets the preference held in memory, so the next answer has to come from the store.
    Core::InputDevices::ResetForTests();
    EXPECT_TRUE(Core::InputDevices::UseSystemKeyboard());
}

TEST_F(SettingsTest, ReplacingAGroupWritesItWholeOrKeepsTheOldOne)
{
    StartSettings();
    ISettingEntryPtr e = Settings::GetSettingEntry("Marks", ISettings::EntryUser);
    ASSERT_TRUE(e->SetString("k/Old", "old"));
    ASSERT_TRUE(e->SetString("k/Kept", "before"));
    ASSERT_TRUE(e->SetString("other/Value", "untouched"));
    const QStringList files = env.Registry().ApplicationSettingsFiles(platform::RegistryScope::User);
    ASSERT_FALSE(files.isEmpty());
    // Reads the raw bytes, because entries in this process share their data in memory and could
    // show a value that never reached the disk. A file that can't be opened gives an empty array.
    auto onDisk = [&] {
        QFile file(files.first());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // The group holds exactly the new values, on disk as well.
    EXPECT_TRUE(e->ReplaceGroup("k", {{"Kept", QStringLiteral("after")}, {"New", QStringLiteral("new")}}));
    // "Old" was not in the new set and must be gone, "Kept" must be overwritten, and the
    // neighbouring group must be unchanged.
    ISettingEntryPtr fresh = Settings::GetSettingEntry("Marks", ISettings::EntryUser);
    EXPECT_EQ(fresh->StringValue("k/Kept"), "after");
    EXPECT_EQ(fresh->StringValue("k/New"), "new");
    EXPECT_FALSE(fresh->Contains("k/Old"));
    EXPECT_EQ(fresh->StringValue("other/Value"), "untouched");
    EXPECT_TRUE(onDisk().contains("New=new"));
    EXPECT_FALSE(onDisk().contains("Old=old"));
    EXPECT_FALSE(e->ReplaceGroup("", {{"x", 1}})); // the whole entry is no group

    // A volume that takes no more: refused, and the old values stay, in the
    // file and in this process, also through a later write of another value.
    const QByteArray before = onDisk();
    {
        // The limit is too small for the store's file, so the write must fail. It lasts only to
        // the end of this block, since the later SetString has to succeed.
        testkit::FileSizeLimit full(8);
        EXPECT_FALSE(e->ReplaceGroup("k", {{"Kept", QStringLiteral("lost")}}));
    }
    EXPECT_EQ(onDisk(), before);
    ISettingEntryPtr later = Settings::GetSettingEntry("Marks", ISettings::EntryUser);
    EXPECT_EQ(later->StringValue("k/Kept"), "after");
    EXPECT_EQ(later->StringValue("k/New"), "new");
    // This write saves the store again. Had the refused values stayed pending in memory, they
    // would reach the file now, and the check for "lost" at the end would find them.
    ASSERT_TRUE(later->SetString("other/Value", "changed"));
    ISettingEntryPtr last = Settings::GetSettingEntry("Marks", ISettings::EntryUser);
    EXPECT_EQ(last->StringValue("k/Kept"), "after");
    EXPECT_FALSE(onDisk().contains("lost"));
}
