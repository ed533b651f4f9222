// Structural search latency on a large generated city dictionary (vocabulary
// of the demo city's description: streets, house numbers, organisation kinds,
// names and brands with their addresses, rubrics), against SQLite FTS5
// AND-prefix queries over the same rows in the same run. Each benchmark
// reports p50 and p99 of both and their ratios (structural / FTS5).
#include "fixtures/city_generator.h"
#include "fixtures/dictionary_writer.h"
#include "searchindex/structural.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>

using namespace UniSearch;
using fixtures::DictionaryWriter;

namespace {

enum : uint8_t { CityT = 1, StreetT, BuildingT, OrgT, AddressT, RubricT };

std::vector<std::u16string> Words(const std::u16string& text)
{
    std::vector<std::u16string> out;
    const QString upper = QString::fromStdU16String(text).toUpper();
    QString word;
    for (QChar c : upper) {
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            out.push_back(word.toStdU16String());
            word.clear();
        }
    }
    if (!word.isEmpty())
        out.push_back(word.toStdU16String());
    return out;
}

std::u32string U32(const std::u16string& s)
{
    return QString::fromStdU16String(s).toStdU32String();
}

struct Fixture {
    std::vector<uint8_t> image;
    boost::shared_ptr<Dictionary::WordSearcher> unit;
    boost::shared_ptr<Structural::ISearchWorker> worker;
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    size_t records = 0;

    // word -> table -> record words
    std::map<std::u32string, std::map<uint8_t, std::vector<uint32_t>>> postings;
    std::vector<uint8_t> counts;
    std::vector<std::pair<uint32_t, std::u16string>> rows; // record, full text for FTS5

    void Post(const std::u16string& text, uint8_t table, uint32_t record, uint32_t flags, uint32_t firstPosition)
    {
        uint32_t position = firstPosition;
        for (const auto& w : Words(text))
            postings[U32(w)][table].push_back(DictionaryWriter::RecordWord(record, flags, position++));
    }

    Fixture()
    {
        const auto d = fixtures::city::read_description(fixtures::city::demo_description_path());
        std::mt19937 rng(20261214);
        auto pick = [&](const std::vector<std::u16string>& v) { return v[rng() % v.size()]; };

        DictionaryWriter w;
        w.AddTable({CityT, "inf:city", 0, 0});
        w.AddTable({StreetT, "inf:street", CityT, 0});
        w.AddTable({BuildingT, "inf:building", StreetT, 0});
        w.AddTable({OrgT, "inf:org", 0, 0});
        w.AddTable({AddressT, "inf:address_elem", OrgT, 0});
        w.AddTable({RubricT, "inf:rub3", 0, 0});

        std::vector<std::u16string> streets = d["streets"];
        for (const auto& r : d["roads"])
            streets.push_back(r);
        const uint32_t houses = 400;
        uint32_t record = 1;
        counts.push_back(1);
        const uint32_t cityRecord = record++;
        const uint32_t cityEnd = 2 + static_cast<uint32_t>(streets.size()) * (houses + 1);
        w.AddRange({cityRecord, cityEnd, CityT, 0, 1});
        Post(d["city"].front(), CityT, cityRecord, 2, 0);
        uint32_t buildingRow = 1;
        for (size_t s = 0; s < streets.size(); ++s) {
            const uint32_t street = record++;
            w.AddRange({street, street + houses + 1, StreetT, 0, static_cast<uint32_t>(s + 1)});
            Post(streets[s], StreetT, street, 2, 0);
            counts.push_back(static_cast<uint8_t>(Words(streets[s]).size()));
            rows.emplace_back(street, streets[s]);
            w.AddRange({record, 0, BuildingT, 0, buildingRow});
            for (uint32_t h = 1; h <= houses; ++h, ++buildingRow) {
                const std::u16string number = QString::number(h).toStdU16String();
                Post(number, BuildingT, record, 0, 0);
                counts.push_back(1);
                rows.emplace_back(record, streets[s] + u" " + number);
                ++record;
            }
        }
        // Organisations: kind, one or two name words or a brand; the address
        // element holds a street and a house number.
        const uint32_t organisations = fixtures::city::generator_options::large().organisations;
        for (uint32_t o = 0; o < organisations; ++o) {
            std::u16string name = pick(d["org_kinds"]) + u" " + pick(d["org_words"]);
            if (rng() % 3 == 0)
                name += u" " + pick(d["org_words"]);
            else if (rng() % 5 == 0)
                name += u" " + pick(d["brands"]);
            const std::u16string address =
                streets[rng() % streets.size()] + u" " + QString::number(1 + rng() % houses).toStdU16String();
            const uint32_t org = record++;
            const uint32_t element = record++;
            w.AddRange({org, org + 2, OrgT, 0, o + 1});
            w.AddRange({element, org, AddressT, 1, o + 1});
            const auto nameWords = static_cast<uint32_t>(Words(name).size());
            Post(name, OrgT, org, 2, 0);
            Post(address, AddressT, element, 6, nameWords);
            counts.push_back(static_cast<uint8_t>(nameWords));
            counts.push_back(static_cast<uint8_t>(Words(address).size()));
            rows.emplace_back(org, name + u" " + address);
        }
        w.AddRange({record, 0, RubricT, 0, 1});
        for (const auto& line : d["rubrics"]) {
            const QString text = QString::fromStdU16String(line);
            const QString third = text.section(QLatin1Char('|'), 0, 0).section(QLatin1Char('/'), 2, 2).trimmed();
            Post(third.toStdU16String(), RubricT, record, 0, 0);
            counts.push_back(static_cast<uint8_t>(Words(third.toStdU16String()).size()));
            rows.emplace_back(record, third.toStdU16String());
            ++record;
        }
        records = record - 1;

        for (auto& word : postings) {
            std::vector<DictionaryWriter::Posting> list;
            for (auto& table : word.second) {
                std::sort(table.second.begin(), table.second.end());
                list.push_back({table.first, table.second});
            }
            w.AddWord(word.first, list);
        }
        w.SetRecordBlock(counts);
        w.AddNormalizer({"system_uppercaser", {}});
        image = w.Build();
        unit = Dictionary::CreateDictionaryUnit(image.data(), image.size());

        // The search module's set-up.
        auto main = Structural::CreateMainSearch();
        main->AddDictionary(unit);
        for (const Dictionary::Table* t : unit->GetTables())
            if (t->GetName() == "inf:address_elem")
                main->SetTableFlags(t, Structural::TableFlags(Structural::MustBeParent));
        worker = main->CreateWorker(boost::make_shared<Structural::SearchParams>(), unit->GetTables());

        // The same rows in FTS5.
        if (sqlite3_open(":memory:", &db) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        char* error = nullptr;
        if (sqlite3_exec(db, "CREATE VIRTUAL TABLE rows USING fts5(text, tokenize='unicode61')", nullptr, nullptr,
                         &error) != SQLITE_OK)
            throw std::runtime_error(error ? error : "fts5");
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO rows(rowid, text) VALUES(?, ?)", -1, &insert, nullptr);
        for (const auto& row : rows) {
            const QByteArray utf8 = QString::fromStdU16String(row.second).toUtf8();
            sqlite3_bind_int64(insert, 1, row.first);
            sqlite3_bind_text(insert, 2, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "SELECT rowid FROM rows WHERE rows MATCH ?", -1, &query, nullptr);
    }

    ~Fixture()
    {
        sqlite3_finalize(query);
        sqlite3_close(db);
    }

    size_t Structural(const std::u16string& phrase) const { return worker->Search(phrase, nullptr).size(); }

    // Every word as a prefix, all required: "ленина"* "5"*.
    size_t Fts(const std::u16string& phrase) const
    {
        std::string match;
        for (const auto& word : Words(phrase)) {
            if (!match.empty())
                match += ' ';
            match += '"' + QString::fromStdU16String(word).toLower().toStdString() + "\"*";
        }
        sqlite3_bind_text(query, 1, match.c_str(), -1, SQLITE_TRANSIENT);
        size_t n = 0;
        while (sqlite3_step(query) == SQLITE_ROW)
            ++n;
        sqlite3_reset(query);
        return n;
    }
};

const Fixture& Data()
{
    static const Fixture f;
    return f;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Phrase(benchmark::State& state, const std::u16string& phrase)
{
    const Fixture& f = Data();
    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, fts;
    size_t ourResults = 0, ftsResults = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        ourResults = f.Structural(phrase);
        const auto t1 = Clock::now();
        ftsResults = f.Fts(phrase);
        const auto t2 = Clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        fts.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    const double p50 = Percentile(ours, 0.5), p99 = Percentile(ours, 0.99);
    const double f50 = Percentile(fts, 0.5), f99 = Percentile(fts, 0.99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["fts_p50_us"] = f50;
    state.counters["fts_p99_us"] = f99;
    state.counters["ratio_p50"] = f50 > 0 ? p50 / f50 : 0;
    state.counters["ratio_p99"] = f99 > 0 ? p99 / f99 : 0;
    state.counters["results"] = static_cast<double>(ourResults);
    state.counters["fts_rows"] = static_cast<double>(ftsResults);
    state.counters["records"] = static_cast<double>(f.records);
}

} // namespace

// Street plus house number.
BENCHMARK_CAPTURE(Phrase, street_house, std::u16string(u"ленина 15"))->Unit(benchmark::kMicrosecond);
// Organisation word plus a word of its address.
BENCHMARK_CAPTURE(Phrase, org_address, std::u16string(u"фортуна ленина"))->Unit(benchmark::kMicrosecond);
// Two common words that meet in many names (a kind and a name word).
BENCHMARK_CAPTURE(Phrase, two_common, std::u16string(u"магазин фортуна"))->Unit(benchmark::kMicrosecond);
// A common street word and a one-digit prefix of house numbers
// (1, 10..19, 100..199 on every street and in every address).
BENCHMARK_CAPTURE(Phrase, common_prefix, std::u16string(u"улица 1"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Phrase, three_common, std::u16string(u"магазин улица 1"))->Unit(benchmark::kMicrosecond);
// The worst found: a common word repeated walks every street and address for
// choices that cannot exist (one match per record and position).
BENCHMARK_CAPTURE(Phrase, worst_repeated_word, std::u16string(u"улица улица улица 1"))->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
