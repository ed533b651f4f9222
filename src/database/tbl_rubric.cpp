/*
 * Looks up the columns of the rubric, advert, property and coupon tables and builds the queries
 * over them. There are two kinds of query: those that go straight to a record number, and those
 * that set an index filter on rub and walk the records of one rubric. The property queries get
 * their scans from a common base, and find_org adds a forward search by organisation on top of
 * that walk.
 */
#include "database/tbl_rubric.h"

namespace TarnData {

using namespace cols;

tbl_rub2::tbl_rub2(const part_directory& part, table_directory& dir)
    : srv_dictionary_impl(part), table_with_uid(part, dir)
{
    // Has to be required, because create_query_rub1 dereferences this pointer without a check.
    rub1 = required<ifld>(part, "rub1");
}

tbl_rub3::tbl_rub3(const part_directory& part, table_directory& dir)
    : srv_dictionary_impl(part), table_with_uid(part, dir)
{
    rub2 = required<ifld>(part, "rub2");
    id = optional(part, "id");
    real_fil_count = optional(part, "real_fil_count");
}

tbl_rub3_advertisement::tbl_rub3_advertisement(const part_directory& part, table_directory& dir)
    : table_with_uid(part, dir)
{
    // Taken as ifld rather than a plain field because the rubric query builds its idx_grp filter
    // from it.
    rub = required<ifld>(part, "rub");
    org = required(part, "org");
    caption = required(part, "caption");
    text = required(part, "text");
    warning = optional(part, "warning");
}

tbl_rub3_advertisement::query::query(const tbl_rub3_advertisement& t)
{
    org_ = attach<u32_sep>(it_, t.org, buffer_unsigned);
    caption_ = attach<wide_grp>(it_, t.caption, buffer_grouped_text);
    text_ = attach<wide_grp>(it_, t.text, buffer_names);
    warning_ = attach<u32_grp>(it_, t.warning, buffer_unsigned);
}

tbl_rub3_advertisement::query_rub_advertisement::query_rub_advertisement(const tbl_rub3_advertisement& t)
{
    // This filter is what first(rub3) selects by. The plain query above sets none, as it is
    // positioned by record number.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.rub, buffer_unsigned));
    // The returned scans are not kept: this query hands out record numbers only, and the fields
    // are read by passing such a number to query::seek.
    attach<u32_sep>(it_, t.org, buffer_unsigned);
    attach<wide_grp>(it_, t.caption, buffer_grouped_text);
    attach<wide_grp>(it_, t.text, buffer_names);
    attach<u32_grp>(it_, t.warning, buffer_unsigned);
}

tbl_adprop::tbl_adprop(const part_directory& part, table_directory&)
{
    rub = required<ifld>(part, "rub");
    org = required(part, "org");
    ad_listpos = required(part, "ad_listpos");
    ad_banner = optional(part, "ad_banner");
    ad_banner_warning = optional(part, "ad_banner_warning");
    ad_microcomment = optional(part, "ad_microcomment");
    ad_microcomment_warning = optional(part, "ad_microcomment_warning");
}

tbl_adprop::query_base::query_base(const tbl_adprop& t)
{
    // Both property queries get the filter from here, so first(rub3) selects the records of one
    // rubric in either of them.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.rub, buffer_unsigned));
    org_ = attach<u32_sep>(it_, t.org, buffer_unsigned);
    listpos_ = attach<u32_grp>(it_, t.ad_listpos, buffer_unsigned);
    banner_ = attach<u32_grp>(it_, t.ad_banner, buffer_unsigned);
    banner_warning_ = attach<u32_grp>(it_, t.ad_banner_warning, buffer_unsigned);
    micro_ = attach<wide_grp>(it_, t.ad_microcomment, buffer_grouped_text);
    micro_warning_ = attach<u32_grp>(it_, t.ad_microcomment_warning, buffer_unsigned);
}

tbl_adprop::query_orgadprop::query_orgadprop(const tbl_adprop& t, std::uint32_t rub3) : query_base(t)
{
    // A rubric of 0 means none chosen yet. The iterator is left alone and on_ stays false, so
    // find_org fails until first is called.
    if (rub3 != 0)
        first(rub3);
}

// Merges forward through the current rubric, relying on its records being in ascending org order.
// With orgs 10, 20 and 40, find_org(20) steps over 10 and succeeds; find_org(30) stops on 40 and
// fails; find_org(40) then succeeds without moving. A later find_org(20) fails, since the search
// never goes back, so ask in ascending order or call first again.
bool tbl_adprop::query_orgadprop::find_org(std::uint32_t org)
{
    while (on_) {
        const std::uint32_t here = org_->value();
        if (here == org)
            return true;
        // The iterator stays on this larger org and on_ stays true, so a later request for it can
        // still match.
        if (here > org)
            return false;
        // Once the records run out on_ is false, and further searches fail at once until first
        // succeeds again.
        on_ = it_.advance(1);
    }
    return false;
}

tbl_ad_discounts::tbl_ad_discounts(const part_directory& part, table_directory&)
{
    header = required(part, "header");
    description = required(part, "description");
    conditions = required(part, "conditions");
    promocode = required(part, "promocode");
    web_coupon_href = required(part, "web_coupon_href");
    web_coupon_alias = required(part, "web_coupon_alias");
    begin_time = required(part, "begin_time");
    end_time = required(part, "end_time");
    warning = required(part, "warning");
    // The only optional column here, so pict is the one getter of the coupon query that tests its
    // scan for null.
    pict = optional(part, "pict");
}

tbl_ad_discounts::query::query(const tbl_ad_discounts& t)
{
    header_ = attach<wide_sep>(it_, t.header, buffer_grouped_text);
    description_ = attach<wide_sep>(it_, t.description, buffer_names);
    conditions_ = attach<wide_sep>(it_, t.conditions, buffer_names);
    promocode_ = attach<wide_sep>(it_, t.promocode, buffer_grouped_text);
    href_ = attach<wide_grp>(it_, t.web_coupon_href, buffer_grouped_text);
    alias_ = attach<wide_grp>(it_, t.web_coupon_alias, buffer_grouped_text);
    begin_ = attach<u32_sep>(it_, t.begin_time, buffer_unsigned);
    end_ = attach<u32_sep>(it_, t.end_time, buffer_unsigned);
    warning_ = attach<u32_grp>(it_, t.warning, buffer_unsigned);
    pict_ = attach<u32_grp>(it_, t.pict, buffer_unsigned);
}

} // namespace TarnData
