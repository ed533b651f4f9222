/*
 * Moves the scans of a query to the next record that its filters accept. The filters are placed in
 * turn on a candidate record and asked for a distance; the accessor scans follow only once no
 * filter objects. A lookup by key or record places the index filter first, then hands its record
 * to the same search.
 */
#include "database/table_scan.h"

namespace TarnData {

bool qit_table_scan::position_all(std::uint32_t record)
{
    for (field_scan_base* s : accessors_)
        if (!s->seek(record))
            return false;
    return true;
}

bool qit_table_scan::find_from(std::uint32_t record)
{
    std::uint32_t r = record;
    for (;;) {
        bool moved = false;
        for (scan::field_filter_base* f : filters_) {
            if (!f->seek(r))
                return false;
            const std::int32_t d = f->distance();
            if (d < 0)
                return false;
            if (d > 0) {
                const std::uint64_t next = std::uint64_t(r) + std::uint32_t(d);
                if (next > 0xFFFFFFFFu)
                    return false;
                r = std::uint32_t(next);
                moved = true;
                // The later record has to pass the filters from the first one again; r only grows,
                // so the search ends.
                break;
            }
        }
        if (!moved)
            return position_all(r);
    }
}

bool qit_table_scan::advance(std::uint32_t n)
{
    const std::uint64_t next = std::uint64_t(current()) + n;
    if (next > 0xFFFFFFFFu)
        return false;
    return find_from(std::uint32_t(next));
}

bool qit_table_scan::first(std::uint32_t key)
{
    if (!index_ || key == 0)
        return false;
    if (!index_->find_key(key))
        return false;
    return find_from(index_->record());
}

bool qit_table_scan::select(std::uint32_t record)
{
    if (!index_ || record == 0)
        return false;
    if (!index_->set_record(record))
        return false;
    return find_from(record);
}

} // namespace TarnData
