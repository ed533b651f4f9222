// One thread's cache of query objects over the current city's data file.
#pragma once

#include "database/index.h"
#include "database/table_directory.h"
#include "database/tarn_data_file.h"
#include "database/tbl_address.h"
#include "database/tbl_branch_links.h"
#include "database/tbl_contact.h"
#include "database/tbl_fil.h"
#include "database/tbl_indexes.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "database/tbl_transport.h"
#include "database/uid_registry.h"

#include "unicore/exception.h"

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>

namespace Core {

// An organisation's record, its first branch record and its branch count
// (not a record uid: that is TarnData::RecordRef).
struct OrgBranchRange
{
    OrgBranchRange(std::int32_t organization = 0, std::int32_t firstBranch = 0, std::int32_t branchCount = 0)
        : org(organization), fil(firstBranch), count(branchCount)
    {
    }
    std::int32_t org;
    std::int32_t fil;
    std::int32_t count;
};

// The fixed query slots of the cache. Each names the query interface it
// holds, the message raised when it cannot be made (none: the accessor
// answers null) and how it is made from the table directory.
namespace QuerySlot {

#define KELO_QUERY_SLOT(Name, Index, Type, Message)                                   \
    struct Name                                                                       \
    {                                                                                 \
        typedef Type type;                                                            \
        enum { index = Index };                                                       \
        static const char* message() { return Message; }                              \
        static type* make(TarnData::table_directory& directory);                      \
    };

KELO_QUERY_SLOT(Rub1Name, 1, TarnData::srv_dictionary_impl::i_query, "rub1::query_name is unaccessible")
KELO_QUERY_SLOT(Rub2Rub1, 2, TarnData::tbl_rub2::i_query_rub1, "rub2::query_rub1 is unaccessible")
KELO_QUERY_SLOT(Rub2Name, 3, TarnData::srv_dictionary_impl::i_query, "rub2::query_name is unaccessible")
KELO_QUERY_SLOT(Rub3Rub2, 4, TarnData::tbl_rub3::i_query_rub2, "rub3::query_rub2 is unaccessible")
KELO_QUERY_SLOT(Rub3Name, 5, TarnData::srv_dictionary_impl::i_query, "rub3::query_name is unaccessible")
KELO_QUERY_SLOT(OrgCardscan, 6, TarnData::tbl_org::i_query_cardscan, "org::query_cardscan is unaccessible")
KELO_QUERY_SLOT(OrgRub, 7, TarnData::tbl_org_rub::i_query_rub, "org_rub::query is unaccessible")
KELO_QUERY_SLOT(FilOrg, 8, TarnData::tbl_fil::i_query_org, "fil::org_query is unaccessible")
KELO_QUERY_SLOT(FilCardscan, 9, TarnData::tbl_fil::i_query_cardscan, "fil::query_cardscan is unaccessible")
KELO_QUERY_SLOT(FilRub, 10, TarnData::tbl_fil_rub::i_query_rub, "fil_rub::query is unaccessible")
KELO_QUERY_SLOT(FilContact, 11, TarnData::tbl_fil_contact::i_query_cardscan, "filial contact_query is unaccessible")
KELO_QUERY_SLOT(FilPayment, 12, TarnData::tbl_fil_payment::i_query_cardscan, nullptr)
KELO_QUERY_SLOT(PhoneFormat, 13, TarnData::tbl_phone_format::i_query_phone_format, nullptr)
KELO_QUERY_SLOT(PaymentType, 14, TarnData::tbl_payment_type::i_query_payment_type, nullptr)
KELO_QUERY_SLOT(City, 15, TarnData::tbl_city::i_query_city, "city::query is unaccessible")
KELO_QUERY_SLOT(WrkTime, 16, TarnData::tbl_wrk_time::i_query, nullptr)
KELO_QUERY_SLOT(RouteInfo, 17, TarnData::tbl_tr_route::i_query_route_info, "tbl_tr_routes::query is unaccessible")
KELO_QUERY_SLOT(AlwaysShowFil, 18, TarnData::index_cursor, nullptr)

#undef KELO_QUERY_SLOT

enum { Count = 19 };

} // namespace QuerySlot

class QueryCache
{
public:
    explicit QueryCache(const boost::shared_ptr<TarnData::tarn_data_file>& dataFile);
    ~QueryCache();
    QueryCache(const QueryCache&) = delete;
    QueryCache& operator=(const QueryCache&) = delete;

    const boost::shared_ptr<TarnData::tarn_data_file>& DataFile() const { return dataFile; }

    // The table directory of the cache's data file; null without a file or
    // when the file's "data" part cannot be read.
    TarnData::table_directory* Directory() const;

    // The query of a fixed slot (a QuerySlot type), made on first use. When
    // it cannot be made, slots with a message raise unicore::exception with
    // it and the others answer null; an empty slot is tried again next time.
    template <class Slot>
    typename Slot::type* GetQuery();

    // The resolver of record uids, made on first use; null without a file.
    TarnData::i_query_uid_to_record_ref* GetLazyObject();

    // A cursor over index I, made on first use; null when the index is missing.
    template <class I>
    TarnData::index_cursor* GetIndexCursor();

    // The uid query of table T, made on first use; null when the table is missing.
    template <class T>
    typename T::i_query_uid* GetUidQuery();

    // The query Q of table T made by `factory` (called with the table; it
    // returns a new Q* or a unique pointer to Q). A missing table answers
    // null for the rest of the cache's life.
    template <class T, class Q, class Factory>
    Q* GetAnyQuery(Factory factory);

private:
    template <class T, class Q>
    struct AnyKey
    {
        static const char key;
    };

    template <class Q>
    static Q* Release(Q* q) { return q; }
    template <class Q>
    static Q* Release(std::unique_ptr<Q> q) { return q.release(); }

    boost::shared_ptr<TarnData::tarn_data_file> dataFile;
    boost::shared_ptr<void> fixedSlots[QuerySlot::Count];
    std::map<const void*, boost::shared_ptr<TarnData::index_cursor>> indexCursors;
    std::unique_ptr<TarnData::i_query_uid_to_record_ref> uidRecordQuery;
    std::map<const void*, boost::shared_ptr<void>> uidQueries;
    std::map<const void*, boost::any> anyQueries;
};

typedef boost::shared_ptr<QueryCache> QueryCachePtr;

// The calling thread's query cache of the current data file; empty when no
// data-file component is registered. Hold it only for one operation.
QueryCachePtr GetQueryCache();

template <class T, class Q>
const char QueryCache::AnyKey<T, Q>::key = 0;

template <class Slot>
typename Slot::type* QueryCache::GetQuery()
{
    boost::shared_ptr<void>& slot = fixedSlots[Slot::index];
    if (!slot) {
        typename Slot::type* made = nullptr;
        if (TarnData::table_directory* directory = Directory()) {
            try {
                made = Slot::make(*directory);
            } catch (const std::exception&) {
                made = nullptr; // a damaged part: the slot stays empty
            }
        }
        if (made)
            slot = boost::shared_ptr<typename Slot::type>(made);
    }
    if (!slot && Slot::message())
        throw unicore::exception(Slot::message());
    return static_cast<typename Slot::type*>(slot.get());
}

template <class I>
TarnData::index_cursor* QueryCache::GetIndexCursor()
{
    const void* key = &TarnData::detail::type_key<I>::key;
    auto it = indexCursors.find(key);
    if (it != indexCursors.end())
        return it->second.get();
    TarnData::table_directory* directory = Directory();
    if (!directory)
        return nullptr;
    I* index = directory->template get_table<I>();
    if (!index)
        return nullptr;
    boost::shared_ptr<TarnData::index_cursor> cursor(new TarnData::index_cursor(*index));
    indexCursors[key] = cursor;
    return cursor.get();
}

template <class T>
typename T::i_query_uid* QueryCache::GetUidQuery()
{
    const void* key = &TarnData::detail::type_key<T>::key;
    auto it = uidQueries.find(key);
    if (it != uidQueries.end())
        return static_cast<typename T::i_query_uid*>(it->second.get());
    TarnData::table_directory* directory = Directory();
    if (!directory)
        return nullptr;
    T* table = directory->template get_table<T>();
    if (!table)
        return nullptr;
    typename T::i_query_uid* raw = nullptr;
    T::create_query_uid(*table, &raw);
    boost::shared_ptr<typename T::i_query_uid> query(raw);
    uidQueries[key] = query;
    return query.get();
}

template <class T, class Q, class Factory>
Q* QueryCache::GetAnyQuery(Factory factory)
{
    const void* key = &AnyKey<T, Q>::key;
    auto it = anyQueries.find(key);
    if (it != anyQueries.end())
        return boost::any_cast<boost::shared_ptr<Q>>(it->second).get();
    if (!dataFile)
        return nullptr;
    boost::shared_ptr<Q> query;
    TarnData::table_directory* directory = Directory();
    if (T* table = directory ? directory->template get_table<T>() : nullptr)
        query.reset(Release(factory(*table)));
    anyQueries[key] = query;
    return query.get();
}

} // namespace Core
