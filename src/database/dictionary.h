/*
 * Declares tables that pair a record number with text, and the query objects that read them. A
 * caller makes a query from a table through a create function, owns it, and asks it by record
 * number. Alias tables can be walked through all aliases of one base record or asked for single
 * records; dictionaries give one name per record, and map dictionaries add an id. Some queries
 * hold a reference to their table, so a table has to outlive its queries.
 */
#pragma once
// The generic name tables: alias tables (extra names of another table's
// records), dictionaries (records with a name) and map dictionaries
// (a name and a map object id).
#include "database/table_base.h"
#include "database/table_scan.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace TarnData {

// Named only by reference in the alias table constructors, so its definition is not needed here.
class table_directory;

// Each row ties one alias text to a record of another table. The base column is read through an
// index filter, to get from a base record to its rows, and the alias column through a scan, to get
// from a row to its text.
class srv_alias_table_impl : public table_base {
public:
    srv_alias_table_impl(const part_directory& part, const std::string& base_column);

    // A forward walk: first() places it on the first alias of a base record and next() moves on.
    // record() and text() describe the current alias, so they are meaningful only after one of
    // those calls returned true.
    class i_query {
    public:
        virtual ~i_query() = default;
        virtual bool first(std::uint32_t base_record) = 0;
        virtual bool next() = 0;
        virtual std::uint32_t record() = 0;
        virtual const char16_t* text() = 0;
    };

    // The walk is carried by one iterator, and all four methods work on its current position.
    class query : public i_query {
    public:
        explicit query(const srv_alias_table_impl& table);
        bool first(std::uint32_t base_record) override { return it_.first(base_record); }
        bool next() override { return it_.advance(1); }
        std::uint32_t record() override { return it_.current(); }
        const char16_t* text() override { return alias_->value(); }

    private:
        qit_table_idxfilter it_;
        // Not owned: it points to the scan handed to it_ and is good only as long as it_ lives.
        scan::data_field_base<std::u16string>* alias_ = nullptr;
    };

    // Lookup without a walk: first_alias() gives an alias record number, or 0 for none, and
    // alias_text() takes such a number. The two calls keep no common position, so they can come in
    // any order.
    class i_query_alias {
    public:
        virtual ~i_query_alias() = default;
        virtual std::uint32_t first_alias(std::uint32_t base_record) = 0;
        virtual const char16_t* alias_text(std::uint32_t alias_record) = 0;
    };

    // Makes its filter and its scan separately, each at the first call that needs it, so a caller
    // using one method does not pay for the other.
    class query_alias : public i_query_alias {
    public:
        explicit query_alias(const srv_alias_table_impl& table) : table_(table) {}
        std::uint32_t first_alias(std::uint32_t base_record) override;
        const char16_t* alias_text(std::uint32_t alias_record) override;

    private:
        // Needed after construction, because the filter and scan are built from its columns later.
        const srv_alias_table_impl& table_;
        std::unique_ptr<scan::data_field_idxfilter<srv_field_separate_val_file>> base_;
        std::unique_ptr<scan::data_field_scan<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen>> alias_;
    };

    std::unique_ptr<i_query> create_query() const { return std::make_unique<query>(*this); }
    std::unique_ptr<i_query_alias> create_query_alias() const { return std::make_unique<query_alias>(*this); }

    const srv_ifld_data_file_gen& base_column() const { return base_; }
    const srv_fld_data_file_gen& alias_column() const { return alias_; }

private:
    srv_ifld_data_file_gen base_;
    srv_fld_data_file_gen alias_;
};

// Makes one alias table class: base names the column holding the base records, and part is the
// name table_name() gives. tbl_station_alias thus opens the columns "station" and "alias" and is
// called "station_alias". The name is a static inside the function, built at the first call, so it
// can be used during the start-up of other static objects.
#define TARNDATA_ALIAS_TABLE(cls, part, base)                                                                 \
    class cls : public srv_alias_table_impl {                                                                 \
    public:                                                                                                   \
        cls(const part_directory& own, table_directory&) : srv_alias_table_impl(own, base) {}                 \
        static const std::string& table_name()                                                                \
        {                                                                                                     \
            static const std::string name = part;                                                             \
            return name;                                                                                      \
        }                                                                                                     \
    };

// Alias tables opened whenever their part is present. (The organisation and
// third-level rubric alias tables also need their base tables and are
// declared with them.)
TARNDATA_ALIAS_TABLE(tbl_station_alias, "station_alias", "station")
TARNDATA_ALIAS_TABLE(tbl_address_alias, "address_alias", "address")
TARNDATA_ALIAS_TABLE(tbl_district_alias, "district_alias", "district")
TARNDATA_ALIAS_TABLE(tbl_jdstan_alias, "jdstan_alias", "jdstan")
TARNDATA_ALIAS_TABLE(tbl_larial_alias, "larial_alias", "larial")
TARNDATA_ALIAS_TABLE(tbl_street_alias, "street_alias", "street")
TARNDATA_ALIAS_TABLE(tbl_territory_alias, "territory_alias", "territory")

class srv_dictionary_impl : public table_base {
public:
    explicit srv_dictionary_impl(const part_directory& part);

    // An unknown record gives an empty string, so a caller cannot tell it from a record whose name
    // is empty.
    class i_query {
    public:
        virtual ~i_query() = default;
        virtual const std::u16string& name(std::uint32_t record) = 0;
    };

    // Plain name query.
    class query : public i_query {
    public:
        explicit query(const srv_dictionary_impl& table);
        const std::u16string& name(std::uint32_t record) override;

    private:
        scan::data_field_scan<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen> scan_;
        // Holds the last name found. Callers get a reference to it, so a name that must survive
        // the next call has to be copied.
        std::u16string result_;
    };

    // Name query that keeps every decoded name for its own life.
    class cached_query : public i_query {
    public:
        explicit cached_query(const srv_dictionary_impl& table);
        const std::u16string& name(std::uint32_t record) override;
        std::size_t decoded() const { return decoded_; }

    private:
        // Declared before count_, which is initialised from this scan; members are built in
        // declaration order.
        scan::data_field_scan<std::u16string, srv_field_separate_val_file, srv_fld_data_file_gen> scan_;
        // Entries are added and never dropped, so memory grows with the number of different
        // records asked for. It suits repeated lookups of the same records.
        std::map<std::uint32_t, std::u16string> cache_;
        // Upper limit of the record numbers, itself excluded, taken once at construction.
        std::uint32_t count_;
        // Cached names are copied here too, so a returned reference changes with the next name
        // found, just as in the plain query.
        std::u16string result_;
        // Counts names put into the cache; repeated lookups and failed ones leave it unchanged.
        std::size_t decoded_ = 0;
    };

    // Each call gives a new query with its own scan and result, so several can be in use without
    // disturbing each other.
    std::unique_ptr<i_query> create_query() const { return std::make_unique<query>(*this); }
    std::unique_ptr<i_query> create_cached_query() const { return std::make_unique<cached_query>(*this); }

    using consumer = std::function<bool(std::uint32_t, const char16_t*)>;
    // Walks the records from record 1 (only those whose name contains text
    // when text is not empty), handing each to the consumer until it refuses;
    // returns the number handed over.
    std::uint32_t open_name_scan(consumer c, const std::u16string& text) const;

    const srv_fld_data_file_gen& name_column() const { return name_; }
    // Shared by all dictionaries as the answer for a missing name.
    static const std::u16string& empty_string();

private:
    srv_fld_data_file_gen name_;
};

// Adds a numeric column beside the names, under the same record numbers. The inherited create
// functions still give queries for names alone.
class srv_map_dictionary_impl : public srv_dictionary_impl {
public:
    explicit srv_map_dictionary_impl(const part_directory& part);

    class i_query_map_oid : public srv_dictionary_impl::i_query {
    public:
        // Gives 0 when the record cannot be reached or the column cannot be scanned.
        virtual std::uint32_t map_oid(std::uint32_t record) = 0;
    };

    // Serves both columns but opens neither until asked: name() passes the request to a plain name
    // query, while map_oid() places its own iterator. The two positions are independent.
    class map_oid_query : public i_query_map_oid {
    public:
        explicit map_oid_query(const srv_map_dictionary_impl& table) : table_(table) {}
        const std::u16string& name(std::uint32_t record) override;
        std::uint32_t map_oid(std::uint32_t record) override;

    private:
        const srv_map_dictionary_impl& table_;
        qit_table_scan it_;
        std::unique_ptr<srv_dictionary_impl::i_query> names_;
        // Points to the scan owned through it_. Null means it is not attached yet, which is what
        // map_oid() tests.
        scan::data_field_base<std::uint32_t>* oid_ = nullptr;
    };

    std::unique_ptr<i_query_map_oid> create_map_oid_query() const { return std::make_unique<map_oid_query>(*this); }
    const srv_fld_data_file_gen& map_oid_column() const { return map_oid_; }

private:
    // Opened together with the name column when the table is built; only its scan waits for the
    // first map_oid() call.
    srv_fld_data_file_gen map_oid_;
};

} // namespace TarnData
