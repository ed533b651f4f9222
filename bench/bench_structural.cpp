// Structural search latency on the large demo city: the city and its search
// dictionary are generated through the generator library into a temporary
// folder, and the dictionary file is mapped as the search maps it. SQLite
// FTS5 (prefix index of one to three letters, optimized) runs AND-prefix
// queries for its best 50 by rank over the same rows in the same run, as our
// search returns its best 50. Each benchmark reports p50 and p99 of both and
// their ratios (structural / FTS5; goal: at most 1).
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_search.h"
#include "searchindex/structural.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

using namespace UniSearch;

namespace {

std::vector<std::u16string> Words(const std::u16string& text) { return fixtures::city::dictionary_words(text); }

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<QFile> file;
    const uint8_t* image = nullptr;
    boost::shared_ptr<Dictionary::WordSearcher> unit;
    boost::shared_ptr<Structural::ISearchWorker> worker;
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    size_t records = 0;
    // The rows of the searched tables, each with the texts the dictionary
    // holds for it (one FTS5 row per dictionary record).
    std::vector<std::u16string> rows;

    Fixture()
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        const city_data c = generate(d, generator_options::large());
        const auto dictionary = dictionary_image(c);
        const QString city = dir.filePath(QStringLiteral("city.nvdat"));
        const auto dictionaryPath = dictionary_path_for(city.toStdString());
        if (!fixtures::datafile::write_file(city.toStdString(), generate_file(d, c)) ||
            !fixtures::datafile::write_file(*dictionaryPath, bytes(dictionary.begin(), dictionary.end())))
            throw std::runtime_error("cannot write the demo city");

        // The search engine's way in: the ".nvdic" beside the city, mapped.
        file = std::make_unique<QFile>(QString::fromStdString(*dictionaryPath));
        if (!file->open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot open the dictionary");
        image = file->map(0, file->size());
        if (!image)
            throw std::runtime_error("cannot map the dictionary");
        unit = Dictionary::CreateDictionaryUnit(image, size_t(file->size()));

        // The search module's set-up.
        const auto search = fixtures::city::make_city_search(unit);
        worker = search.main->CreateWorker(boost::make_shared<Structural::SearchParams>(), search.tables);

        // The same rows for FTS5: cities, streets, houses (street and
        // number), organisations with their aliases and addresses, rubrics of
        // the first and third level with their aliases.
        for (const auto& r : c.city)
            rows.push_back(r.name);
        for (const auto& r : c.street)
            rows.push_back(r.name);
        for (const auto& r : c.address_elem)
            rows.push_back(c.street[r.street - 1].name + u" " + r.building);
        std::map<uint32_t, std::u16string> extra;
        for (const auto& a : c.org_alias)
            extra[a.base] += u" " + a.alias;
        std::map<uint32_t, std::set<uint32_t>> addresses;
        for (const auto& fil : c.indexes.at("fil_to_addrelem"))
            addresses[c.fil[fil.first - 1].org].insert(fil.second.begin(), fil.second.end());
        for (const auto& org : addresses)
            for (uint32_t address : org.second) {
                const auto& a = c.address_elem[address - 1];
                extra[org.first] += u" " + c.street[a.street - 1].name + u" " + a.building;
            }
        for (uint32_t o = 1; o <= c.org.size(); ++o)
            rows.push_back(c.org[o - 1].name + extra[o]);
        for (const auto& r : c.rub1)
            rows.push_back(r.name);
        std::map<uint32_t, std::u16string> rubricAliases;
        for (const auto& a : c.rub3_alias)
            rubricAliases[a.base] += u" " + a.alias;
        for (uint32_t r = 1; r <= c.rub3.size(); ++r)
            rows.push_back(c.rub3[r - 1].name + rubricAliases[r]);
        records = rows.size();

        if (sqlite3_open(":memory:", &db) != SQLITE_OK)
            throw std::runtime_error("sqlite3_open");
        char* error = nullptr;
        if (sqlite3_exec(db, "CREATE VIRTUAL TABLE rows USING fts5(text, tokenize='unicode61', prefix='1 2 3')",
                         nullptr, nullptr, &error) != SQLITE_OK)
            throw std::runtime_error(error ? error : "fts5");
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO rows(rowid, text) VALUES(?, ?)", -1, &insert, nullptr);
        for (size_t i = 0; i < rows.size(); ++i) {
            const QByteArray utf8 = QString::fromStdU16String(rows[i]).toUtf8();
            sqlite3_bind_int64(insert, 1, sqlite3_int64(i + 1));
            sqlite3_bind_text(insert, 2, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "INSERT INTO rows(rows) VALUES('optimize')", nullptr, nullptr, nullptr);
        // The best 50 by FTS5's own rank, as our search returns its best 50.
        sqlite3_prepare_v2(db, "SELECT rowid FROM rows WHERE rows MATCH ? ORDER BY rank LIMIT 50", -1, &query,
                           nullptr);
    }

    ~Fixture()
    {
        sqlite3_finalize(query);
        sqlite3_close(db);
    }

    size_t Structural(const std::u16string& phrase) const { return worker->Search(phrase, nullptr).size(); }

    // Every word as a prefix, all required: "ленина"* "5"*; a first word of
    // one or two letters is a whole word, as in our search.
    size_t Fts(const std::u16string& phrase) const
    {
        std::string match;
        for (const auto& word : Words(phrase)) {
            const bool whole = match.empty() && word.size() <= 2;
            if (!match.empty())
                match += ' ';
            match += '"' + QString::fromStdU16String(word).toLower().toStdString() + (whole ? "\"" : "\"*");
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
