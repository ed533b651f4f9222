// Per-keystroke latency of the dictionary word search on a generated
// dictionary of 200k words: exact, prefix, one-typo, two-typo and
// transliterated queries. In the same run the exact and prefix queries go
// through SQLite FTS5 over the same words, and the typo queries through a
// brute-force Damerau-Levenshtein scan; the ratios are printed at the end.
// FTS5 has a prefix index of one to three letters and is optimized, and
// takes one- and two-letter keystrokes as whole words as our search does.
// Every keystroke is timed in thread CPU time as the median of five runs in a
// row, on each side; the dictionary keeps no word results between the runs.
// Goals: prefix p50 at most half and p99 at most the FTS5 time; typing a
// whole word (every keystroke of the exact class) p99 at most the FTS5
// time; typo search at least 20 times faster than the scan.
//
// --city <size> takes the words of a generated city instead (every distinct
// word of its names, aliases and house numbers; sizes as for mkcity), and
// draws the queries from its words of six letters or more. --dump prints
// every keystroke's matches of the chosen corpus to compare two builds:
//   bench_searchindex [--city large] --dump
// --tail N prints each class's N slowest keystrokes, with their text and
// the matches they found.
#include "fixtures/city_dictionary.h"
#include "fixtures/city_generator.h"
#include "fixtures/dictionary_writer.h"
#include "searchindex/dictionary.h"
#include "searchindex/dictionary_unit.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <optional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace UniSearch::Dictionary;
using fixtures::DictionaryWriter;

namespace {

constexpr size_t kWords = 200000;
constexpr size_t kQueries = 60;

const char16_t kCyr[] = u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЫЭЮЯ";
const char* const kLat[] = {"A", "B", "V", "G", "D", "E", "ZH", "Z", "I", "Y", "K", "L", "M", "N", "O", "P",
                            "R", "S", "T", "U", "F", "KH", "TS", "CH", "SH", "SHCH", "Y", "E", "YU", "YA"};

// The city whose words make the corpus, when one was asked for.
std::optional<fixtures::city::generator_options>& CityOption()
{
    static std::optional<fixtures::city::generator_options> city;
    return city;
}

// Every distinct word of a generated city, in upper case, in the order of
// first appearance.
std::vector<std::u16string> CityWords(const fixtures::city::generator_options& o)
{
    using namespace fixtures::city;
    const city_data c = generate(read_description(demo_description_path()), o);
    std::vector<std::u16string> texts;
    for (const auto& r : c.city)
        texts.push_back(r.name);
    for (const auto& r : c.street)
        texts.push_back(r.name);
    for (const auto& r : c.address_elem)
        texts.push_back(r.building);
    for (const auto& r : c.org)
        texts.push_back(r.name);
    for (const auto& r : c.org_alias)
        texts.push_back(r.alias);
    for (const auto& r : c.rub1)
        texts.push_back(r.name);
    for (const auto& r : c.rub2)
        texts.push_back(r.name);
    for (const auto& r : c.rub3)
        texts.push_back(r.name);
    for (const auto& r : c.rub3_alias)
        texts.push_back(r.alias);
    std::vector<std::u16string> words;
    std::set<std::u16string> seen;
    for (const auto& t : texts)
        for (const auto& w : dictionary_words(t)) {
            const std::u16string upper = QString::fromStdU16String(w).toUpper().toStdU16String();
            if (seen.insert(upper).second)
                words.push_back(upper);
        }
    return words;
}

// A city word that the query classes may take: six letters or more, every
// one of them a letter of the transliteration table.
bool QueryWord(const std::u16string& w)
{
    if (w.size() < 6)
        return false;
    for (char16_t c : w)
        if (!std::char_traits<char16_t>::find(kCyr, 30, c))
            return false;
    return true;
}

struct Corpus {
    std::vector<std::u16string> words;
    std::vector<uint8_t> plain;   // uppercaser only
    std::vector<uint8_t> translit; // uppercaser and transliteration
    boost::shared_ptr<WordSearcher> plainUnit;
    boost::shared_ptr<WordSearcher> translitUnit;
};

std::u16string RandomWord(std::mt19937& rng)
{
    static const std::u16string consonants = u"БВГДЖЗКЛМНПРСТФХЦЧШЩ";
    static const std::u16string vowels = u"АЕИОУЫЭЮЯ";
    const size_t length = 4 + rng() % 9;
    std::u16string w;
    bool vowel = rng() % 2;
    while (w.size() < length) {
        const std::u16string& from = vowel ? vowels : consonants;
        w += from[rng() % from.size()];
        vowel = !vowel;
    }
    return w;
}

std::u32string Utf32(const std::u16string& s)
{
    return std::u32string(s.begin(), s.end());
}

std::u16string Latin(const std::u16string& s)
{
    std::u16string out;
    for (char16_t c : s) {
        const char16_t* at = std::char_traits<char16_t>::find(kCyr, 30, c);
        if (!at)
            continue;
        for (const char* p = kLat[at - kCyr]; *p; ++p)
            out += static_cast<char16_t>(*p + 32); // typed in lower case
    }
    return out;
}

std::vector<uint8_t> BuildImage(const std::vector<std::u16string>& words, bool translit)
{
    DictionaryWriter w;
    w.AddTable({1, "inf:street", 0, 0});
    for (size_t i = 0; i < words.size(); ++i)
        w.AddWord(Utf32(words[i]), {{1, {DictionaryWriter::RecordWord(static_cast<uint32_t>(i + 1))}}});
    w.AddRange({1, 0, 1, 0, 1});
    w.SetRecordBlock(std::vector<uint8_t>(words.size(), 1));
    w.AddNormalizer({"system_uppercaser", {}});
    if (translit) {
        DictionaryWriter::Transliteration t;
        for (size_t i = 0; i < 30; ++i) {
            std::u32string latin;
            for (const char* p = kLat[i]; *p; ++p)
                latin += static_cast<char32_t>(*p);
            t.twoWay.push_back({std::u32string(1, kCyr[i]), latin});
        }
        w.SetTransliteration(t);
    }
    w.SetPacking(DictionaryWriter::Packing::Bits8_24);
    w.SetAlphabet(true);
    return w.Build();
}

Corpus& TheCorpus()
{
    static Corpus c = [] {
        Corpus c;
        if (CityOption()) {
            c.words = CityWords(*CityOption());
        } else {
            std::mt19937 rng(42);
            std::set<std::u16string> seen;
            while (c.words.size() < kWords) {
                std::u16string w = RandomWord(rng);
                if (seen.insert(w).second)
                    c.words.push_back(w);
            }
        }
        c.plain = BuildImage(c.words, false);
        c.translit = BuildImage(c.words, true);
        c.plainUnit = CreateDictionaryUnit(c.plain.data(), c.plain.size());
        c.translitUnit = CreateDictionaryUnit(c.translit.data(), c.translit.size());
        return c;
    }();
    return c;
}

enum class Kind { Exact, Prefix, OneTypo, TwoTypo, Translit };

// The final texts of one query class.
std::vector<std::u16string> Queries(Kind kind)
{
    const Corpus& c = TheCorpus();
    std::mt19937 rng(static_cast<unsigned>(kind) + 7);
    std::vector<std::u16string> out;
    while (out.size() < kQueries) {
        std::u16string w = c.words[rng() % c.words.size()];
        if (CityOption() && !QueryWord(w))
            continue;
        switch (kind) {
        case Kind::Exact:
            break;
        case Kind::Prefix:
            w.resize(3 + rng() % 3);
            break;
        case Kind::OneTypo:
            if (w.size() < 5)
                continue;
            w[2 + rng() % (w.size() - 2)] = u'Ъ';
            break;
        case Kind::TwoTypo:
            if (w.size() < 8)
                continue;
            w[w.size() - 1] = u'Ъ';
            w[w.size() - 4] = u'Ь';
            break;
        case Kind::Translit:
            w = Latin(w);
            break;
        }
        for (char16_t& ch : w) // typed in lower case
            ch = static_cast<char16_t>(QChar::toLower(static_cast<ushort>(ch)));
        out.push_back(w);
    }
    return out;
}

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

Percentiles Summarise(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    Percentiles p;
    p.p50 = us[us.size() / 2];
    p.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    return p;
}

// The time of one keystroke: the median of a few runs in a row, each in the
// thread's CPU time, so that a busy machine's stray delays do not decide the
// tail. Every side is timed the same way.
constexpr int kRunsPerKeystroke = 5;

double ThreadMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

template <typename F>
double KeystrokeMicros(F&& run)
{
    double runs[kRunsPerKeystroke];
    for (double& r : runs) {
        const double t0 = ThreadMicros();
        run();
        r = ThreadMicros() - t0;
    }
    std::nth_element(runs, runs + kRunsPerKeystroke / 2, runs + kRunsPerKeystroke);
    return runs[kRunsPerKeystroke / 2];
}

// Every repetition's percentiles of each class; the ratios printed at the
// end are of their medians.
std::map<std::string, std::vector<Percentiles>>& Results()
{
    static std::map<std::string, std::vector<Percentiles>> r;
    return r;
}

double MedianOf(const std::vector<Percentiles>& runs, double Percentiles::*field)
{
    std::vector<double> v;
    for (const Percentiles& p : runs)
        v.push_back(p.*field);
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// How many of each class's slowest keystrokes to print (--tail N), with
// their text and the matches they found: the keystrokes that make the p99.
size_t& TailCount()
{
    static size_t n = 0;
    return n;
}

struct Keystroke {
    std::u16string typed;
    size_t matches = 0;
};

void PrintTail(const std::string& name, const std::vector<double>& us, const std::vector<Keystroke>& keys)
{
    if (TailCount() == 0 || keys.size() != us.size())
        return;
    std::vector<size_t> order(us.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return us[a] > us[b]; });
    for (size_t i = 0; i < std::min(TailCount(), order.size()); ++i) {
        const Keystroke& k = keys[order[i]];
        const QByteArray text = QString::fromUtf16(k.typed.data(), static_cast<int>(k.typed.size())).toUtf8();
        std::printf("tail %-14s %9.1f us  %-20s (%zu characters, %zu matches)\n", name.c_str(), us[order[i]],
                    text.constData(), k.typed.size(), k.matches);
    }
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& us,
            const std::vector<Keystroke>& keys = {})
{
    const Percentiles p = Summarise(us);
    Results()[name].push_back(p);
    PrintTail(name, us, keys);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    state.counters["keystrokes"] = static_cast<double>(us.size());
}

// Our word search, one search per keystroke.
void Dictionary(benchmark::State& state, Kind kind, const char* name)
{
    Corpus& c = TheCorpus();
    const auto queries = Queries(kind);
    const auto& unit = kind == Kind::Translit ? c.translitUnit : c.plainUnit;
    // Each of a keystroke's runs does the search's whole work: the unit keeps
    // no results for the next run of the same text.
    if (const auto* u = dynamic_cast<const Binary::Impl::DictionaryUnit*>(unit.get()))
        u->Searcher().Kept().SetLimits(0, 0);
    std::vector<double> us;
    std::vector<Keystroke> keys;
    size_t found = 0;
    for (auto _ : state) {
        us.clear();
        keys.clear();
        for (const auto& q : queries) {
            for (size_t n = 1; n <= q.size(); ++n) {
                const std::u16string typed = q.substr(0, n);
                const size_t before = found;
                us.push_back(KeystrokeMicros([&] {
                    WordSearchOptions options{1, 64, 1};
                    boost::shared_ptr<WordSearchResults> slot;
                    auto results = unit->Search(slot, typed, options, unit->GetTables());
                    auto keys = results->Keys().GetIterator();
                    for (const Table* const* t = keys->Current(); t; t = keys->Next()) {
                        auto cursor = results->Get(*t)->GetMatches(false);
                        for (const Match* m = cursor->Current(); m; m = cursor->Next())
                            ++found;
                    }
                }));
                keys.push_back(Keystroke{typed, (found - before) / kRunsPerKeystroke});
            }
        }
    }
    benchmark::DoNotOptimize(found);
    Report(state, name, us, keys);
}

// SQLite FTS5 through the system library, loaded at run time.
struct Sqlite {
    void* lib = nullptr;
    decltype(&sqlite3_open) open = nullptr;
    decltype(&sqlite3_exec) exec = nullptr;
    decltype(&sqlite3_prepare_v2) prepare = nullptr;
    decltype(&sqlite3_bind_text16) bind = nullptr;
    decltype(&sqlite3_step) step = nullptr;
    decltype(&sqlite3_reset) reset = nullptr;
    decltype(&sqlite3_finalize) finalize = nullptr;
    sqlite3* db = nullptr;

    bool Load()
    {
        lib = dlopen("libsqlite3.so.0", RTLD_NOW);
        if (!lib)
            return false;
        open = reinterpret_cast<decltype(open)>(dlsym(lib, "sqlite3_open"));
        exec = reinterpret_cast<decltype(exec)>(dlsym(lib, "sqlite3_exec"));
        prepare = reinterpret_cast<decltype(prepare)>(dlsym(lib, "sqlite3_prepare_v2"));
        bind = reinterpret_cast<decltype(bind)>(dlsym(lib, "sqlite3_bind_text16"));
        step = reinterpret_cast<decltype(step)>(dlsym(lib, "sqlite3_step"));
        reset = reinterpret_cast<decltype(reset)>(dlsym(lib, "sqlite3_reset"));
        finalize = reinterpret_cast<decltype(finalize)>(dlsym(lib, "sqlite3_finalize"));
        if (!open || !exec || !prepare || !bind || !step || !reset || !finalize || open(":memory:", &db) != SQLITE_OK)
            return false;
        // With an index of the one-, two- and three-letter prefixes, so that
        // short prefix queries do not walk every term.
        if (exec(db, "CREATE VIRTUAL TABLE w USING fts5(word, prefix='1 2 3')", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        prepare(db, "INSERT INTO w(word) VALUES(?)", -1, &insert, nullptr);
        for (const auto& word : TheCorpus().words) {
            bind(insert, 1, word.data(), static_cast<int>(word.size() * 2), SQLITE_TRANSIENT);
            step(insert);
            reset(insert);
        }
        finalize(insert);
        exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Merged into one b-tree, as a read-only index would be shipped.
        return exec(db, "INSERT INTO w(w) VALUES('optimize')", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
};

Sqlite* TheSqlite()
{
    static Sqlite s;
    static const bool ok = s.Load();
    return ok ? &s : nullptr;
}

void Fts5(benchmark::State& state, Kind kind, const char* name)
{
    Sqlite* s = TheSqlite();
    if (!s) {
        state.SkipWithError("SQLite with FTS5 not available");
        return;
    }
    const auto queries = Queries(kind);
    sqlite3_stmt* select = nullptr;
    s->prepare(s->db, "SELECT rowid FROM w WHERE w MATCH ?", -1, &select, nullptr);
    std::vector<double> us;
    size_t found = 0;
    for (auto _ : state) {
        us.clear();
        for (const auto& q : queries) {
            for (size_t n = 1; n <= q.size(); ++n) {
                // Every keystroke is a prefix query, the final one of an exact
                // query a whole-word match. One and two letters match whole
                // words only, as they do in our search.
                const bool whole = (kind == Kind::Exact && n == q.size()) || n <= 2;
                const std::u16string match = u"\"" + q.substr(0, n) + (whole ? u"\"" : u"\"*");
                us.push_back(KeystrokeMicros([&] {
                    s->bind(select, 1, match.data(), static_cast<int>(match.size() * 2), SQLITE_TRANSIENT);
                    while (s->step(select) == SQLITE_ROW)
                        ++found;
                    s->reset(select);
                }));
            }
        }
    }
    s->finalize(select);
    benchmark::DoNotOptimize(found);
    Report(state, name, us);
}

// Restricted Damerau-Levenshtein over every word, k errors by the same rule
// as the search (one per five characters).
void Scan(benchmark::State& state, Kind kind, const char* name)
{
    const Corpus& c = TheCorpus();
    const auto queries = Queries(kind);
    std::vector<std::u16string> upper;
    std::vector<double> us;
    size_t found = 0;
    std::vector<unsigned> prev2, prev, cur;
    for (auto _ : state) {
        us.clear();
        for (const auto& q0 : queries) {
            std::u16string q = q0;
            for (char16_t& ch : q)
                ch = static_cast<char16_t>(QChar::toUpper(static_cast<ushort>(ch)));
            for (size_t n = 1; n <= q.size(); ++n) {
                const std::u16string typed = q.substr(0, n);
                const unsigned k = n > 3 ? static_cast<unsigned>((n + 2) / 5) : 0;
                us.push_back(KeystrokeMicros([&] {
                    for (const auto& w : c.words) {
                        const size_t m = w.size();
                        prev2.assign(m + 1, 0);
                        prev.resize(m + 1);
                        cur.resize(m + 1);
                        for (size_t j = 0; j <= m; ++j)
                            prev[j] = static_cast<unsigned>(j);
                        for (size_t i = 1; i <= n; ++i) {
                            cur[0] = static_cast<unsigned>(i);
                            for (size_t j = 1; j <= m; ++j) {
                                const unsigned cost = typed[i - 1] == w[j - 1] ? 0 : 1;
                                unsigned v = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
                                if (i > 1 && j > 1 && typed[i - 1] == w[j - 2] && typed[i - 2] == w[j - 1])
                                    v = std::min(v, prev2[j - 2] + 1);
                                cur[j] = v;
                            }
                            std::swap(prev2, prev);
                            std::swap(prev, cur);
                        }
                        // A word matches when some prefix of it is within k.
                        if (*std::min_element(prev.begin(), prev.end()) <= k)
                            ++found;
                    }
                }));
            }
        }
    }
    benchmark::DoNotOptimize(found);
    Report(state, name, us);
}

// Prints the matches of every keystroke of every query class, one line each,
// to compare the results of two builds.
void Dump()
{
    Corpus& c = TheCorpus();
    const Kind kinds[] = {Kind::Exact, Kind::Prefix, Kind::OneTypo, Kind::TwoTypo, Kind::Translit};
    for (Kind kind : kinds) {
        const auto& unit = kind == Kind::Translit ? c.translitUnit : c.plainUnit;
        for (const auto& q : Queries(kind)) {
            for (size_t n = 1; n <= q.size(); ++n) {
                const std::u16string typed = q.substr(0, n);
                const QByteArray text = QString::fromUtf16(typed.data(), static_cast<int>(typed.size())).toUtf8();
                WordSearchOptions options{1, 64, 1};
                boost::shared_ptr<WordSearchResults> slot;
                auto results = unit->Search(slot, typed, options, unit->GetTables());
                auto keys = results->Keys().GetIterator();
                int table = 0;
                for (const Table* const* t = keys->Current(); t; t = keys->Next(), ++table) {
                    auto cursor = results->Get(*t)->GetMatches(false);
                    for (const Match* m = cursor->Current(); m; m = cursor->Next())
                        std::printf("%d %s %d %u.%u %u.%u %u.%u %u.%u %u.%u %u.%u\n", static_cast<int>(kind),
                                    text.constData(), table, m->rangeBegin.first,
                                    m->rangeBegin.record, m->rangeEnd.first, m->rangeEnd.record, m->element.first,
                                    m->element.record, m->position.first, m->position.value, m->wordCount.first,
                                    m->wordCount.value, m->weight.first, m->weight.weight);
                }
            }
        }
    }
}

} // namespace

BENCHMARK_CAPTURE(Dictionary, exact, Kind::Exact, "dict_exact")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dictionary, prefix, Kind::Prefix, "dict_prefix")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dictionary, one_typo, Kind::OneTypo, "dict_typo1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dictionary, two_typo, Kind::TwoTypo, "dict_typo2")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dictionary, translit, Kind::Translit, "dict_translit")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, exact, Kind::Exact, "fts5_exact")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Fts5, prefix, Kind::Prefix, "fts5_prefix")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, one_typo, Kind::OneTypo, "scan_typo1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scan, two_typo, Kind::TwoTypo, "scan_typo2")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Our own options come first; the rest is Google Benchmark's.
    int used = 1;
    bool dump = false;
    for (; used < argc; ++used) {
        if (!std::strcmp(argv[used], "--city") && used + 1 < argc) {
            CityOption() = fixtures::city::generator_options::named(argv[++used]);
            if (!CityOption()) {
                std::fprintf(stderr, "unknown city size %s\n", argv[used]);
                return 2;
            }
        } else if (!std::strcmp(argv[used], "--dump")) {
            dump = true;
        } else if (!std::strcmp(argv[used], "--tail") && used + 1 < argc) {
            TailCount() = static_cast<size_t>(std::strtoul(argv[++used], nullptr, 10));
        } else {
            break;
        }
    }
    if (dump) {
        Dump();
        return 0;
    }
    argv[used - 1] = argv[0];
    argc -= used - 1;
    argv += used - 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto& r = Results();
    auto ratio = [&](const char* ours, const char* theirs, const char* goal) {
        const auto a = r.find(ours);
        const auto b = r.find(theirs);
        if (a == r.end() || b == r.end())
            return;
        const double a50 = MedianOf(a->second, &Percentiles::p50), b50 = MedianOf(b->second, &Percentiles::p50);
        const double a99 = MedianOf(a->second, &Percentiles::p99), b99 = MedianOf(b->second, &Percentiles::p99);
        std::printf("%-14s vs %-12s p50 %8.1f / %9.1f us = %7.2fx faster   p99 %8.1f / %9.1f us = %7.2fx faster"
                    "   (%s)\n",
                    ours, theirs, a50, b50, b50 / a50, a99, b99, b99 / a99, goal);
    };
    std::printf("Ratios are the peer's time over ours: above 1 we are faster, higher is better. Each figure is the\n"
                "median over the repetitions of that repetition's p50 or p99.\n");
    ratio("dict_exact", "fts5_exact", "typing a whole word; goal: p99 >= 1x");
    ratio("dict_prefix", "fts5_prefix", "goal: p50 >= 2x, p99 >= 1x");
    ratio("dict_typo1", "scan_typo1", "goal: >= 20x");
    ratio("dict_typo2", "scan_typo2", "goal: >= 20x");
    benchmark::Shutdown();
    return 0;
}
