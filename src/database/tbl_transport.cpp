/*
 * Binds the columns of the stations, routes and route segments and builds their queries. Station
 * fields are read through separate scans made on first use, so a query pays only for the fields it
 * is asked for. Route and segment queries attach their scans to one iterator up front, and fetch
 * station names and segment geometry from other tables of the directory when those exist.
 */
#include "database/tbl_transport.h"

#include "database/tbl_indexes.h"

namespace TarnData {

using namespace cols;

tbl_station_name::tbl_station_name(const part_directory& part, table_directory& dir)
    : srv_dictionary_impl(part), table_with_uid(part, dir)
{
    av_weight = required(part, "av_weight");
    is_metro = optional(part, "is_metro");
    importance = optional(part, "importance");
    type = optional(part, "type");
    city = optional(part, "city");
    ctr_cluster = optional(part, "ctr_cluster");
    ctr_priority = optional(part, "ctr_priority");
    ctr_unigroup = optional(part, "ctr_unigroup");
}

namespace {

// Lazy reader behind the numeric station fields. The scan pointer is passed by reference, so the
// scan made on the first call stays in the query and is reused. An absent column gives 0 before a
// scan is made, and a record that cannot be reached gives 0 too.
template <class S>
std::uint32_t value_at(std::unique_ptr<S>& s, const std::unique_ptr<fld>& column, std::uint32_t record)
{
    if (!column)
        return 0;
    if (!s)
        s = std::make_unique<S>(*column, buffer_unsigned);
    return s->seek(record) ? std::uint32_t(s->value()) : 0;
}

} // namespace

const char16_t* tbl_station_name::query_station::name(std::uint32_t record)
{
    if (!name_)
        name_ = std::make_unique<wide_sep>(table_.name_column(), buffer_names);
    return name_->seek(record) ? name_->value() : nullptr;
}

// Prefers the type column and falls back to is_metro only if type is absent. In the fallback a set
// flag gives 1 and a clear one 0, which fits is_metro() testing for 1. With neither column the
// type is 0.
std::uint32_t tbl_station_name::query_station::type(std::uint32_t record)
{
    if (table_.type)
        return value_at(type_, table_.type, record);
    if (table_.is_metro)
        return value_at(is_metro_, table_.is_metro, record) ? 1 : 0;
    return 0;
}

std::uint32_t tbl_station_name::query_station::av_weight(std::uint32_t r) { return value_at(av_weight_, table_.av_weight, r); }
std::uint32_t tbl_station_name::query_station::importance(std::uint32_t r) { return value_at(importance_, table_.importance, r); }
std::uint32_t tbl_station_name::query_station::ctr_cluster(std::uint32_t r) { return value_at(ctr_cluster_, table_.ctr_cluster, r); }
std::uint32_t tbl_station_name::query_station::ctr_priority(std::uint32_t r) { return value_at(ctr_priority_, table_.ctr_priority, r); }
std::uint32_t tbl_station_name::query_station::ctr_unigroup(std::uint32_t r) { return value_at(ctr_unigroup_, table_.ctr_unigroup, r); }

// These are route codes, not station types: metro is 5 here but 1 in query_station::type.
const char* route_type_name(std::uint32_t type)
{
    switch (type) {
    case 1: return "Bus";
    case 2: return "Trolleybus";
    case 3: return "Tramway";
    case 4: return "RouteTaxi";
    case 5: return "Metro";
    default: return "unknown";
    }
}

tbl_tr_route::tbl_tr_route(const part_directory& part, table_directory& dir) : table_with_uid(part, dir), directory(dir)
{
    name = required(part, "name");
    type = required(part, "type");
    first = required(part, "first");
    last = required(part, "last");
}

tbl_tr_route::query_route_info::query_route_info(const tbl_tr_route& t)
{
    name_ = attach<wide_grp>(it_, t.name, buffer_grouped_text);
    type_ = attach<u32_grp>(it_, t.type, buffer_unsigned);
    first_ = attach<u32_sep>(it_, t.first, buffer_unsigned);
    last_ = attach<u32_sep>(it_, t.last, buffer_unsigned);
    // Without a station table stations_ stays null and the station names come back empty; the
    // station numbers still work.
    if (tbl_station_name* stations = t.directory.get_table<tbl_station_name>())
        stations_ = stations->create_cached_query();
}

tbl_tr_segment::tbl_tr_segment(const part_directory& part, table_directory& dir) : directory(dir)
{
    route = required<ifld>(part, "route");
    endbay = required(part, "endbay");
}

tbl_tr_segment::query_route_segments::query_route_segments(const tbl_tr_segment& t)
{
    // Lets first(route) select the segments of one route.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.route, buffer_unsigned));
    endbay_ = attach<u32_sep>(it_, t.endbay, buffer_unsigned);
    // The geometry index is optional. Without it cursor_ stays null and the map methods report
    // nothing.
    if (idx_segment_to_map* geometry = t.directory.get_table<idx_segment_to_map>())
        cursor_ = std::make_unique<index_cursor>(*geometry);
}

} // namespace TarnData
