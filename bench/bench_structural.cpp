// Structural search latency on generated cities of four sizes (40, 1000,
// 10000 and 40000 organisations: the small, medium, large and four-times
// city): the city and its search dictionary are generated through the
// generator library into a temporary folder, and the dictionary file is
// mapped as the search maps it. SQLite FTS5 (prefix index of one to three
// letters, optimized) runs AND-prefix queries for its best 50 by rank over
// the same rows in the same run, as our search returns its best 50. Every
// query is timed in thread CPU time; each side runs once untimed, then its
// timed runs one after another, ours first: run in turn, FTS5's queries of
// tens of milliseconds left each of ours a cold cache, whose cost grows with
// the city's size rather than with the work. Each benchmark reports p50
// and p99 of both and their ratios (structural / FTS5); it runs three rounds,
// and the table printed at the end gives the median of the three rounds' p50
// and p99 per query kind and size, how the four-times city's time compares
// with the large city's (goal: at most 1.5) and ours against FTS5's (goal: at
// most 0.5), and how many more postings the query's words have on the four-times
// city than on the large one (a search whose cost follows its results grows
// less than them). Every ratio reads "ours over the other", lower is better
// (the postings' ratio reads "more on the four-times city"). It also
// prints what each opened city keeps in memory for the phrase search. The
// opened cities keep the word results of words with many postings, which a
// query's repeated runs read; --keep-nothing times every run as a first
// search after opening.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_search.h"
#include "searchindex/dictionary_unit.h"
#include "searchindex/structural.h"
#include "searchindex/structural_search.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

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

    explicit Fixture(const fixtures::city::generator_options& o)
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        const city_data c = generate(d, o);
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
    // The postings (record words) the phrase's words have in the searched
    // tables and their parents: what a search of the phrase may read.
    size_t Postings(const std::u16string& phrase) const
    {
        Dictionary::TableSet tables;
        for (const Dictionary::Table* t : fixtures::city::make_city_search(unit).tables)
            for (const Dictionary::Table* c = t; c && tables.insert(c).second; c = c->GetFirstLinkedTable()) {
            }
        const Structural::SearchParams params;
        Structural::Impl::PhraseContext context(*unit, params, phrase, &tables, tables, nullptr);
        size_t n = 0;
        for (const auto& word : context.Words())
            for (const Dictionary::Table* t : tables) {
                const auto it = word.MatchesFor(t);
                for (const Dictionary::Match* m = it->Current(); m; m = it->Next())
                    for (const Dictionary::Match* o = m; o; o = it->NextOccurrence())
                        ++n;
            }
        return n;
    }

    // What the opened dictionary keeps in memory for the phrase search
    // beyond the mapped file (bytes): the places of its postings, the
    // start and end lookups by record and the word results it keeps.
    size_t KeptBytes() const
    {
        const auto* u = dynamic_cast<const Dictionary::Binary::Impl::DictionaryUnit*>(unit.get());
        return u ? u->Translator().PlacesMemory() + u->Translator().LookupMemory() + u->Searcher().Kept().Bytes() : 0;
    }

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

const char* const kSizes[] = {"small", "medium", "large", "xlarge"};
constexpr int kSizeCount = 4;

// --keep-nothing: the opened cities keep no word results, so that every
// search builds its words' postings as a first search after opening does.
bool& KeepNothing()
{
    static bool nothing = false;
    return nothing;
}

const Fixture& Data(int size)
{
    static std::unique_ptr<Fixture> fixtures[kSizeCount];
    if (!fixtures[size]) {
        fixtures[size] = std::make_unique<Fixture>(*fixtures::city::generator_options::named(kSizes[size]));
        const auto* u = dynamic_cast<const Dictionary::Binary::Impl::DictionaryUnit*>(fixtures[size]->unit.get());
        if (u && KeepNothing())
            u->Searcher().Kept().SetLimits(0, 0);
    }
    return *fixtures[size];
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double ThreadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// One round's percentiles of one query kind on one city.
struct Round {
    double p50, p99, f50, f99;
};

std::map<std::pair<std::string, int>, std::vector<Round>>& Rounds()
{
    static std::map<std::pair<std::string, int>, std::vector<Round>> r;
    return r;
}

// The postings of each query kind's words, per city size.
std::map<std::pair<std::string, int>, size_t>& PostingCounts()
{
    static std::map<std::pair<std::string, int>, size_t> p;
    return p;
}

std::vector<std::string>& Kinds()
{
    static std::vector<std::string> k;
    return k;
}

void Phrase(benchmark::State& state, const char* kind, const std::u16string& phrase)
{
    const int size = static_cast<int>(state.range(0));
    const Fixture& f = Data(size);
    std::vector<double> ours, fts;
    size_t ourResults = 0, ftsResults = 0;
    const size_t runs = static_cast<size_t>(state.max_iterations);
    for (auto _ : state) {
        // Each side warms up once, then runs again and again; FTS5's runs
        // follow all of ours, so that neither side's run finds what it reads
        // evicted by the other's run in between.
        if (ours.empty())
            f.Structural(phrase);
        const double t0 = ThreadMicros();
        ourResults = f.Structural(phrase);
        ours.push_back(ThreadMicros() - t0);
        if (ours.size() != runs)
            continue;
        f.Fts(phrase);
        for (size_t i = 0; i < runs; ++i) {
            const double t1 = ThreadMicros();
            ftsResults = f.Fts(phrase);
            fts.push_back(ThreadMicros() - t1);
        }
    }
    const double p50 = Percentile(ours, 0.5), p99 = Percentile(ours, 0.99);
    const double f50 = Percentile(fts, 0.5), f99 = Percentile(fts, 0.99);
    if (std::find(Kinds().begin(), Kinds().end(), kind) == Kinds().end())
        Kinds().push_back(kind);
    if (!PostingCounts().count({kind, size}))
        PostingCounts()[{kind, size}] = f.Postings(phrase);
    Rounds()[{kind, size}].push_back({p50, p99, f50, f99});
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["fts_p50_us"] = f50;
    state.counters["fts_p99_us"] = f99;
    state.counters["ratio_p50"] = f50 > 0 ? p50 / f50 : 0;
    state.counters["ratio_p99"] = f99 > 0 ? p99 / f99 : 0;
    state.counters["results"] = static_cast<double>(ourResults);
    state.counters["fts_rows"] = static_cast<double>(ftsResults);
    state.counters["records"] = static_cast<double>(f.records);
    state.counters["kept_kb"] = static_cast<double>(f.KeptBytes()) / 1024.0;
}

// The median over the rounds of one field.
double Median(const std::vector<Round>& rounds, double Round::*field)
{
    std::vector<double> v;
    for (const Round& r : rounds)
        v.push_back(r.*field);
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void PrintTable()
{
    std::printf("\nPhrase search, thread CPU time in us, median of the rounds' p50 / p99\n");
    std::printf("%-20s", "query kind");
    for (const char* s : kSizes)
        std::printf(" %19s", s);
    std::printf(" %21s %21s\n", "fts5 large", "fts5 xlarge");
    for (const auto& kind : Kinds()) {
        std::printf("%-20s", kind.c_str());
        for (int size = 0; size < kSizeCount; ++size) {
            const auto& r = Rounds()[{kind, size}];
            std::printf(" %9.1f / %7.1f", Median(r, &Round::p50), Median(r, &Round::p99));
        }
        for (int size : {2, 3}) {
            const auto& r = Rounds()[{kind, size}];
            std::printf(" %10.1f / %8.1f", Median(r, &Round::f50), Median(r, &Round::f99));
        }
        std::printf("\n");
    }
    std::printf("\nKept in memory per opened city for the phrase search (KB):");
    for (int size = 0; size < kSizeCount; ++size)
        std::printf(" %s %.1f", kSizes[size], static_cast<double>(Data(size).KeptBytes()) / 1024.0);
    std::printf("\n");
    std::printf("\nRatios (ours over the other; lower is better): xlarge / large (goal <= 1.5), "
                "ours / FTS5 on large and on xlarge (goal <= 0.5)\n");
    std::printf("%-20s %17s %17s %17s %17s %17s %17s %17s\n", "query kind", "xl/l p50", "xl/l p99", "l/fts p50",
                "l/fts p99", "xl/fts p50", "xl/fts p99", "xl/l postings");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (const auto& kind : Kinds()) {
        const auto& l = Rounds()[{kind, 2}];
        const auto& x = Rounds()[{kind, 3}];
        std::printf("%-20s %17.2f %17.2f %17.2f %17.2f %17.2f %17.2f %17.2f\n", kind.c_str(),
                    ratio(Median(x, &Round::p50), Median(l, &Round::p50)),
                    ratio(Median(x, &Round::p99), Median(l, &Round::p99)),
                    ratio(Median(l, &Round::p50), Median(l, &Round::f50)),
                    ratio(Median(l, &Round::p99), Median(l, &Round::f99)),
                    ratio(Median(x, &Round::p50), Median(x, &Round::f50)),
                    ratio(Median(x, &Round::p99), Median(x, &Round::f99)),
                    ratio(double(PostingCounts()[{kind, 3}]), double(PostingCounts()[{kind, 2}])));
    }
}

} // namespace

#define KELO_PHRASE(kind, text)                                                                                \
    BENCHMARK_CAPTURE(Phrase, kind, #kind, std::u16string(text))                                              \
        ->DenseRange(0, kSizeCount - 1)                                                                        \
        ->Repetitions(3)                                                                                       \
        ->Unit(benchmark::kMicrosecond)

// Street plus house number.
KELO_PHRASE(street_house, u"ленина 15");
// Organisation word plus a word of its address.
KELO_PHRASE(org_address, u"фортуна ленина");
// Two common words that meet in many names (a kind and a name word).
KELO_PHRASE(two_common, u"магазин фортуна");
// A common street word and a one-digit prefix of house numbers
// (1, 10..19, 100..199 on every street and in every address).
KELO_PHRASE(common_prefix, u"улица 1");
KELO_PHRASE(three_common, u"магазин улица 1");
// The worst found: a common word repeated walks every street and address for
// choices that cannot exist (one match per record and position).
KELO_PHRASE(worst_repeated_word, u"улица улица улица 1");

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--keep-nothing") {
            KeepNothing() = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    PrintTable();
    benchmark::Shutdown();
    return 0;
}
