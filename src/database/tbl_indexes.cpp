/*
 * Decides which named indexes can be used with the data at hand. An index passes when its own part
 * is present and the tables it relies on are there as well. Some tables are asked through their
 * class, which brings in that table's own conditions, and others are tested just by part name. The
 * checks hold no state and take everything from the directory passed in.
 */
#include "database/tbl_indexes.h"

#include "database/tbl_address.h"
#include "database/tbl_fil.h"
#include "database/tbl_org.h"
#include "database/tbl_rubric.h"
#include "database/tbl_transport.h"

namespace TarnData {

using cols::has_part;

namespace {

// Takes the part name from the class, so the name is written once, in the header. The checks below
// call it first and stop there if the part is missing.
template <class I>
bool own(table_directory& d)
{
    return has_part(d, I::table_name());
}

} // namespace

// Links two tables, so both are checked. The branch check includes the organisation check already,
// since a branch table is available only with its organisations.
bool idx_org_to_alwaysshowfil::is_available(table_directory& d)
{
    return own<idx_org_to_alwaysshowfil>(d) && tbl_org::is_available(d) && tbl_fil::is_available(d);
}
bool idx_fil_to_addrelem::is_available(table_directory& d)
{
    return own<idx_fil_to_addrelem>(d) && tbl_fil::is_available(d) && tbl_address_elem::is_available(d);
}
// Only the address side is checked, as map objects have no table to test here.
bool idx_map_to_addrelem::is_available(table_directory& d)
{
    return own<idx_map_to_addrelem>(d) && tbl_address_elem::is_available(d);
}
// Builds on the opposite index instead of naming the tables. It therefore needs both index parts,
// addrelem_to_fil and fil_to_addrelem, plus the branch and address tables.
bool idx_addrelem_to_fil::is_available(table_directory& d)
{
    return own<idx_addrelem_to_fil>(d) && idx_fil_to_addrelem::is_available(d);
}
bool idx_map_to_street::is_available(table_directory& d)
{
    return own<idx_map_to_street>(d) && tbl_street::is_available(d);
}
bool idx_street_to_map::is_available(table_directory& d)
{
    return own<idx_street_to_map>(d) && tbl_street::is_available(d);
}
// Tests the bare part name, so this requires just that road_name is present, with no further
// conditions.
bool idx_map_to_road_name::is_available(table_directory& d)
{
    return own<idx_map_to_road_name>(d) && has_part(d, "road_name");
}
bool idx_road_name_to_map::is_available(table_directory& d)
{
    return own<idx_road_name_to_map>(d) && has_part(d, "road_name");
}
bool idx_map_to_city::is_available(table_directory& d) { return own<idx_map_to_city>(d) && has_part(d, "city"); }
bool idx_map_to_district::is_available(table_directory& d)
{
    return own<idx_map_to_district>(d) && has_part(d, "district");
}
bool idx_map_to_larial::is_available(table_directory& d)
{
    return own<idx_map_to_larial>(d) && has_part(d, "larial");
}
bool idx_map_to_territory::is_available(table_directory& d)
{
    return own<idx_map_to_territory>(d) && has_part(d, "territory");
}
bool idx_map_to_sight::is_available(table_directory& d) { return own<idx_map_to_sight>(d) && has_part(d, "sight"); }
bool idx_map_to_org::is_available(table_directory& d) { return own<idx_map_to_org>(d) && tbl_org::is_available(d); }
bool idx_map_to_jdstan::is_available(table_directory& d)
{
    return own<idx_map_to_jdstan>(d) && has_part(d, "jdstan");
}
// The part tested is tr_segment, which can't be derived from the index name; route and discount
// indexes below have such names too.
bool idx_segment_to_map::is_available(table_directory& d)
{
    return own<idx_segment_to_map>(d) && has_part(d, "tr_segment");
}
// Needs the rubric table tbl_rub3 and the organisation table, both through their class checks.
bool idx_rub_to_org::is_available(table_directory& d)
{
    return own<idx_rub_to_org>(d) && tbl_rub3::is_available(d) && tbl_org::is_available(d);
}
bool idx_fil_to_discounts::is_available(table_directory& d)
{
    return own<idx_fil_to_discounts>(d) && has_part(d, "ad_discounts");
}
bool idx_mapbay_to_route::is_available(table_directory& d)
{
    return own<idx_mapbay_to_route>(d) && has_part(d, "tr_route");
}
// Both station indexes depend on station_name, but each needs its own part, so one direction may
// be available without the other.
bool idx_station_to_map::is_available(table_directory& d)
{
    return own<idx_station_to_map>(d) && has_part(d, "station_name");
}
bool idx_map_to_station::is_available(table_directory& d)
{
    return own<idx_map_to_station>(d) && has_part(d, "station_name");
}

} // namespace TarnData
