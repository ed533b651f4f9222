// Record references, uid tables, alias tables, dictionaries and the typed
// getters of the table directory.
#include "database/dictionary.h"
#include "database/index.h"
#include "database/names.h"
#include "database/table_directory.h"
#include "database/table_with_uid.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <thread>

using namespace test;
using namespace TarnData;

namespace tables_test {
namespace {

// Tests record references, uid columns, aliases, dictionaries and the getters of table_directory
// on small parts assembled from literal bytes. The function x masks text by XOR with
// value_xor_key, col joins a column's data with its directory, and the nested result goes to a
// table_directory. Its get_table then builds the requested class from the part called
// table_name(), on condition that an availability test, where the class has one, succeeds. The
// small table classes declared here supply just what that getter needs. Reading is done through
// query objects created by the tables.
bytes x(const bytes& b)
{
    bytes out(b);
    for (char& c : out)
        c = char(std::uint8_t(c) ^ value_xor_key);
    return out;
}

// The directory d lists pairs of record number and byte offset. The last pair closes the column
// with the record after the last one and the length of the data.
bytes col(const bytes& data, const bytes& d) { return dir({{"data", data}, {"dir", d}}); }

// Names "", "Alpha", "beta", "ALPHABET" on records 0-3 (record 0 unused).
bytes name_column()
{
    // In a stored name the first byte counts the bytes after it and the second the letters:
    // "Alpha" is 6, 5 and five letters. Record 0 is a single zero byte.
    const bytes data = x(B({0})) + x(B({6, 5, 'A', 'l', 'p', 'h', 'a'})) + x(B({5, 4, 'b', 'e', 't', 'a'})) +
                       x(B({9, 8, 'A', 'L', 'P', 'H', 'A', 'B', 'E', 'T'}));
    // Two blocks of two records: records 0 and 1 take 1 + 7 bytes, so record 2 starts at offset 8.
    // Record 4 marks the end at 24.
    return col(data, entries({{0, 0}, {2, 8}, {4, std::uint32_t(data.size())}}));
}

// Both bases read the same part, one for names and one for uids. table_name() returns a reference,
// so the string is a function-local static; it also determines the index name "pk_to_rub2".
struct tbl_test_dict : srv_dictionary_impl, table_with_uid {
    tbl_test_dict(const part_directory& own, table_directory& d) : srv_dictionary_impl(own), table_with_uid(own, d) {}
    static const std::string& table_name()
    {
        static const std::string n = "rub2";
        return n;
    }
};

// Available only if a part "other" exists. The test supplies "needs" but not "other", so the null
// result is due to this check and not to the part itself.
struct tbl_needs_other : srv_dictionary_impl {
    tbl_needs_other(const part_directory& own, table_directory&) : srv_dictionary_impl(own) {}
    static const std::string& table_name()
    {
        static const std::string n = "needs";
        return n;
    }
    static bool is_available(table_directory& d) { return d.parts().find("other") != nullptr; }
};

// Has no availability test of its own, so the getter goes on to open the damaged part.
struct tbl_broken : srv_dictionary_impl {
    tbl_broken(const part_directory& own, table_directory&) : srv_dictionary_impl(own) {}
    static const std::string& table_name()
    {
        static const std::string n = "broken";
        return n;
    }
};

} // namespace

TEST(RecordRef, Validity)
{
    EXPECT_FALSE(RecordRef(0, 0).IsValid());
    // A positive second number is not enough: this first number makes the reference invalid.
    EXPECT_FALSE(RecordRef(0xFFFF8000u, 5).IsValid());
    EXPECT_FALSE(RecordRef(123, 0).IsValid());
    EXPECT_FALSE(RecordRef(123, -4).IsValid());
    EXPECT_TRUE(RecordRef(123, 1).IsValid());
    // The first number is compared in full: 123 | 0x10000 is 65659, which shares its low 16 bits
    // with 123 and still differs.
    EXPECT_NE(RecordRef(123 | 0x10000, 1), RecordRef(123, 1));
}

TEST(Errors, WideMessageInTheMultibyteCodePage)
{
    const vstd::umsgexception e(u"data corrupted");
    EXPECT_STREQ(e.what(), "data corrupted");
    // Asking twice must give the same text, and so must a copy taken after what() has been called.
    EXPECT_STREQ(e.what(), "data corrupted");
    const vstd::umsgexception copy(e);
    EXPECT_STREQ(copy.what(), "data corrupted");
    // In the Cyrillic Windows code page this letter is the single byte 0xC6. The temporary
    // exception lives to the end of the statement, so the pointer from what() is valid during the
    // comparison.
    EXPECT_STREQ(vstd::umsgexception(u"Ж").what(), "\xC6");
    EXPECT_STREQ(vstd::umsgexception(u"").what(), "");
}

TEST(AliasTable, FirstNextAndFirstAlias)
{
    // Alias records 1, 2, 3 belong to the base records 2, 2, 5.
    const bytes base = dir({{"data", B({0, 2, 2, 5})}, {"dir", entries({{0, 0}, {4, 4}})}, {"idir", le32(0) + le32(6)}});
    // One byte for record 0 and three for each of the other records make 10 bytes, the closing
    // offset.
    const bytes alias = col(x(B({0})) + x(B({2, 1, 'p'})) + x(B({2, 1, 'q'})) + x(B({2, 1, 'r'})),
                            entries({{0, 0}, {4, 10}}));
    const bytes part = dir({{"street", base}, {"alias", alias}});
    table_directory td(view_of(dir({{"street_alias", part}})));
    tbl_street_alias* t = td.get_table<tbl_street_alias>();
    ASSERT_TRUE(t);
    auto q = t->create_query();
    ASSERT_TRUE(q->first(2));
    EXPECT_EQ(q->record(), 1u);
    EXPECT_EQ(std::u16string(q->text()), u"p");
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->record(), 2u);
    EXPECT_EQ(std::u16string(q->text()), u"q");
    // Alias 3 belongs to base record 5, so the walk for base record 2 ends after alias 2.
    EXPECT_FALSE(q->next());
    EXPECT_FALSE(q->first(3));
    ASSERT_TRUE(q->first(5));
    EXPECT_EQ(std::u16string(q->text()), u"r");
    auto a = t->create_query_alias();
    // first_alias maps a base record to its first alias record, while alias_text takes the alias
    // record itself. Base 3 has none and 9 exceeds the largest base record; both give 0.
    EXPECT_EQ(a->first_alias(2), 1u);
    EXPECT_EQ(a->first_alias(5), 3u);
    EXPECT_EQ(a->first_alias(3), 0u);
    EXPECT_EQ(a->first_alias(9), 0u);
    EXPECT_EQ(std::u16string(a->alias_text(2)), u"q");
    // A record past the end gives null here, whereas a dictionary's name() gives an empty text.
    EXPECT_EQ(a->alias_text(4), nullptr);
}

TEST(Dictionary, NamesCachedNamesAndNameScan)
{
    table_directory td(view_of(dir({{"rub2", dir({{"name", name_column()}})}})));
    tbl_test_dict* t = td.get_table<tbl_test_dict>();
    ASSERT_TRUE(t);
    auto q = t->create_query();
    EXPECT_EQ(q->name(1), u"Alpha");
    EXPECT_EQ(q->name(3), u"ALPHABET");
    EXPECT_EQ(q->name(4), u"");
    auto c = t->create_cached_query();
    // The cast reaches decoded(), which counts the names really read; c keeps ownership, so cached
    // must not outlive it.
    auto* cached = static_cast<srv_dictionary_impl::cached_query*>(c.get());
    EXPECT_EQ(c->name(0), u"");
    EXPECT_EQ(c->name(4), u"");
    EXPECT_EQ(c->name(2), u"beta");
    EXPECT_EQ(c->name(2), u"beta");
    // Four calls, one decoding: records 0 and 4 need none, and the second request for record 2 is
    // answered from the cache.
    EXPECT_EQ(cached->decoded(), 1u);

    std::vector<std::uint32_t> seen;
    // Returning true lets the scan continue, and false ends it.
    auto all = [&](std::uint32_t r, const char16_t*) {
        seen.push_back(r);
        return true;
    };
    // An empty filter accepts every name; record 0 is not visited. The result is the number of
    // names passed to the callback.
    EXPECT_EQ(t->open_name_scan(all, u""), 3u);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
    seen.clear();
    // The filter ignores case and accepts longer names, so "alpha" finds "Alpha" and "ALPHABET".
    EXPECT_EQ(t->open_name_scan(all, u"alpha"), 2u);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 3}));
    // The record at which the callback stops the scan is counted as well, hence 1.
    EXPECT_EQ(t->open_name_scan([](std::uint32_t, const char16_t*) { return false; }, u""), 1u);
    // nullptr turns into an empty std::function, and calling that throws this exception.
    EXPECT_THROW(t->open_name_scan(nullptr, u""), std::bad_function_call);

    // No uid columns: the uid query answers zeros.
    auto u = t->create_query_uid();
    EXPECT_EQ(u->gtk(1), 0u);
    EXPECT_EQ(u->uid(1), RecordRef());
}

TEST(UidTable, GtkAndPk)
{
    // One run: 3 records share a value. The high bit of 0x81 announces a second byte, so 0x81 0x07
    // is 1 * 256 + 7 = 0x107. The column pk has one plain byte per record.
    const bytes gtk = col(B({3, 0x81, 0x07}), entries({{0, 0}, {3, 3}}));
    const bytes pk = col(B({0, 10, 20}), entries({{0, 0}, {3, 3}}));
    table_directory td(view_of(dir({{"rub2", dir({{"name", name_column()}, {"uid_gtk", gtk}, {"uid_pk", pk}})}})));
    auto* t = td.get_table<tbl_test_dict>();
    ASSERT_TRUE(t);
    auto u = t->create_query_uid();
    EXPECT_EQ(u->uid(2), RecordRef(0x107, 20));
    EXPECT_EQ(u->pk(1), 10u);
    EXPECT_EQ(u->gtk(1), 0x107u);
    // The columns cover records 0 to 2; record 3 gives the default reference and not an error.
    EXPECT_EQ(u->uid(3), RecordRef());
    EXPECT_EQ(u->pk(3), 0u);
}

TEST(UidTable, DamagedUidColumnRaisesWhenUidsAreAsked)
{
    // The uid columns are opened with the first uid query: a directory of a
    // size no entry fits leaves the table open and raises at every query.
    const bytes gtk = col(B({3, 0x81, 0x07}), entries({{0, 0}, {3, 3}}));
    // Each entry takes 8 bytes, so cutting the directory to 12 leaves one and a half entries.
    const bytes pk = col(B({0, 10, 20}), entries({{0, 0}, {3, 3}}).substr(0, 12));
    table_directory td(view_of(dir({{"rub2", dir({{"name", name_column()}, {"uid_gtk", gtk}, {"uid_pk", pk}})}})));
    auto* t = td.get_table<tbl_test_dict>();
    ASSERT_TRUE(t);
    EXPECT_EQ(error_of([&] { t->create_query_uid(); }), "invalid directory size");
    EXPECT_EQ(error_of([&] { t->create_query_uid(); }), "invalid directory size");
    // Threads asking at once each get the error; none waits for ever.
    std::string errors[3];
    std::vector<std::thread> threads;
    // Each thread writes its own string, and the strings are compared only after all threads have
    // been joined, so no lock is needed.
    for (std::string& error : errors)
        threads.emplace_back([&t, &error] { error = error_of([&] { t->create_query_uid(); }); });
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& error : errors)
        EXPECT_EQ(error, "invalid directory size");
}

TEST(MapDictionary, MapOid)
{
    // A constructor taking the part and the directory plus table_name() is all get_table asks of a
    // class, so a local one will do.
    struct tbl_map : srv_map_dictionary_impl {
        tbl_map(const part_directory& own, table_directory&) : srv_map_dictionary_impl(own) {}
        static const std::string& table_name()
        {
            static const std::string n = "district";
            return n;
        }
    };
    // Four records in 5 bytes: 0, then 0x81 0x00 for 1 * 256 + 0 = 256, then 5 and 6.
    const bytes oid = col(B({0, 0x81, 0x00, 5, 6}), entries({{0, 0}, {4, 5}}));
    table_directory td(view_of(dir({{"district", dir({{"name", name_column()}, {"map_oid", oid}})}})));
    auto* t = td.get_table<tbl_map>();
    ASSERT_TRUE(t);
    auto q = t->create_map_oid_query();
    EXPECT_EQ(q->map_oid(1), 256u);
    EXPECT_EQ(q->map_oid(3), 6u);
    EXPECT_EQ(q->map_oid(4), 0u);
    EXPECT_EQ(q->name(2), u"beta");
}

TEST(TableDirectory, GettersCacheOnlyOpenedObjects)
{
    // The index holds the single key 10: its list starts at offset 0, and key 11 closes the
    // directory at 3, the length of the data.
    const bytes pk_index = dir({{"data", B({10, 1, 1})}, {"xdir", entries({{10, 0}, {11, 3}})}});
    // Twelve zero bytes are no whole number of directory entries, so the name column cannot be
    // opened.
    const bytes broken = dir({{"name", col(B({1}), bytes(12, '\0'))}});
    table_directory td(view_of(dir({{"rub2", dir({{"name", name_column()}})},
                                    {"needs", dir({{"name", name_column()}})},
                                    {"broken", broken},
                                    {"pk_to_rub2", pk_index}})));
    auto* a = td.get_table<tbl_test_dict>();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, td.get_table<tbl_test_dict>());
    EXPECT_EQ(td.get_table<tbl_needs_other>(), nullptr); // availability test fails
    EXPECT_EQ(td.get_table<tbl_broken>(), nullptr);      // damaged part
    // The failed attempt leaves nothing behind that a second request could return.
    EXPECT_EQ(td.get_table<tbl_broken>(), nullptr);
    EXPECT_EQ(td.get_table<tbl_street_alias>(), nullptr); // part absent
    auto* pk = td.get_table<idx_pk_to_table<tbl_test_dict>>();
    ASSERT_TRUE(pk);
    EXPECT_EQ(idx_pk_to_table<tbl_test_dict>::table_name(), "pk_to_rub2");
    // Key 10 leads to record 1.
    auto v = index_cursor::lookup_all(*pk, 10);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (std::vector<std::uint32_t>{1}));

    // Without "pk_to_rub2" the index is unavailable; the table is unaffected.
    table_directory bare(view_of(dir({{"rub2", dir({{"name", name_column()}})}})));
    EXPECT_EQ(bare.get_table<idx_pk_to_table<tbl_test_dict>>(), nullptr);
    EXPECT_NE(bare.get_table<tbl_test_dict>(), nullptr);
}

TEST(TableDirectory, ConcurrentGettersShareOneObject)
{
    table_directory td(view_of(dir({{"rub2", dir({{"name", name_column()}})}})));
    // Sized before the threads start: each writes only its own element and the vector is never
    // reallocated. The index i is captured by value because the loop goes on changing it.
    std::vector<tbl_test_dict*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = td.get_table<tbl_test_dict>();
            // Each thread reads through its own query.
            if (seen[i]) {
                EXPECT_EQ(seen[i]->create_query()->name(2), u"beta");
            }
        });
    // All threads must finish before seen is read and before td, which they use by reference, goes
    // away.
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(seen.front());
    for (auto* p : seen)
        EXPECT_EQ(p, seen.front());
}

TEST(Names, ListsAndPrimaryKeyIndexNames)
{
    // Fixed totals: adding or removing a part name means changing the number here as well.
    EXPECT_EQ(names::table_part_count, 48u);
    EXPECT_EQ(names::index_part_count, 22u);
    EXPECT_EQ(names::pk_index_table_count, 22u);
    EXPECT_EQ(names::pk_index("rub2"), "pk_to_rub2");
    EXPECT_EQ(names::default_phone_format, u"0-000-000-00-00");
}

}  // namespace tables_test
