/*
 * Reads public transport data: routes with their end stations, the segments of a route, and
 * station attributes. A route query is placed by seek and can resolve its two end stations to
 * names through the station table. A segment query walks one route with first and next, and holds
 * an inner cursor for the map values of the current segment. Station queries take the record
 * number on every call, so they need no seek beforehand.
 */
#pragma once
// Public transport: routes, their segments, stations and railway stations.
#include "database/dictionary.h"
#include "database/table_with_uid.h"
#include "database/tbl_common.h"

namespace TarnData {

// Only av_weight is required among the columns added here. The others may be null, and
// query_station then returns 0 for them.
class tbl_station_name : public srv_dictionary_impl, public table_with_uid {
public:
    tbl_station_name(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("station_name")

    class i_query_station {
    public:
        virtual ~i_query_station() = default;
        virtual const char16_t* name(std::uint32_t record) = 0;
        virtual std::uint32_t type(std::uint32_t record) = 0;
        virtual bool is_metro(std::uint32_t record) = 0;
        virtual std::uint32_t av_weight(std::uint32_t record) = 0;
        virtual std::uint32_t importance(std::uint32_t record) = 0;
        virtual std::uint32_t ctr_cluster(std::uint32_t record) = 0;
        virtual std::uint32_t ctr_priority(std::uint32_t record) = 0;
        virtual std::uint32_t ctr_unigroup(std::uint32_t record) = 0;
    };

    // Each getter positions its own scan, so fields of different records can be asked for in mixed
    // order. The scans are cached in the object, which means that even a plain read changes its
    // state.
    class query_station : public i_query_station {
    public:
        explicit query_station(const tbl_station_name& table) : table_(table) {}
        const char16_t* name(std::uint32_t record) override;
        std::uint32_t type(std::uint32_t record) override;
        // Goes through type(), so it works with either column. If the type column exists, the
        // is_metro column is not consulted at all.
        bool is_metro(std::uint32_t record) override { return type(record) == 1; }
        std::uint32_t av_weight(std::uint32_t record) override;
        std::uint32_t importance(std::uint32_t record) override;
        std::uint32_t ctr_cluster(std::uint32_t record) override;
        std::uint32_t ctr_priority(std::uint32_t record) override;
        std::uint32_t ctr_unigroup(std::uint32_t record) override;

    private:
        // A reference kept for later, since columns are looked up at call time; the table must
        // outlive the query.
        const tbl_station_name& table_;
        // These start out null and are filled on the first read of their field, so null here says
        // nothing about whether the column exists.
        std::unique_ptr<cols::wide_sep> name_;
        std::unique_ptr<cols::u32_sep> av_weight_, ctr_priority_;
        std::unique_ptr<cols::u32_grp> importance_, type_, ctr_cluster_, ctr_unigroup_;
        std::unique_ptr<cols::bool_grp> is_metro_;
    };

    static void create_query_station(const tbl_station_name& table, i_query_station** out)
    {
        *out = new query_station(table);
    }

    std::unique_ptr<cols::fld> av_weight, is_metro, importance, type, city, ctr_cluster, ctr_priority, ctr_unigroup;
};

// Adds no columns to its base classes; the constructor only passes the part and directory on.
class tbl_jdstan : public srv_map_dictionary_impl, public table_with_uid {
public:
    tbl_jdstan(const part_directory& part, table_directory& directory)
        : srv_map_dictionary_impl(part), table_with_uid(part, directory)
    {
    }
    TARNDATA_TABLE_NAME("jdstan")
};

// The name of a route kind code: "Bus", "Trolleybus", "Tramway",
// "RouteTaxi", "Metro" or "unknown".
const char* route_type_name(std::uint32_t type);

class tbl_tr_route : public table_base, public table_with_uid {
public:
    tbl_tr_route(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("tr_route")

    class i_query_route_info {
    public:
        virtual ~i_query_route_info() = default;
        virtual bool seek(std::uint32_t record) = 0;
        virtual const char16_t* name() = 0;
        virtual std::uint32_t type() = 0;
        virtual std::uint32_t first_station() = 0;
        virtual std::u16string first_station_name() = 0;
        virtual std::uint32_t last_station() = 0;
        virtual std::u16string last_station_name() = 0;
    };

    // Name, type and end stations come from the route's own columns, which are all required, so
    // the getters do not test their scans. Seek must have succeeded before they are called.
    class query_route_info : public i_query_route_info {
    public:
        explicit query_route_info(const tbl_tr_route& table);
        bool seek(std::uint32_t record) override { return it_.position_all(record); }
        const char16_t* name() override { return name_->value(); }
        std::uint32_t type() override { return type_->value(); }
        std::uint32_t first_station() override { return first_->value(); }
        // Two lookups in a row: the station's record number is read at the current route, then
        // used to fetch the name from the station table.
        std::u16string first_station_name() override { return station(first_station()); }
        std::uint32_t last_station() override { return last_->value(); }
        std::u16string last_station_name() override { return station(last_station()); }

    private:
        std::u16string station(std::uint32_t record)
        {
            // An empty string stands in when there is no station table, so check first_station or
            // last_station to tell whether the route names a station.
            return stations_ ? stations_->name(record) : std::u16string();
        }
        qit_table_scan it_;
        cols::wide_grp* name_ = nullptr;
        cols::u32_grp* type_ = nullptr;
        cols::u32_sep *first_ = nullptr, *last_ = nullptr;
        // Owned by this query, unlike the raw scan pointers above. It has its own position, so
        // fetching a name does not disturb the route.
        std::unique_ptr<srv_dictionary_impl::i_query> stations_;
    };

    // The caller owns the result and deletes it through the interface.
    static void create_query_route_info(const tbl_tr_route& table, i_query_route_info** out)
    {
        *out = new query_route_info(table);
    }

    std::unique_ptr<cols::fld> name, type, first, last;
    table_directory& directory;
};

class tbl_tr_segment : public table_base {
public:
    tbl_tr_segment(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("tr_segment")

    class i_query_route_segments {
    public:
        virtual ~i_query_route_segments() = default;
        virtual bool first(std::uint32_t route) = 0;
        virtual std::uint32_t record() = 0;
        virtual std::uint32_t endbay() = 0;
        virtual bool map_first() = 0;
        virtual std::uint32_t map_value() = 0;
        virtual bool map_next() = 0;
        virtual bool next() = 0;
    };

    // Two nested walks. The outer one goes first, then next, over the segments of a route; the
    // inner one goes map_first, then map_next, over the map values of the current segment. Read
    // map_value only after the inner step has returned true.
    class query_route_segments : public i_query_route_segments {
    public:
        explicit query_route_segments(const tbl_tr_segment& table);
        bool first(std::uint32_t route) override { return it_.first(route); }
        std::uint32_t record() override { return it_.current(); }
        std::uint32_t endbay() override { return endbay_->value(); }
        // Places the cursor on the current segment's record. The outer next does not move the
        // cursor, so call this again for each segment, or map_value would still refer to the
        // previous one.
        bool map_first() override { return cursor_ && cursor_->seek(record()); }
        // The 0 for a missing geometry index is only a fallback; rely on the result of map_first
        // to learn whether there is a value.
        std::uint32_t map_value() override { return cursor_ ? cursor_->value() : 0; }
        bool map_next() override { return cursor_ && cursor_->next(); }
        bool next() override { return it_.advance(1); }

    private:
        qit_table_idxfilter it_;
        cols::u32_sep* endbay_ = nullptr;
        // Null if the directory has no geometry index, which is why the three map methods test it
        // first.
        std::unique_ptr<index_cursor> cursor_;
    };

    static void create_query_route_segments(const tbl_tr_segment& table, i_query_route_segments** out)
    {
        *out = new query_route_segments(table);
    }

    // An ifld, as the index filter that selects one route's segments is built from it.
    std::unique_ptr<cols::ifld> route;
    std::unique_ptr<cols::fld> endbay;
    table_directory& directory;
};

} // namespace TarnData
