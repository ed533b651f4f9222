/*
 * Defines the strings and name lists by which parts, options, tables and indexes are looked up.
 * The strings are built at run time during start-up, whereas the lists are plain pointers to
 * literals, ready before any code runs. Including the header matters: its extern declarations give
 * these constants external linkage, which const objects at namespace scope would otherwise lack.
 */
#include "database/names.h"

namespace TarnData {
namespace names {

// Initializers of globals in other source files must not rely on these strings, as the order
// between files isn't fixed.
const std::string data = "data", opt = "opt", map3d = "map3d", map3d_map = "map3d_map",
                  graphlib_ng = "_GRAPHLIB_NG";
const std::string sub_data = "data", sub_dir = "dir", sub_idir = "idir", sub_xdir = "xdir";
const std::string opt_maaon = "maaon", opt_maalc = "maalc", opt_mp3d = "mp3d", opt_dphcr = "dphcr",
                  opt_msref = "msref", opt_rtrl = "rtrl", opt_rotr = "rotr", opt_rnprj = "rnprj", opt_dcw = "dcw",
                  opt_ctrws = "ctrws";
const std::string uid_gtk = "uid_gtk", uid_pk = "uid_pk";
const std::string pk_prefix = "pk_to_";
const std::u16string default_phone_format = u"0-000-000-00-00";

// Joins prefix and part name, so "fil" gives "pk_to_fil". The name isn't checked against
// pk_index_tables.
std::string pk_index(const std::string& table_part) { return pk_prefix + table_part; }

} // namespace names
} // namespace TarnData

namespace TarnData {
namespace names {

const char* const table_parts[] = {
    "fil", "org", "address_elem", "address_alias", "rub1", "rub2", "rub3", "rub3_alias", "rub3_advertisement",
    "ad_warnings", "org_alias", "org_adprop", "ad_discounts", "chm_store", "city", "district", "district_alias",
    "larial", "larial_alias", "territory", "territory_alias", "street", "street_alias", "road_name", "jdstan",
    "jdstan_alias", "tr_route", "tr_segment", "station_name", "station_alias", "wrk_time", "fil_rub", "org_rub",
    "fil_contact", "fil_payment", "payment_type", "fil_phone", "phone_format", "building", "bld_info", "bld_name",
    "bld_purpose", "sight", "geo_umlrcity", "geo_umlrostp", "geo_umlrulic", "geo_umlrroad", "geo_umlrhous"};
// Counted here because the header declares the array without a size, so sizeof can't be applied
// there. Adding a name updates the count by itself.
const std::size_t table_part_count = sizeof table_parts / sizeof table_parts[0];

const char* const index_parts[] = {
    "rub_to_org", "fil_to_discounts", "org_to_alwaysshowfil", "fil_to_addrelem", "addrelem_to_fil", "station_to_map",
    "map_to_station", "mapbay_to_route", "segment_to_map", "map_to_jdstan", "map_to_addrelem", "map_to_street",
    "map_to_org", "map_to_district", "map_to_larial", "map_to_territory", "map_to_sight", "map_to_city",
    "street_to_map", "road_name_to_map", "map_to_road_name", "map_to_building"};
const std::size_t index_part_count = sizeof index_parts / sizeof index_parts[0];

// Holds bare table names, without the prefix. Each one also appears in table_parts, but in a
// different order, so a position in one list means nothing in the other.
const char* const pk_index_tables[] = {
    "rub3", "rub2", "rub1", "fil", "org", "city", "tr_route", "district", "geo_umlrcity", "geo_umlrhous", "jdstan",
    "larial", "geo_umlrostp", "territory", "sight", "geo_umlrroad", "geo_umlrulic", "station_name", "street",
    "road_name", "address_elem", "rub3_advertisement"};
const std::size_t pk_index_table_count = sizeof pk_index_tables / sizeof pk_index_tables[0];

} // namespace names
} // namespace TarnData
