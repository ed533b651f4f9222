/*
 * Offers contact data through small abstract queries, so that readers depend on neither the column
 * layout nor the table in use. A table object owns its opened columns, and a static create
 * function builds a query over them and passes ownership to the caller through a raw out pointer.
 * The card queries work as cursors: first with a branch record, then the field accessors while the
 * last move returned true, then next. The template query has no position to keep and answers
 * directly by record.
 */
#pragma once
// Branch contacts: the contact table "fil_contact", the older phone table
// "fil_phone" with the branch's web and mail addresses, and the phone
// templates of "phone_format".
#include "database/tbl_common.h"
#include "database/tbl_fil.h"

#include <map>

namespace TarnData {

// Holds the opened columns of the contact table. The class also owns the choice between its own
// scan and the adapter over the older data, and both answer through the nested interface.
class tbl_fil_contact : public table_base {
public:
    tbl_fil_contact(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("fil_contact")
    static bool is_available(table_directory& d);

    // Implemented by query_cardscan below and by the adapter in the source file. A new field must
    // be given a value in both, even if the older data has nothing to offer for it.
    class i_query_cardscan {
    public:
        virtual ~i_query_cardscan() = default;
        // Returns false when no row is found for the branch; the field accessors may be read only
        // after first or next has returned true.
        virtual bool first(std::uint32_t fil_record) = 0;
        virtual std::u16string grpname() = 0;
        // The type letter: 'p', 'f', 'w', 'm', 'i', 'j' or 's'.
        virtual std::uint32_t type() = 0;
        virtual std::u16string phone() = 0;
        virtual std::u16string ph_ext() = 0;
        // 0 also stands for a missing column or the older source. It fits
        // query_phone_format::format, which answers the default template for record 0.
        virtual std::uint32_t ph_format() = 0;
        virtual std::u16string eaddr() = 0;
        virtual std::u16string eaddr_name() = 0;
        virtual std::u16string comment() = 0;
        virtual bool next() = 0;
    };

    class query_cardscan : public i_query_cardscan {
    public:
        explicit query_cardscan(const tbl_fil_contact& table);
        // Takes a branch record because the constructor filters the iterator by the fil column.
        bool first(std::uint32_t fil_record) override { return it_.first(fil_record); }
        // Null when the optional column is absent, hence the test; ph_ext, ph_format and
        // eaddr_name follow the same pattern.
        std::u16string grpname() override { return grpname_ ? grpname_->value() : std::u16string(); }
        std::uint32_t type() override { return type_->value(); }
        std::u16string phone() override { return phone_->value(); }
        std::u16string ph_ext() override { return ph_ext_ ? ph_ext_->value() : std::u16string(); }
        std::uint32_t ph_format() override { return ph_format_ ? ph_format_->value() : 0; }
        std::u16string eaddr() override { return eaddr_->value(); }
        std::u16string eaddr_name() override { return eaddr_name_ ? eaddr_name_->value() : std::u16string(); }
        std::u16string comment() override { return comment_->value(); }
        bool next() override { return it_.advance(1); }

    private:
        // The column readers below are attached to this iterator, so one move of it determines the
        // row that all the accessors read.
        qit_table_idxfilter it_;
        // Raw pointers returned by attach; this class never deletes them.
        cols::u32_sep* type_ = nullptr;
        cols::wide_sep *phone_ = nullptr, *eaddr_ = nullptr;
        // comment_ belongs to a required column and is read without a test, while the other three
        // may be null.
        cols::wide_grp *comment_ = nullptr, *grpname_ = nullptr, *ph_ext_ = nullptr, *eaddr_name_ = nullptr;
        cols::u32_grp* ph_format_ = nullptr;
    };

    static void create_query_cardscan(const tbl_fil_contact& table, i_query_cardscan** out)
    {
        *out = new query_cardscan(table);
    }
    // The contact query of the file: over "fil_contact" when it is
    // available, else over "fil_phone" and the branch's web and mail
    // addresses. Stores null when neither the contact table nor the branch
    // table is available.
    static void create_contact_query(table_directory& directory, i_query_cardscan** out);

    // Kept apart from the plain columns because the index filter needs the ifld type.
    std::unique_ptr<cols::ifld> fil;
    std::unique_ptr<cols::fld> type, phone, eaddr, comment, grpname, ph_ext, ph_format, eaddr_name;
    table_directory& directory;
};

// Phone rows keyed by branch. The contact adapter uses this table when no contact table is
// available, mapping its numeric type to a letter.
class tbl_fil_phone : public table_base {
public:
    tbl_fil_phone(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("fil_phone")
    static bool is_available(table_directory& d);

    class i_query_cardscan {
    public:
        virtual ~i_query_cardscan() = default;
        virtual bool first(std::uint32_t fil_record) = 0;
        virtual std::uint32_t record() = 0;
        virtual std::u16string phone() = 0;
        // 0 = telephone, anything else = fax.
        virtual std::uint32_t type() = 0;
        virtual std::u16string comment() = 0;
        virtual bool next() = 0;
    };

    class query_cardscan : public i_query_cardscan {
    public:
        explicit query_cardscan(const tbl_fil_phone& table);
        bool first(std::uint32_t fil_record) override { return it_.first(fil_record); }
        // The row on which the iterator stands, not the branch record passed to first.
        std::uint32_t record() override { return it_.current(); }
        std::u16string phone() override { return phone_->value(); }
        std::uint32_t type() override { return type_->value(); }
        std::u16string comment() override { return comment_->value(); }
        bool next() override { return it_.advance(1); }

    private:
        qit_table_idxfilter it_;
        cols::wide_sep* phone_ = nullptr;
        cols::u32_sep* type_ = nullptr;
        cols::wide_grp* comment_ = nullptr;
    };

    // The caller owns the new query; the contact adapter puts it straight into a unique_ptr.
    static void create_query_cardscan(const tbl_fil_phone& table, i_query_cardscan** out)
    {
        *out = new query_cardscan(table);
    }

    std::unique_ptr<cols::ifld> fil;
    std::unique_ptr<cols::fld> phone, type, comment;
};

// Templates addressed directly by their own record number, so unlike the contact and phone tables
// it needs no ifld column and no index filter.
class tbl_phone_format : public table_base {
public:
    explicit tbl_phone_format(const part_directory& part);
    TARNDATA_TABLE_NAME("phone_format")

    class i_query_phone_format {
    public:
        virtual ~i_query_phone_format() = default;
        // Returns a reference, either to the shared default template or to a cached string, so
        // don't keep it longer than the query.
        virtual const std::u16string& format(std::uint32_t record) = 0;
    };

    class query_phone_format : public i_query_phone_format {
    public:
        // Takes a pointer, not a reference, because null is an accepted value.
        explicit query_phone_format(const tbl_phone_format* table);
        const std::u16string& format(std::uint32_t record) override;
        // Counts successful table reads, not calls: three requests for one existing record add 1,
        // and requests answered with the default add nothing.
        std::size_t reads() const { return reads_; }

    private:
        bool has_table_;
        qit_table_scan it_;
        cols::wide_sep* format_ = nullptr;
        // Gains one entry for each distinct record found and is never trimmed, so it lives and
        // grows with the query.
        std::map<std::uint32_t, std::u16string> cache_;
        std::size_t reads_ = 0;
    };

    // The table may be absent: the query then answers the default template.
    static void create_query_phone_format(const tbl_phone_format* table, i_query_phone_format** out)
    {
        *out = new query_phone_format(table);
    }

    std::unique_ptr<cols::fld> format;
};

} // namespace TarnData
