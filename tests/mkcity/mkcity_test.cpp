// The demo city's search dictionary: built from the generated city, opened as
// the search opens it (a ".nvdic" file or the aligned data block of the city
// file), searched by words and by phrases, and its hits checked against the
// rows of the city file's tables.
#include "database/table_directory.h"
#include "database/tarn_data_file.h"
#include "database/tbl_address.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/city_search.h"
#include "fixtures/file_set.h"
#include "fixtures/style_library_writer.h"
#include "searchindex/structural.h"
#include "testkit/temp_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

using namespace fixtures::city;
using namespace UniSearch;

namespace {

std::vector<std::uint8_t> ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

void WriteAll(const QString& path, const std::string& bytes)
{
    ASSERT_TRUE(testkit::WriteFile(path, bytes)) << path.toStdString();
}

// The small demo city written with its dictionary embedded, and the same
// dictionary as a separate image.
struct City {
    description d = read_description(demo_description_path());
    city_data data = generate(d, generator_options::small());
    std::vector<std::uint8_t> image = dictionary_image(data);
    QTemporaryDir dir;
    std::unique_ptr<TarnData::tarn_data_file> file;
    boost::shared_ptr<Dictionary::WordSearcher> unit;

    City()
    {
        const QString path = dir.filePath("city.nvdat");
        WriteAll(path, generate_file(d, data, std::string(image.begin(), image.end())));
        file = std::make_unique<TarnData::tarn_data_file>(path.toStdU16String(), TarnData::crc_check::verify);
        unit = Dictionary::CreateDictionaryUnit(image.data(), image.size());
    }

    TarnData::table_directory& tables() { return file->data_part(); }

    const Dictionary::Table* Table(const std::string& name) const
    {
        for (const Dictionary::Table* t : unit->GetTables())
            if (t->GetName() == name)
                return t;
        return nullptr;
    }
};

City& TheCity()
{
    static City city;
    return city;
}

// The search module's set-up: every table but "inf:fil" and "inf:rub2",
// must-be-parent on "inf:address_elem", the default parameters.
boost::shared_ptr<Structural::ISearchWorker> MakeWorker(const boost::shared_ptr<Dictionary::WordSearcher>& unit)
{
    const auto search = fixtures::city::make_city_search(unit);
    return search.main->CreateWorker(boost::make_shared<Structural::SearchParams>(), search.tables);
}

struct Hit {
    std::string table;
    std::uint32_t row = 0;
    std::string elementTable;
    std::uint32_t elementRow = 0;
    std::uint32_t weight = 0;
};

std::vector<Hit> Search(const std::u16string& phrase,
                        const boost::shared_ptr<Dictionary::WordSearcher>& unit = TheCity().unit)
{
    std::vector<Hit> hits;
    for (const Structural::SearchResult& r : MakeWorker(unit)->Search(phrase, nullptr)) {
        Hit h;
        h.table = r.table ? r.table->GetName() : "";
        h.row = r.row;
        h.elementTable = r.elementTable ? r.elementTable->GetName() : "";
        h.elementRow = r.elementRow;
        h.weight = r.relevance.current.weight;
        hits.push_back(h);
    }
    return hits;
}

std::string Describe(const std::vector<Hit>& hits)
{
    std::string s;
    for (const Hit& h : hits) {
        s += h.table + ":" + std::to_string(h.row);
        if (!h.elementTable.empty())
            s += "/" + h.elementTable + ":" + std::to_string(h.elementRow);
        s += "=" + std::to_string(h.weight) + " ";
    }
    return s;
}

// Rows of the city file, read through the directory tables.
std::u16string OrgName(std::uint32_t row)
{
    auto* org = TheCity().tables().get_table<TarnData::tbl_org>();
    if (!org)
        return u"<no org table>";
    TarnData::tbl_org::i_query_cardscan* raw = nullptr;
    TarnData::tbl_org::create_query_cardscan(*org, &raw);
    std::unique_ptr<TarnData::tbl_org::i_query_cardscan> q(raw);
    return q->seek(row) ? q->name() : u"<no row>";
}

std::u16string Rub3Name(std::uint32_t row)
{
    auto* rub3 = TheCity().tables().get_table<TarnData::tbl_rub3>();
    return rub3 ? rub3->create_query()->name(row) : u"<no rub3 table>";
}

std::u16string Rub1Name(std::uint32_t row)
{
    auto* rub1 = TheCity().tables().get_table<TarnData::tbl_rub1>();
    return rub1 ? rub1->create_query()->name(row) : u"<no rub1 table>";
}

// "street name|building" of an address_elem row.
std::u16string Address(std::uint32_t row)
{
    auto* table = TheCity().tables().get_table<TarnData::tbl_address_elem>();
    if (!table)
        return u"<no address_elem table>";
    TarnData::tbl_address_elem::i_query_address* raw = nullptr;
    TarnData::tbl_address_elem::create_query_address(*table, &raw);
    std::unique_ptr<TarnData::tbl_address_elem::i_query_address> q(raw);
    const auto entry = q->address(row);
    return entry ? entry->street.street_name_text + u"|" + entry->building : u"<no row>";
}

std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

std::uint32_t OrgRowNamed(const std::u16string& name)
{
    const auto& orgs = TheCity().data.org;
    for (std::uint32_t i = 0; i < orgs.size(); ++i)
        if (orgs[i].name == name)
            return i + 1;
    return 0;
}

} // namespace

TEST(DemoCityDictionary, DeterministicWithTheSearchTables)
{
    City& city = TheCity();
    // The same city gives the same bytes, also when generated again.
    EXPECT_EQ(dictionary_image(city.data), city.image);
    EXPECT_EQ(dictionary_image(generate(city.d, generator_options::small())), city.image);
    EXPECT_EQ(city.image.size() % 4, 0u);

    ASSERT_TRUE(city.unit);
    std::set<std::string> names;
    for (const Dictionary::Table* t : city.unit->GetTables())
        names.insert(t->GetName());
    EXPECT_EQ(names, (std::set<std::string>{"inf:city", "inf:street", "inf:building", "inf:org", "inf:address_elem",
                                            "inf:org_alias", "inf:rub1", "inf:rub2", "inf:rub3", "inf:rub3_alias"}));
    // The links the structural search follows.
    EXPECT_EQ(city.Table("inf:street")->GetFirstLinkedTable(), city.Table("inf:city"));
    EXPECT_EQ(city.Table("inf:building")->GetFirstLinkedTable(), city.Table("inf:street"));
    EXPECT_EQ(city.Table("inf:address_elem")->GetFirstLinkedTable(), city.Table("inf:org"));
    EXPECT_EQ(city.Table("inf:org")->GetFirstLinkedTable(), nullptr);
    EXPECT_EQ(city.Table("inf:org_alias")->GetSecondLinkedTable(), city.Table("inf:org"));
    EXPECT_EQ(city.Table("inf:rub3_alias")->GetSecondLinkedTable(), city.Table("inf:rub3"));

    EXPECT_EQ(dictionary_words(u"Кафе «Уют-2», ул. Ленина 9А"),
              (std::vector<std::u16string>{u"КАФЕ", u"УЮТ", u"2", u"УЛ", u"ЛЕНИНА", u"9А"}));
    EXPECT_EQ(dictionary_path_for("/data/city.nvdat"), std::optional<std::string>("/data/city.nvdic"));
    EXPECT_EQ(dictionary_path_for("/data/a.b/city"), std::nullopt);
    EXPECT_EQ(dictionary_path_for("city"), std::nullopt);
}

TEST(DemoCityDictionary, WordSearchHitsTheStreetsOfTheCityFile)
{
    City& city = TheCity();
    // The streets whose name has the word, from the generated data.
    std::set<std::uint32_t> expected;
    for (std::uint32_t s = 1; s <= city.data.street.size(); ++s)
        if (city.data.street[s - 1].name.find(u"Гагарина") != std::u16string::npos)
            expected.insert(s);
    ASSERT_FALSE(expected.empty());

    Dictionary::WordSearchOptions options;
    options.strict = 1;
    boost::shared_ptr<Dictionary::WordSearchResults> slot;
    const auto results = city.unit->Search(slot, u"гагарина", options, city.unit->GetTables());
    ASSERT_TRUE(results);
    const Dictionary::Table* street = city.Table("inf:street");
    ASSERT_TRUE(results->Keys().Contains(street));
    std::set<std::uint32_t> found;
    auto matches = results->Get(street)->GetMatches(false);
    for (const Dictionary::Match* m = matches->Current(); m; m = matches->Next()) {
        const auto record = city.unit->TranslateRecord(m->rangeBegin);
        EXPECT_EQ(record.table, street);
        found.insert(record.row);
    }
    EXPECT_EQ(found, expected);
    auto* table = city.tables().get_table<TarnData::tbl_street>();
    ASSERT_NE(table, nullptr);
    TarnData::tbl_street::i_query_street_name* raw = nullptr;
    TarnData::tbl_street::create_query_street_name(*table, &raw);
    std::unique_ptr<TarnData::tbl_street::i_query_street_name> q(raw);
    for (std::uint32_t row : found)
        EXPECT_EQ(q->street_name(row).street_name_text, u"улица Гагарина") << row;
}

TEST(DemoCityDictionary, OrganisationNamesAndAliases)
{
    // A two-word brand, by its name and by its Latin alias.
    const std::uint32_t row = OrgRowNamed(u"Pizza Time");
    ASSERT_NE(row, 0u);
    const auto hits = Search(u"pizza time");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().table, "inf:org") << Describe(hits);
    EXPECT_EQ(hits.front().row, row) << Describe(hits);
    EXPECT_EQ(hits.front().weight, 107u) << Describe(hits);
    EXPECT_EQ(OrgName(hits.front().row), u"Pizza Time");

    const auto alias = Search(u"pizzatime");
    ASSERT_FALSE(alias.empty());
    EXPECT_EQ(alias.front().table, "inf:org") << Describe(alias);
    EXPECT_EQ(alias.front().row, row);

    // A kind and a name word of another organisation.
    const org_row& other = TheCity().data.org[0];
    const auto words = dictionary_words(other.name);
    ASSERT_GE(words.size(), 2u);
    const auto kinded = Search(other.name);
    ASSERT_FALSE(kinded.empty());
    EXPECT_EQ(kinded.front().table, "inf:org") << Describe(kinded);
    EXPECT_EQ(OrgName(kinded.front().row), other.name) << Describe(kinded);
}

TEST(DemoCityDictionary, RubricWordsAndAliases)
{
    struct Case {
        std::u16string phrase;
        std::u16string rubric;
    } cases[] = {
        {u"стоматология", u"Стоматология"},
        {u"дантист", u"Стоматология"}, // alias
        {u"шиномонтаж", u"Шиномонтаж"},
        {u"колёса", u"Шиномонтаж"}, // alias
        {u"кинотеатры", u"Кинотеатры"},
    };
    for (const Case& c : cases) {
        const auto hits = Search(c.phrase);
        ASSERT_FALSE(hits.empty()) << Utf8(c.phrase);
        EXPECT_EQ(hits.front().table, "inf:rub3") << Utf8(c.phrase) << " " << Describe(hits);
        EXPECT_EQ(Rub3Name(hits.front().row), c.rubric) << Utf8(c.phrase);
    }
    // A first-level rubric; the second level ("Аптеки" is a name of both
    // levels) never answers on its own.
    const auto top = Search(u"досуг");
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.front().table, "inf:rub1") << Describe(top);
    EXPECT_EQ(Rub1Name(top.front().row), u"Досуг");
    const auto pharmacy = Search(u"аптеки");
    ASSERT_FALSE(pharmacy.empty());
    EXPECT_EQ(pharmacy.front().table, "inf:rub3") << Describe(pharmacy);
    EXPECT_EQ(Rub3Name(pharmacy.front().row), u"Аптеки");
    for (const Hit& h : pharmacy)
        EXPECT_NE(h.table, "inf:rub2");
}

TEST(DemoCityDictionary, StreetAndHouseNumber)
{
    struct Case {
        std::u16string phrase;
        std::u16string street;
        std::u16string building;
    } cases[] = {
        {u"ленина 5", u"улица Ленина", u"5"},
        {u"улица Ленина 6", u"улица Ленина", u"6"},
        {u"проспект мира 3", u"проспект Мира", u"3"},
        {u"бульвар победы 1", u"бульвар Победы", u"1"},
    };
    for (const Case& c : cases) {
        const auto hits = Search(c.phrase);
        ASSERT_FALSE(hits.empty()) << Utf8(c.phrase);
        const Hit& top = hits.front();
        // A house: its row is the address_elem row of the street and number.
        EXPECT_EQ(top.table, "inf:building") << Utf8(c.phrase) << " " << Describe(hits);
        EXPECT_TRUE(top.elementTable.empty()) << Utf8(c.phrase) << " " << Describe(hits);
        EXPECT_EQ(Address(top.row), c.street + u"|" + c.building) << Utf8(c.phrase);
    }
    // A house number alone finds nothing.
    EXPECT_EQ(Describe(Search(u"3")), "");
}

TEST(DemoCityDictionary, OrganisationWithAnAddressWord)
{
    City& city = TheCity();
    const std::uint32_t org = OrgRowNamed(u"Pizza Time");
    ASSERT_NE(org, 0u);
    // The organisation's first address (through its first branch).
    std::uint32_t fil = 0;
    for (std::uint32_t f = 1; f <= city.data.fil.size() && !fil; ++f)
        if (city.data.fil[f - 1].org == org)
            fil = f;
    ASSERT_NE(fil, 0u);
    const std::uint32_t address = city.data.indexes.at("fil_to_addrelem").at(fil).front();
    const address_row& a = city.data.address_elem[address - 1];
    const std::u16string streetName = city.data.street[a.street - 1].name;
    // The street's own word ("Ленина" of "улица Ленина").
    std::u16string streetWord;
    for (const auto& w : dictionary_words(streetName))
        if (w != u"УЛИЦА" && w != u"ПРОСПЕКТ" && w != u"ПЕРЕУЛОК" && w != u"БУЛЬВАР")
            streetWord = w;

    const auto hits = Search(u"pizza " + streetWord);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().table, "inf:org") << Describe(hits);
    EXPECT_EQ(hits.front().row, org) << Describe(hits);

    // The address finds the house and, as an element of the organisation's
    // record, the organisation's address.
    const auto full = Search(streetName + u" " + a.building);
    ASSERT_FALSE(full.empty());
    bool element = false;
    for (const Hit& h : full)
        if (h.row == org && h.elementTable == "inf:address_elem" && h.elementRow == address)
            element = true;
    EXPECT_TRUE(element) << Describe(full);
    EXPECT_EQ(Address(address), streetName + u"|" + a.building);
}

TEST(DemoCityDictionary, EmbeddedInTheAlignedBlock)
{
    City& city = TheCity();
    const TarnData::data_view block = city.file->aligned_data();
    EXPECT_EQ(block.offset() % 4, 0u);
    ASSERT_EQ(block.length(), city.image.size());
    std::vector<std::uint8_t> bytes(block.length());
    block.read_exact(0, bytes.data(), block.length());
    EXPECT_EQ(bytes, city.image);
    // Mapped at the block's offset, as the search maps it.
    QFile file(city.dir.filePath("city.nvdat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const uchar* mapped = file.map(block.offset(), block.length());
    ASSERT_NE(mapped, nullptr);
    const auto unit = Dictionary::CreateDictionaryUnit(mapped, block.length());
    ASSERT_TRUE(unit);
    const auto hits = Search(u"стоматология", unit);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().table, "inf:rub3");
    EXPECT_EQ(Rub3Name(hits.front().row), u"Стоматология");
}

TEST(DemoCityDictionary, MkcityWritesTheDictionaryBesideOrInside)
{
    const QString mkcity = QStringLiteral(KELO_BINARY_DIR "/bin/mkcity");
    if (!QFileInfo::exists(mkcity))
        GTEST_SKIP() << "mkcity not built";
    City& city = TheCity();
    QTemporaryDir dir;
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(mkcity, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    const QString file = dir.filePath("file.nvdat"), embedded = dir.filePath("embedded.nvdat"),
                  none = dir.filePath("none.nvdat");

    // Default: a ".nvdic" beside the city, the city without aligned block.
    ASSERT_EQ(run({file}), 0);
    EXPECT_EQ(ReadAll(dir.filePath("file.nvdic")), city.image);
    TarnData::tarn_data_file plain(file.toStdU16String(), TarnData::crc_check::verify);
    EXPECT_THROW(plain.aligned_data(), std::runtime_error);

    ASSERT_EQ(run({QStringLiteral("--dictionary"), QStringLiteral("embedded"), embedded}), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("embedded.nvdic")));
    TarnData::tarn_data_file inside(embedded.toStdU16String(), TarnData::crc_check::verify);
    const TarnData::data_view block = inside.aligned_data();
    std::vector<std::uint8_t> bytes(block.length());
    block.read_exact(0, bytes.data(), block.length());
    EXPECT_EQ(bytes, city.image);

    ASSERT_EQ(run({QStringLiteral("--dictionary"), QStringLiteral("none"), none}), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.nvdic")));
    EXPECT_EQ(ReadAll(none), ReadAll(file)); // the same city file

    // A file dictionary needs a name the search can derive; bad options are
    // refused; nothing is written then.
    EXPECT_EQ(run({dir.filePath("noext")}), 2);
    EXPECT_EQ(run({QStringLiteral("--dictionary"), QStringLiteral("both"), dir.filePath("x.nvdat")}), 2);
    EXPECT_EQ(run({dir.filePath("missing/city.nvdat")}), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("noext")));
    // Each city's map project with its graphics library beside it: the style
    // library's files, the same for every city of the folder.
    QStringList expected{"embedded.nvdat", "embedded.vx", "file.nvdat", "file.nvdic", "file.vx", "none.nvdat",
                         "none.vx"};
    for (const auto& part : fixtures::DemoCityStyleLibrary().parts())
        expected << QString::fromStdString(part.first);
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), expected);
    const std::string style = fixtures::DemoCityStyleLibrary().parts().front().second;
    EXPECT_EQ(ReadAll(dir.filePath("default.style")), std::vector<std::uint8_t>(style.begin(), style.end()));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x.nvdat")));
}

// A city size is a name or a count of organisations, each with three
// branches; the small and large names give the cities they always gave.
TEST(DemoCity, SizesByNameOrCount)
{
    struct Case {
        const char* size;
        std::uint32_t organisations; // 0: refused
    };
    const Case cases[] = {
        {"small", 40},   {"medium", 1000}, {"large", 10000}, {"xlarge", 40000}, {"1", 1},
        {"2500", 2500},  {"1000000", 1000000},
        {"", 0},         {"0", 0},         {"007", 0},       {"1000001", 0},   {"12a", 0},
        {"-5", 0},       {"huge", 0},      {"Large", 0},     {"99999999999", 0},
    };
    for (const Case& c : cases) {
        const auto o = generator_options::named(c.size);
        if (!c.organisations) {
            EXPECT_FALSE(o) << c.size;
            continue;
        }
        ASSERT_TRUE(o) << c.size;
        EXPECT_EQ(o->organisations, c.organisations) << c.size;
        EXPECT_EQ(o->branches, c.organisations * 3) << c.size;
        EXPECT_EQ(o->seed, generator_options().seed) << c.size;
    }
    for (const generator_options& o : {generator_options::small(), generator_options::large()}) {
        const auto same = generator_options::named(o.organisations == 40 ? "small" : "large");
        ASSERT_TRUE(same);
        EXPECT_EQ(same->branches, o.branches);
    }
    // A size between the named ones is as deterministic as they are.
    const description d = read_description(demo_description_path());
    const city_data a = generate(d, *generator_options::named("70"));
    EXPECT_EQ(a.org.size(), 70u);
    EXPECT_EQ(a.fil.size(), 210u);
    EXPECT_EQ(generate_file(d, a), generate_file(d, generate(d, *generator_options::named("70"))));
}

TEST(DemoCity, MkcityTakesASize)
{
    const QString mkcity = QStringLiteral(KELO_BINARY_DIR "/bin/mkcity");
    if (!QFileInfo::exists(mkcity))
        GTEST_SKIP() << "mkcity not built";
    QTemporaryDir dir;
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(mkcity, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return p.exitCode();
    };
    const QString city = dir.filePath("c.nvdat");
    ASSERT_EQ(run({QStringLiteral("--size"), QStringLiteral("70"), QStringLiteral("--dictionary"),
                   QStringLiteral("none"), city}),
              0);
    const description d = read_description(demo_description_path());
    const city_data data = generate(d, generator_options::of_size(70));
    const std::string expected =
        generate_file(d, data, std::nullopt, map3d_part(city_map_file(data), fixtures::DemoCityStyleLibrary().parts()));
    const auto written = ReadAll(city);
    EXPECT_EQ(std::string(written.begin(), written.end()), expected);
    // Bad sizes are refused before anything is written.
    const QString other = dir.filePath("d.nvdat");
    for (const char* bad : {"0", "huge", "1000001", "12a"})
        EXPECT_EQ(run({QStringLiteral("--size"), QString::fromLatin1(bad), other}), 2) << bad;
    EXPECT_FALSE(QFileInfo::exists(other));
}

// Every rubric the demo city offers at the third level lists organisations,
// and each of them has branches filed under that rubric: a user who opens
// any leaf of the catalogue finds something there.
TEST(DemoCity, EveryLeafRubricHasOrganisationsWithBranches)
{
    const city_data& c = TheCity().data;
    ASSERT_FALSE(c.rub3.empty());
    std::map<std::uint32_t, std::set<std::uint32_t>> orgs_of, fils_of;
    for (const auto& r : c.org_rub)
        orgs_of[r.rub].insert(r.key);
    for (const auto& r : c.fil_rub)
        fils_of[r.rub].insert(r.key);
    for (std::uint32_t rub = 1; rub <= c.rub3.size(); ++rub) {
        const std::string name = QString::fromStdU16String(c.rub3[rub - 1].name).toStdString();
        ASSERT_FALSE(orgs_of[rub].empty()) << name;
        ASSERT_FALSE(fils_of[rub].empty()) << name;
        for (std::uint32_t fil : fils_of[rub])
            EXPECT_TRUE(orgs_of[rub].count(c.fil[fil - 1].org)) << name;
    }
    // The link tables stay ordered by their key.
    for (const auto* rows : {&c.org_rub, &c.fil_rub})
        for (size_t i = 1; i < rows->size(); ++i)
            EXPECT_TRUE((*rows)[i - 1].key < (*rows)[i].key ||
                        ((*rows)[i - 1].key == (*rows)[i].key && (*rows)[i - 1].rub < (*rows)[i].rub));
}

// The small demo city is the same on every compiler and machine: its bytes
// are pinned. A change to the generator that is meant to change the city
// updates these digests; any other drift (an order of random draws left to
// the compiler, a platform-dependent number) fails here.
TEST(DemoCity, SmallCityBytesArePinned)
{
    City& city = TheCity();
    auto sha256 = [](const std::string& bytes) {
        return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), int(bytes.size())),
                                        QCryptographicHash::Sha256).toHex().toStdString();
    };
    const std::string file = generate_file(city.d, city.data, std::nullopt);
    EXPECT_EQ(sha256(file), "7d664cf72c05e4c66896f31b72232787f8d8bcc8101baea9eeadcc015b42e885");
    EXPECT_EQ(sha256(std::string(city.image.begin(), city.image.end())),
              "368cfc77de422977207be85a76548bd03500822c6e0f881e177a8d2568fce85f");
}

// mkcity replaces a city, its map project and its dictionary as a set: the
// city first, the dictionary last, and a failure after the city is in place
// puts the old city back. Whatever fails, the old pair stays as it was and no temporary file is
// left behind.
TEST(DemoCity, MkcityReplacesThePairWholeOrNotAtAll)
{
    const QString mkcity = QStringLiteral(KELO_BINARY_DIR "/bin/mkcity");
    if (!QFileInfo::exists(mkcity))
        GTEST_SKIP() << "mkcity not built";
    struct Case {
        const char* what;
        const char* blocked; // a non-empty folder in the way of this file
    };
    for (const Case& c : {Case{"folder named like the city", "city.nvdat"},
                          Case{"folder named like the map project", "city.vx"},
                          Case{"folder named like the dictionary", "city.nvdic"}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString city = dir.filePath("city.nvdat"), dictionary = dir.filePath("city.nvdic");
        const QString blocked = dir.filePath(QString::fromLatin1(c.blocked));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QFileInfo(blocked).fileName() + "/inside"));
        const std::string oldCity = "old city", oldDictionary = "old dictionary";
        if (blocked != city)
            WriteAll(city, oldCity);
        if (blocked != dictionary)
            WriteAll(dictionary, oldDictionary);

        QProcess p;
        p.start(mkcity, {city});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 1);

        if (blocked != city) {
            EXPECT_EQ(ReadAll(city), std::vector<std::uint8_t>(oldCity.begin(), oldCity.end()));
        }
        if (blocked != dictionary) {
            EXPECT_EQ(ReadAll(dictionary), std::vector<std::uint8_t>(oldDictionary.begin(), oldDictionary.end()));
        }
        EXPECT_TRUE(QFileInfo(blocked).isDir());
        QStringList expected{"city.nvdat", "city.nvdic"};
        if (!expected.contains(QString::fromLatin1(c.blocked)))
            expected.append(QString::fromLatin1(c.blocked));
        expected.sort();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), expected);
    }
}

// The writer is stopped (the process ends at once, as when killed) before
// each step that changes a file of the set, with and without an old set in
// place: the files beside the city are then always the city's own, old or
// new, or missing; never a map project or dictionary of the other city.
TEST(DemoCity, AStopAtAnyStepNeverLeavesAMixedSet)
{
    const std::string newCity = "new city", newMap = "new map", newDictionary = "new dictionary";
    for (const bool oldSet : {true, false}) {
        SCOPED_TRACE(oldSet ? "replacing a set" : "a first set");
        for (int stopAt = 0;; ++stopAt) {
            SCOPED_TRACE(stopAt);
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const std::string city = dir.filePath("city.nvdat").toStdString();
            const std::string map = dir.filePath("city.vx").toStdString();
            const std::string dictionary = dir.filePath("city.nvdic").toStdString();
            if (oldSet) {
                WriteAll(QString::fromStdString(city), "old city");
                WriteAll(QString::fromStdString(map), "old map");
                WriteAll(QString::fromStdString(dictionary), "old dictionary");
            }
            const fixtures::files::FileSet files{{city, &newCity}, {map, &newMap}, {dictionary, &newDictionary}};
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int step = 0;
                const bool ok = fixtures::files::write_set(files, [&](const std::string&) {
                    if (step++ == stopAt)
                        _exit(3);
                });
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 3) << code;

            auto text = [](const std::string& path) -> std::optional<std::string> {
                const QString p = QString::fromStdString(path);
                if (!QFileInfo::exists(p))
                    return std::nullopt;
                const std::vector<std::uint8_t> b = ReadAll(p);
                return std::string(b.begin(), b.end());
            };
            const auto c = text(city), m = text(map), d = text(dictionary);
            const std::string generation = c ? c->substr(0, 3) : std::string();
            if (!c) {
                EXPECT_FALSE(oldSet) << "the old city is never taken away";
                EXPECT_FALSE(m) << "a map project without its city";
                EXPECT_FALSE(d) << "a dictionary without its city";
            } else {
                if (m) {
                    EXPECT_EQ(*m, generation + " map");
                }
                if (d) {
                    EXPECT_EQ(*d, generation + " dictionary");
                }
            }
            if (code == 0) {
                EXPECT_EQ(c, newCity);
                EXPECT_EQ(m, newMap);
                EXPECT_EQ(d, newDictionary);
                // Nothing of the writer is left beside the set.
                EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
                          (QStringList{"city.nvdat", "city.nvdic", "city.vx"}));
                EXPECT_GE(stopAt, 3) << "three renames at least";
                break;
            }
            ASSERT_LT(stopAt, 10);
        }
    }
}

// An output named like its own dictionary file would have the city and its
// dictionary share one name: it is refused, with any dictionary mode, and the
// file already there stays.
TEST(DemoCity, MkcityRefusesAnOutputNamedLikeItsDictionary)
{
    const QString mkcity = QStringLiteral(KELO_BINARY_DIR "/bin/mkcity");
    if (!QFileInfo::exists(mkcity))
        GTEST_SKIP() << "mkcity not built";
    QTemporaryDir dir;
    const QString out = dir.filePath("x.nvdic");
    WriteAll(out, "old dictionary");
    for (const char* mode : {"file", "embedded", "none"}) {
        SCOPED_TRACE(mode);
        QProcess p;
        p.start(mkcity, {QStringLiteral("--dictionary"), QString::fromLatin1(mode), out});
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_EQ(ReadAll(out), (std::vector<std::uint8_t>{'o', 'l', 'd', ' ', 'd', 'i', 'c', 't', 'i', 'o', 'n', 'a', 'r', 'y'}));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.nvdic"});
    }
}
