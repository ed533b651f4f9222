// The query cache's accessors over a city without tables, and over the
// demo city.
#include "core/QueryCache.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_tables.h"
#include "fixtures/datafile_writer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Core;
namespace fd = fixtures::datafile;

namespace {

// A slot fails in one of two ways, and Slot::message() picks which: with a text GetQuery throws a
// unicore::exception carrying exactly that text, with null it returns null. Callers of a slot
// without a message therefore have to test the pointer.
template <class Slot>
void ExpectUnavailable(QueryCache& cache)
{
    if (Slot::message()) {
        try {
            cache.GetQuery<Slot>();
            // Reached only when nothing was thrown; a non-fatal failure lets the remaining slots
            // still be checked.
            ADD_FAILURE() << "no error for slot " << Slot::index;
        } catch (const unicore::exception& e) {
            EXPECT_STREQ(e.what(), Slot::message());
        }
    } else {
        EXPECT_EQ(cache.GetQuery<Slot>(), nullptr) << "slot " << Slot::index;
    }
}

// The slots are types, so a plain loop cannot run over them: a slot added to QuerySlot is covered
// only once it is listed here.
void ExpectEveryFixedSlotUnavailable(QueryCache& cache)
{
    using namespace QuerySlot;
    ExpectUnavailable<Rub1Name>(cache);
    ExpectUnavailable<Rub2Rub1>(cache);
    ExpectUnavailable<Rub2Name>(cache);
    ExpectUnavailable<Rub3Rub2>(cache);
    ExpectUnavailable<Rub3Name>(cache);
    ExpectUnavailable<OrgCardscan>(cache);
    ExpectUnavailable<OrgRub>(cache);
    ExpectUnavailable<FilOrg>(cache);
    ExpectUnavailable<FilCardscan>(cache);
    ExpectUnavailable<FilRub>(cache);
    ExpectUnavailable<FilContact>(cache);
    ExpectUnavailable<FilPayment>(cache);
    ExpectUnavailable<PhoneFormat>(cache);
    ExpectUnavailable<PaymentType>(cache);
    ExpectUnavailable<City>(cache);
    ExpectUnavailable<WrkTime>(cache);
    ExpectUnavailable<RouteInfo>(cache);
    ExpectUnavailable<AlwaysShowFil>(cache);
}

// Has the shape GetAnyQuery expects of a factory: it takes the table and returns the query. The
// pointer starts as null, so a creation that sets nothing gives null.
TarnData::tbl_fil::i_query_cardscan* MakeCardscan(TarnData::tbl_fil& table)
{
    TarnData::tbl_fil::i_query_cardscan* query = nullptr;
    TarnData::tbl_fil::create_query_cardscan(table, &query);
    return query;
}

// Shared ownership lets several caches work on one open file, as DemoCity does with two. The
// checksum check is skipped.
boost::shared_ptr<TarnData::tarn_data_file> Open(const QString& path)
{
    return boost::shared_ptr<TarnData::tarn_data_file>(new TarnData::tarn_data_file(path.toStdU16String(), TarnData::crc_check::skip));
}

} // namespace

TEST(QueryCache, MessagesOfTheAccessors)
{
    using namespace QuerySlot;
    // The wording follows no single pattern (org::query_cardscan, fil::org_query, filial
    // contact_query), so each text is spelled out instead of being built from the slot's name.
    const struct { const char* got; const char* want; } messages[] = {
        { Rub1Name::message(), "rub1::query_name is unaccessible" },
        { Rub2Rub1::message(), "rub2::query_rub1 is unaccessible" },
        { Rub2Name::message(), "rub2::query_name is unaccessible" },
        { Rub3Rub2::message(), "rub3::query_rub2 is unaccessible" },
        { Rub3Name::message(), "rub3::query_name is unaccessible" },
        { OrgCardscan::message(), "org::query_cardscan is unaccessible" },
        { OrgRub::message(), "org_rub::query is unaccessible" },
        { FilOrg::message(), "fil::org_query is unaccessible" },
        { FilCardscan::message(), "fil::query_cardscan is unaccessible" },
        { FilRub::message(), "fil_rub::query is unaccessible" },
        { FilContact::message(), "filial contact_query is unaccessible" },
        { City::message(), "city::query is unaccessible" },
        { RouteInfo::message(), "tbl_tr_routes::query is unaccessible" },
    };
    for (const auto& m : messages)
        EXPECT_STREQ(m.got, m.want);
}

TEST(QueryCache, WithoutAFileOrWithoutTables)
{
    // A cache over a null file can be built; what differs is how its accessors answer. The fixed
    // slots may throw, the others return null.
    QueryCache none{ boost::shared_ptr<TarnData::tarn_data_file>() };
    ExpectEveryFixedSlotUnavailable(none);
    EXPECT_EQ(none.GetLazyObject(), nullptr);
    EXPECT_EQ(none.GetIndexCursor<TarnData::idx_map_to_street>(), nullptr);
    EXPECT_EQ(none.GetUidQuery<TarnData::tbl_org>(), nullptr);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((none.GetAnyQuery<TarnData::tbl_fil, TarnData::tbl_fil::i_query_cardscan>(
                  MakeCardscan)),
              nullptr);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fd::part_dir top;
    // The data part is there but holds no tables, so the file opens and only the table lookups
    // fail.
    top.add("data", fd::part_dir().build());
    const QString path = dir.filePath("empty.nvdat");
    ASSERT_TRUE(fd::write_file(path.toStdString(), fd::simple_file(top)));
    QueryCache empty(Open(path));
    // Proves that the cache has an open file, so the nulls below come from the missing tables.
    ASSERT_TRUE(empty.Directory());
    ExpectEveryFixedSlotUnavailable(empty);
    ExpectEveryFixedSlotUnavailable(empty); // raised again: an empty slot is tried every time
    EXPECT_EQ(empty.GetIndexCursor<TarnData::idx_map_to_street>(), nullptr);
    EXPECT_EQ(empty.GetUidQuery<TarnData::tbl_org>(), nullptr);
    int made = 0;
    auto factory = [&made](TarnData::tbl_fil& t) {
        ++made;
        return MakeCardscan(t);
    };
    EXPECT_EQ((empty.GetAnyQuery<TarnData::tbl_fil, TarnData::tbl_fil::i_query_cardscan>(factory)), nullptr);
    EXPECT_EQ((empty.GetAnyQuery<TarnData::tbl_fil, TarnData::tbl_fil::i_query_cardscan>(factory)), nullptr);
    // The factory takes the table by reference, so without a table it is not called at all.
    EXPECT_EQ(made, 0);
    // The lazy object needs the file but no table, unlike the case without a file above.
    EXPECT_TRUE(empty.GetLazyObject());
}

TEST(QueryCache, DemoCity)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto description = fixtures::city::read_description(fixtures::city::demo_description_path());
    const auto data = fixtures::city::generate(description, fixtures::city::generator_options::small());
    const QString path = dir.filePath("demo.nvdat");
    ASSERT_TRUE(fd::write_file(path.toStdString(), fixtures::city::city_file(data)));
    auto file = Open(path);

    QueryCache cache(file);
    using namespace QuerySlot;
    // Tables the demo city has: the raising accessors answer.
    EXPECT_TRUE(cache.GetQuery<Rub1Name>());
    EXPECT_TRUE(cache.GetQuery<Rub2Rub1>());
    EXPECT_TRUE(cache.GetQuery<Rub3Rub2>());
    EXPECT_TRUE(cache.GetQuery<OrgCardscan>());
    EXPECT_TRUE(cache.GetQuery<FilOrg>());
    EXPECT_TRUE(cache.GetQuery<FilCardscan>());
    EXPECT_TRUE(cache.GetQuery<FilContact>());
    EXPECT_TRUE(cache.GetQuery<City>());
    // One slot keeps one query, so pointers from repeated calls are equal.
    EXPECT_EQ(cache.GetQuery<FilOrg>(), cache.GetQuery<FilOrg>());
    // The casts to void pointers allow the comparison whatever the two query types are.
    EXPECT_NE(static_cast<void*>(cache.GetQuery<Rub2Name>()), static_cast<void*>(cache.GetQuery<Rub3Name>()));

    TarnData::tbl_fil::i_query_org* org = cache.GetQuery<FilOrg>();
    (void)org;
    auto* cardscan = cache.GetAnyQuery<TarnData::tbl_fil, TarnData::tbl_fil::i_query_cardscan>(
        MakeCardscan);
    EXPECT_TRUE(cardscan);
    EXPECT_TRUE(cache.GetUidQuery<TarnData::tbl_org>());
    EXPECT_EQ(cache.GetUidQuery<TarnData::tbl_org>(), cache.GetUidQuery<TarnData::tbl_org>());
    EXPECT_TRUE(cache.GetIndexCursor<TarnData::idx_map_to_city>());
    EXPECT_TRUE(cache.GetLazyObject());

    // Another thread's cache has its own queries over the same tables.
    QueryCache other(file);
    TarnData::tbl_fil::i_query_org* otherOrg = nullptr;
    // join() comes before otherOrg is read, so the write in the thread has finished and other is
    // used by one thread at a time.
    std::thread t([&] { otherOrg = other.GetQuery<FilOrg>(); });
    t.join();
    EXPECT_TRUE(otherOrg);
    EXPECT_NE(otherOrg, cache.GetQuery<FilOrg>());
    EXPECT_EQ(file->data_part().get_table<TarnData::tbl_fil>(), file->data_part().get_table<TarnData::tbl_fil>());
}
