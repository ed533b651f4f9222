// Typed texts on the demo city, through its real dictionary, the engine, the
// regrouping and the result order: the first result each should list,
// written from the demo city's description (data/demo-city/city.txt).
#include "SearchTestSupport.h"

#include "cartography/carto_factory.h"
#include "cartography/carto_graphics_factory.h"
#include "cartography/carto_objects.h"
#include "cartography/carto_panels.h"
#include "database/tbl_address.h"
#include "platform/debug_output.h"
#include "search/SearchJob.h"

#include <memory>
#include <mutex>

using namespace SearchTest;

namespace {

// Runs a typed text through the search on the test's own thread and reads house addresses back
// from the open city, so that a result's row can be compared with a street and number. OpenDemo
// has to come before both.
class DemoQueries : public SearchFixture {
protected:
    Search::SearchRequest Run(const QString& text)
    {
        // The cancel flag stays false throughout, so the search runs to its own end and the
        // request can be read as soon as the call returns.
        Search::SearchRequest request;
        System::JobCancelFlag flag{false};
        Search::RunSearchRequest(1, flag, text, Search::SearchProperties(), request);
        return request;
    }
    // "street|building" of an address_elem row of the open city.
    std::u16string Address(uint32_t row)
    {
        // Without a query cache the data file is not asked for at all, and the answer is the "no
        // table" text.
        auto cache = dataFile_->GetQueryCache();
        auto* table = cache ? dataFile_->GetDataFile()->data_part().get_table<TarnData::tbl_address_elem>() : nullptr;
        if (!table)
            return u"<no table>";
        // The query comes back through a raw pointer; the unique_ptr takes it over at once and
        // frees it on each way out.
        TarnData::tbl_address_elem::i_query_address* raw = nullptr;
        TarnData::tbl_address_elem::create_query_address(*table, &raw);
        std::unique_ptr<TarnData::tbl_address_elem::i_query_address> q(raw);
        // Row and street are joined as "улица Ленина|5". The texts in angle brackets equal no
        // expected address, so a failed lookup shows up as a readable mismatch.
        const auto entry = q->address(row);
        return entry ? entry->street.street_name_text + u"|" + entry->building : u"<no row>";
    }
};

} // namespace

TEST_F(DemoQueries, FirstResultOfTypedTexts)
{
    OpenDemo();
    struct Case {
        const char* what;
        QString text;
        const char* type; // class of the object the first result stands for
        QString caption;
    };
    const Case cases[] = {
        {"organisation name", QStringLiteral("pizza time"), "inf:org", QStringLiteral("Pizza Time")},
        {"organisation name with one typo", QStringLiteral("pizza tme"), "inf:org", QStringLiteral("Pizza Time")},
        {"organisation name with one typo, Cyrillic", QStringLiteral("улыпка"), "inf:org", QStringLiteral("ЗАО «Улыбка»")},
        {"transliterated name", QStringLiteral("ulybka"), "inf:org", QStringLiteral("ЗАО «Улыбка»")},
        {"transliterated rubric", QStringLiteral("stomatologiya"), "inf:rub3", QStringLiteral("Стоматология")},
        {"brand in capitals", QStringLiteral("SPORTMASTER"), "inf:org", QStringLiteral("Sportmaster")},
        {"rubric word", QStringLiteral("стоматология"), "inf:rub3", QStringLiteral("Стоматология")},
        {"rubric alias", QStringLiteral("дантист"), "inf:rub3", QStringLiteral("Стоматология")},
        {"rubric alias, other rubric", QStringLiteral("колёса"), "inf:rub3", QStringLiteral("Шиномонтаж")},
        {"first-level rubric before organisations of equal words", QStringLiteral("здоровье"), "inf:rub1",
         QStringLiteral("Здоровье")},
    };
    // The two ASSERT lines guard front(), which must not be called on an empty list. The type and
    // caption checks let the loop go on, so one run shows each case that lists the wrong result
    // first.
    for (const Case& c : cases) {
        const Search::SearchRequest r = Run(c.text);
        ASSERT_TRUE(r.succeeded) << c.what;
        ASSERT_FALSE(r.results.isEmpty()) << c.what;
        const Search::SearchResultPtr& top = r.results.front();
        EXPECT_EQ(top->Target()->Type(), System::ClassRegistry::GetClassId(c.type)) << c.what;
        EXPECT_EQ(Utf8(top->Caption()), Utf8(c.caption)) << c.what;
    }
}

TEST_F(DemoQueries, StreetWithHouseNumber)
{
    OpenDemo();
    struct Case {
        QString text;
        std::u16string address;
    };
    // The typed text may leave out the kind of street, as "ленина 5" does, or be in Latin letters,
    // while the expected address has the full name as the city's table holds it.
    const Case cases[] = {
        {QStringLiteral("ленина 5"), u"улица Ленина|5"},
        {QStringLiteral("проспект мира 3"), u"проспект Мира|3"},
        {QStringLiteral("бульвар победы 1"), u"бульвар Победы|1"},
        {QStringLiteral("ulitsa lenina 6"), u"улица Ленина|6"},
    };
    for (const Case& c : cases) {
        const Search::SearchRequest r = Run(c.text);
        ASSERT_TRUE(r.succeeded);
        ASSERT_FALSE(r.results.isEmpty()) << Utf8(c.text);
        // The house: a row of the address elements, listed first.
        const Search::SearchResultPtr& top = r.results.front();
        EXPECT_EQ(System::ClassRegistry::GetClassName(top->ClassId()), "inf:building") << Utf8(c.text);
        // The result's object id serves as its row in the address table. Both sides are turned
        // into UTF-8 so that a failure prints readable text.
        EXPECT_EQ(QString::fromStdU16String(Address(uint32_t(top->ObjectId()))).toStdString(),
                  QString::fromStdU16String(c.address).toStdString());
    }
}

TEST_F(DemoQueries, NothingForGibberishAndPastedText)
{
    OpenDemo();
    EXPECT_TRUE(Run(QStringLiteral("qqqzzzxxx")).results.isEmpty());
    // A pasted page: only its first words are searched, and it finishes.
    QString pasted;
    // 3000 times two words of 20 characters with their spaces: 6000 words, 60000 characters. What
    // is found does not matter here, only that the request succeeds.
    for (int i = 0; i < 3000; ++i)
        pasted += QStringLiteral("стоматология ленина ");
    const Search::SearchRequest r = Run(pasted);
    EXPECT_TRUE(r.succeeded);
}

namespace {

// Keeps every line the log writes to the debugger output.
class LogLines : public platform::IDebugOutput {
public:
    // The lock allows lines to come from other threads; the test takes the same mutex when it
    // reads them.
    void Write(const std::u16string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(QString::fromStdU16String(text));
    }
    std::mutex mutex;
    QStringList lines;
};

} // namespace

TEST_F(DemoQueries, HouseHitsAreTheMapFactorysBuildingsWithTheirRows)
{
    // The fixture registers no map factories, so this test adds them, before the city is opened.
    // TearDown releases them with the rest.
    Add(new Cartography::CartoObjectFactory);
    Add(new Cartography::GraphicsActiveObjectFactory);
    OpenDemo();
    // Shared between the test and the capture, so the lines can be read while the capture is still
    // in place.
    auto log = std::make_shared<LogLines>();
    platform::ScopedDebugOutput capture(log);
    Search::SearchProperties regrouped;
    regrouped.topRelevantSize = 1;  // the other hits are grouped by their factories
    std::vector<Search::SearchRequest> requests(2);
    const QString texts[] = {QStringLiteral("ленина"), QStringLiteral("ленина 5")};
    // A street alone and then a house on it, to take both a broad and a narrow request through the
    // regrouping.
    for (int i = 0; i < 2; ++i) {
        System::JobCancelFlag flag{false};
        Search::RunSearchRequest(1, flag, texts[i], regrouped, requests[size_t(i)]);
        ASSERT_TRUE(requests[size_t(i)].succeeded);
        ASSERT_FALSE(requests[size_t(i)].results.isEmpty());
    }
    {
        // A log line that mentions "regroup" fails the test, even when the requests themselves
        // succeeded.
        std::lock_guard<std::mutex> lock(log->mutex);
        for (const QString& line : log->lines)
            EXPECT_FALSE(line.contains(QStringLiteral("regroup"))) << line.toStdString();
    }
    // From the second request, "ленина 5", whose first result is the house. The cast gives null if
    // the target is of another class than the map's address object.
    const Search::SearchResultPtr& top = requests[1].results.front();
    auto building = boost::dynamic_pointer_cast<Cartography::CartoObjectAddress>(top->GetTarget());
    ASSERT_TRUE(building);
    // Ties the object to its hit: a building made for another row would pass the cast above but
    // not this.
    EXPECT_EQ(building->RowId(), top->ObjectId());
    // The house row: its address over its name.
    IGraphicsActiveObject* row =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::SearchPanel(), top->GetTarget(), true);
    // The panel is the same object as the row, seen as its concrete class, and must not be used
    // once the row is released.
    auto* panel = dynamic_cast<Cartography::GraphicsAddressElemDefaultPanel*>(row);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->FirstLine()->Text(), building->Description());
    // The row is a raw pointer from the factory and is handed back to it, not deleted.
    IGraphicsActiveObject::ReleaseToFactory(row, true);
}
