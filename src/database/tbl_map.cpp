/*
 * Opens the map tables and answers questions about buildings and their heights. A building is
 * looked up in two steps: a map object id leads through an index to a building record, and that
 * record leads to the postal index, name or purpose. Names and purposes are stored as numbers and
 * resolved through dictionaries. The building query sets up each reader when it is first needed,
 * whereas the height query attaches its columns at once.
 */
#include "database/tbl_map.h"

#include "database/tbl_indexes.h"

namespace TarnData {

using namespace cols;

tbl_sight::tbl_sight(const part_directory& part, table_directory& dir)
    : srv_map_dictionary_impl(part), table_with_uid(part, dir)
{
    name = required(part, "name");
    type = required(part, "type");
    map_oid = required(part, "map_oid");
    map_oid_bld = required(part, "map_oid_bld");
    info = required(part, "info");
}

tbl_building::tbl_building(const part_directory& part, table_directory& dir) : directory(dir)
{
    post_index = required(part, "post_index");
    purpose = required(part, "purpose");
    name = required(part, "name");
}

// Returns 0 both when the index is missing and when the map object isn't in it. The cursor is made
// on first use and kept; a missing index is asked for again on the next call.
std::uint32_t tbl_building::query_building_info::building_of_map(std::uint32_t map_oid)
{
    if (!cursor_) {
        idx_map_to_building* index = table_.directory.get_table<idx_map_to_building>();
        if (!index)
            return 0;
        cursor_ = std::make_unique<index_cursor>(*index);
    }
    return cursor_->seek(map_oid) ? cursor_->value() : 0;
}

// Opens its reader on the first call. The pointer comes from that reader, so take a copy if the
// text must survive another call.
const char16_t* tbl_building::query_building_info::post_index(std::uint32_t record)
{
    if (!post_index_)
        post_index_ = std::make_unique<wide_grp>(*table_.post_index, buffer_grouped_text);
    return post_index_->seek(record) ? post_index_->value() : nullptr;
}

// Shared by name and purpose: reads a number from the column and resolves it in the dictionary
// Dict. A record that stores 12 gives names->name(12), while one that stores 0 gives the empty
// string.
template <class Dict>
const std::u16string& tbl_building::query_building_info::lookup(named& n, const std::unique_ptr<fld>& column,
                                                                std::uint32_t record, const std::u16string& empty)
{
    if (!n.tried) {
        // Set before the dictionary is looked up, so a missing one is asked for just once; names
        // then stays null and later calls return empty.
        n.tried = true;
        n.scan = std::make_unique<u32_sep>(*column, buffer_unsigned);
        if (Dict* dict = table_.directory.get_table<Dict>())
            n.names = dict->create_cached_query();
    }
    if (!n.names || !n.scan->seek(record))
        return empty;
    const std::uint32_t v = n.scan->value();
    return v != 0 ? n.names->name(v) : empty;
}

const std::u16string& tbl_building::query_building_info::name(std::uint32_t record)
{
    // Returned by reference, so it must outlive the call; a plain local string would leave the
    // caller with a dangling reference.
    static const std::u16string empty;
    return lookup<tbl_bld_name>(name_, table_.name, record, empty);
}

const std::u16string& tbl_building::query_building_info::purpose(std::uint32_t record)
{
    static const std::u16string empty;
    return lookup<tbl_bld_purpose>(purpose_, table_.purpose, record, empty);
}

tbl_bld_info::tbl_bld_info(const part_directory& part)
{
    map_oid = required<ifld>(part, "map_oid");
    elev_min = required(part, "elev_min");
    // Without this column elev_top equals elev_min.
    elev_add = optional(part, "elev_add");
}

tbl_bld_info::query_info::query_info(const tbl_bld_info& t)
{
    // Filters by map object id, so find takes that id and not a row number.
    it_.set_index_filter(std::make_unique<idx_sep>(*t.map_oid, buffer_unsigned));
    min_ = attach<u32_grp>(it_, t.elev_min, buffer_unsigned);
    add_ = attach<u32_grp>(it_, t.elev_add, buffer_unsigned);
}

} // namespace TarnData
