/*
 * Turns a uid into the record that carries it. A constant array ties kind codes to accessor
 * functions stamped out per table type, so the resolver needs only base-class pointers. The
 * resolver walks the rows of one code, gathers candidates by primary key and accepts the first
 * whose whole gtk word agrees, using a query it keeps per table.
 */
#include "database/uid_registry.h"

#include "database/index.h"
#include "database/tbl_address.h"
#include "database/tbl_fil.h"
#include "database/tbl_map.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "database/tbl_transport.h"

#include <algorithm>

namespace TarnData {

namespace {

template <class T>
table_base* table_of(table_directory& d)
{
    return d.get_table<T>();
}

template <class T>
table_with_uid* uid_table_of(table_directory& d)
{
    return d.get_table<T>();
}

template <class T>
srv_idx_impl* pk_of(table_directory& d)
{
    return d.get_table<idx_pk_to_table<T>>();
}

template <class T>
constexpr uid_registry_row row(std::uint32_t code)
{
    return {code, &table_of<T>, &uid_table_of<T>, &pk_of<T>};
}

// Keep this sorted by code, since resolve searches it by halves. Code 28 has three rows, tried in
// the order written.
const uid_registry_row rows[] = {
    row<tbl_rub3>(28),
    row<tbl_rub2>(28),
    row<tbl_rub1>(28),
    row<tbl_fil>(123),
    row<tbl_org>(125),
    row<tbl_city>(138),
    row<tbl_tr_route>(141),
    row<tbl_district>(142),
    row<tbl_geo_umlrcity>(145),
    row<tbl_geo_umlrhous>(148),
    row<tbl_jdstan>(150),
    row<tbl_larial>(154),
    row<tbl_geo_umlrostp>(159),
    row<tbl_territory>(160),
    row<tbl_sight>(162),
    row<tbl_geo_umlrroad>(167),
    row<tbl_geo_umlrulic>(172),
    row<tbl_station_name>(183),
    row<tbl_street>(189),
    row<tbl_road_name>(190),
    row<tbl_address_elem>(206),
    row<tbl_rub3_advertisement>(207),
};

} // namespace

const uid_registry_row* uid_registry_begin() { return std::begin(rows); }
const uid_registry_row* uid_registry_end() { return std::end(rows); }

TableRecord query_uid_to_record_ref::resolve(const RecordRef& uid)
{
    // Only the low 15 bits select rows: a gtk of 0x801C gives 0x1C, which is 28, and starts at
    // tbl_rub3. The higher bits still count in the comparison below.
    const std::uint32_t c = uid.gtk & 0x7FFFu;
    const uid_registry_row* it = std::lower_bound(
        std::begin(rows), std::end(rows), c, [](const uid_registry_row& r, std::uint32_t k) { return r.code < k; });
    for (; it != std::end(rows) && it->code == c; ++it) {
        srv_idx_impl* index = it->pk_index(directory_);
        if (!index)
            continue;
        auto records = index_cursor::lookup_all(*index, std::uint32_t(uid.pk));
        if (!records || records->empty())
            continue;
        table_with_uid* table = it->uid_table(directory_);
        if (!table)
            continue;
        // The first use of a table leaves a null entry here, which is filled at once and reused by
        // later calls.
        auto& query = queries_[table];
        if (!query)
            query = table->create_query_uid();
        for (std::uint32_t r : *records)
            if (query->gtk(r) == uid.gtk)
                return TableRecord{r, it->table(directory_)};
    }
    return TableRecord{};
}

} // namespace TarnData
