/*
 * Opens the columns of the city, district, street, road name and address tables and answers
 * lookups by record number. An address lookup runs through three tables: the address record gives
 * a street record, whose query gives the street name and the city name to show beside it. Facts
 * about a whole table, such as the default city, are computed once under a mutex and kept in the
 * table. The query objects take no lock of their own and keep scans and result buffers between
 * calls, so a result returned by const reference holds only until the next lookup on the same
 * query.
 */
#include "database/tbl_address.h"

#include "database/errors.h"
#include "database/tbl_indexes.h"

#include <algorithm>
#include <stdexcept>

namespace TarnData {

using namespace cols;

// ---- cities ---------------------------------------------------------------

tbl_city::tbl_city(const part_directory& part, table_directory& dir)
    : srv_dictionary_impl(part), table_with_uid(part, dir), directory_(dir)
{
    map_oid_column = optional(part, "map_oid");
    city_type_column = optional(part, "city_type");
    default_column_ = optional(part, "default_city");
    // With no column there is nothing to read; marking the flag as read keeps default_flag() from
    // dereferencing the null column.
    if (!default_column_)
        flag_read_ = true;
}

bool tbl_city::is_available(table_directory& d) { return has_part(d, table_name()); }

bool tbl_city::default_flag()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!flag_read_) {
        bool value = false;
        {
            // The inner block ends the scanner before the column it reads from is released below.
            // Only record 1 is looked at; an empty column leaves the flag false.
            bool_grp scanner(*default_column_, buffer_flags);
            if (scanner.seek(1))
                value = scanner.value();
        }
        flag_ = value;
        flag_read_ = true;
        default_column_.reset();
    }
    return flag_;
}

// Gives 0 when some street has no city, otherwise 1 when the flag of record 1 is set, otherwise
// -1. query_street_name drops the name of the city whose record equals this value: 1 hides city 1,
// while 0 and -1 hide no city, since city 0 has no name to show anyway.
std::int32_t tbl_city::default_city()
{
    // Computed once under its own lock. The street table is opened while it
    // is held; no table constructor asks for the default city, so the table
    // directory's lock is never taken before this one.
    std::lock_guard<std::mutex> lock(default_mutex_);
    if (!default_computed_) {
        tbl_street* streets = directory_.get_table<tbl_street>();
        if (streets && streets->has_street_without_city())
            default_ = 0;
        else if (default_flag())
            default_ = 1;
        else
            default_ = -1;
        default_computed_ = true;
    }
    return default_;
}

std::u16string& tbl_city::query_city::name(std::u16string& out, std::uint32_t record)
{
    // The scan is opened at the first request, so a query that never asks for names does not pay
    // for it.
    if (!name_)
        name_ = std::make_unique<wide_sep>(table_.name_column(), buffer_names);
    if (name_->seek(record))
        out = name_->value();
    else
        out.clear();
    return out;
}

std::uint32_t tbl_city::query_city::map_oid(std::uint32_t record)
{
    if (!map_oid_)
        map_oid_ = make_scan<u32_sep>(table_.map_oid_column, buffer_unsigned);
    // An absent column and a record that cannot be reached both give 0, so a caller cannot tell
    // them from a stored 0.
    if (!map_oid_ || !map_oid_->seek(record))
        return 0;
    return map_oid_->value();
}

std::uint32_t tbl_city::query_city::city_type(std::uint32_t record)
{
    if (!city_type_)
        city_type_ = make_scan<u32_sep>(table_.city_type_column, buffer_unsigned);
    if (!city_type_ || !city_type_->seek(record))
        return 0;
    return city_type_->value();
}

// Only record 1 can be the default city; for other records the flag is not even read.
bool tbl_city::query_city::is_default_city(std::uint32_t record) { return record == 1 && table_.default_flag(); }

tbl_district::tbl_district(const part_directory& part, table_directory& dir)
    : srv_map_dictionary_impl(part), table_with_uid(part, dir)
{
    city = optional(part, "city");
    own_name = required(part, "name");
}

// ---- streets --------------------------------------------------------------

std::u16string name_record::name_with_city() const
{
    // With one part empty the other stands alone, without brackets: "Long Lane" and "Tarn" give
    // "Long Lane (Tarn)", but an empty street name gives just "Tarn".
    if (city_name.empty())
        return street_name_text;
    if (street_name_text.empty())
        return city_name;
    return street_name_text + u" (" + city_name + u")";
}

std::u16string name_record::city_with_name() const
{
    if (city_name.empty())
        return street_name_text;
    if (street_name_text.empty())
        return city_name;
    return city_name + u", " + street_name_text;
}

tbl_street::tbl_street(const part_directory& part, table_directory& dir)
    : table_with_uid(part, dir), directory(dir)
{
    city = required(part, "city");
    name = required(part, "name");
    is_map = required(part, "is_map");
    is_dir = required(part, "is_dir");
    // These three may be absent: the query then answers 0 for the importance and empty text for
    // the names.
    importance = optional(part, "importance");
    name_d = optional(part, "name_d");
    name_v = optional(part, "name_v");
}

bool tbl_street::is_available(table_directory& d)
{
    // Streets count as available only together with the city table, and address elements in turn
    // only together with streets.
    return has_part(d, table_name()) && tbl_city::is_available(d);
}

bool tbl_street::has_street_without_city()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!without_city_computed_) {
        bool found = false;
        u32_grp scanner(*city, buffer_unsigned);
        // Moves by whole runs of equal values instead of single records: if records 1 to 500 hold
        // city 1 and record 501 holds 0, two values are read. An empty table fails the first seek
        // and gives false.
        for (bool more = scanner.seek(1); more; more = scanner.skip(scanner.run_length())) {
            if (scanner.value() == 0) {
                found = true;
                break;
            }
        }
        without_city_ = found;
        without_city_computed_ = true;
    }
    return without_city_;
}

// The empty answers of the address queries are never destroyed: the
// queries run in loading jobs on the pool, which may still run while the
// process ends.
const name_record& tbl_street::empty_name_record()
{
    static const name_record& empty = *new name_record();
    return empty;
}

tbl_street::query_street_name::query_street_name(tbl_street& table) : table_(table)
{
    name_ = attach<wide_sep>(it_, table.name, buffer_names);
    // Without a city table the city column is not attached either, and street_name() then reports
    // city record 0 and no city name.
    if (tbl_city* cities = table.directory.get_table<tbl_city>()) {
        city_names_ = cities->create_cached_query();
        city_ = attach<u32_grp>(it_, table.city, buffer_unsigned);
        default_city_ = cities->default_city();
    }
}

// Returns a reference to the query's own result_, which the next call overwrites; callers that
// keep it must copy it. A record that cannot be reached gives the shared empty record and leaves
// result_ as it was.
const name_record& tbl_street::query_street_name::street_name(std::uint32_t r)
{
    if (!it_.position_all(r))
        return empty_name_record();
    // The name is copied into the result's own string, which keeps its
    // storage from one lookup to the next.
    result_.street_name_text.assign(name_->value());
    const std::u16string& n = result_.street_name_text;
    const std::uint32_t c = city_ ? city_->value() : 0;
    static const std::u16string& no_city = *new std::u16string();
    const std::u16string* t = &no_city;
    // The city number is widened to 64 bits before comparing, so 4294967295 stays positive and
    // cannot match a default city of -1.
    if (c != 0 && std::int64_t(c) != default_city_ && city_names_)
        t = &city_names_->name(c);
    result_.street_record = r;
    result_.city_record = c;
    // A city name that repeats the street name is dropped, so "Tarn" in "Tarn" does not become
    // "Tarn (Tarn)". When the street name itself is empty the city name is kept, as it is the only
    // text left to show.
    if (!n.empty() && (t->empty() || n == *t))
        result_.city_name.clear();
    else
        result_.city_name = *t;
    return result_;
}

namespace {

// Opens the scan at first use and keeps it in s for later calls. No scan or an unreachable record
// counts as false.
template <class S>
bool flag_at(std::unique_ptr<S>& s, const std::unique_ptr<fld>& column, std::uint32_t record, std::uint32_t buffer)
{
    if (!s)
        s = make_scan<S>(column, buffer);
    return s && s->seek(record) && s->value();
}

// Same lazy opening as flag_at, for text. On failure out is cleared, so a caller reusing one
// string never sees the text of an earlier record.
template <class S>
std::u16string& text_at(std::unique_ptr<S>& s, const std::unique_ptr<fld>& column, std::u16string& out,
                        std::uint32_t record)
{
    if (!s)
        s = make_scan<S>(column, buffer_grouped_text);
    if (s && s->seek(record))
        out = s->value();
    else
        out.clear();
    return out;
}

} // namespace

bool tbl_street::query_street_name::is_map(std::uint32_t r) { return flag_at(is_map_, table_.is_map, r, buffer_flags); }
bool tbl_street::query_street_name::is_dir(std::uint32_t r) { return flag_at(is_dir_, table_.is_dir, r, buffer_flags); }

std::u16string& tbl_street::query_street_name::name_v(std::u16string& out, std::uint32_t r)
{
    return text_at(name_v_, table_.name_v, out, r);
}

std::u16string& tbl_street::query_street_name::name_d(std::u16string& out, std::uint32_t r)
{
    return text_at(name_d_, table_.name_d, out, r);
}

std::uint32_t tbl_street::query_street_name::importance(std::uint32_t r)
{
    if (!importance_)
        importance_ = make_scan<u32_grp>(table_.importance, buffer_unsigned);
    if (!importance_ || !importance_->seek(r))
        return 0;
    return importance_->value();
}

tbl_road_name::tbl_road_name(const part_directory& part, table_directory& dir)
    : srv_dictionary_impl(part), table_with_uid(part, dir)
{
    name_v = optional(part, "name_v");
    name_d = optional(part, "name_d");
}

tbl_road_name::query_road_name::query_road_name(const tbl_road_name& table)
    : table_(table), name_(table.name_column(), buffer_names)
{
}

std::u16string& tbl_road_name::query_road_name::name(std::u16string& out, std::uint32_t r)
{
    if (name_.seek(r))
        out = name_.value();
    else
        out.clear();
    return out;
}

std::u16string& tbl_road_name::query_road_name::name_v(std::u16string& out, std::uint32_t r)
{
    return text_at(name_v_, table_.name_v, out, r);
}

std::u16string& tbl_road_name::query_road_name::name_d(std::u16string& out, std::uint32_t r)
{
    return text_at(name_d_, table_.name_d, out, r);
}

// ---- address elements -------------------------------------------------------

tbl_address_elem::tbl_address_elem(const part_directory& part, table_directory& dir)
    : table_with_uid(part, dir), directory(dir)
{
    // Opened as ifld, unlike the other columns: find_map_addresses also reads it through idx_grp
    // to get from a street to its records.
    street = required<ifld>(part, "street");
    building = required(part, "building");
    priority = required(part, "priority");
    map_oid = required(part, "map_oid");
    is_map = required(part, "is_map");
    is_dir = required(part, "is_dir");
    // The coordinates are kept only as a pair.
    if (part.find("map_x") && part.find("map_y")) {
        map_x = optional(part, "map_x");
        map_y = optional(part, "map_y");
    }
}

bool tbl_address_elem::is_available(table_directory& d)
{
    return has_part(d, table_name()) && tbl_street::is_available(d);
}

tbl_address_elem::query_address::query_address(const tbl_address_elem& table) : table_(table)
{
    // These four scans share it_ and move together, so one position_all() call puts all of them on
    // the same address record.
    street_ = it_.attach_scan(std::make_unique<u32_grp>(*table.street, buffer_unsigned));
    building_ = attach<wide_sep>(it_, table.building, buffer_names);
    priority_ = attach<u32_sep>(it_, table.priority, buffer_unsigned);
    map_oid_ = attach<u32_sep>(it_, table.map_oid, buffer_flags);
    if (tbl_street* streets = table.directory.get_table<tbl_street>()) {
        tbl_street::i_query_street_name* q = nullptr;
        tbl_street::create_query_street_name(*streets, &q);
        // The factory hands over a raw pointer that the caller must own; streets_ takes it here.
        streets_.reset(q);
    }
}

std::unique_ptr<tbl_address_elem::address_entry> tbl_address_elem::query_address::address(std::uint32_t r)
{
    auto entry = std::make_unique<address_entry>();
    if (!read(r, *entry))
        return nullptr;
    return entry;
}

// Fills out in place so that its strings can be reused. When the record cannot be reached it
// returns false before writing to out, which fil_addresses relies on to reuse the slot.
bool tbl_address_elem::query_address::read(std::uint32_t r, address_entry& out)
{
    if (!it_.position_all(r))
        return false;
    out.priority = priority_->value();
    out.building = building_->value();
    const std::uint32_t s = street_->value();
    // The street query overwrites its result at each lookup, so the entry takes its own copy.
    out.street = streets_ ? streets_->street_name(s) : tbl_street::empty_name_record();
    out.address_record = r;
    return true;
}

// The flag scans stand outside it_ and are opened on demand; asking for a flag does not move the
// address columns.
bool tbl_address_elem::query_address::is_map(std::uint32_t r) { return flag_at(is_map_, table_.is_map, r, buffer_flags); }
bool tbl_address_elem::query_address::is_dir(std::uint32_t r) { return flag_at(is_dir_, table_.is_dir, r, buffer_flags); }

std::uint32_t tbl_address_elem::query_address::map_oid(std::uint32_t r)
{
    if (!it_.position_all(r))
        return 0;
    return map_oid_->value();
}

tbl_address_elem::query_addresses::query_addresses(const tbl_address_elem& table, const srv_idx_impl& index)
    : cursor_(index), address_(table)
{
}

// Collects the address records the index lists for f, reads each one and sorts the entries by
// ascending priority; equal priorities come in no fixed order. The returned list belongs to the
// query and is rewritten by the next successful lookup.
const tbl_address_elem::address_list& tbl_address_elem::query_addresses::fil_addresses(std::uint32_t f)
{
    static const address_list& empty = *new address_list();
    if (!cursor_.seek(f))
        return empty;
    records_.clear();
    do
        records_.push_back(cursor_.value());
    while (cursor_.next());
    // The entries are filled in place: their strings keep the storage of the
    // lookups before.
    std::size_t n = 0;
    for (std::uint32_t r : records_) {
        if (n == result_.size())
            result_.emplace_back();
        // n advances only on success. With records 7, 9 and 12, where 9 cannot be read, 7 fills
        // slot 0, 9 leaves n at 1 and 12 fills slot 1; the resize below then cuts the list to two,
        // also dropping entries left from a longer earlier answer.
        if (address_.read(r, result_[n]))
            ++n;
    }
    result_.resize(n);
    std::sort(result_.begin(), result_.end(),
              [](const address_entry& a, const address_entry& b) { return a.priority < b.priority; });
    return result_;
}

void tbl_address_elem::create_query_addresses(const tbl_address_elem& table, i_query_addresses** out)
{
    *out = nullptr;
    // Without the index table out stays null, so callers must check it; otherwise they own the new
    // query.
    if (idx_fil_to_addrelem* index = table.directory.get_table<idx_fil_to_addrelem>())
        *out = new query_addresses(table, *index);
}

tbl_address_elem::query_mapoid::query_mapoid(const tbl_address_elem& table)
{
    map_oid_ = attach<u32_sep>(it_, table.map_oid, buffer_flags);
    // Coordinates are attached as a pair or not at all.
    if (table.map_x && table.map_y) {
        x_ = attach<i32_sep>(it_, table.map_x, buffer_flags);
        y_ = attach<i32_sep>(it_, table.map_y, buffer_flags);
    }
}

std::uint32_t tbl_address_elem::query_mapoid::map_oid(std::uint32_t r)
{
    // Cleared first, so a failed lookup does not leave the state of the previous record behind. It
    // is set again only when the record has a nonzero oid and both coordinate scans exist; these
    // were moved to the record by the same position_all() call.
    point_ = false;
    if (r == 0 || !it_.position_all(r))
        return 0;
    const std::uint32_t oid = map_oid_->value();
    point_ = oid != 0 && x_ && y_;
    return oid;
}

void tbl_address_elem::create_query_mapoid(const tbl_address_elem* table, i_query_mapoid** out)
{
    if (!table)
        throw std::runtime_error(msg_no_address_table);
    *out = new query_mapoid(*table);
}

// Walks the addresses of one street that have the is_map flag set and, if building is given,
// contain it in their building text. Each match goes to the callback, which stops the walk by
// returning false. The result counts the matches handed over, including the one that stopped it:
// false at the second of five gives 2.
std::uint32_t tbl_address_elem::find_map_addresses(const tbl_address_elem& table, address_callback callback,
                                                   std::uint32_t street, const char16_t* building)
{
    std::uint32_t count = 0;
    {
        qit_table_idxfilter it;
        it.attach_filter(std::make_unique<scan::data_filter_field<bool, grp, fld, srv_filter_flag>>(
            *table.is_map, buffer_flags, srv_filter_flag()));
        it.set_index_filter(std::make_unique<idx_grp>(*table.street, buffer_unsigned));
        scan::data_field_base<std::u16string>* text = nullptr;
        // A null or empty building means no text filter, but the callback still needs the building
        // text, so a plain scan is attached instead. Either way text belongs to it and must not
        // outlive this block.
        if (building && *building)
            text = it.attach_filter(
                std::make_unique<scan::data_filter_field<std::u16string, sep, fld, srv_filter_substring>>(
                    *table.building, buffer_names, srv_filter_substring(building)));
        else
            text = it.attach_scan(std::make_unique<wide_sep>(*table.building, buffer_names));
        for (bool more = it.first(street); more; more = it.advance(1)) {
            ++count;
            if (!callback(it.current(), text->value()))
                break;
        }
    }
    // Releases whatever the callback holds before returning, once the scans of the block above are
    // closed.
    callback = nullptr;
    return count;
}

} // namespace TarnData
