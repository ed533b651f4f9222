/*
 * Describes map objects: layer tables that tie records to map object ids, sights, and buildings
 * with their names and heights. The layer tables share one base and differ only by part name.
 * Building and height data are read through query objects, which the create functions allocate and
 * the caller must delete. For buildings, call building_of_map first and pass the record it returns
 * to the other methods; for heights, call find first and read the values if it succeeded.
 */
#pragma once
// Tables of the map side: the map layer tables, sights and buildings.
#include "database/dictionary.h"
#include "database/table_with_uid.h"
#include "database/tbl_common.h"

namespace TarnData {

// Common base of the layer tables. It needs just the map_oid column, beyond what table_with_uid
// takes from the same part.
class tbl_geo : public table_base, public table_with_uid {
public:
    tbl_geo(const part_directory& part, table_directory& directory)
        : table_with_uid(part, directory), map_oid(cols::required(part, "map_oid")), directory(directory)
    {
    }
    std::unique_ptr<cols::fld> map_oid;
    table_directory& directory;
};

// Makes a distinct type per layer, so that a layer can be requested from the directory by type;
// the columns and behaviour are those of tbl_geo.
#define TARNDATA_GEO_TABLE(cls, part)                                                                         \
    class cls : public tbl_geo {                                                                              \
    public:                                                                                                   \
        cls(const part_directory& own, table_directory& d) : tbl_geo(own, d) {}                               \
        TARNDATA_TABLE_NAME(part)                                                                             \
    };

TARNDATA_GEO_TABLE(tbl_geo_umlrcity, "geo_umlrcity")
TARNDATA_GEO_TABLE(tbl_geo_umlrostp, "geo_umlrostp")
TARNDATA_GEO_TABLE(tbl_geo_umlrulic, "geo_umlrulic")
TARNDATA_GEO_TABLE(tbl_geo_umlrroad, "geo_umlrroad")
TARNDATA_GEO_TABLE(tbl_geo_umlrhous, "geo_umlrhous")

class tbl_sight : public srv_map_dictionary_impl, public table_with_uid {
public:
    // All five columns are required, so there is no fallback for a sight table that lacks one.
    tbl_sight(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("sight")
    std::unique_ptr<cols::fld> name, type, map_oid, map_oid_bld, info;
};

// A dictionary from number to text; the building query resolves the name column through it.
class tbl_bld_name : public srv_dictionary_impl {
public:
    explicit tbl_bld_name(const part_directory& part) : srv_dictionary_impl(part) {}
    TARNDATA_TABLE_NAME("bld_name")
};

class tbl_bld_purpose : public srv_dictionary_impl {
public:
    explicit tbl_bld_purpose(const part_directory& part) : srv_dictionary_impl(part) {}
    TARNDATA_TABLE_NAME("bld_purpose")
};

// Stores the postal index as text, but name and purpose as numbers into the two dictionaries
// above. The directory is kept so that queries can find those dictionaries and the map index
// later.
class tbl_building : public table_base {
public:
    tbl_building(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("building")
    static bool is_available(table_directory& d) { return cols::has_part(d, "map_to_building"); }

    class i_query_building_info {
    public:
        virtual ~i_query_building_info() = default;
        // 0 means that no building was found, so test for it before asking for name or purpose.
        virtual std::uint32_t building_of_map(std::uint32_t map_oid) = 0;
        // Null when there is no such record.
        virtual const char16_t* post_index(std::uint32_t record) = 0;
        // Gives an empty string, never null, when the record, its number or the dictionary is
        // missing; purpose does the same.
        virtual const std::u16string& name(std::uint32_t record) = 0;
        virtual const std::u16string& purpose(std::uint32_t record) = 0;
    };

    class query_building_info : public i_query_building_info {
    public:
        // Opens nothing yet. It keeps a reference to the table, which must outlive the query.
        explicit query_building_info(const tbl_building& table) : table_(table) {}
        std::uint32_t building_of_map(std::uint32_t map_oid) override;
        const char16_t* post_index(std::uint32_t record) override;
        const std::u16string& name(std::uint32_t record) override;
        const std::u16string& purpose(std::uint32_t record) override;

    private:
        // State for one dictionary column: scan reads the number and names turns it into text. A
        // null names after tried is set means that the dictionary isn't there.
        struct named {
            bool tried = false;
            std::unique_ptr<cols::u32_sep> scan;
            std::unique_ptr<srv_dictionary_impl::i_query> names;
        };
        template <class Dict>
        const std::u16string& lookup(named& n, const std::unique_ptr<cols::fld>& column, std::uint32_t record,
                                     const std::u16string& empty);

        const tbl_building& table_;
        // Null until building_of_map first finds the index; post_index_ likewise waits for its
        // first use.
        std::unique_ptr<index_cursor> cursor_;
        std::unique_ptr<cols::wide_grp> post_index_;
        // Two separate states, so asking for names doesn't open the purpose column or its
        // dictionary.
        named name_, purpose_;
    };

    static void create_query_building_info(const tbl_building& table, i_query_building_info** out)
    {
        *out = new query_building_info(table);
    }

    std::unique_ptr<cols::fld> post_index, purpose, name;
    table_directory& directory;
};

class tbl_bld_info : public table_base {
public:
    explicit tbl_bld_info(const part_directory& part);
    TARNDATA_TABLE_NAME("bld_info")

    class i_query_info {
    public:
        virtual bool find(std::uint32_t map_oid) = 0;
        virtual std::uint32_t elev_min() = 0;
        virtual std::uint32_t elev_top() = 0;
        virtual ~i_query_info() = default;
    };

    class query_info : public i_query_info {
    public:
        explicit query_info(const tbl_bld_info& table);
        // Moves to the row of a map object. The heights below read the current row, so use them
        // only after this has returned true.
        bool find(std::uint32_t map_oid) override { return it_.first(map_oid); }
        std::uint32_t elev_min() override { return min_->value(); }
        // The column holds a height above elev_min, not a top value: a minimum of 120 and an
        // addition of 15 give 135, and without the column the result is 120.
        std::uint32_t elev_top() override { return min_->value() + (add_ ? add_->value() : 0u); }

    private:
        qit_table_idxfilter it_;
        // add_ may be null because its column is optional; min_ is read without a test.
        cols::u32_grp *min_ = nullptr, *add_ = nullptr;
    };

    static void create_query_info(const tbl_bld_info& table, i_query_info** out) { *out = new query_info(table); }

    // An ifld, as the height query builds its index filter on it.
    std::unique_ptr<cols::ifld> map_oid;
    std::unique_ptr<cols::fld> elev_min, elev_add;
};

} // namespace TarnData
