/*
 * Binds the columns of the organisation table and wires up the scans that read one organisation at
 * a time. The constructor looks each column up by name in the table's part. query_cardscan then
 * attaches one scan per column it reads to a single iterator, so one seek positions them together.
 * The availability checks look for parts only, not for columns inside them.
 */
#include "database/tbl_org.h"

namespace TarnData {

using namespace cols;

tbl_org::tbl_org(const part_directory& part, table_directory& dir)
    : table_with_uid(part, dir), directory(dir)
{
    name = required(part, "name");
    id = required(part, "id");
    ad_comment = required(part, "ad_comment");
    // Columns taken with optional may be null, and the getters of the card query test for that.
    // name, id and ad_comment are read without such a test, so they have to stay required.
    ad_file = optional(part, "ad_file");
    adv = optional(part, "adv");
    ad_level = optional(part, "ad_level");
    ad_listpos = optional(part, "ad_listpos");
    real_fil_count = optional(part, "real_fil_count");
    ad_microcomment = optional(part, "ad_microcomment");
    ad_microcomment_warning = optional(part, "ad_microcomment_warning");
    ad_comment_warning = optional(part, "ad_comment_warning");
    has_discounts = optional(part, "has_discounts");
}

bool tbl_org::is_available(table_directory& d) { return has_part(d, table_name()); }

bool tbl_org_alias::is_available(table_directory& d)
{
    // With org_alias present but org missing the result is false.
    return has_part(d, table_name()) && tbl_org::is_available(d);
}

tbl_org::query_cardscan::query_cardscan(const tbl_org& t)
{
    id_ = attach<u32_sep>(it_, t.id, buffer_unsigned);
    name_ = attach<wide_sep>(it_, t.name, buffer_names);
    ad_level_ = attach<u32_grp>(it_, t.ad_level, buffer_unsigned);
    ad_comment_ = attach<wide_grp>(it_, t.ad_comment, buffer_grouped_text);
    ad_file_ = attach<u32_grp>(it_, t.ad_file, buffer_unsigned);
    ad_comment_warning_ = attach<u32_grp>(it_, t.ad_comment_warning, buffer_unsigned);
    ad_microcomment_ = attach<wide_grp>(it_, t.ad_microcomment, buffer_grouped_text);
    ad_microcomment_warning_ = attach<u32_grp>(it_, t.ad_microcomment_warning, buffer_unsigned);
    real_fil_count_ = attach<u32_sep>(it_, t.real_fil_count, buffer_unsigned);
    has_discounts_ = attach<bool_grp>(it_, t.has_discounts, buffer_flags);
}

} // namespace TarnData
