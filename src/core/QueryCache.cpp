/*
 * Creates the query objects that a cache hands out and ties their lifetime to the data file they
 * read. GetQuery in the header calls a slot's make function with the table directory, then takes
 * ownership of the raw pointer it returns. A null result leaves the slot empty, and the header's
 * accessor decides whether that raises an exception or is passed on.
 */
#include "core/QueryCache.h"

#include "System/ComponentBase.h"
#include "core/IDataFile.h"

namespace Core {

QueryCache::QueryCache(const boost::shared_ptr<TarnData::tarn_data_file>& file) : dataFile(file) {}

QueryCache::~QueryCache()
{
    // The queries are released before the data file whose tables they were made from. Raw pointers
    // obtained from this cache end here too.
    anyQueries.clear();
    uidRecordQuery.reset();
    uidQueries.clear();
    indexCursors.clear();
    // Slot indexes run from 1 to 18 while Count is 19, so element 0 is never filled and resetting
    // it does nothing.
    for (int i = QuerySlot::Count - 1; i >= 0; --i)
        fixedSlots[i].reset();
    dataFile.reset();
}

TarnData::i_query_uid_to_record_ref* QueryCache::GetLazyObject()
{
    // A failed attempt stores nothing, so the next call tries again. The cache keeps ownership of
    // the returned object.
    if (!uidRecordQuery) {
        if (TarnData::table_directory* directory = Directory())
            uidRecordQuery.reset(new TarnData::query_uid_to_record_ref(*directory));
    }
    return uidRecordQuery.get();
}

namespace QuerySlot {
namespace {

// Makes a query through a table's static creator when the table is there.
template <class T, class Q>
Q* Create(TarnData::table_directory& directory, void (*creator)(const T&, Q**))
{
    T* table = directory.get_table<T>();
    if (!table)
        return nullptr;
    // Starts as null so that a creator which sets nothing yields an empty slot rather than a stray
    // pointer.
    Q* query = nullptr;
    creator(*table, &query);
    return query;
}

// The table returns an owning pointer; release() hands the query over raw, as make requires, and
// GetQuery wraps it again.
template <class T>
TarnData::srv_dictionary_impl::i_query* Names(TarnData::table_directory& directory)
{
    T* table = directory.get_table<T>();
    return table ? table->create_query().release() : nullptr;
}

} // namespace

Rub1Name::type* Rub1Name::make(TarnData::table_directory& d) { return Names<TarnData::tbl_rub1>(d); }
Rub2Rub1::type* Rub2Rub1::make(TarnData::table_directory& d) { return Create(d, &TarnData::tbl_rub2::create_query_rub1); }
Rub2Name::type* Rub2Name::make(TarnData::table_directory& d) { return Names<TarnData::tbl_rub2>(d); }
Rub3Rub2::type* Rub3Rub2::make(TarnData::table_directory& d) { return Create(d, &TarnData::tbl_rub3::create_query_rub2); }
Rub3Name::type* Rub3Name::make(TarnData::table_directory& d) { return Names<TarnData::tbl_rub3>(d); }
OrgCardscan::type* OrgCardscan::make(TarnData::table_directory& d)
{
    return Create(d, &TarnData::tbl_org::create_query_cardscan);
}
OrgRub::type* OrgRub::make(TarnData::table_directory& d) { return Create(d, &TarnData::tbl_org_rub::create_query); }
FilOrg::type* FilOrg::make(TarnData::table_directory& d) { return Create(d, &TarnData::tbl_fil::create_query_org); }
FilCardscan::type* FilCardscan::make(TarnData::table_directory& d)
{
    return Create(d, &TarnData::tbl_fil::create_query_cardscan);
}
FilRub::type* FilRub::make(TarnData::table_directory& d) { return Create(d, &TarnData::tbl_fil_rub::create_query); }
FilContact::type* FilContact::make(TarnData::table_directory& d)
{
    // This creator takes the whole directory instead of one table, so there is no table to look up
    // and test first.
    type* query = nullptr;
    TarnData::tbl_fil_contact::create_contact_query(d, &query);
    return query;
}
FilPayment::type* FilPayment::make(TarnData::table_directory& d)
{
    return Create(d, &TarnData::tbl_fil_payment::create_query_cardscan);
}
PhoneFormat::type* PhoneFormat::make(TarnData::table_directory& d)
{
    TarnData::tbl_phone_format* table = d.get_table<TarnData::tbl_phone_format>();
    if (!table)
        return nullptr;
    type* query = nullptr;
    // The creator expects a pointer to the table where Create passes a reference, hence the lookup
    // is written out here.
    TarnData::tbl_phone_format::create_query_phone_format(table, &query);
    return query;
}
PaymentType::type* PaymentType::make(TarnData::table_directory& d)
{
    return Create(d, &TarnData::tbl_payment_type::create_query_payment_type);
}
City::type* City::make(TarnData::table_directory& d)
{
    TarnData::tbl_city* table = d.get_table<TarnData::tbl_city>();
    if (!table)
        return nullptr;
    type* query = nullptr;
    TarnData::tbl_city::create_query_city(*table, &query);
    return query;
}
WrkTime::type* WrkTime::make(TarnData::table_directory& d) { return Create(d, &TarnData::tbl_wrk_time::create_query); }
RouteInfo::type* RouteInfo::make(TarnData::table_directory& d)
{
    return Create(d, &TarnData::tbl_tr_route::create_query_route_info);
}
AlwaysShowFil::type* AlwaysShowFil::make(TarnData::table_directory& d)
{
    TarnData::idx_org_to_alwaysshowfil* index = d.get_table<TarnData::idx_org_to_alwaysshowfil>();
    // The slot holds a plain cursor built directly over the index, without a creator function.
    return index ? new TarnData::index_cursor(*index) : nullptr;
}

} // namespace QuerySlot

TarnData::table_directory* QueryCache::Directory() const
{
    if (!dataFile)
        return nullptr;
    // An unreadable data part becomes null, which callers handle like a missing file. GetAnyQuery
    // remembers the resulting null query, while the other accessors ask again on their next call.
    try {
        return &dataFile->data_part();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Keep the returned pointer while using any query taken from it, since the cache owns those
// queries.
QueryCachePtr GetQueryCache()
{
    boost::shared_ptr<IDataFile> dataFile = System::NVComponentBase::Resolve<IDataFile>();
    if (!dataFile)
        return QueryCachePtr();
    return dataFile->GetQueryCache();
}

} // namespace Core
