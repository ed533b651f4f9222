/*
 * Lets callers list the payment methods and rubrics tied to a branch or organisation and look up
 * payment types and schedules by record. The link queries are cursors: first() selects a key, the
 * getters read the current link, and next() moves on, with false meaning there is nothing to read.
 * The values they yield are numbers, such as the payment that query_cardscan returns. Each create
 * function gives the caller a new query to delete, and the table must stay alive while the query
 * is used.
 */
#pragma once
// What else a branch refers to: its payment methods ("fil_payment",
// "payment_type"), the rubrics of branches and organisations ("fil_rub",
// "org_rub") and the work schedules ("wrk_time").
#include "database/tbl_common.h"

namespace TarnData {

// A link table: each record pairs a branch, the key searched by, with one payment value.
class tbl_fil_payment : public table_base {
public:
    tbl_fil_payment(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("fil_payment")
    static bool is_available(table_directory& d);

    class i_query_cardscan {
    public:
        virtual ~i_query_cardscan() = default;
        // Must return true before record() or payment() is called. A branch with three links gives
        // true here, true from next() twice, then false.
        virtual bool first(std::uint32_t fil_record) = 0;
        virtual std::uint32_t record() = 0;
        virtual std::uint32_t payment() = 0;
        virtual bool next() = 0;
    };

    class query_cardscan : public i_query_cardscan {
    public:
        explicit query_cardscan(const tbl_fil_payment& table);
        bool first(std::uint32_t fil_record) override { return it_.first(fil_record); }
        // The number of the link record itself, not of the branch or the payment.
        std::uint32_t record() override { return it_.current(); }
        std::uint32_t payment() override { return payment_->value(); }
        bool next() override { return it_.advance(1); }

    private:
        // Owns the scan that payment_ points to, so the two live and move together.
        qit_table_idxfilter it_;
        cols::u32_sep* payment_ = nullptr;
    };

    static void create_query_cardscan(const tbl_fil_payment& table, i_query_cardscan** out)
    {
        *out = new query_cardscan(table);
    }

    std::unique_ptr<cols::ifld> fil;
    std::unique_ptr<cols::fld> payment;
};

// Describes the payment methods themselves: a code, a name and picture bytes for each record.
class tbl_payment_type : public table_base {
public:
    tbl_payment_type(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("payment_type")
    static bool is_available(table_directory& d);

    class i_query_payment_type {
    public:
        virtual ~i_query_payment_type() = default;
        // Places all three columns on one record. The getters need this to have succeeded first.
        virtual bool seek(std::uint32_t record) = 0;
        virtual bool next() = 0;
        virtual std::u16string code() = 0;
        virtual std::u16string name() = 0;
        virtual byte_vector pict() = 0;
    };

    class query_payment_type : public i_query_payment_type {
    public:
        explicit query_payment_type(const tbl_payment_type& table);
        bool seek(std::uint32_t record) override { return it_.position_all(record); }
        bool next() override;
        // Builds a string of its own for the caller, so the text survives a later seek() or
        // next().
        std::u16string code() override { return code_->value(); }
        std::u16string name() override { return name_->value(); }
        // value() gives a pointer, and the bytes behind it are copied into the result, which
        // therefore stays valid after a move. For large pictures, keep the result and avoid
        // repeated calls.
        byte_vector pict() override { return *pict_->value(); }

    private:
        qit_table_scan it_;
        cols::wide_sep *code_ = nullptr, *name_ = nullptr;
        cols::bytes_sep* pict_ = nullptr;
    };

    static void create_query_payment_type(const tbl_payment_type& table, i_query_payment_type** out)
    {
        *out = new query_payment_type(table);
    }

    std::unique_ptr<cols::fld> code, name, pict;
};

// The shared query of the two rubric link tables.
class itf_rub {
public:
    virtual ~itf_rub() = default;
    class i_query_rub {
    public:
        virtual ~i_query_rub() = default;
        virtual bool first(std::uint32_t key) = 0;
        virtual std::uint32_t rub() = 0;
        virtual bool next() = 0;
    };

    class query : public i_query_rub {
    public:
        // Takes the two columns and not a table, which is what lets tbl_fil_rub and tbl_org_rub
        // share one query class though their key columns differ.
        query(const cols::ifld& key, const cols::fld& rub);
        bool first(std::uint32_t key) override { return it_.first(key); }
        std::uint32_t rub() override { return rub_->value(); }
        // Steps within the key given to first(); to change the key, call first() again.
        bool next() override { return it_.advance(1); }

    private:
        qit_table_idxfilter it_;
        cols::u32_sep* rub_ = nullptr;
    };
};

// Inherits itf_rub to bring the shared query types into its scope; the key here is the branch.
class tbl_fil_rub : public table_base, public itf_rub {
public:
    tbl_fil_rub(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("fil_rub")
    static bool is_available(table_directory& d);
    // Dereferences both columns without a test, which holds because the constructor opens them
    // with required().
    static void create_query(const tbl_fil_rub& table, i_query_rub** out) { *out = new query(*table.fil, *table.rub); }

    std::unique_ptr<cols::ifld> fil;
    std::unique_ptr<cols::fld> rub;
};

// The same link as tbl_fil_rub, but keyed by organisation.
class tbl_org_rub : public table_base, public itf_rub {
public:
    tbl_org_rub(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("org_rub")
    static bool is_available(table_directory& d);
    static void create_query(const tbl_org_rub& table, i_query_rub** out) { *out = new query(*table.org, *table.rub); }

    std::unique_ptr<cols::ifld> org;
    std::unique_ptr<cols::fld> rub;
};

class tbl_wrk_time : public table_base {
public:
    // Needs its own part alone, so it takes no table directory. The schedule column is required
    // and is opened right here.
    explicit tbl_wrk_time(const part_directory& part) : schedule_column(cols::required(part, "schedule")) {}
    TARNDATA_TABLE_NAME("wrk_time")

    std::uint32_t record_count() const;

    class i_query {
    public:
        virtual ~i_query() = default;
        // Null when the record cannot be reached.
        virtual const char16_t* schedule(std::uint32_t record) = 0;
    };

    // Returns a bare pointer that the caller must not free. Copy the text if it has to outlast the
    // next schedule() call.
    class query : public i_query {
    public:
        explicit query(const tbl_wrk_time& table);
        const char16_t* schedule(std::uint32_t record) override;

    private:
        qit_table_scan it_;
        cols::wide_sep* schedule_ = nullptr;
    };

    static void create_query(const tbl_wrk_time& table, i_query** out) { *out = new query(table); }

    // Read both by queries and by record_count(), which opens a short-lived scan of its own and so
    // disturbs no query's position.
    std::unique_ptr<cols::fld> schedule_column;
};

} // namespace TarnData
