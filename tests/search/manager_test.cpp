// The search history and the module's components.
#include "SearchTestSupport.h"

#include "search/SearchRows.h"

#include "core/Settings.h"
#include "directory/objects/TarnDataActiveObject.h"
#include "search/SearchModule.h"

using namespace SearchTest;

namespace {

// Checks what the search history keeps and stores, and which components the search module
// registers. The history tests write a list straight into the city's settings entry, call
// LoadHistory so that the manager takes it over, add texts, and compare the manager's list with
// the stored one. One test runs without settings, where the history exists only in the manager.
// The module test goes from Init through resolving the components to their release.
class HistoryTest : public SearchFixture {
protected:
    QStringList Stored()
    {
        auto entry = Core::Settings::GetSettingEntry(QStringLiteral("Search"), Core::ISettings::EntryCity);
        // A missing entry reads as an empty list, so a test fails on the comparison and not on a
        // null pointer.
        return entry ? entry->Value(QStringLiteral("SearchHistory"), QStringList()).toStringList() : QStringList();
    }
};

} // namespace

TEST_F(HistoryTest, AdditionsKeepTheNewestTenDistinctTexts)
{
    // Texts in added go in from first to last, while history lists the newest first.
    struct Case {
        const char* what;
        QStringList added;
        QStringList history;
    };
    QStringList eleven;
    for (int i = 1; i <= 11; ++i)
        eleven << QString::number(i);
    const Case cases[] = {
        {"repeat moves to the front", {"b", "a", "b"}, {"b", "a"}},
        {"trimmed, and the trimmed text does not repeat", {"  x  ", "x"}, {"x"}},
        {"empty text changes nothing", {"a", ""}, {"a"}},
        {"spaces only is an empty entry", {"a", "   "}, {"", "a"}},
        {"eleven keep the last ten", eleven, {"11", "10", "9", "8", "7", "6", "5", "4", "3", "2"}},
        {"case matters", {"Кафе", "кафе"}, {"кафе", "Кафе"}},
    };
    for (const Case& c : cases) {
        // Start from an empty store.
        Core::Settings::GetSettingEntry(QStringLiteral("Search"), Core::ISettings::EntryCity)
            ->SetValue(QStringLiteral("SearchHistory"), QStringList());
        // Replaces the list in memory; without it the entries of the previous row would still be
        // there.
        manager_->LoadHistory();
        // Adding b, a, b gives b, then a b, then b a. Emptiness is judged before trimming: "" is
        // ignored, but three spaces become an empty entry.
        for (const QString& t : c.added)
            manager_->AddToHistory(t);
        EXPECT_EQ(manager_->GetHistory(), c.history) << c.what;
        // The store has to match right after the additions, with no separate save.
        EXPECT_EQ(Stored(), c.history) << c.what;
    }
}

TEST_F(HistoryTest, LoadTakesTheStoredListUnchangedUntilTheNextAddition)
{
    QStringList fifteen;
    // Gives t0 to t11 and then t0, t1, t2 again: more than ten entries, three of them repeats.
    for (int i = 0; i < 15; ++i)
        fifteen << QStringLiteral("t%1").arg(i % 12);
    Core::Settings::GetSettingEntry(QStringLiteral("Search"), Core::ISettings::EntryCity)
        ->SetValue(QStringLiteral("SearchHistory"), fifteen);
    manager_->LoadHistory();
    EXPECT_EQ(manager_->GetHistory(), fifteen);
    manager_->AddToHistory(QStringLiteral("new"));
    // The limit of ten applies on adding, not on loading.
    EXPECT_EQ(manager_->GetHistory().size(), 10);
    EXPECT_EQ(manager_->GetHistory().front(), QStringLiteral("new"));
    EXPECT_EQ(Stored(), manager_->GetHistory());
}

TEST(HistoryWithoutSettings, LivesInMemoryOnly)
{
    auto manager = new Search::SearchManager();
    auto holder = System::NVComponentBase::Register(manager);
    manager->AddToHistory(QStringLiteral("a"));
    EXPECT_EQ(manager->GetHistory(), QStringList{QStringLiteral("a")});
    // With no settings to read, loading leaves an empty list and drops the entry added above.
    manager->LoadHistory();
    EXPECT_TRUE(manager->GetHistory().isEmpty());
    manager->OpenSearch(); // no search handler: nothing happens
}

TEST(SearchModule, RegistersItsComponents)
{
    Modules::MSearch module;
    EXPECT_EQ(module.GetName(), "Search");
    module.Init();
    EXPECT_TRUE(System::NVComponentBase::Resolve<Search::ISearchManager>());
    EXPECT_TRUE(System::NVComponentBase::Resolve<Search::SearchEngine>());
    // The search screen resolves by its screen id, the box by its interface.
    auto frame = System::NVComponentBase::Resolve<System::IScreenFrame>("search_frame");
    // The frame is dereferenced next, so a missing one has to end the test.
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetScreenOptions()[4], 2);
    EXPECT_EQ(frame->GetScreenOptions()[7], 2);
    EXPECT_TRUE(System::NVComponentBase::Resolve<Search::ISearchEditBox>());
    EXPECT_TRUE(System::NVComponentBase::Resolve<Core::ISearchHandler>());
    EXPECT_TRUE(System::NVComponentBase::Resolve<IGraphicsActiveObjectFactory>(
        GraphicsActiveObjectFactoryBase::RegistryName(int(Search::SearchResult::StaticType()),
                                                      Search::GraphicsActiveObjectFactory::SearchButtonClassId())));
    // "What nearby?" is an entry of the main menu.
    bool listed = false;
    // Any entry with this name is enough; its place in the menu does not matter.
    for (const auto& entry : System::NVComponentBase::ResolveList<System::ISimpleButton>("main_menu"))
        listed = listed || entry->Name() == QStringLiteral("WhoIsThere");
    EXPECT_TRUE(listed);
    module.ReleaseComponents();
    EXPECT_FALSE(System::NVComponentBase::Resolve<Search::ISearchManager>());
    // Equal addresses show that both calls return the same object.
    EXPECT_EQ(&Core::InfTypePrefix(), &Core::InfTypePrefix());
    EXPECT_EQ(Core::InfTypePrefix(), "inf:");
}
