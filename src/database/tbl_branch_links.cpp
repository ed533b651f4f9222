/*
 * Opens the columns of the payment, rubric and schedule tables and sets up the scans that read
 * them. The link tables are walked through an index filter: a key picks the records, and the
 * attached value scan follows the iterator. Payment types and schedules are reached by record
 * number instead. Each is_available() here tests the table's own part and the tables it is tied
 * to.
 */
#include "database/tbl_branch_links.h"

#include "database/tbl_fil.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"

namespace TarnData {

using namespace cols;

tbl_fil_payment::tbl_fil_payment(const part_directory& part, table_directory&)
{
    // Must be an ifld because query_cardscan builds its index filter on it; payment is only read,
    // so a plain column will do.
    fil = required<ifld>(part, "fil");
    payment = required(part, "payment");
}

bool tbl_fil_payment::is_available(table_directory& d)
{
    return has_part(d, table_name()) && tbl_fil::is_available(d);
}

tbl_fil_payment::query_cardscan::query_cardscan(const tbl_fil_payment& t)
{
    // The filter decides which records it_ visits. payment_ hangs on the same iterator and so
    // needs no positioning of its own.
    it_.set_index_filter(std::make_unique<idx_grp>(*t.fil, buffer_unsigned));
    payment_ = attach<u32_sep>(it_, t.payment, buffer_unsigned);
}

tbl_payment_type::tbl_payment_type(const part_directory& part, table_directory&)
{
    code = required(part, "code");
    name = required(part, "name");
    pict = required(part, "pict");
}

bool tbl_payment_type::is_available(table_directory& d)
{
    // tbl_fil_payment tests tbl_fil in turn, so payment types count as available only when links
    // and branches are there too.
    return has_part(d, table_name()) && tbl_fil_payment::is_available(d);
}

tbl_payment_type::query_payment_type::query_payment_type(const tbl_payment_type& t)
{
    // attach() returns null for a null column, but the table opened all three with required(), so
    // the getters can dereference without a test.
    code_ = attach<wide_sep>(it_, t.code, buffer_grouped_text);
    name_ = attach<wide_sep>(it_, t.name, buffer_grouped_text);
    pict_ = attach<bytes_sep>(it_, t.pict, buffer_grouped_text);
}

bool tbl_payment_type::query_payment_type::next()
{
    // The && stops at the first failure: if code_ moves and name_ does not, pict_ is not tried.
    // After false the columns may stand on different records, so seek() again before reading.
    return code_->skip(1) && name_->skip(1) && pict_->skip(1);
}

itf_rub::query::query(const ifld& key, const fld& rub)
{
    it_.set_index_filter(std::make_unique<idx_grp>(key, buffer_unsigned));
    // Attached directly, as rub arrives as a reference and needs no null test. it_ owns the scan;
    // rub_ only points to it.
    rub_ = it_.attach_scan(std::make_unique<u32_sep>(rub, buffer_unsigned));
}

tbl_fil_rub::tbl_fil_rub(const part_directory& part, table_directory&)
{
    fil = required<ifld>(part, "fil");
    rub = required(part, "rub");
}

bool tbl_fil_rub::is_available(table_directory& d)
{
    return has_part(d, table_name()) && tbl_fil::is_available(d) && tbl_rub3::is_available(d);
}

tbl_org_rub::tbl_org_rub(const part_directory& part, table_directory&)
{
    org = required<ifld>(part, "org");
    rub = required(part, "rub");
}

bool tbl_org_rub::is_available(table_directory& d)
{
    return has_part(d, table_name()) && tbl_org::is_available(d) && tbl_rub3::is_available(d);
}

std::uint32_t tbl_wrk_time::record_count() const
{
    wide_sep reader(*schedule_column, buffer_unsigned);
    // Takes the first key off the reader's count: a count of 101 with a first key of 1 gives 100.
    return reader.record_count() - schedule_column->directory().first_key();
}

tbl_wrk_time::query::query(const tbl_wrk_time& t)
{
    schedule_ = attach<wide_sep>(it_, t.schedule_column, buffer_names);
}

const char16_t* tbl_wrk_time::query::schedule(std::uint32_t record)
{
    // The scan may be read only after positioning has succeeded, hence the early null.
    if (!it_.position_all(record))
        return nullptr;
    return schedule_->value();
}

} // namespace TarnData
