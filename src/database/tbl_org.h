/*
 * Gives access to organisation records and tells whether their tables are present. tbl_org holds
 * the column objects, and a query_cardscan made from it reads the fields of one record through a
 * shared iterator. Callers go through i_query_cardscan: seek to a record first, then call the
 * getters, which read at the position that seek left. Optional columns yield neutral values, so
 * callers need not know which columns a given part carries.
 */
#pragma once
// The organisation table "org" and its alias table "org_alias".
#include "database/dictionary.h"
#include "database/table_with_uid.h"
#include "database/tbl_common.h"

namespace TarnData {

class tbl_org : public table_base, public table_with_uid {
public:
    tbl_org(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("org")
    static bool is_available(table_directory& d);

    class i_query_cardscan {
    public:
        virtual ~i_query_cardscan() = default;
        virtual bool seek(std::uint32_t record) = 0;
        virtual std::uint32_t id() = 0;
        virtual std::uint32_t ad_level() = 0;
        virtual std::uint32_t ad_file() = 0;
        virtual std::u16string name() = 0;
        virtual std::u16string ad_comment() = 0;
        virtual std::uint32_t ad_comment_warning() = 0;
        // Null when the column is absent.
        virtual const char16_t* ad_microcomment() = 0;
        virtual std::uint32_t ad_microcomment_warning() = 0;
        virtual std::uint32_t real_fil_count() = 0;
        virtual bool has_discounts() = 0;
    };

    class query_cardscan : public i_query_cardscan {
    public:
        explicit query_cardscan(const tbl_org& table);
        // Moves the attached scans together, so the getters describe one record. Read them only
        // after this has returned true.
        bool seek(std::uint32_t record) override { return it_.position_all(record); }
        std::uint32_t id() override { return id_->value(); }
        // A result of 0 can mean an absent column or a stored 0; the two cannot be told apart
        // here. The same holds for the other optional numbers, and for false in has_discounts.
        std::uint32_t ad_level() override { return ad_level_ ? ad_level_->value() : 0; }
        std::uint32_t ad_file() override { return ad_file_ ? ad_file_->value() : 0; }
        std::u16string name() override { return name_->value(); }
        std::u16string ad_comment() override { return ad_comment_->value(); }
        std::uint32_t ad_comment_warning() override { return ad_comment_warning_ ? ad_comment_warning_->value() : 0; }
        // An empty text is passed on as it is, unlike in tbl_adprop, where it becomes null.
        const char16_t* ad_microcomment() override { return ad_microcomment_ ? ad_microcomment_->value() : nullptr; }
        std::uint32_t ad_microcomment_warning() override
        {
            return ad_microcomment_warning_ ? ad_microcomment_warning_->value() : 0;
        }
        std::uint32_t real_fil_count() override { return real_fil_count_ ? real_fil_count_->value() : 0; }
        bool has_discounts() override { return has_discounts_ ? has_discounts_->value() : false; }

    private:
        qit_table_scan it_;
        // These are plain pointers to scans attached to it_, and this class does not delete them.
        // The scans for the required columns are used without a null check.
        cols::u32_sep* id_ = nullptr;
        cols::wide_sep* name_ = nullptr;
        cols::u32_grp* ad_level_ = nullptr;
        cols::wide_grp* ad_comment_ = nullptr;
        cols::u32_grp* ad_file_ = nullptr;
        cols::u32_grp* ad_comment_warning_ = nullptr;
        cols::wide_grp* ad_microcomment_ = nullptr;
        cols::u32_grp* ad_microcomment_warning_ = nullptr;
        cols::u32_sep* real_fil_count_ = nullptr;
        cols::bool_grp* has_discounts_ = nullptr;
    };

    // The caller owns the new object and has to delete it, which the interface's virtual
    // destructor permits. Whatever *out held before is overwritten, not released.
    static void create_query_cardscan(const tbl_org& table, i_query_cardscan** out)
    {
        *out = new query_cardscan(table);
    }

    std::unique_ptr<cols::fld> name, id, ad_comment, ad_file, adv, ad_level, ad_listpos, real_fil_count,
        ad_microcomment, ad_microcomment_warning, ad_comment_warning, has_discounts;
    // Kept as a reference, so the directory has to outlive the table.
    table_directory& directory;
};

class tbl_org_alias : public srv_alias_table_impl {
public:
    tbl_org_alias(const part_directory& part, table_directory&) : srv_alias_table_impl(part, "org") {}
    TARNDATA_TABLE_NAME("org_alias")
    static bool is_available(table_directory& d);
};

} // namespace TarnData
