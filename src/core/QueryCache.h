// One thread's cache of query objects over the current city's data file.
#pragma once

#include "database/index.h"
#include "database/table_directory.h"
#include "database/tarn_data_file.h"

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>

namespace Core {

// An organisation's record, its first branch record and its branch count.
struct RecordRef
{
    RecordRef(std::int32_t organization = 0, std::int32_t firstBranch = 0, std::int32_t branchCount = 0)
        : org(organization), fil(firstBranch), count(branchCount)
    {
    }
    std::int32_t org;
    std::int32_t fil;
    std::int32_t count;
};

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
    std::map<const void*, boost::shared_ptr<TarnData::index_cursor>> indexCursors;
    std::map<const void*, boost::shared_ptr<void>> uidQueries;
    std::map<const void*, boost::any> anyQueries;
};

typedef boost::shared_ptr<QueryCache> QueryCachePtr;

// The calling thread's query cache of the current data file; empty when no
// data-file component is registered. Hold it only for one operation.
QueryCachePtr GetQueryCache();

template <class T, class Q>
const char QueryCache::AnyKey<T, Q>::key = 0;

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
