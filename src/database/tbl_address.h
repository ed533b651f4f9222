/*
 * Gives access to address data by record number: city, street and building texts, flags, and map
 * object numbers. A table object owns its opened columns, and a static create_ function gives out
 * a new query with scans of its own, which the caller must delete. Address queries hold a street
 * query, and that holds a city name query, so an address is put together along the chain element,
 * street, city. Answers worked out once are cached in the table beside a mutex, while positions
 * and result buffers belong to the single query.
 */
#pragma once
// Areas and ways of the city: cities, districts, larials, territories,
// streets, road names, and the address elements that tie the directory to
// the map.
#include "database/dictionary.h"
#include "database/table_with_uid.h"
#include "database/tbl_common.h"

#include <functional>
#include <mutex>
#include <vector>

namespace TarnData {

// The answer of default_city() depends on street data as well as on this table's own part, so it
// cannot be had from the city columns alone.
class tbl_city : public srv_dictionary_impl, public table_with_uid {
public:
    tbl_city(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("city")
    static bool is_available(table_directory& d);

    // The default city record: 0 (some street has no city), 1 (record 1 is
    // flagged as the default city) or -1 (none). Computed once.
    std::int32_t default_city();
    // The "default_city" flag of record 1, read once.
    bool default_flag();

    // Callers work through this interface and delete the query through it, which is why the
    // destructor is virtual.
    class i_query_city {
    public:
        virtual ~i_query_city() = default;
        // The text goes into the caller's string, so one string can be reused over many records.
        virtual std::u16string& name(std::u16string& out, std::uint32_t record) = 0;
        virtual std::uint32_t map_oid(std::uint32_t record) = 0;
        virtual std::uint32_t city_type(std::uint32_t record) = 0;
        virtual bool is_default_city(std::uint32_t record) = 0;
    };

    // Holds the table as non-const, because default_city() and default_flag() are non-const
    // methods that fill caches in it.
    class query_city : public i_query_city {
    public:
        // Only stores the table. The three scans start out null, so each has to be created before
        // its first read.
        explicit query_city(tbl_city& table) : table_(table) {}
        std::u16string& name(std::u16string& out, std::uint32_t record) override;
        std::uint32_t map_oid(std::uint32_t record) override;
        std::uint32_t city_type(std::uint32_t record) override;
        bool is_default_city(std::uint32_t record) override;

    private:
        // A plain reference: the table must outlive the query.
        tbl_city& table_;
        std::unique_ptr<cols::wide_sep> name_;
        std::unique_ptr<cols::u32_sep> map_oid_, city_type_;
    };

    // Ownership of the new query passes to the caller. Whatever *out pointed to before is
    // overwritten, not deleted.
    static void create_query_city(tbl_city& table, i_query_city** out) { *out = new query_city(table); }

    std::unique_ptr<cols::fld> map_oid_column, city_type_column;

private:
    table_directory& directory_;
    // std::mutex is not recursive, so code that holds one of these must not call a method that
    // locks the same one.
    std::mutex mutex_, default_mutex_;
    std::unique_ptr<cols::fld> default_column_;
    // flag_ means something only once flag_read_ is true; until then its false says nothing about
    // record 1.
    bool flag_read_ = false, flag_ = false;
    bool default_computed_ = false;
    // -1 is both the start value and a real answer (no default city), so default_computed_ is
    // needed to tell "not computed yet" from "none".
    std::int32_t default_ = -1;
};

class tbl_district : public srv_map_dictionary_impl, public table_with_uid {
public:
    tbl_district(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("district")
    std::unique_ptr<cols::fld> city, own_name;
};

// Adds no columns: the constructor hands the same part to both bases, and the class itself
// supplies just the part name.
class tbl_larial : public srv_map_dictionary_impl, public table_with_uid {
public:
    tbl_larial(const part_directory& part, table_directory& directory)
        : srv_map_dictionary_impl(part), table_with_uid(part, directory)
    {
    }
    TARNDATA_TABLE_NAME("larial")
};

// Built exactly like tbl_larial; the part name is the only difference.
class tbl_territory : public srv_map_dictionary_impl, public table_with_uid {
public:
    tbl_territory(const part_directory& part, table_directory& directory)
        : srv_map_dictionary_impl(part), table_with_uid(part, directory)
    {
    }
    TARNDATA_TABLE_NAME("territory")
};

// The street part of an address.
struct name_record {
    // Both record numbers are zero and both texts empty until a query fills them in.
    std::uint32_t street_record = 0;
    std::u16string street_name_text;
    std::uint32_t city_record = 0;
    std::u16string city_name;

    // "name (city)", or whichever of the two is present.
    std::u16string name_with_city() const;
    // "city, name", or whichever of the two is present.
    std::u16string city_with_name() const;
};

// Not a dictionary like tbl_city: the street name is an ordinary column here, next to the city
// reference and the flags.
class tbl_street : public table_base, public table_with_uid {
public:
    tbl_street(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("street")
    static bool is_available(table_directory& d);

    // True when some street has no city; computed once.
    bool has_street_without_city();

    class i_query_street_name {
    public:
        // Returns a reference and not a copy, so take a copy of whatever must outlast the next
        // call on the same query.
        virtual const name_record& street_name(std::uint32_t record) = 0;
        virtual bool is_map(std::uint32_t record) = 0;
        virtual bool is_dir(std::uint32_t record) = 0;
        virtual std::u16string& name_v(std::u16string& out, std::uint32_t record) = 0;
        virtual std::u16string& name_d(std::u16string& out, std::uint32_t record) = 0;
        virtual std::uint32_t importance(std::uint32_t record) = 0;
        virtual ~i_query_street_name() = default;
    };

    // Reads name and city through one shared iterator and the remaining columns through scans of
    // their own, so the two groups are positioned separately.
    class query_street_name : public i_query_street_name {
    public:
        explicit query_street_name(tbl_street& table);
        const name_record& street_name(std::uint32_t record) override;
        bool is_map(std::uint32_t record) override;
        bool is_dir(std::uint32_t record) override;
        std::u16string& name_v(std::u16string& out, std::uint32_t record) override;
        std::u16string& name_d(std::u16string& out, std::uint32_t record) override;
        std::uint32_t importance(std::uint32_t record) override;

    private:
        tbl_street& table_;
        // Storage behind the reference that street_name() returns; it makes a query unfit for use
        // by two threads at once.
        name_record result_;
        qit_table_scan it_;
        // Raw pointers, as an attached scan is handed over to the iterator, which owns it.
        // cols::attach() gives null for an absent column, so null is a possible value here.
        cols::wide_sep* name_ = nullptr;
        cols::u32_grp* city_ = nullptr;
        std::unique_ptr<srv_dictionary_impl::i_query> city_names_;
        // Starts at -1, the value tbl_city::default_city() uses for "none".
        std::int32_t default_city_ = -1;
        // Owned here and not attached to it_, so moving it_ does not move them. cols::make_scan()
        // gives null when a column is absent.
        std::unique_ptr<cols::bool_grp> is_map_, is_dir_;
        std::unique_ptr<cols::wide_grp> name_d_, name_v_;
        std::unique_ptr<cols::u32_grp> importance_;
    };

    static void create_query_street_name(tbl_street& table, i_query_street_name** out)
    {
        *out = new query_street_name(table);
    }
    static const name_record& empty_name_record();

    std::unique_ptr<cols::fld> city, name, is_map, is_dir, importance, name_d, name_v;
    // Public, so that a query, which is given only the table, can get from it to other tables.
    table_directory& directory;

private:
    std::mutex mutex_;
    // Read without_city_ only when without_city_computed_ is set; false on its own may just mean
    // that nobody has looked yet.
    bool without_city_computed_ = false, without_city_ = false;
};

class tbl_road_name : public srv_dictionary_impl, public table_with_uid {
public:
    tbl_road_name(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("road_name")
    static bool is_available(table_directory& d) { return cols::has_part(d, table_name()); }

    class i_query_road_name {
    public:
        virtual ~i_query_road_name() = default;
        virtual std::u16string& name(std::u16string& out, std::uint32_t record) = 0;
        virtual std::u16string& name_v(std::u16string& out, std::uint32_t record) = 0;
        virtual std::u16string& name_d(std::u16string& out, std::uint32_t record) = 0;
    };

    // Takes the table as const, since unlike tbl_city and tbl_street it has no cached answers to
    // fill.
    class query_road_name : public i_query_road_name {
    public:
        explicit query_road_name(const tbl_road_name& table);
        std::u16string& name(std::u16string& out, std::uint32_t record) override;
        std::u16string& name_v(std::u16string& out, std::uint32_t record) override;
        std::u16string& name_d(std::u16string& out, std::uint32_t record) override;

    private:
        const tbl_road_name& table_;
        // A direct member, so its column must exist when the query is constructed. The two other
        // forms sit behind pointers and can therefore be missing.
        cols::wide_sep name_;
        std::unique_ptr<cols::wide_grp> name_v_, name_d_;
    };

    static void create_query_road_name(const tbl_road_name& table, i_query_road_name** out)
    {
        *out = new query_road_name(table);
    }

    std::unique_ptr<cols::fld> name_v, name_d;
};

// Joins a street record and a building text with a map object number and map coordinates, which is
// how a written address leads to a place on the map and back.
class tbl_address_elem : public table_base, public table_with_uid {
public:
    tbl_address_elem(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("address_elem")
    static bool is_available(table_directory& d);

    // Holds its texts by value, so an entry stays valid after the query has moved on or is gone.
    struct address_entry {
        name_record street;
        std::u16string building;
        std::uint32_t priority = 0;
        std::uint32_t address_record = 0;
    };

    class i_query_address {
    public:
        // Allocates a new entry for the caller on each success. The result can be null, so test it
        // before use.
        virtual std::unique_ptr<address_entry> address(std::uint32_t record) = 0;
        virtual bool is_map(std::uint32_t record) = 0;
        virtual bool is_dir(std::uint32_t record) = 0;
        virtual std::uint32_t map_oid(std::uint32_t record) = 0;
        // Not pure, unlike its neighbours: query_address does not override it and so answers 0 for
        // each record.
        virtual std::uint32_t unnamed(std::uint32_t) { return 0; }
        virtual ~i_query_address() = default;
    };

    class query_address : public i_query_address {
    public:
        explicit query_address(const tbl_address_elem& table);
        std::unique_ptr<address_entry> address(std::uint32_t record) override;
        // As address(), into an entry whose strings keep their storage;
        // false (out unchanged) where address() gives null.
        bool read(std::uint32_t record, address_entry& out);
        bool is_map(std::uint32_t record) override;
        bool is_dir(std::uint32_t record) override;
        std::uint32_t map_oid(std::uint32_t record) override;

    private:
        const tbl_address_elem& table_;
        // Moves the four attached scans below together, which keeps street, building, priority and
        // map object on the same record.
        qit_table_scan it_;
        cols::u32_grp* street_ = nullptr;
        cols::wide_sep* building_ = nullptr;
        cols::u32_sep* priority_ = nullptr;
        cols::u32_sep* map_oid_ = nullptr;
        // Outside it_, so these two need positioning of their own before a read.
        std::unique_ptr<cols::bool_grp> is_map_, is_dir_;
        // Turns the street number of an element into the name_record part of its entry.
        std::unique_ptr<tbl_street::i_query_street_name> streets_;
    };

    using address_list = std::vector<address_entry>;

    class i_query_addresses {
    public:
        // The list belongs to the query and can be refilled by the next call; copy it to keep it.
        virtual const address_list& fil_addresses(std::uint32_t fil_record) = 0;
        virtual ~i_query_addresses() = default;
    };

    // Goes from a branch to its addresses in two steps: the index cursor supplies element records,
    // and the inner address query turns them into entries.
    class query_addresses : public i_query_addresses {
    public:
        query_addresses(const tbl_address_elem& table, const srv_idx_impl& index);
        const address_list& fil_addresses(std::uint32_t fil_record) override;

    private:
        index_cursor cursor_;
        query_address address_;
        // Members and not locals: the list is returned by reference, and both vectors can keep
        // their storage between calls.
        address_list result_;
        std::vector<std::uint32_t> records_;
    };

    class i_query_mapoid {
    public:
        virtual std::uint32_t map_oid(std::uint32_t record) = 0;
        // Call map_oid() first: this method and the two below take no record and speak of the one
        // it last read. Ask here before using the coordinates, because 0 is returned for "no
        // point" as well as for a real coordinate of 0.
        virtual bool has_map_point() = 0;
        virtual std::int32_t map_x() = 0;
        virtual std::int32_t map_y() = 0;
        virtual ~i_query_mapoid() = default;
    };

    class query_mapoid : public i_query_mapoid {
    public:
        explicit query_mapoid(const tbl_address_elem& table);
        std::uint32_t map_oid(std::uint32_t record) override;
        bool has_map_point() override { return point_; }
        // Tests point_ before touching x_, which is null until a scan is attached.
        std::int32_t map_x() override { return point_ ? x_->value() : 0; }
        std::int32_t map_y() override { return point_ ? y_->value() : 0; }

    private:
        qit_table_scan it_;
        cols::u32_sep* map_oid_ = nullptr;
        cols::i32_sep* x_ = nullptr;
        cols::i32_sep* y_ = nullptr;
        // May be true only while x_ and y_ are both attached and stand on a record, as map_x() and
        // map_y() dereference them on its word alone. It starts false, so both give 0 before the
        // first map_oid() call.
        bool point_ = false;
    };

    static void create_query_address(const tbl_address_elem& table, i_query_address** out)
    {
        *out = new query_address(table);
    }
    // Stores null when the branch-to-address index is not available.
    static void create_query_addresses(const tbl_address_elem& table, i_query_addresses** out);
    // Takes a pointer where the other create functions take a reference. The query's constructor
    // needs a reference, so a null table cannot be passed on to it.
    static void create_query_mapoid(const tbl_address_elem* table, i_query_mapoid** out);

    using address_callback = std::function<bool(std::uint32_t, const char16_t*)>;
    // Reports the map's address elements of a street (those whose building
    // text contains building, when given); returns their count.
    static std::uint32_t find_map_addresses(const tbl_address_elem& table, address_callback callback,
                                            std::uint32_t street, const char16_t* building);

    // Opened as an indexed column, the kind an index filter is built on, so it can lead from a
    // street to its elements as well as from an element to its street.
    std::unique_ptr<cols::ifld> street;
    std::unique_ptr<cols::fld> building, priority, map_oid, is_map, is_dir, map_x, map_y;
    table_directory& directory;
};

} // namespace TarnData
