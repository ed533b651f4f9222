// Typed texts on the demo city, through its real dictionary, the engine, the
// regrouping and the result order: the first result each should list,
// written from the demo city's description (data/demo-city/city.txt).
#include "SearchTestSupport.h"

#include "database/tbl_address.h"
#include "search/SearchJob.h"

using namespace SearchTest;

namespace {

class DemoQueries : public SearchFixture {
protected:
    Search::SearchRequest Run(const QString& text)
    {
        Search::SearchRequest request;
        System::JobCancelFlag flag{false};
        Search::RunSearchRequest(1, flag, text, Search::SearchProperties(), request);
        return request;
    }
    // "street|building" of an address_elem row of the open city.
    std::u16string Address(uint32_t row)
    {
        auto cache = dataFile_->GetQueryCache();
        auto* table = cache ? dataFile_->GetDataFile()->data_part().get_table<TarnData::tbl_address_elem>() : nullptr;
        if (!table)
            return u"<no table>";
        TarnData::tbl_address_elem::i_query_address* raw = nullptr;
        TarnData::tbl_address_elem::create_query_address(*table, &raw);
        std::unique_ptr<TarnData::tbl_address_elem::i_query_address> q(raw);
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
    for (int i = 0; i < 3000; ++i)
        pasted += QStringLiteral("стоматология ленина ");
    const Search::SearchRequest r = Run(pasted);
    EXPECT_TRUE(r.succeeded);
}
