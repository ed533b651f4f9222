// The bookmark record and the bookmark manager over the real settings store.
#include "BookmarksTestSupport.h"

#include "gui/Basic/ScreenFrame.h"

using namespace BookmarksTest;

namespace bookmark_test {

// Starts each test with an empty store and a manager that has not yet been asked for its list, so
// a test can still write records first and see them loaded.
class ManagerTest : public ManagerFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because it checks the environment and registers the
        // settings, data file and factory that the later components work with.
        BookmarksFixture::SetUp();
        Add(new EditFrameStub);
        manager_ = AddManager();
    }
    // Reads the record through the settings entry of the current city, past the manager, so a test
    // can tell what was stored from what the manager holds in memory. Gives an empty string when
    // nothing is stored.
    static QString Stored(const QString& key)
    {
        return Group()->StringValue(key + QStringLiteral("/StableString"));
    }
};

} // namespace bookmark_test

using namespace bookmark_test;

TEST_F(BookmarksFixture, RecordTextRoundTripsNamesAndTargets)
{
    struct Case {
        const char* what;
        QString name;
        QString target;
        QString readName;
    };
    // The bar separates the fields, so one inside a name has to go: "Tea | Cakes" has a blank on
    // each side of it and comes back with three. The target is the last field and runs to the end
    // of the text, so its bars and outer blanks survive.
    const Case cases[] = {
        {"bar in name becomes space", "Tea | Cakes", "bm_place|7", "Tea   Cakes"},
        {"placeholders stay as typed", "%1 and %2%3", "bm_place|7", "%1 and %2%3"},
        {"outer spaces are lost", "  Cafe  ", "bm_place|7", "Cafe"},
        {"target with bars is the rest", "Home", "undefined_obj|1|x| y ", "Home"},
        {"non-Latin name", "Кафе «Ё»", "bm_place|7", "Кафе «Ё»"},
    };
    for (const Case& c : cases) {
        auto place = boost::shared_ptr<Place>(new Place(7, QStringLiteral("Seven"), QString()));
        // Replaces the place's own stable string, so any target text can be tried without a
        // matching type.
        place->key = c.target;
        Mine::Bookmark made(QStringLiteral("42"), place);
        made.SetName(c.name);
        const QString text = made.Key();
        Mine::Bookmark read(text);
        EXPECT_EQ(read.Caption(), c.readName) << c.what;
        EXPECT_EQ(read.GetKey(), QStringLiteral("42")) << c.what;
        // The record holds whole seconds, so the milliseconds of a new bookmark's time are lost
        // and only seconds can be compared.
        EXPECT_EQ(read.GetCreationTime().toSecsSinceEpoch(), made.GetCreationTime().toSecsSinceEpoch()) << c.what;
        EXPECT_EQ(read.TargetStableString(), c.target) << c.what;
        // Written again: unchanged.
        EXPECT_EQ(Mine::Bookmark(read.Key()).Key(), read.Key()) << c.what;
    }
    // A fresh bookmark's name with a bar is written with a space.
    auto place = System::IActiveObjectPtr(new Place(3, QStringLiteral("A|B %1"), QString()));
    // The "%1" in this name must come through as text and not be filled in while the record is put
    // together.
    Mine::Bookmark made(QStringLiteral("5"), place);
    EXPECT_TRUE(made.Key().startsWith(QStringLiteral("bookmark|5|A B %1|"))) << made.Key().toStdString();
    EXPECT_TRUE(made.Key().endsWith(QStringLiteral("|bm_place|3")));
}

TEST_F(BookmarksFixture, RecordFieldsOfShortAndForeignTexts)
{
    Mine::Bookmark three(QStringLiteral("bookmark|K|N"));
    EXPECT_EQ(three.GetKey(), QStringLiteral("K"));
    EXPECT_EQ(three.Caption(), QStringLiteral("N"));
    EXPECT_FALSE(three.GetCreationTime().isValid());
    EXPECT_FALSE(three.GetTarget());
    // Without a target field the bookmark stands as its own target. An unknown target behaves
    // differently: it yields an undefined object.
    EXPECT_EQ(three.Target(), &three);
    // An invalid time is written as the largest unsigned 32-bit number, and the missing target
    // leaves the closing bar with nothing after it.
    EXPECT_TRUE(three.Key().endsWith(QStringLiteral("|4294967295|")));

    // The first field must be "bookmark"; otherwise no field is taken over, even though this text
    // has the right number of them.
    Mine::Bookmark foreign(QStringLiteral("bm_place|K|N|1|x"));
    EXPECT_TRUE(foreign.GetKey().isEmpty());
    EXPECT_FALSE(foreign.IsStored());
    EXPECT_TRUE(foreign.Caption().isEmpty());

    Mine::Bookmark badTime(QStringLiteral("bookmark|K|N|-5|bm_place|1"));
    EXPECT_FALSE(badTime.GetCreationTime().isValid());

    // Instance numbers follow one another.
    Mine::Bookmark a(QStringLiteral("bookmark|1|a"));
    Mine::Bookmark b(QStringLiteral("bookmark|2|b"));
    // Holds because no other bookmark is made between the two; one more in between would take the
    // next number.
    EXPECT_EQ(b.Id(), a.Id() + 1);

    // An empty name keeps the old one.
    a.SetName(QString());
    EXPECT_EQ(a.Caption(), QStringLiteral("a"));
    a.SetName(QStringLiteral("c"));
    EXPECT_EQ(a.Caption(), QStringLiteral("c"));
}

TEST_F(BookmarksFixture, TheTimeFieldReadsAsAnUnsigned32BitDecimalNumber)
{
    struct Case {
        const char* field;
        bool valid;
        quint64 seconds;
    };
    // The limit is 2^32 - 1: 4294967296 must be refused and not wrap to 0. Leading zeros do not
    // count toward the length, so fourteen digits can still read as 42.
    const Case cases[] = {
        {"0", true, 0},
        {"1700000000", true, 1700000000},
        {"4294967295", true, 4294967295ULL},
        {"4294967296", false, 0},
        {"99999999999", false, 0},
        {"00000000000042", true, 42},
        {" 77 ", true, 77}, // fields are trimmed
        {"", false, 0},
        {"12a", false, 0},
        {"0x10", false, 0},
        {"-1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Mine::Bookmark b(QStringLiteral("bookmark|1|n|%1|bm_place|1").arg(QLatin1String(c.field)));
        const QDateTime t = b.GetCreationTime();
        EXPECT_EQ(t.isValid(), c.valid);
        if (c.valid) {
            EXPECT_EQ(quint64(t.toMSecsSinceEpoch() / 1000), c.seconds);
        }
    }
    // A sign takes the general conversion and reads as it does.
    bool ok = false;
    // The expected answer for "+5" is asked of Qt here, so the test holds whether Qt accepts the
    // sign or not.
    const uint plus = QStringLiteral("+5").toUInt(&ok, 10);
    Mine::Bookmark b(QStringLiteral("bookmark|1|n|+5|bm_place|1"));
    EXPECT_EQ(b.GetCreationTime().isValid(), ok);
    if (ok) {
        EXPECT_EQ(b.GetCreationTime().toMSecsSinceEpoch(), qint64(plus) * 1000);
    }
}

TEST_F(BookmarksFixture, TargetsResolveLazilyAndUnknownOnesAreUndefined)
{
    Mine::Bookmark known(QStringLiteral("bookmark|1|Mine|1700000000|bm_place|9"));
    // Building the bookmark asks the factory for nothing. The description is the first call that
    // needs the target and raises the counter to 1; Target and Activate then reuse that object.
    EXPECT_EQ(places_->restores, 0);
    EXPECT_EQ(known.Description(), QStringLiteral("Street 9"));
    EXPECT_EQ(places_->restores, 1);
    EXPECT_EQ(known.Target()->Caption(), QStringLiteral("Place 9"));
    known.Activate();
    EXPECT_EQ(places_->restores, 1) << "settled once";

    const QString unknown[] = {
        QStringLiteral("bm_place|77"),       // the factory answers nothing
        QStringLiteral("no_such_type|1"),    // type never registered
        QStringLiteral("|bm_place|1"),       // begins with a bar
        QStringLiteral("nobar"),             // no bar at all
    };
    // From here the factory answers null for id 77, which makes a well-formed target of a known
    // type fail.
    places_->gone.insert(77);
    for (const QString& target : unknown) {
        Mine::Bookmark b(QStringLiteral("bookmark|2|Lost|1700000000|") + target);
        System::IActiveObject* real = b.Target();
        ASSERT_NE(real, &b) << target.toStdString();
        EXPECT_EQ(real->Type(), System::UndefinedActiveObject::ClassId());
        EXPECT_EQ(real->Kind(), QStringLiteral("undefined"));
        EXPECT_EQ(real->Id(), 1);
        EXPECT_EQ(real->Key(), QStringLiteral("undefined_obj|1"));
        EXPECT_TRUE(real->Caption().isEmpty());
        EXPECT_TRUE(b.Description().isEmpty());
        EXPECT_EQ(b.Caption(), QStringLiteral("Lost"));
        EXPECT_EQ(b.TargetStableString(), target) << "the stored text stays";
    }
    // The function itself answers null for such texts; the undefined object seen above appears
    // only when a bookmark asks for its target.
    EXPECT_FALSE(System::CreateObjectFromStableString(QStringLiteral("|bm_place|1")));
    EXPECT_FALSE(System::CreateObjectFromStableString(QStringLiteral("bm_place")));
    EXPECT_TRUE(System::CreateObjectFromStableString(QStringLiteral("bm_place|1")));
}

TEST_F(ManagerTest, AddEditSaveDiscardAndRemoveThroughTheStore)
{
    EXPECT_TRUE(manager_->GetBookmarks().isEmpty());

    // Added: opens the edit screen, not yet stored.
    manager_->AddAndEditBookmark(MakePlace(1));
    ASSERT_EQ(screens_->switches.size(), 1u);
    EXPECT_EQ(screens_->switches[0].parameters.GetOr<QString>("caption", QString()), QStringLiteral("Bookmarks"));
    // The edit screen gets the bookmark's stable string, and Edited() turns it back through the
    // manager's Restore, so the manager must already know a bookmark that is not yet stored.
    Mine::Bookmark* first = Edited();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Caption(), QStringLiteral("Place 1"));
    EXPECT_TRUE(Stored(first->GetKey()).isEmpty());

    // Edited and saved: in the store.
    first->SetName(QStringLiteral("Lunch | %1"));
    first->Save();
    first->DiscardUnsaved(); // stored: stays
    // In memory the name keeps its bar; only the record text replaces it.
    EXPECT_EQ(Names(), QStringList{"Lunch | %1"});
    EXPECT_EQ(Stored(first->GetKey()), first->Key());

    // Edited and discarded: never stored, gone.
    manager_->AddAndEditBookmark(MakePlace(2));
    Mine::Bookmark* second = Edited();
    ASSERT_TRUE(second && second != first);
    EXPECT_EQ(manager_->GetBookmarks().size(), 2);
    // On an unsaved bookmark this takes it out of the manager's list, so the raw pointer is not
    // used afterwards. The same call on the saved one above changed nothing.
    second->DiscardUnsaved();
    EXPECT_EQ(Names(), QStringList{"Lunch | %1"});

    // A fresh manager reads the stored one back ("|" became a space).
    Release(manager_);
    manager_ = AddManager();
    EXPECT_EQ(Names(), QStringList{"Lunch   %1"});
    // Keeps a shared pointer, so the bookmark outlives its removal from the manager and can be
    // examined after Delete.
    auto reread = manager_->GetBookmarks().front();
    EXPECT_EQ(reread->Description(), QStringLiteral("Street 1"));

    // The same place again opens the existing bookmark.
    screens_->switches.clear();
    manager_->AddAndEditBookmark(MakePlace(1));
    // The match is made on the target "bm_place|1", since the bookmark's name was changed and no
    // longer equals the place's.
    EXPECT_EQ(Edited(), reread.get());
    EXPECT_EQ(manager_->GetBookmarks().size(), 1);

    // Removed: out of the map and the store.
    const QString key = AsBookmark(reread)->GetKey();
    // Delete also clears the bookmark's own key, which is why the key was copied first for the
    // check of the store.
    AsBookmark(reread)->Delete();
    EXPECT_FALSE(reread->Key().contains(key));
    EXPECT_FALSE(AsBookmark(reread)->IsStored());
    EXPECT_TRUE(manager_->GetBookmarks().isEmpty());
    EXPECT_FALSE(Group()->ChildGroups().contains(key));
}

TEST_F(ManagerTest, ListsNewestFirstAndServesTheFactoryOperations)
{
    auto entry = Group();
    const char* records[][2] = {
        {"11", "bookmark|11|old|1000|bm_place|1"},
        {"12", "bookmark|12|newest|3000|bm_place|2"},
        {"13", "bookmark|13|no time|x|bm_place|3"},
        {"14", "bookmark|14|middle|2000|bm_place|4"},
    };
    // The manager is already registered at this point, yet it lists these records: it reads the
    // store when the list is first asked for.
    for (const auto& r : records)
        entry->SetString(QString::fromLatin1(r[0]) + QStringLiteral("/StableString"), QString::fromLatin1(r[1]));
    // Sorted by creation time, 3000, 2000, 1000; the record whose time "x" cannot be read goes
    // last.
    EXPECT_EQ(Names(), (QStringList{"newest", "middle", "old", "no time"}));

    // Type -1 matches every type here. The bookmark class id gives the same answers, and another
    // type's id gives nothing, even with a valid instance number.
    EXPECT_EQ(manager_->AllObjects(-1).size(), 4);
    EXPECT_EQ(manager_->AllObjects(Mine::Bookmark::ClassId()).size(), 4);
    EXPECT_TRUE(manager_->AllObjects(Place::ClassId()).isEmpty());
    auto any = manager_->GetBookmarks().front();
    EXPECT_EQ(manager_->GetObject(-1, any->Id()), any);
    EXPECT_EQ(manager_->GetObject(Mine::Bookmark::ClassId(), any->Id()), any);
    EXPECT_FALSE(manager_->GetObject(Place::ClassId(), any->Id()));
    EXPECT_EQ(manager_->Restore(any->Key()), any);
    // A well-formed record with an unknown key is not turned into a new bookmark; Restore finds
    // only what the manager holds.
    EXPECT_FALSE(manager_->Restore(QStringLiteral("bookmark|99|x")));
    EXPECT_FALSE(manager_->Restore(QStringLiteral("bm_place|1")));
    // The framework finds the manager by the bookmark class id.
    EXPECT_EQ(System::CreateObjectFromStableString(any->Key()), any);
}

TEST_F(ManagerTest, EachCityHasItsOwnBookmarks)
{
    manager_->AddAndEditBookmark(MakePlace(1));
    Edited()->Save();
    // Settings entries are kept per city, so after the signal the manager has to drop the town's
    // bookmarks and read the village's group. Pointers taken before a switch are not used after
    // it.
    SwitchCity(QStringLiteral("Village"));
    EXPECT_TRUE(manager_->GetBookmarks().isEmpty());
    manager_->AddAndEditBookmark(MakePlace(2));
    Edited()->SetName(QStringLiteral("village place"));
    Edited()->Save();
    places_->gone.insert(2);
    EXPECT_EQ(Names(), QStringList{"village place"});

    // Back in the town: its bookmark, built anew.
    SwitchCity(QStringLiteral("Town"));
    EXPECT_EQ(Names(), QStringList{"Place 1"});
    // In the village again: the place is gone there, so the target is undefined.
    SwitchCity(QStringLiteral("Village"));
    auto list = manager_->GetBookmarks();
    ASSERT_EQ(list.size(), 1);
    // The name comes from the record, so the bookmark stays listed and readable though its place
    // can no longer be made.
    EXPECT_EQ(list[0]->Caption(), QStringLiteral("village place"));
    EXPECT_EQ(list[0]->Target()->Type(), System::UndefinedActiveObject::ClassId());
}

TEST_F(ManagerTest, PlacesAreTheSameOnlyWhenTheirTargetsAre)
{
    // Equal type, name and description, different targets: both kept.
    auto a = System::IActiveObjectPtr(new Place(5, QStringLiteral("Pharmacy"), QStringLiteral("Main St")));
    auto b = System::IActiveObjectPtr(new Place(6, QStringLiteral("Pharmacy"), QStringLiteral("Main St")));
    manager_->AddAndEditBookmark(a);
    Edited()->Save();
    manager_->AddAndEditBookmark(b);
    Edited()->Save();
    EXPECT_EQ(manager_->GetBookmarks().size(), 2);
    // Both records are in the store too, under keys of their own: the targets "bm_place|5" and
    // "bm_place|6" keep them apart.
    EXPECT_EQ(Group()->ChildGroups().size(), 2);
    // The first again: its bookmark, no third one.
    manager_->AddAndEditBookmark(a);
    EXPECT_EQ(manager_->GetBookmarks().size(), 2);
    // A null object does nothing.
    const size_t switches = screens_->switches.size();
    manager_->AddAndEditBookmark(System::IActiveObjectPtr());
    EXPECT_EQ(screens_->switches.size(), switches);
}

TEST_F(ManagerTest, ARepeatedRandomKeyDrawsAgain)
{
    // The source repeats its first pair once: the second bookmark must not
    // take the first one's key.
    std::vector<int> draws = {0, 7, 0, 7, 0, 9};
    size_t next = 0;
    // The source reads draws and next by reference, so changing them later steers the manager
    // without setting a new source. A key takes two draws, high half then low: 0 and 7 make key 7.
    manager_->SetRandomSource([&] { return draws[next++ % draws.size()]; });
    manager_->AddAndEditBookmark(MakePlace(1));
    Mine::Bookmark* first = Edited();
    first->Save();
    EXPECT_EQ(first->GetKey(), QStringLiteral("7"));

    // Stored but not yet loaded: a fresh manager must still see the key.
    Release(manager_);
    manager_ = AddManager();
    // Starts the draws over: the second bookmark gets 7 twice, finds it taken in the store both
    // times, and settles on 9.
    next = 0;
    manager_->SetRandomSource([&] { return draws[next++ % draws.size()]; });
    manager_->AddAndEditBookmark(MakePlace(2));
    Mine::Bookmark* second = Edited();
    second->Save();
    EXPECT_EQ(second->GetKey(), QStringLiteral("9"));
    EXPECT_EQ(Names().size(), 2);
    EXPECT_EQ(Group()->ChildGroups().size(), 2);

    // Two halves: the high one first.
    draws = {1, 2};
    next = 0;
    manager_->AddAndEditBookmark(MakePlace(3));
    // High half 1 and low half 2 give 4294967296 + 2 = 4294967298.
    EXPECT_EQ(Edited()->GetKey(), QString::number((1LL << 32) | 2));
}

TEST_F(ManagerTest, AnEmptyKeyDeleteKeepsTheGroup)
{
    manager_->AddAndEditBookmark(MakePlace(1));
    Edited()->Save();
    Mine::Bookmark foreign(QStringLiteral("not a bookmark"));
    ASSERT_TRUE(foreign.GetKey().isEmpty());
    // With an empty key the path of the record would shrink to the Bookmarks group itself, so
    // neither call may touch the store.
    foreign.Delete();
    foreign.DiscardUnsaved();
    // Deleting one twice: the second time it has no key.
    auto b = manager_->GetBookmarks().front();
    manager_->AddAndEditBookmark(MakePlace(2));
    Edited()->Save();
    AsBookmark(b)->Delete();
    AsBookmark(b)->Delete();
    // The group left belongs to the second place; the repeated delete took nothing more.
    EXPECT_EQ(Group()->ChildGroups().size(), 1);
    EXPECT_EQ(Names(), QStringList{"Place 2"});
}

TEST_F(ManagerTest, DamagedRecordsAreSkippedAndTheOthersLoad)
{
    struct Case {
        const char* group;
        const char* text; // null: no "StableString" value at all
        bool loads;
    };
    // A record loads when its first field is "bookmark" and its key equals the group it lies in,
    // so group 6 holding key 60 is skipped. Name, time and target may be missing or unreadable.
    // Fields are trimmed before they are compared, which lets group 10 load.
    const Case cases[] = {
        {"1", "bookmark|1|good|1000|bm_place|1", true},
        {"2", "bm_place|2|foreign|1000|x", false},
        {"3", "", false},
        {"4", "garbage without bars", false},
        {"5", "bookmark||no key|1000|bm_place|1", false},
        {"6", "bookmark|60|other group|1000|bm_place|1", false},
        {"7", nullptr, false},
        {"8", "bookmark|8|no time|soon|bm_place|1", true},
        {"9", "bookmark|9|short", true},
        {"10", " bookmark |  10 | spaced | 1000 |bm_place|1", true},
        {"11", "bookmarks|11|near miss|1000|bm_place|1", false},
        {"12", "bookmark|12", true},
        {"13", "bookmark", false},
    };
    auto entry = Group();
    for (const Case& c : cases) {
        // The null case still writes another value, so its group exists and the manager meets a
        // group without a record.
        if (c.text)
            entry->SetString(QString::fromLatin1(c.group) + QStringLiteral("/StableString"),
                             QString::fromLatin1(c.text));
        else
            entry->SetString(QString::fromLatin1(c.group) + QStringLiteral("/Other"), QStringLiteral("x"));
    }
    QStringList keys;
    for (const auto& b : manager_->GetBookmarks())
        keys << AsBookmark(b)->GetKey();
    // Sorts as text, which puts "10" and "12" before "8".
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"1", "10", "12", "8", "9"}));
    // Nothing was removed from the store.
    EXPECT_EQ(Group()->ChildGroups().size(), int(sizeof(cases) / sizeof(cases[0])));
}

TEST_F(ManagerTest, ReadsTheRecordsAsTheStoreHoldsThemWrittenOrNot)
{
    struct Case {
        const char* key;
        QString name;
    };
    // Quotes, semicolons, commas, equals signs, backslashes and a leading @ have a meaning in a
    // settings file, and Cyrillic depends on its encoding; the names must come back unharmed.
    const Case cases[] = {
        {"21", QStringLiteral("Bar | and %1 %2")},
        {"22", QString::fromUtf8("Кафе \"Ёлка\"; вход = 5, этаж 2")},
        {"23", QStringLiteral("back\\slash and @at")},
    };
    // Each case is ten seconds older than the one before, so the newest-first list follows the
    // table. The pending record, at 1700000100, is newer than all of them.
    int seconds = 1700000090;
    for (const Case& c : cases) {
        Mine::Bookmark b(QStringLiteral("bookmark|%1|x|%2|bm_place|1").arg(QLatin1String(c.key)).arg(seconds));
        seconds -= 10;
        // The name is set here and not put in with arg(), where its own "%1" would be taken for a
        // placeholder by the next arg() call.
        b.SetName(c.name);
        Group()->SetString(QLatin1String(c.key) + QStringLiteral("/StableString"), b.Key());
    }
    // Another settings object's record, not yet written to the file.
    std::unique_ptr<QSettings> other = env_.Registry().OpenApplicationSettings(platform::RegistryScope::User);
    other->setIniCodec("UTF-8");
    // QSettings objects on the same file share their values within a process, so the manager can
    // see this record before any sync. The path begins with the city, as the store lays it out.
    other->setValue("Town/Bookmarks/24/StableString", "bookmark|24|Pending|1700000100|bm_place|1");

    // A "|" of a name is stored as a blank.
    EXPECT_EQ(Names(), (QStringList{"Pending", "Bar   and %1 %2", cases[1].name, cases[2].name}));
}

