/*
 * Gives two views of the branch table: a key lookup between branches and organisations, and a card
 * scan that returns the full data of one branch at a time. The key lookup keeps its position in
 * one index filter. The card scan moves one iterator and, after each move, refreshes the addresses
 * and map point that come from other tables. Accessors describe the current row, so they are
 * meaningful only after first, select or next has returned true.
 */
#pragma once
// The branch table "fil": its organisation query and the branch card scan.
#include "database/tbl_address.h"
#include "database/tbl_common.h"
#include "database/table_with_uid.h"

namespace TarnData {

// Owns the opened columns and keeps the table directory, through which the card scan finds the
// address table when it is created.
class tbl_fil : public table_base, public table_with_uid {
public:
    tbl_fil(const part_directory& part, table_directory& directory);
    TARNDATA_TABLE_NAME("fil")
    static bool is_available(table_directory& d);

    class i_query_org {
    public:
        virtual ~i_query_org() = default;
        // The organisation of a branch; 0 outside the table.
        virtual std::uint32_t key_of(std::uint32_t fil_record) = 0;
        // The first branch of an organisation; 0 when it has none.
        virtual std::uint32_t find(std::uint32_t org_record) = 0;
        // The branch count of the organisation of the last successful find.
        virtual std::uint32_t count() = 0;
    };

    class query_org : public i_query_org {
    public:
        // Works on the org column alone, so this lookup opens none of the text columns.
        explicit query_org(const tbl_fil& table) : filter_(*table.org, buffer_unsigned) {}
        std::uint32_t key_of(std::uint32_t fil_record) override;
        std::uint32_t find(std::uint32_t org_record) override;
        // key_of and find move the same filter, so read the count right after a successful find
        // and before any call of key_of.
        std::uint32_t count() override { return filter_.run_length(); }

    private:
        cols::idx_grp filter_;
    };

    // There are two ways in: first takes an organisation record and starts a walk over its
    // branches, select takes a branch record and goes to that one card.
    class i_query_cardscan {
    public:
        virtual ~i_query_cardscan() = default;
        virtual bool first(std::uint32_t org_record) = 0;
        virtual bool select(std::uint32_t fil_record) = 0;
        virtual std::uint32_t record() = 0;
        virtual std::u16string title() = 0;
        virtual const tbl_address_elem::address_list& addresses() = 0;
        virtual std::uint32_t map_oid() = 0;
        virtual bool has_map_point() = 0;
        virtual std::int32_t map_x() = 0;
        virtual std::int32_t map_y() = 0;
        virtual std::u16string office() = 0;
        virtual std::u16string ad_comment() = 0;
        virtual std::uint32_t ad_comment_warning() = 0;
        virtual std::u16string http() = 0;
        virtual std::u16string mailto() = 0;
        virtual bool next() = 0;
        virtual std::uint32_t wrk_time() = 0;
        // Null when the column is absent.
        virtual const char16_t* wrk_time_comment() = 0;
        virtual bool real_fil() = 0;
    };

    class query_cardscan : public i_query_cardscan {
    public:
        explicit query_cardscan(const tbl_fil& table);
        // The move is made first and its result handed to refresh. A new way of moving must do the
        // same, or addresses and map point would remain those of the row before.
        bool first(std::uint32_t org_record) override { return refresh(it_.first(org_record)); }
        bool select(std::uint32_t fil_record) override { return refresh(it_.select(fil_record)); }
        bool next() override { return refresh(it_.advance(1)); }
        std::uint32_t record() override { return it_.current(); }
        // Null when the optional column is absent. Title, web and mail address then read as empty,
        // and the warning and working time as 0.
        std::u16string title() override { return title_ ? title_->value() : std::u16string(); }
        // Refers to a list that the next move replaces; copy it if it is needed for longer.
        const tbl_address_elem::address_list& addresses() override { return *addresses_; }
        std::uint32_t map_oid() override { return map_oid_; }
        bool has_map_point() override { return has_map_point_; }
        std::int32_t map_x() override { return map_x_; }
        std::int32_t map_y() override { return map_y_; }
        // office and ad_comment come from required columns and are read without a null test.
        std::u16string office() override { return office_->value(); }
        std::u16string ad_comment() override { return ad_comment_->value(); }
        std::uint32_t ad_comment_warning() override { return ad_comment_warning_ ? ad_comment_warning_->value() : 0; }
        std::u16string http() override { return http_ ? http_->value() : std::u16string(); }
        std::u16string mailto() override { return mailto_ ? mailto_->value() : std::u16string(); }
        std::uint32_t wrk_time() override { return wrk_time_ ? wrk_time_->value() : 0; }
        const char16_t* wrk_time_comment() override
        {
            return wrk_time_comment_ ? wrk_time_comment_->value() : nullptr;
        }
        // A table without this column has its branches count as real, so the fallback is true and
        // not false as for an ordinary missing flag.
        bool real_fil() override { return real_fil_ ? real_fil_->value() : true; }

    private:
        // Receives the result of an iterator move and returns it unchanged after updating the
        // stored address and map data.
        bool refresh(bool positioned);

        qit_table_idxfilter it_;
        cols::wide_grp *title_ = nullptr, *http_ = nullptr, *mailto_ = nullptr, *office_ = nullptr,
                       *ad_comment_ = nullptr, *wrk_time_comment_ = nullptr;
        cols::u32_grp *ad_comment_warning_ = nullptr, *wrk_time_ = nullptr;
        cols::bool_grp* real_fil_ = nullptr;
        // Null when there is no address table. The address list is then always empty and the map
        // members keep their zero values.
        std::unique_ptr<tbl_address_elem::i_query_addresses> address_query_;
        std::unique_ptr<tbl_address_elem::i_query_mapoid> mapoid_query_;
        // The address query's own list (valid until its next lookup), or an empty one.
        const tbl_address_elem::address_list* addresses_;
        // 0 when the branch has no address or its first address has no map object.
        std::uint32_t map_oid_ = 0;
        bool has_map_point_ = false;
        // Both are 0 when there is no point, so test has_map_point before using them as
        // coordinates.
        std::int32_t map_x_ = 0, map_y_ = 0;
    };

    // Both create functions use new and leave the caller as owner.
    static void create_query_org(const tbl_fil& table, i_query_org** out) { *out = new query_org(table); }
    static void create_query_cardscan(const tbl_fil& table, i_query_cardscan** out)
    {
        *out = new query_cardscan(table);
    }

    // An ifld because both the organisation lookup and the card filter build an idx_grp on it.
    std::unique_ptr<cols::ifld> org;
    // office and ad_comment are required. The others may be null, and wrk_time_comment is null
    // whenever wrk_time is.
    std::unique_ptr<cols::fld> office, ad_comment, title, http, mailto, wrk_time, wrk_time_comment, real_fil,
        ad_comment_warning;
    // A reference, so the directory must outlive the table object.
    table_directory& directory;
};

} // namespace TarnData
