/*
 * Reads the rubric tree and the advertising data tied to it. Each table class holds its column
 * objects, and its static create functions build query objects that callers use through abstract
 * interfaces. Queries with seek are placed on a record number before their getters are read.
 * Queries with first are placed on a rubric and then moved by next or, for organisation
 * properties, by find_org. Child rubrics are found the other way round, from a parent number
 * through query_parent. In the queries with several scans, one iterator moves them together.
 */
#pragma once
// The three rubric levels, the aliases of third-level rubrics, rubric
// adverts, advertising properties and warnings, stored advertising articles
// and discount coupons.
#include "database/dictionary.h"
#include "database/table_with_uid.h"
#include "database/tbl_common.h"

namespace TarnData {

// The children of a parent record through a sorted parent column.
class i_query_parent {
public:
    virtual ~i_query_parent() = default;
    virtual std::uint32_t key_of(std::uint32_t record) = 0;
    virtual std::uint32_t find(std::uint32_t parent) = 0;
    virtual std::uint32_t count() = 0;
};

// Serves both steps of the tree, rub2 under rub1 and rub3 under rub2, since only the parent column
// differs. One filter does all the work, so key_of and find each move the position the other one
// left.
class query_parent : public i_query_parent {
public:
    explicit query_parent(const cols::ifld& column) : filter_(column, buffer_unsigned) {}
    // Goes from child to parent. A result of 0 means that the record could not be reached or that
    // its stored parent is 0.
    std::uint32_t key_of(std::uint32_t record) override { return filter_.seek(record) ? filter_.value() : 0; }
    std::uint32_t find(std::uint32_t parent) override
    {
        // The condition groups as (parent != 0 && find_key) ? record : 0. Parent 0 is thus turned
        // away before the index is searched, and 0 also reports a parent without children. On
        // success the result is the record the filter was placed on.
        return parent != 0 && filter_.find_key(parent) ? filter_.record() : 0;
    }
    // Meaningful right after a successful find, for the run of children found there. Read it
    // before calling key_of, which moves the same filter.
    std::uint32_t count() override { return filter_.run_length(); }

private:
    cols::idx_grp filter_;
};

// Top of the availability chain: it needs only its own part, while the lower levels also ask the
// level above.
class tbl_rub1 : public srv_dictionary_impl, public table_with_uid {
public:
    tbl_rub1(const part_directory& part, table_directory& directory)
        : srv_dictionary_impl(part), table_with_uid(part, directory)
    {
    }
    TARNDATA_TABLE_NAME("rub1")
    static bool is_available(table_directory& d) { return cols::has_part(d, table_name()); }
};

class tbl_rub2 : public srv_dictionary_impl, public table_with_uid {
public:
    tbl_rub2(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("rub2")
    static bool is_available(table_directory& d) { return cols::has_part(d, table_name()) && tbl_rub1::is_available(d); }

    using i_query_rub1 = i_query_parent;
    using query_rub1 = query_parent;
    // The caller owns the returned query. The filter is built from the rub1 column of this table,
    // which the constructor takes as required.
    static void create_query_rub1(const tbl_rub2& table, i_query_rub1** out) { *out = new query_rub1(*table.rub1); }

    std::unique_ptr<cols::ifld> rub1;
};

// Available only if rub3, rub2 and rub1 are all present, because each level's check calls the one
// above it. With rub1 missing, the two lower levels report false even when their own parts exist.
class tbl_rub3 : public srv_dictionary_impl, public table_with_uid {
public:
    tbl_rub3(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("rub3")
    static bool is_available(table_directory& d) { return cols::has_part(d, table_name()) && tbl_rub2::is_available(d); }

    using i_query_rub2 = i_query_parent;
    using query_rub2 = query_parent;
    static void create_query_rub2(const tbl_rub3& table, i_query_rub2** out) { *out = new query_rub2(*table.rub2); }

    std::unique_ptr<cols::ifld> rub2;
    // Both are looked up as optional, so test them for null before use.
    std::unique_ptr<cols::fld> id, real_fil_count;
};

class tbl_rub3_alias : public srv_alias_table_impl {
public:
    // The second argument names the table that the aliases belong to, not this one.
    tbl_rub3_alias(const part_directory& part, table_directory&) : srv_alias_table_impl(part, "rub3") {}
    TARNDATA_TABLE_NAME("rub3_alias")
    static bool is_available(table_directory& d) { return cols::has_part(d, table_name()) && tbl_rub3::is_available(d); }
};

// Adverts are read in two steps: query_rub_advertisement lists the record numbers for a rubric,
// and query reads the fields of one such record. Keeping two objects lets the list position stay
// put while fields are being read, as each has its own iterator.
class tbl_rub3_advertisement : public table_base, public table_with_uid {
public:
    tbl_rub3_advertisement(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("rub3_advertisement")

    class i_query {
    public:
        virtual ~i_query() = default;
        virtual bool seek(std::uint32_t record) = 0;
        virtual std::uint32_t org() = 0;
        virtual const char16_t* caption() = 0;
        virtual const char16_t* text() = 0;
        virtual std::uint32_t warning() = 0;
    };

    class query : public i_query {
    public:
        explicit query(const tbl_rub3_advertisement& table);
        bool seek(std::uint32_t record) override { return it_.position_all(record); }
        std::uint32_t org() override { return org_->value(); }
        const char16_t* caption() override { return caption_->value(); }
        const char16_t* text() override { return text_->value(); }
        // The warning column is optional, so 0 covers both an absent column and a stored 0. The
        // other three columns are required and read unchecked.
        std::uint32_t warning() override { return warning_ ? warning_->value() : 0; }

    private:
        qit_table_scan it_;
        cols::u32_sep* org_ = nullptr;
        cols::wide_grp *caption_ = nullptr, *text_ = nullptr;
        cols::u32_grp* warning_ = nullptr;
    };

    class i_query_rub_advertisement {
    public:
        virtual ~i_query_rub_advertisement() = default;
        // Starts the walk over one rubric. Use record and next only after this has returned true,
        // and stop as soon as next returns false.
        virtual bool first(std::uint32_t rub3) = 0;
        virtual bool next() = 0;
        virtual std::uint32_t record() = 0;
    };

    class query_rub_advertisement : public i_query_rub_advertisement {
    public:
        explicit query_rub_advertisement(const tbl_rub3_advertisement& table);
        bool first(std::uint32_t rub3) override { return it_.first(rub3); }
        bool next() override { return it_.advance(1); }
        // A record number of the advert table, not of the rubric or the organisation.
        std::uint32_t record() override { return it_.current(); }

    private:
        qit_table_idxfilter it_;
    };

    static void create_query(const tbl_rub3_advertisement& table, i_query** out) { *out = new query(table); }
    // The caller owns the query and deletes it through the interface. If construction throws, *out
    // keeps its old value.
    static void create_query_rub_advertisement(const tbl_rub3_advertisement& table, i_query_rub_advertisement** out)
    {
        *out = new query_rub_advertisement(table);
    }

    std::unique_ptr<cols::ifld> rub;
    std::unique_ptr<cols::fld> org, caption, text, warning;
};

class tbl_ad_warnings : public table_base {
public:
    // Unlike most tables here this takes no directory, as the single column comes from the part
    // alone.
    explicit tbl_ad_warnings(const part_directory& part) : warning_column(cols::required(part, "warning")) {}
    TARNDATA_TABLE_NAME("ad_warnings")

    class i_query {
    public:
        virtual ~i_query() = default;
        virtual bool seek(std::uint32_t record) = 0;
        virtual const char16_t* warning() = 0;
    };

    class query : public i_query {
    public:
        explicit query(const tbl_ad_warnings& table)
        {
            // The column is required, so warning() reads through this pointer without testing it.
            warning_ = cols::attach<cols::wide_sep>(it_, table.warning_column, buffer_grouped_text);
        }
        bool seek(std::uint32_t record) override { return it_.position_all(record); }
        const char16_t* warning() override { return warning_->value(); }

    private:
        qit_table_scan it_;
        cols::wide_sep* warning_ = nullptr;
    };

    static void create_query(const tbl_ad_warnings& table, i_query** out) { *out = new query(table); }

    std::unique_ptr<cols::fld> warning_column;
};

// Advertising properties of organisations, stored per rubric and organisation. query_orgadprop
// answers whether a given organisation has an entry under a rubric, while query_adpropscan lists
// the entries one after another. Both start with first(rub3).
class tbl_adprop : public table_base {
public:
    tbl_adprop(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("org_adprop")

    class i_query_orgadprop {
    public:
        virtual ~i_query_orgadprop() = default;
        virtual bool first(std::uint32_t rub3) = 0;
        // Moves forward only. After true, the getters below describe that organisation; after
        // false, do not read them, as the position may be on another organisation or past the end.
        virtual bool find_org(std::uint32_t org) = 0;
        virtual std::uint32_t ad_listpos() = 0;
        virtual std::uint32_t ad_banner() = 0;
        virtual std::uint32_t ad_banner_warning() = 0;
        // Null when the column is absent or the text is empty.
        virtual const char16_t* ad_microcomment() = 0;
        virtual std::uint32_t ad_microcomment_warning() = 0;
    };

    // Plain walk over one rubric: first, then the getters, then next until it returns false. The
    // warning columns are not offered here.
    class i_query_adpropscan {
    public:
        virtual ~i_query_adpropscan() = default;
        virtual bool first(std::uint32_t rub3) = 0;
        virtual bool next() = 0;
        virtual std::uint32_t org() = 0;
        virtual std::uint32_t ad_listpos() = 0;
        virtual std::uint32_t ad_banner() = 0;
        virtual const char16_t* ad_microcomment() = 0;
    };

    // Both queries share the iterator and its scans.
    class query_base {
    public:
        explicit query_base(const tbl_adprop& table);
        // ad_listpos is a required column, so there is no fallback value as there is for banner.
        std::uint32_t listpos() { return listpos_->value(); }
        std::uint32_t banner() { return banner_ ? banner_->value() : 0; }
        std::uint32_t banner_warning() { return banner_warning_ ? banner_warning_->value() : 0; }
        const char16_t* microcomment()
        {
            if (!micro_)
                return nullptr;
            // Empty text is turned into null, so callers have a single test for nothing to show.
            // Both conditions matter: t is checked before its first character is read.
            const char16_t* t = micro_->value();
            return (t && *t) ? t : nullptr;
        }
        std::uint32_t microcomment_warning() { return micro_warning_ ? micro_warning_->value() : 0; }

    protected:
        // Protected so that the derived queries can move the iterator themselves; the readers
        // above follow whatever position they set.
        qit_table_idxfilter it_;
        cols::u32_sep* org_ = nullptr;
        cols::u32_grp *listpos_ = nullptr, *banner_ = nullptr, *banner_warning_ = nullptr, *micro_warning_ = nullptr;
        cols::wide_grp* micro_ = nullptr;
    };

    // Private inheritance keeps query_base out of the public interface, so the short readers are
    // forwarded one by one under the interface's names.
    class query_orgadprop : public i_query_orgadprop, private query_base {
    public:
        query_orgadprop(const tbl_adprop& table, std::uint32_t rub3);
        // Assigns and returns in one step: on_ records whether the rubric has a current record,
        // which find_org relies on before it reads org_.
        bool first(std::uint32_t rub3) override { return on_ = it_.first(rub3); }
        bool find_org(std::uint32_t org) override;
        std::uint32_t ad_listpos() override { return listpos(); }
        std::uint32_t ad_banner() override { return banner(); }
        std::uint32_t ad_banner_warning() override { return banner_warning(); }
        const char16_t* ad_microcomment() override { return microcomment(); }
        std::uint32_t ad_microcomment_warning() override { return microcomment_warning(); }

    private:
        // True while the iterator stands on a record. The initial false is set before the
        // constructor body runs, so a first call made there is not overwritten.
        bool on_ = false;
    };

    class query_adpropscan : public i_query_adpropscan, private query_base {
    public:
        explicit query_adpropscan(const tbl_adprop& table) : query_base(table) {}
        bool first(std::uint32_t rub3) override { return it_.first(rub3); }
        // Goes on to the next record of the filtered rubric. No state like on_ is kept, so the
        // caller must heed the result.
        bool next() override { return it_.advance(1); }
        std::uint32_t org() override { return org_->value(); }
        std::uint32_t ad_listpos() override { return listpos(); }
        std::uint32_t ad_banner() override { return banner(); }
        const char16_t* ad_microcomment() override { return microcomment(); }
    };

    // Passing 0 leaves the query without a rubric, so the caller has to call first before find_org
    // can succeed. The caller also owns the query.
    static void create_query_orgadprop(const tbl_adprop& table, i_query_orgadprop** out)
    {
        *out = new query_orgadprop(table, 0);
    }
    static void create_query_adpropscan(const tbl_adprop& table, i_query_adpropscan** out)
    {
        *out = new query_adpropscan(table);
    }

    std::unique_ptr<cols::ifld> rub;
    std::unique_ptr<cols::fld> org, ad_listpos, ad_banner, ad_banner_warning, ad_microcomment,
        ad_microcomment_warning;
};

// Stored articles are raw bytes rather than text, and a failed lookup reads as an empty article
// instead of an error.
class tbl_chm_store : public table_base {
public:
    explicit tbl_chm_store(const part_directory& part) : data_column(cols::required(part, "data")) {}
    TARNDATA_TABLE_NAME("chm_store")

    class i_query {
    public:
        virtual ~i_query() = default;
        virtual bool seek(std::uint32_t record) = 0;
        virtual const byte_vector& data() = 0;
    };

    class query : public i_query {
    public:
        explicit query(const tbl_chm_store& table)
        {
            data_ = cols::attach<cols::bytes_sep>(it_, table.data_column, buffer_names);
        }
        // After false, a caller may still call data; it checks the position itself.
        bool seek(std::uint32_t record) override
        {
            if (it_.position_all(record))
                return true;
            empty_.clear();
            return false;
        }
        // Returns the scan's vector if the scan is positioned and has a value, otherwise empty_.
        // An unread, failed or valueless record therefore gives an empty vector, never a null
        // reference. Copy the bytes if they are needed beyond the next seek or the life of the
        // query.
        const byte_vector& data() override
        {
            const byte_vector* v = data_->positioned() ? data_->value() : nullptr;
            return v ? *v : empty_;
        }

    private:
        qit_table_scan it_;
        cols::bytes_sep* data_ = nullptr;
        // A member rather than a local, because data returns a reference to it.
        byte_vector empty_;
    };

    static void create_query(const tbl_chm_store& table, i_query** out) { *out = new query(table); }

    std::unique_ptr<cols::fld> data_column;
};

// Coupons are addressed by record number alone; there is no rubric or organisation column here to
// search by.
class tbl_ad_discounts : public table_base {
public:
    tbl_ad_discounts(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("ad_discounts")

    class i_query {
    public:
        virtual ~i_query() = default;
        virtual bool seek(std::uint32_t record) = 0;
        virtual std::u16string header() = 0;
        virtual std::u16string description() = 0;
        virtual std::u16string conditions() = 0;
        virtual std::u16string promocode() = 0;
        virtual std::u16string web_coupon_href() = 0;
        virtual std::u16string web_coupon_alias() = 0;
        virtual std::uint32_t begin_time() = 0;
        virtual std::uint32_t end_time() = 0;
        virtual std::uint32_t warning() = 0;
        virtual std::uint32_t pict() = 0;
        virtual std::uint32_t record() = 0;
    };

    class query : public i_query {
    public:
        explicit query(const tbl_ad_discounts& table);
        bool seek(std::uint32_t record) override { return it_.position_all(record); }
        // The texts of this query are returned as separate strings, so they stay valid after the
        // next seek.
        std::u16string header() override { return header_->value(); }
        std::u16string description() override { return description_->value(); }
        std::u16string conditions() override { return conditions_->value(); }
        std::u16string promocode() override { return promocode_->value(); }
        std::u16string web_coupon_href() override { return href_->value(); }
        std::u16string web_coupon_alias() override { return alias_->value(); }
        std::uint32_t begin_time() override { return begin_->value(); }
        // Begin and end times are handed out as stored; whether a coupon is current has to be
        // decided by the caller.
        std::uint32_t end_time() override { return end_->value(); }
        std::uint32_t warning() override { return warning_->value(); }
        std::uint32_t pict() override { return pict_ ? pict_->value() : 0; }
        // Asks the iterator, not a remembered argument of seek.
        std::uint32_t record() override { return it_.current(); }

    private:
        qit_table_scan it_;
        // Scans attached to it_; this class does not delete them. pict_ alone may be null after
        // construction.
        cols::wide_sep *header_ = nullptr, *description_ = nullptr, *conditions_ = nullptr, *promocode_ = nullptr;
        cols::wide_grp *href_ = nullptr, *alias_ = nullptr;
        cols::u32_sep *begin_ = nullptr, *end_ = nullptr;
        cols::u32_grp *warning_ = nullptr, *pict_ = nullptr;
    };

    // The caller takes ownership and releases the query through i_query.
    static void create_query(const tbl_ad_discounts& table, i_query** out) { *out = new query(table); }

    std::unique_ptr<cols::fld> header, description, conditions, promocode, web_coupon_href, web_coupon_alias,
        begin_time, end_time, warning, pict;
};

} // namespace TarnData
