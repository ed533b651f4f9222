// Directory tables on the large generated city (10000 organisations, 30000
// branches): the time from opening the file to the first branch card, branch
// cards per second and uid resolutions per second (with p50 and p99 of single
// lookups), each next to SQLite doing the same lookups on the same rows: a
// database file with primary keys, written in the same run and opened
// read-only as a file that does not change, like ours (no file locks), with a
// page cache that holds all of it, afresh for the time to
// the first card as our file is. The
// ratios, and the memory that opening each file and 1,000 card lookups add
// to a freshly started process, are printed after the table.
#include "database/table_directory.h"
#include "database/tarn_data_file.h"
#include "database/tbl_fil.h"
#include "database/uid_registry.h"
#include "fixtures/city_generator.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ratio_reporter.h"

namespace {

using namespace fixtures::city;

// Lookups per pass of a timed loop. It spreads the loop's own cost over many lookups, and
// SetItemsProcessed must multiply by it to report single lookups.
constexpr int kBatch = 256;

// The test data both sides share: the city in memory, our data file, the SQLite file and the lists
// of lookups. The constructor fills them in that order, and a failure it detects is thrown as
// runtime_error.
struct fixture {
    // Holds both database files and later the id list. It is declared first and so destroyed last,
    // and it removes the folder with its contents.
    QTemporaryDir dir;
    std::u16string path;
    city_data data;
    std::vector<std::uint32_t> branches;           // a fixed random order of branch records
    std::vector<TarnData::RecordRef> uids;         // branch, organisation and address uids
    std::string sqlite_path;                        // the same rows as an SQLite database file
    std::string sqlite_uri;                         // opening it read-only and unchanging (no file locks)
    sqlite3* keeper = nullptr;                      // open while the database is written

    fixture()
    {
        const description d = read_description(demo_description_path());
        const generator_options o = generator_options::large();
        data = generate(d, o);
        // The printed figures are for a city of this size, so a generator that yields another size
        // stops the run here.
        if (data.org.size() != 10000 || data.fil.size() != 30000)
            throw std::runtime_error("the large city must hold 10000 organisations and 30000 branches");
        const std::string file = dir.filePath("large.nvdat").toStdString();
        // The file is generated from the same description and options as data, which is what lets
        // the SQLite rows copied from data stand for the same city.
        if (!fixtures::datafile::write_file(file, generate_file(d, o)))
            throw std::runtime_error("cannot write the large city");
        path = QString::fromStdString(file).toStdU16String();
        // A fixed seed makes every run look up the same records, so runs can be compared. The
        // arithmetic wraps at 32 bits, and the shift drops the low bits, which repeat after short
        // periods in such a generator.
        std::uint32_t s = 12345;
        auto next = [&] {
            s = s * 1103515245u + 12345u;
            return s >> 8;
        };
        for (int i = 0; i < 4096; ++i)
            branches.push_back(next() % std::uint32_t(data.fil.size()) + 1);
        for (int i = 0; i < 4096; ++i) {
            const std::uint32_t k = next();
            // One draw picks both the kind and the row: k = 7 gives 7 % 3 = 1, so the organisation
            // at index 7. Addresses use their record number as key, so k = 5 gives 6. load_sqlite
            // must store the same keys, or lookups there fail.
            switch (k % 3) {
            case 0: uids.emplace_back(123, std::int32_t(data.fil[k % data.fil.size()].u.pk)); break;
            case 1: uids.emplace_back(125, std::int32_t(data.org[k % data.org.size()].u.pk)); break;
            default: uids.emplace_back(206, std::int32_t(k % data.address_elem.size() + 1)); break;
            }
        }
        load_sqlite();
    }


    // Runs statements on keeper, so it works only while load_sqlite has it open. The message is
    // copied before sqlite3_free releases it.
    void exec(const char* sql)
    {
        char* err = nullptr;
        if (sqlite3_exec(keeper, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "sqlite error";
            sqlite3_free(err);
            throw std::runtime_error(m);
        }
    }

    // Copies the rows of data into the SQLite file: create the tables, insert everything in one
    // transaction, derive the uid table, compact and close. Readers may open the file only after
    // this returns.
    void load_sqlite()
    {
        sqlite_path = dir.filePath("large.sqlite").toStdString();
        // With immutable=1 SQLite takes no locks and does not look for changes, so the file must
        // not be written once a reader has opened it.
        sqlite_uri = "file:" + sqlite_path + "?immutable=1";
        sqlite3_open_v2(sqlite_path.c_str(), &keeper, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        // The closing BEGIN puts all inserts below into one transaction; otherwise each would be
        // committed on its own, which is far slower. An INTEGER PRIMARY KEY is the row id itself,
        // so a lookup by rec needs no second index, and WITHOUT ROWID stores the rows in the key's
        // own tree.
        exec("CREATE TABLE fil(rec INTEGER PRIMARY KEY, org INTEGER, title TEXT, office TEXT, ad_comment TEXT,"
             " http TEXT, mailto TEXT, wrk_time INTEGER, real_fil INTEGER, gtk INTEGER, pk INTEGER);"
             "CREATE TABLE org(rec INTEGER PRIMARY KEY, name TEXT, gtk INTEGER, pk INTEGER);"
             "CREATE TABLE city(rec INTEGER PRIMARY KEY, name TEXT);"
             "CREATE TABLE street(rec INTEGER PRIMARY KEY, city INTEGER, name TEXT);"
             "CREATE TABLE address(rec INTEGER PRIMARY KEY, street INTEGER, building TEXT, priority INTEGER,"
             " map_oid INTEGER, map_x INTEGER, map_y INTEGER, gtk INTEGER, pk INTEGER);"
             "CREATE TABLE fil_addr(fil INTEGER, addr INTEGER, PRIMARY KEY(fil, addr)) WITHOUT ROWID;"
             "CREATE TABLE uid(pk INTEGER, gtk INTEGER, tbl INTEGER, rec INTEGER, PRIMARY KEY(pk, gtk, tbl))"
             " WITHOUT ROWID;"
             "BEGIN;");
        auto text = [](sqlite3_stmt* st, int i, const std::u16string& s) {
            // The length is in bytes, two for each UTF-16 unit. SQLITE_TRANSIENT makes SQLite take
            // its own copy, so the string need not outlive the call.
            sqlite3_bind_text16(st, i, s.data(), int(s.size() * 2), SQLITE_TRANSIENT);
        };
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(keeper, "INSERT INTO fil VALUES(?,?,?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
        for (std::uint32_t i = 0; i < data.fil.size(); ++i) {
            const fil_row& f = data.fil[i];
            // Vector indexes start at 0 and record numbers at 1, so data.fil[0] becomes record 1.
            // The other tables are numbered the same way, which the joins on rec rely on.
            sqlite3_bind_int64(st, 1, i + 1);
            sqlite3_bind_int64(st, 2, f.org);
            text(st, 3, f.title);
            text(st, 4, f.office);
            text(st, 5, f.ad_comment);
            text(st, 6, f.http);
            text(st, 7, f.mailto);
            sqlite3_bind_int64(st, 8, f.wrk_time);
            sqlite3_bind_int64(st, 9, f.real_fil);
            // The constant kind number of a branch. It matches the first value of the branch uids
            // made in the constructor; organisations use 125 and addresses 206.
            sqlite3_bind_int64(st, 10, 123);
            sqlite3_bind_int64(st, 11, f.u.pk);
            sqlite3_step(st);
            // A stepped statement must be reset before it takes new values. The old bindings stay
            // in place, but each row binds every parameter again.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(keeper, "INSERT INTO org VALUES(?,?,?,?)", -1, &st, nullptr);
        for (std::uint32_t i = 0; i < data.org.size(); ++i) {
            sqlite3_bind_int64(st, 1, i + 1);
            text(st, 2, data.org[i].name);
            sqlite3_bind_int64(st, 3, 125);
            sqlite3_bind_int64(st, 4, data.org[i].u.pk);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(keeper, "INSERT INTO city VALUES(?,?)", -1, &st, nullptr);
        for (std::uint32_t i = 0; i < data.city.size(); ++i) {
            sqlite3_bind_int64(st, 1, i + 1);
            text(st, 2, data.city[i].name);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(keeper, "INSERT INTO street VALUES(?,?,?)", -1, &st, nullptr);
        for (std::uint32_t i = 0; i < data.street.size(); ++i) {
            sqlite3_bind_int64(st, 1, i + 1);
            sqlite3_bind_int64(st, 2, data.street[i].city);
            text(st, 3, data.street[i].name);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(keeper, "INSERT INTO address VALUES(?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
        for (std::uint32_t i = 0; i < data.address_elem.size(); ++i) {
            const address_row& a = data.address_elem[i];
            sqlite3_bind_int64(st, 1, i + 1);
            sqlite3_bind_int64(st, 2, a.street);
            text(st, 3, a.building);
            sqlite3_bind_int64(st, 4, a.priority);
            sqlite3_bind_int64(st, 5, a.map_oid);
            sqlite3_bind_int64(st, 6, a.map_x);
            sqlite3_bind_int64(st, 7, a.map_y);
            sqlite3_bind_int64(st, 8, 206);
            // An address has its record number as key, the same rule the constructor uses for
            // address uids.
            sqlite3_bind_int64(st, 9, i + 1);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_prepare_v2(keeper, "INSERT INTO fil_addr VALUES(?,?)", -1, &st, nullptr);
        // One row for each branch and address pair. The key starts with fil, so the addresses of
        // one branch lie next to each other and a card reads them as one range.
        for (auto& g : data.indexes.at("fil_to_addrelem"))
            for (std::uint32_t a : g.second) {
                sqlite3_bind_int64(st, 1, g.first);
                sqlite3_bind_int64(st, 2, a);
                sqlite3_step(st);
                sqlite3_reset(st);
            }
        sqlite3_finalize(st);
        // The uid table collects the keys of all three kinds, with tbl holding the same number as
        // gtk. VACUUM cannot run inside a transaction, so it has to follow COMMIT; it rewrites the
        // file without gaps.
        exec("INSERT INTO uid SELECT pk, gtk, 123, rec FROM fil;"
             "INSERT INTO uid SELECT pk, gtk, 125, rec FROM org;"
             "INSERT INTO uid SELECT pk, gtk, 206, rec FROM address;"
             "COMMIT;"
             "VACUUM;");
        sqlite3_close(keeper);
        keeper = nullptr;
    }
};

fixture& city()
{
    // Built once, on the first call. If the constructor throws, the static stays unbuilt and the
    // exception reaches the caller, which is why main makes the first call inside its try block.
    static fixture f;
    return f;
}

// ---- this system --------------------------------------------------------------

struct card {
    std::u16string title, office;
    std::size_t addresses = 0;
    std::int32_t x = 0;
};

void read_card(TarnData::tbl_fil::i_query_cardscan& q, std::uint32_t fil, card& out)
{
    // select puts the query on the branch and must come before the getters. A missing branch
    // throws, so a failed lookup cannot pass as a fast one.
    if (!q.select(fil))
        throw std::runtime_error("branch not found");
    out.title = q.title();
    out.office = q.office();
    out.addresses = q.addresses().size();
    out.x = q.map_x();
}

void BM_kelo_open_to_first_card(benchmark::State& state)
{
    fixture& f = city();
    for (auto _ : state) {
        // Opened inside the loop, so each pass pays for opening, making the query, one card and
        // closing. The checksum is skipped because it would read the whole file.
        TarnData::tarn_data_file file(f.path, TarnData::crc_check::skip);
        auto* fil = file.data_part().get_table<TarnData::tbl_fil>();
        TarnData::tbl_fil::i_query_cardscan* raw = nullptr;
        TarnData::tbl_fil::create_query_cardscan(*fil, &raw);
        // The query comes back through a raw pointer, and unique_ptr takes it over. It is declared
        // after file, so it is destroyed while the file is still open.
        std::unique_ptr<TarnData::tbl_fil::i_query_cardscan> q(raw);
        card c;
        read_card(*q, f.branches[0], c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_kelo_open_to_first_card)->Unit(benchmark::kMicrosecond);

void BM_kelo_branch_cards(benchmark::State& state)
{
    fixture& f = city();
    // Opened before the loop, so only the card lookups are timed.
    TarnData::tarn_data_file file(f.path, TarnData::crc_check::skip);
    auto* fil = file.data_part().get_table<TarnData::tbl_fil>();
    TarnData::tbl_fil::i_query_cardscan* raw = nullptr;
    TarnData::tbl_fil::create_query_cardscan(*fil, &raw);
    std::unique_ptr<TarnData::tbl_fil::i_query_cardscan> q(raw);
    // Runs on across batches and wraps at the end of the list: 4096 branches make 16 batches of
    // 256 before the order repeats.
    std::size_t i = 0;
    card c;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k)
            read_card(*q, f.branches[i++ % f.branches.size()], c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_kelo_branch_cards);

void BM_kelo_uid_resolutions(benchmark::State& state)
{
    fixture& f = city();
    TarnData::tarn_data_file file(f.path, TarnData::crc_check::skip);
    TarnData::query_uid_to_record_ref resolver(file.data_part());
    std::size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const TarnData::TableRecord r = resolver.resolve(f.uids[i++ % f.uids.size()]);
            // A null table means the uid was not found. Each uid in the list belongs to a
            // generated row, so this ends the run.
            if (!r.table)
                throw std::runtime_error("uid not resolved");
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_kelo_uid_resolutions);

// ---- SQLite ---------------------------------------------------------------------

const char* const kCacheSql = "PRAGMA cache_size = -65536";
const char* const kCardSql = "SELECT title, office FROM fil WHERE rec = ?";
// Fetches all addresses of one branch with their street and city names. The order by priority
// matters: read takes map_x from the first row.
const char* const kAddressSql =
    "SELECT a.building, a.priority, a.map_oid, a.map_x, a.map_y, s.name, c.name FROM fil_addr fa"
    " JOIN address a ON a.rec = fa.addr LEFT JOIN street s ON s.rec = a.street LEFT JOIN city c ON c.rec = s.city"
    " WHERE fa.fil = ? ORDER BY a.priority";

// One SQLite connection with the two statements of a card, prepared once and used again for every
// read. It is the counterpart of an open data file with its card query.
struct sqlite_card {
    sqlite3* db = nullptr;
    sqlite3_stmt* fil = nullptr;
    sqlite3_stmt* addr = nullptr;

    // Takes the path from the shared city. The memory child uses the other constructor, since
    // calling city() there would generate the whole city in the process being measured.
    sqlite_card() : sqlite_card(city().sqlite_uri) {}
    explicit sqlite_card(const std::string& uri)
    {
        // SQLITE_OPEN_URI is needed for the name to be read as a URI; without it the immutable
        // option would be taken as part of the file name.
        sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        // A page cache that holds the whole file once it is warm.
        sqlite3_exec(db, kCacheSql, nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, kCardSql, -1, &fil, nullptr);
        sqlite3_prepare_v2(db, kAddressSql, -1, &addr, nullptr);
    }
    ~sqlite_card()
    {
        // Statements go before the connection, because sqlite3_close refuses to close while any of
        // them is left.
        sqlite3_finalize(fil);
        sqlite3_finalize(addr);
        sqlite3_close(db);
    }
    // Does the work of read_card in two queries: the branch row, then its addresses. Both
    // statements are reset at the end, so they are ready for the next record.
    void read(std::uint32_t rec, card& out)
    {
        sqlite3_bind_int64(fil, 1, rec);
        if (sqlite3_step(fil) != SQLITE_ROW)
            throw std::runtime_error("branch not found");
        // The text belongs to the statement and is valid only until its next step or reset, so it
        // is copied before the reset below.
        out.title.assign(static_cast<const char16_t*>(sqlite3_column_text16(fil, 0)));
        out.office.assign(static_cast<const char16_t*>(sqlite3_column_text16(fil, 1)));
        sqlite3_reset(fil);
        sqlite3_bind_int64(addr, 1, rec);
        out.addresses = 0;
        while (sqlite3_step(addr) == SQLITE_ROW) {
            std::u16string building(static_cast<const char16_t*>(sqlite3_column_text16(addr, 0)));
            std::u16string street(static_cast<const char16_t*>(sqlite3_column_text16(addr, 5)));
            // The count is tested before it is raised, so only the first row sets x. Three rows
            // leave addresses at 3 and x from the row with the lowest priority value.
            if (out.addresses++ == 0)
                out.x = std::int32_t(sqlite3_column_int64(addr, 3));
            benchmark::DoNotOptimize(street);
        }
        sqlite3_reset(addr);
    }
};

void BM_sqlite_open_to_first_card(benchmark::State& state)
{
    fixture& f = city();
    for (auto _ : state) {
        // A new connection on each pass starts with an empty page cache and prepares both
        // statements again, to match the data file opened anew on our side. Closing it is timed as
        // well.
        sqlite_card s;
        card c;
        s.read(f.branches[0], c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_sqlite_open_to_first_card)->Unit(benchmark::kMicrosecond);

void BM_sqlite_branch_cards(benchmark::State& state)
{
    fixture& f = city();
    // One connection for the whole run, as on our side. Its page cache fills up as the lookups
    // repeat.
    sqlite_card s;
    std::size_t i = 0;
    card c;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k)
            s.read(f.branches[i++ % f.branches.size()], c);
        benchmark::DoNotOptimize(c);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_sqlite_branch_cards);

void BM_sqlite_uid_resolutions(benchmark::State& state)
{
    fixture& f = city();
    sqlite3* db = nullptr;
    sqlite3_open_v2(f.sqlite_uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // A negative cache_size counts KiB instead of pages, so -65536 allows 64 MiB.
    sqlite3_exec(db, kCacheSql, nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rec FROM uid WHERE pk = ? AND gtk = ? AND tbl = ?", -1, &st, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBatch; ++k) {
            const TarnData::RecordRef& u = f.uids[i++ % f.uids.size()];
            // Binds all three columns of the primary key, so each lookup is a single search in the
            // uid table's tree.
            sqlite3_bind_int64(st, 1, u.pk);
            sqlite3_bind_int64(st, 2, u.gtk);
            sqlite3_bind_int64(st, 3, u.kind());
            if (sqlite3_step(st) != SQLITE_ROW)
                throw std::runtime_error("uid not found");
            // Read before the reset, after which the row is no longer available.
            benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_sqlite_uid_resolutions);

// ---- latency percentiles and peak memory ---------------------------------------

struct percentiles {
    double p50 = 0, p99 = 0;
};

// Times every call of op(i) for i in [0, count) on its own.
template <class Op>
percentiles latencies(std::size_t count, Op op)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> us;
    // Space is reserved up front, so the list does not grow and move between measurements.
    us.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto t0 = clock::now();
        op(i);
        us.push_back(std::chrono::duration<double, std::micro>(clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    // Picks by position in the sorted list, so count must be at least 1. For 4096 calls these are
    // positions 2048 and 4055; for 64 calls they are 32 and 63, which makes p99 the slowest call.
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// Resident memory of this process from /proc/self/smaps_rollup, in kB:
// everything resident, the private part (clean and dirty pages no other
// process shares), and the file-backed part (resident less anonymous).
struct memory_kb {
    // -1 means that no figure could be read.
    long rss = -1, priv = -1, file = -1;
};

memory_kb memory_now()
{
    memory_kb m;
    std::FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return m;
    char line[256];
    long rss = -1, clean = 0, dirty = 0, anon = 0;
    while (std::fgets(line, sizeof line, f)) {
        // Each pattern must match from the start of the line, and the space in it accepts any run
        // of blanks before the number. A result of 1 means this was the wanted line; others match
        // nothing and are passed over.
        long kb = 0;
        if (std::sscanf(line, "Rss: %ld kB", &kb) == 1)
            rss = kb;
        else if (std::sscanf(line, "Private_Clean: %ld kB", &kb) == 1)
            clean = kb;
        else if (std::sscanf(line, "Private_Dirty: %ld kB", &kb) == 1)
            dirty = kb;
        else if (std::sscanf(line, "Anonymous: %ld kB", &kb) == 1)
            anon = kb;
    }
    std::fclose(f);
    // Without an Rss line all three figures stay at -1. Otherwise, 9000 kB resident with 2500 kB
    // anonymous gives 6500 kB file-backed.
    if (rss >= 0) {
        m.rss = rss;
        m.priv = clean + dirty;
        m.file = rss - anon;
    }
    return m;
}

// The side's work, in a freshly started copy of this program: opening the
// file and 1,000 card lookups. Prints what the work added to the process.
int memory_child(const std::string& side, const std::string& city_path, const std::string& sqlite_uri,
                 const std::string& ids_path)
{
    std::vector<std::uint32_t> ids;
    if (std::FILE* f = std::fopen(ids_path.c_str(), "r")) {
        unsigned v = 0;
        while (std::fscanf(f, "%u", &v) == 1)
            ids.push_back(v);
        std::fclose(f);
    }
    // Taken after the ids are loaded, so the list and the reading of it are not counted as the
    // side's work.
    const memory_kb before = memory_now();
    card k;
    if (side == "sqlite") {
        sqlite_card db(sqlite_uri);
        for (std::uint32_t id : ids)
            db.read(id, k);
    } else {
        // Only kelo-verified has the checksum computed; every other name that is not sqlite opens
        // the file without it.
        const auto check = side == "kelo-verified" ? TarnData::crc_check::verify : TarnData::crc_check::skip;
        TarnData::tarn_data_file file(QString::fromStdString(city_path).toStdU16String(), check);
        auto* fil = file.data_part().get_table<TarnData::tbl_fil>();
        TarnData::tbl_fil::i_query_cardscan* raw = nullptr;
        TarnData::tbl_fil::create_query_cardscan(*fil, &raw);
        std::unique_ptr<TarnData::tbl_fil::i_query_cardscan> q(raw);
        for (std::uint32_t id : ids)
            read_card(*q, id, k);
    }
    const memory_kb after = memory_now();
    // The only output of the child. The parent reads these three numbers back in the same order,
    // so nothing else may be printed before them.
    std::printf("%ld %ld %ld\n", after.rss - before.rss, after.priv - before.priv, after.file - before.file);
    return 0;
}

// What one side's work adds, measured in a fresh process of its own (no
// pages shared with this one, none of its caches warm).
memory_kb fresh_process_memory(const char* side, const std::string& ids_path)
{
    QProcess child;
    // /proc/self/exe names the running program, so the child is this same binary. With the program
    // name the arguments come to six, the count main tests for.
    child.start(QString::fromLocal8Bit(QFile::encodeName(QStringLiteral("/proc/self/exe"))),
                {QStringLiteral("--memory-child"), QString::fromLatin1(side),
                 QString::fromStdU16String(city().path), QString::fromStdString(city().sqlite_uri),
                 QString::fromStdString(ids_path)});
    memory_kb m;
    // Waits up to two minutes. On a timeout or a non-zero exit code the figures stay at -1.
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return m;
    std::sscanf(child.readAllStandardOutput().constData(), "%ld %ld %ld", &m.rss, &m.priv, &m.file);
    return m;
}

void print_latencies_and_memory()
{
    fixture& f = city();
    card c;
    std::printf("\nsingle lookups, p50 / p99 in microseconds (kelo | sqlite):\n");
    {
        // Repeats the whole opening 64 times for the same first branch as the open_to_first_card
        // benchmarks. The call number is not needed.
        const percentiles k = latencies(64, [&](std::size_t) {
            TarnData::tarn_data_file file(f.path, TarnData::crc_check::skip);
            auto* fil = file.data_part().get_table<TarnData::tbl_fil>();
            TarnData::tbl_fil::i_query_cardscan* raw = nullptr;
            TarnData::tbl_fil::create_query_cardscan(*fil, &raw);
            std::unique_ptr<TarnData::tbl_fil::i_query_cardscan> q(raw);
            read_card(*q, f.branches[0], c);
        });
        const percentiles s = latencies(64, [&](std::size_t) {
            sqlite_card db;
            db.read(f.branches[0], c);
        });
        std::printf("  %-20s %9.1f / %9.1f | %9.1f / %9.1f\n", "open_to_first_card", k.p50, k.p99, s.p50, s.p99);
    }
    {
        TarnData::tarn_data_file file(f.path, TarnData::crc_check::skip);
        auto* fil = file.data_part().get_table<TarnData::tbl_fil>();
        TarnData::tbl_fil::i_query_cardscan* raw = nullptr;
        TarnData::tbl_fil::create_query_cardscan(*fil, &raw);
        std::unique_ptr<TarnData::tbl_fil::i_query_cardscan> q(raw);
        sqlite_card db;
        // Runs the very lookups that are timed next, so the timed calls find their pages already
        // in memory.
        for (std::uint32_t b : f.branches) { // warm both
            read_card(*q, b, c);
            db.read(b, c);
        }
        const percentiles k = latencies(f.branches.size(), [&](std::size_t i) { read_card(*q, f.branches[i], c); });
        const percentiles s = latencies(f.branches.size(), [&](std::size_t i) { db.read(f.branches[i], c); });
        std::printf("  %-20s %9.2f / %9.2f | %9.2f / %9.2f\n", "branch_cards", k.p50, k.p99, s.p50, s.p99);
    }
    // The same 1,000 branches on both sides, handed to each child.
    const std::string ids_path = f.dir.filePath("ids.txt").toStdString();
    // Written into the fixture's folder, so it is removed with it. It holds the first 1000 of the
    // 4096 drawn branches, one number to a line.
    if (std::FILE* out = std::fopen(ids_path.c_str(), "w")) {
        for (std::size_t i = 0; i < 1000 && i < f.branches.size(); ++i)
            std::fprintf(out, "%u\n", f.branches[i]);
        std::fclose(out);
    }
    std::printf("\nmemory that opening the file and 1,000 card lookups add to a fresh process, MB"
                " (resident / private / file-backed; smaller is better):\n");
    // These names choose the path taken in memory_child. Each side gets a process of its own, so
    // none gains from pages another has loaded.
    for (const char* side : {"kelo", "kelo-verified", "sqlite"}) {
        const memory_kb m = fresh_process_memory(side, ids_path);
        std::printf("  %-14s %7.1f / %7.1f / %7.1f\n", side, m.rss / 1024.0, m.priv / 1024.0, m.file / 1024.0);
    }
    std::printf("  (kelo-verified checks the whole file's checksum on opening, as a first open of a city does;"
                " goal: kelo below 9 MB resident)\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before everything else: the child has to skip the benchmark setup, the Qt
    // application and above all city(), whose memory would swamp the figures.
    if (argc == 6 && std::strcmp(argv[1], "--memory-child") == 0)
        return memory_child(argv[2], argv[3], argv[4], argv[5]);
    benchmark::Initialize(&argc, argv);
    QCoreApplication app(argc, argv); // for the child processes of the memory figures
    try {
        // Builds the city before any benchmark runs, so a failure ends with a message and exit
        // code 1.
        city();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_tables: %s\n", e.what());
        return 1;
    }
    kelo_bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nthis system per second / SQLite per second (above 1: faster than SQLite):\n");
    for (const char* op : {"open_to_first_card", "branch_cards", "uid_resolutions"}) {
        // The names are put together from the operation, so each entry needs a benchmark on both
        // sides: branch_cards stands for BM_kelo_branch_cards and BM_sqlite_branch_cards.
        const std::string ours = std::string("BM_kelo_") + op, sqlite = std::string("BM_sqlite_") + op;
        // Prints a line only for a ratio above zero.
        if (const double ratio = reporter.ratio(ours, sqlite); ratio > 0)
            std::printf("  %-20s kelo %12.0f/s  sqlite %12.0f/s  ratio %.3f\n", op, reporter.figure(ours),
                        reporter.figure(sqlite), ratio);
    }
    // Rates are the inverse of times, so 0.7 of the time means 1 / 0.7, about 1.43 times the rate.
    std::printf("  (goals: open_to_first_card >= 1, branch_cards >= 1.43, i.e. at most 0.7 of the SQLite time)\n");
    print_latencies_and_memory();
    benchmark::Shutdown();
    return 0;
}
