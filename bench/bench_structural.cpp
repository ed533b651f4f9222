// Structural search latency on generated cities of four sizes (40, 1000,
// 10000 and 40000 organisations: the small, medium, large and four-times
// city): the city and its search dictionary are generated through the
// generator library into a temporary folder, and the dictionary file is
// mapped as the search maps it. SQLite FTS5 (prefix index of one to three
// letters, optimized, in an in-memory database) runs AND-prefix queries for
// its best 50 by rank over the same rows in the same run, as our search
// returns its best 50; FTS5 keeps no results between queries, so each of
// its queries runs in full.
//
// Every search is timed in thread CPU time. Each round of a query kind on
// one city times, one after another:
//  - first searches: before each one the dictionary is opened anew from
//    the mapped file (untimed), so that nothing a search builds and keeps
//    (word results, places of postings) is there yet: the headline figure;
//  - repeats: the same search again and again on one opened dictionary,
//    after one untimed search; these are served from the word results the
//    opened dictionary keeps (--keep-nothing: it keeps none) and are
//    printed beside the first searches, labelled as repeats;
//  - FTS5's query, after one untimed query, again and again.
// Each side's timed runs follow each other, so that neither finds its cache
// emptied by the other's runs in between.
//
// Every benchmark runs three rounds of a fixed number of runs per side
// (printed with each figure); only the rounds the library reports as
// repetitions are kept. The tables at the end give the median of the three
// rounds' p50 and p99 (nearest rank; a tail of fewer than 100 runs is
// printed as the slowest run and labelled so), how the four-times city's
// time compares with the large city's (goal: at most 1.5) and ours against
// FTS5's (goal: at most 0.5), and how many more postings the query's words
// have on the four-times city than on the large one (a search whose cost
// follows its results grows less than them). Every time ratio reads "ours
// over the other": below 1, ours is faster (the growth ratio: below 1.5
// meets the goal; the postings' ratio reads "more on the four-times city").
// A query kind whose two sides return different numbers of results gets no
// ours/FTS5 ratio; the output says why. It also prints what each opened
// city keeps in memory for the phrase search.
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

#include "ratio_reporter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    size_t imageSize = 0;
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
        imageSize = size_t(file->size());
        unit = Dictionary::CreateDictionaryUnit(image, imageSize);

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

    // The phrase searched as the first search after opening: the dictionary
    // is opened anew from the mapped file and set up as the search module
    // sets it up (untimed), then searched once. Returns the search's thread
    // CPU time in microseconds.
    double FirstSearchMicros(const std::u16string& phrase, size_t& results) const
    {
        const auto fresh = Dictionary::CreateDictionaryUnit(image, imageSize);
        const auto search = fixtures::city::make_city_search(fresh);
        const auto freshWorker = search.main->CreateWorker(boost::make_shared<Structural::SearchParams>(), search.tables);
        const double t0 = kelo_bench::threadCpuMs();
        results = freshWorker->Search(phrase, nullptr).size();
        return (kelo_bench::threadCpuMs() - t0) * 1e3;
    }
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

// The query kinds, in the order they run and print.
struct QueryKind {
    const char* name;
    const char16_t* phrase;
};
const QueryKind kKinds[] = {
    // Street plus house number.
    {"street_house", u"ленина 15"},
    // Organisation word plus a word of its address.
    {"org_address", u"фортуна ленина"},
    // Two common words that meet in many names (a kind and a name word).
    {"two_common", u"магазин фортуна"},
    // A common street word and a one-digit prefix of house numbers
    // (1, 10..19, 100..199 on every street and in every address).
    {"common_prefix", u"улица 1"},
    {"three_common", u"магазин улица 1"},
    // The worst found: a common word repeated walks every street and
    // address for choices that cannot exist (each word of the phrase needs
    // a word of its own).
    {"worst_repeated_word", u"улица улица улица 1"},
};
constexpr int kKindCount = static_cast<int>(sizeof(kKinds) / sizeof(kKinds[0]));

// A tail percentile is printed only from at least this many runs; below it
// the slowest run is printed, labelled as such.
constexpr size_t kTailRuns = 100;

// --keep-nothing: the opened cities keep no word results, so that the
// repeats build their words' postings again (the places of the postings
// stay).
bool& KeepNothing()
{
    static bool nothing = false;
    return nothing;
}

// Timed runs per side and round, by city size (--runs N sets every size's).
size_t& RunsOverride()
{
    static size_t runs = 0;
    return runs;
}

size_t RunsFor(int size)
{
    static const size_t runs[kSizeCount] = {400, 200, 100, 100};
    return RunsOverride() ? RunsOverride() : runs[size];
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

// The nearest-rank percentile p (0 < p <= 1) of the figures.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size())));
    return v[std::min(v.size(), std::max<size_t>(rank, 1)) - 1];
}

// The tail of a round: the 99th percentile from enough runs, else the
// slowest run.
double Tail(const std::vector<double>& v) { return v.size() >= kTailRuns ? Percentile(v, 0.99) : Percentile(v, 1.0); }

// One reported round of one query kind on one city: p50 and tail of the
// first searches, of the repeats and of FTS5's queries, with the runs per
// side and the number of results of each side.
struct Round {
    double first50, firstTail, repeat50, repeatTail, fts50, ftsTail;
    size_t runs, results, ftsRows;
};

std::map<std::pair<int, int>, std::vector<Round>>& Rounds()
{
    static std::map<std::pair<int, int>, std::vector<Round>> r;
    return r;
}

// The postings of each query kind's words, per city size.
std::map<std::pair<int, int>, size_t>& PostingCounts()
{
    static std::map<std::pair<int, int>, size_t> p;
    return p;
}

double ThreadMicros() { return kelo_bench::threadCpuMs() * 1e3; }

// One round; its figures go out as counters, and the reporter keeps them
// from the runs the library reports (the timed repetitions) only.
void Phrase(benchmark::State& state, int kind)
{
    const int size = static_cast<int>(state.range(0));
    const std::u16string phrase = kKinds[kind].phrase;
    const Fixture& f = Data(size);
    const size_t runs = RunsFor(size);
    std::vector<double> first, repeat, fts;
    size_t firstResults = 0, repeatResults = 0, ftsResults = 0;
    for (auto _ : state) {
        first.clear();
        repeat.clear();
        fts.clear();
        for (size_t i = 0; i < runs; ++i)
            first.push_back(f.FirstSearchMicros(phrase, firstResults));
        f.Structural(phrase);
        for (size_t i = 0; i < runs; ++i) {
            const double t0 = ThreadMicros();
            repeatResults = f.Structural(phrase);
            repeat.push_back(ThreadMicros() - t0);
        }
        f.Fts(phrase);
        for (size_t i = 0; i < runs; ++i) {
            const double t0 = ThreadMicros();
            ftsResults = f.Fts(phrase);
            fts.push_back(ThreadMicros() - t0);
        }
    }
    if (repeatResults != firstResults) {
        state.SkipWithError("a repeat found another number of results than the first search");
        return;
    }
    if (!PostingCounts().count({kind, size}))
        PostingCounts()[{kind, size}] = f.Postings(phrase);
    state.counters["kind"] = kind;
    state.counters["size"] = size;
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["first_p50_us"] = Percentile(first, 0.5);
    state.counters["first_tail_us"] = Tail(first);
    state.counters["repeat_p50_us"] = Percentile(repeat, 0.5);
    state.counters["repeat_tail_us"] = Tail(repeat);
    state.counters["fts_p50_us"] = Percentile(fts, 0.5);
    state.counters["fts_tail_us"] = Tail(fts);
    state.counters["results"] = static_cast<double>(firstResults);
    state.counters["fts_rows"] = static_cast<double>(ftsResults);
    state.counters["records"] = static_cast<double>(f.records);
    state.counters["kept_kb"] = static_cast<double>(f.KeptBytes()) / 1024.0;
}

// Keeps the rounds of the runs the library reports: the timed repetitions,
// never the calls it makes to settle an iteration count.
class RoundReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            auto value = [&](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? -1.0 : it->second.value;
            };
            const int kind = static_cast<int>(value("kind")), size = static_cast<int>(value("size"));
            if (kind < 0 || kind >= kKindCount || size < 0 || size >= kSizeCount)
                continue;
            Rounds()[{kind, size}].push_back({value("first_p50_us"), value("first_tail_us"), value("repeat_p50_us"),
                                              value("repeat_tail_us"), value("fts_p50_us"), value("fts_tail_us"),
                                              static_cast<size_t>(value("runs")), static_cast<size_t>(value("results")),
                                              static_cast<size_t>(value("fts_rows"))});
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The median over the rounds of one field.
double Median(const std::vector<Round>& rounds, double Round::*field)
{
    std::vector<double> v;
    for (const Round& r : rounds)
        v.push_back(r.*field);
    return kelo_bench::medianOf(v);
}

// The fewest runs per side of the rounds, and the name of their tail.
size_t RunsOf(const std::vector<Round>& rounds)
{
    size_t n = 0;
    for (const Round& r : rounds)
        n = n ? std::min(n, r.runs) : r.runs;
    return n;
}

const char* TailName(size_t runs) { return runs >= kTailRuns ? "p99" : "max"; }

// Whether a query kind ran on any city.
bool Ran(int kind)
{
    for (int size = 0; size < kSizeCount; ++size)
        if (!Rounds()[{kind, size}].empty())
            return true;
    return false;
}

// Whether both sides returned as many results in every round.
bool SameAnswers(const std::vector<Round>& rounds)
{
    if (rounds.empty())
        return false;
    for (const Round& r : rounds)
        if (r.results != r.ftsRows)
            return false;
    return true;
}

void PrintTimes(const char* title, double Round::*p50, double Round::*tail)
{
    std::printf("\n%s\n", title);
    std::printf("%-20s", "query kind");
    for (int size = 0; size < kSizeCount; ++size) {
        size_t runs = 0;
        for (int kind = 0; kind < kKindCount && !runs; ++kind)
            runs = RunsOf(Rounds()[{kind, size}]);
        char head[64];
        std::snprintf(head, sizeof head, "%s p50/%s (%zu)", kSizes[size], TailName(runs), runs);
        std::printf(" %23s", head);
    }
    std::printf("\n");
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (!Ran(kind))
            continue;
        std::printf("%-20s", kKinds[kind].name);
        for (int size = 0; size < kSizeCount; ++size) {
            const auto& r = Rounds()[{kind, size}];
            if (r.empty())
                std::printf(" %23s", "-");
            else
                std::printf(" %11.1f / %9.1f", Median(r, p50), Median(r, tail));
        }
        std::printf("\n");
    }
}

void PrintTable()
{
    bool any = false;
    for (const auto& r : Rounds())
        any |= !r.second.empty();
    if (!any)
        return;
    std::printf("\nPhrase search, thread CPU time per search in us: the median of the rounds' p50 / tail (nearest rank;\n"
                "the tail is p99 from %zu runs or more, else the slowest run, \"max\"); in brackets the timed runs per side\n"
                "and round; rounds per benchmark: the reported repetitions.\n",
                kTailRuns);
    PrintTimes("First search after opening (the dictionary opened anew before every timed search; the headline):",
               &Round::first50, &Round::firstTail);
    PrintTimes(KeepNothing() ? "Repeat of the same search on one opened dictionary keeping no word results "
                               "(--keep-nothing; the places of the postings stay):"
                             : "Repeat of the same search on one opened dictionary, served from the word results it "
                               "kept (NOT a first search):",
               &Round::repeat50, &Round::repeatTail);
    PrintTimes("FTS5, every query in full (in-memory database, nothing kept between queries):", &Round::fts50,
               &Round::ftsTail);

    std::printf("\nResults per search (ours / FTS5's rows; both stop at 50):\n%-20s", "query kind");
    for (const char* s : kSizes)
        std::printf(" %12s", s);
    std::printf("\n");
    bool differ = false;
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (!Ran(kind))
            continue;
        std::printf("%-20s", kKinds[kind].name);
        for (int size = 0; size < kSizeCount; ++size) {
            const auto& r = Rounds()[{kind, size}];
            if (r.empty()) {
                std::printf(" %12s", "-");
                continue;
            }
            char cell[32];
            std::snprintf(cell, sizeof cell, "%zu / %zu%s", r.front().results, r.front().ftsRows, SameAnswers(r) ? "" : " *");
            differ |= !SameAnswers(r);
            std::printf(" %12s", cell);
        }
        std::printf("\n");
    }
    if (differ)
        std::printf("  * the two sides answer different questions, and no ours/FTS5 ratio is printed for that city.\n"
                    "    Ours takes every word of the phrase at a word of its own in one record and the records it\n"
                    "    links to (a street, one house of it, one organisation there). FTS5 matches each term\n"
                    "    anywhere in a row: one word of a row answers every copy of a repeated term, so\n"
                    "    \"улица улица улица 1\" finds every row holding a word starting \"улица\" and one starting\n"
                    "    \"1\", while ours finds no record chain with three such words and returns nothing; and an\n"
                    "    organisation's row holds all its addresses at once, so the street of one address and the\n"
                    "    house number of another meet there (\"ленина 15\" finds organisations on Ленина 11 and on\n"
                    "    Кирова 15), which ours does not count as a match.\n");

    std::printf("\nKept in memory per opened city for the phrase search after the repeats (KB):");
    for (int size = 0; size < kSizeCount; ++size) {
        bool ran = false;
        for (int kind = 0; kind < kKindCount; ++kind)
            ran |= !Rounds()[{kind, size}].empty();
        if (ran)
            std::printf(" %s %.1f", kSizes[size], static_cast<double>(Data(size).KeptBytes()) / 1024.0);
    }
    std::printf("\n");

    std::printf("\nRatios of times, ours over the other (below 1: ours is faster), from the first searches after\n"
                "opening: xlarge / large (growth; goal <= 1.5), ours / FTS5 on large and on xlarge (goal <= 0.5);\n"
                "the last column: how many more postings the words have on xlarge than on large.\n");
    std::printf("%-20s %12s %12s %12s %12s %12s %12s %14s\n", "query kind", "xl/l p50", "xl/l tail", "l/fts p50",
                "l/fts tail", "xl/fts p50", "xl/fts tail", "xl/l postings");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (int kind = 0; kind < kKindCount; ++kind) {
        const auto& l = Rounds()[{kind, 2}];
        const auto& x = Rounds()[{kind, 3}];
        if (!Ran(kind))
            continue;
        std::printf("%-20s", kKinds[kind].name);
        if (l.empty() || x.empty()) {
            std::printf(" (not run on both large and xlarge)\n");
            continue;
        }
        std::printf(" %12.2f %12.2f", ratio(Median(x, &Round::first50), Median(l, &Round::first50)),
                    ratio(Median(x, &Round::firstTail), Median(l, &Round::firstTail)));
        for (const auto* r : {&l, &x}) {
            if (SameAnswers(*r))
                std::printf(" %12.2f %12.2f", ratio(Median(*r, &Round::first50), Median(*r, &Round::fts50)),
                            ratio(Median(*r, &Round::firstTail), Median(*r, &Round::ftsTail)));
            else
                std::printf(" %12s %12s", "differ *", "differ *");
        }
        std::printf(" %14.2f\n", ratio(double(PostingCounts()[{kind, 3}]), double(PostingCounts()[{kind, 2}])));
    }
    std::printf("\nThe same ratios from the repeats (served from kept word results; not a first search):\n");
    std::printf("%-20s %12s %12s %12s %12s %12s %12s\n", "query kind", "xl/l p50", "xl/l tail", "l/fts p50",
                "l/fts tail", "xl/fts p50", "xl/fts tail");
    for (int kind = 0; kind < kKindCount; ++kind) {
        const auto& l = Rounds()[{kind, 2}];
        const auto& x = Rounds()[{kind, 3}];
        if (l.empty() || x.empty())
            continue;
        std::printf("%-20s %12.2f %12.2f", kKinds[kind].name, ratio(Median(x, &Round::repeat50), Median(l, &Round::repeat50)),
                    ratio(Median(x, &Round::repeatTail), Median(l, &Round::repeatTail)));
        for (const auto* r : {&l, &x}) {
            if (SameAnswers(*r))
                std::printf(" %12.2f %12.2f", ratio(Median(*r, &Round::repeat50), Median(*r, &Round::fts50)),
                            ratio(Median(*r, &Round::repeatTail), Median(*r, &Round::ftsTail)));
            else
                std::printf(" %12s %12s", "differ *", "differ *");
        }
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc;) {
        const std::string arg = argv[i];
        int used = 0;
        if (arg == "--keep-nothing") {
            KeepNothing() = true;
            used = 1;
        } else if (arg == "--runs" && i + 1 < argc) {
            RunsOverride() = static_cast<size_t>(std::max(1L, std::strtol(argv[i + 1], nullptr, 10)));
            used = 2;
        }
        if (!used) {
            ++i;
            continue;
        }
        std::copy(argv + i + used, argv + argc, argv + i);
        argc -= used;
    }
    // One call per round: the runs are counted here, not by the library.
    for (int kind = 0; kind < kKindCount; ++kind)
        benchmark::RegisterBenchmark((std::string("Phrase/") + kKinds[kind].name).c_str(),
                                     [kind](benchmark::State& state) { Phrase(state, kind); })
            ->DenseRange(0, kSizeCount - 1)
            ->Iterations(1)
            ->Repetitions(3)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RoundReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintTable();
    benchmark::Shutdown();
    return 0;
}
