/*
 * Finds the branches of an organisation and presents each branch as a card with its addresses and
 * map point. The constructor opens the columns; the card scan attaches them and, if the address
 * table is there, creates address and map queries beside them. Each move of the scan passes
 * through refresh, which rebuilds the derived address and map data for the new row. Column values
 * are read from the iterator on demand, whereas the address and map values are stored members.
 */
#include "database/tbl_fil.h"

#include "database/tbl_indexes.h"
#include "database/tbl_org.h"

namespace TarnData {

using namespace cols;

namespace {

// The card scan reads one branch at a time, mostly out of order: small
// windows keep a random card from reading far past its own records.
constexpr std::uint32_t buffer_fil_text = 4096;

// A shared empty list to point at, so that addresses_ is never null and addresses() can return a
// reference without a test.
const tbl_address_elem::address_list no_addresses;

} // namespace

tbl_fil::tbl_fil(const part_directory& part, table_directory& dir) : table_with_uid(part, dir), directory(dir)
{
    org = required<ifld>(part, "org");
    office = required(part, "office");
    ad_comment = required(part, "ad_comment");
    title = optional(part, "title");
    http = optional(part, "http");
    mailto = optional(part, "mailto");
    wrk_time = optional(part, "wrk_time");
    // The comment column is opened only along with the working time column. Without wrk_time it
    // stays null, even if the part holds a comment column.
    if (wrk_time)
        wrk_time_comment = optional(part, "wrk_time_comment");
    real_fil = optional(part, "real_fil");
    ad_comment_warning = optional(part, "ad_comment_warning");
}

bool tbl_fil::is_available(table_directory& d) { return has_part(d, table_name()) && tbl_org::is_available(d); }

// Goes from branch to organisation by seeking the row and reading its key; 0 stands for a row that
// can't be reached.
std::uint32_t tbl_fil::query_org::key_of(std::uint32_t r)
{
    if (!filter_.seek(r))
        return 0;
    return filter_.value();
}

std::uint32_t tbl_fil::query_org::find(std::uint32_t org_record)
{
    // 0 means no organisation and is turned away before the lookup. After a hit the filter stays
    // on the found run, which is where count gets its length.
    if (org_record == 0 || !filter_.find_key(org_record))
        return 0;
    return filter_.record();
}

tbl_fil::query_cardscan::query_cardscan(const tbl_fil& t) : addresses_(&no_addresses)
{
    // The filter is on org, so first and next walk the branches of one organisation, while select
    // goes to a branch by its own record.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.org, buffer_unsigned));
    title_ = attach<wide_grp>(it_, t.title, buffer_fil_text);
    http_ = attach<wide_grp>(it_, t.http, buffer_fil_text);
    mailto_ = attach<wide_grp>(it_, t.mailto, buffer_fil_text);
    office_ = attach<wide_grp>(it_, t.office, buffer_fil_text);
    ad_comment_ = attach<wide_grp>(it_, t.ad_comment, buffer_fil_text);
    ad_comment_warning_ = attach<u32_grp>(it_, t.ad_comment_warning, buffer_unsigned);
    wrk_time_ = attach<u32_grp>(it_, t.wrk_time, buffer_unsigned);
    wrk_time_comment_ = attach<wide_grp>(it_, t.wrk_time_comment, buffer_fil_text);
    real_fil_ = attach<bool_grp>(it_, t.real_fil, buffer_flags);
    if (tbl_address_elem* addresses = t.directory.get_table<tbl_address_elem>()) {
        tbl_address_elem::i_query_addresses* q = nullptr;
        tbl_address_elem::create_query_addresses(*addresses, &q);
        // The map query is created only together with the address query, because it is asked about
        // address records that the address query supplies.
        if (q) {
            address_query_.reset(q);
            tbl_address_elem::i_query_mapoid* m = nullptr;
            tbl_address_elem::create_query_mapoid(addresses, &m);
            mapoid_query_.reset(m);
        }
    }
}

// Brings the address and map members in line with the iterator and passes its argument back, so
// first, select and next can return the result directly.
bool tbl_fil::query_cardscan::refresh(bool positioned)
{
    // Every positioning starts from an empty map point, so that a branch
    // without an address never shows the point of the branch before it.
    map_oid_ = 0;
    has_map_point_ = false;
    map_x_ = map_y_ = 0;
    if (!positioned) {
        addresses_ = &no_addresses;
        return false;
    }
    // Without the address table addresses_ still points at the empty list from the constructor;
    // the card itself is valid.
    if (!address_query_)
        return true;
    // The old list is valid only until the next lookup. Moving the pointer away first means it
    // never refers to a stale list, even if the lookup throws.
    addresses_ = &no_addresses;
    addresses_ = &address_query_->fil_addresses(it_.current());
    // Only the first address supplies the map point; further addresses appear in the list alone.
    if (mapoid_query_ && !addresses_->empty()) {
        map_oid_ = mapoid_query_->map_oid(addresses_->front().address_record);
        // A map object id of 0 leaves the point empty. The calls below take no record, so they
        // must follow map_oid for the same address.
        if (map_oid_ != 0) {
            has_map_point_ = mapoid_query_->has_map_point();
            if (has_map_point_) {
                map_x_ = mapoid_query_->map_x();
                map_y_ = mapoid_query_->map_y();
            }
        }
    }
    return true;
}

} // namespace TarnData
