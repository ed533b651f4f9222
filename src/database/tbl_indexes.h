/*
 * Gives each index part a class of its own, so that code can ask the table directory for an index
 * by type. The classes add no data or lookup code; storage and lookup come from srv_idx_impl. What
 * differs is the part name and the availability rule, which most classes only declare here.
 */
#pragma once
// The named indexes of the table directory: a key (record number or map
// object id) to the values stored under it.
#include "database/index.h"
#include "database/tbl_common.h"

namespace TarnData {

// Declares is_available without a body. A new line in the list below therefore also needs a
// definition in the source file, or the program won't link once the check is used.
#define TARNDATA_INDEX(cls, part)                                                                             \
    class cls : public srv_idx_impl {                                                                         \
    public:                                                                                                   \
        explicit cls(const part_directory& own) : srv_idx_impl(own) {}                                        \
        TARNDATA_TABLE_NAME(part)                                                                             \
        static bool is_available(table_directory& d);                                                         \
    };

// The second argument is the part name as it stands in the data; changing it makes the index look
// for another part.
TARNDATA_INDEX(idx_org_to_alwaysshowfil, "org_to_alwaysshowfil")
TARNDATA_INDEX(idx_fil_to_addrelem, "fil_to_addrelem")
TARNDATA_INDEX(idx_map_to_addrelem, "map_to_addrelem")
TARNDATA_INDEX(idx_addrelem_to_fil, "addrelem_to_fil")
TARNDATA_INDEX(idx_map_to_street, "map_to_street")
TARNDATA_INDEX(idx_street_to_map, "street_to_map")
TARNDATA_INDEX(idx_map_to_road_name, "map_to_road_name")
TARNDATA_INDEX(idx_road_name_to_map, "road_name_to_map")
TARNDATA_INDEX(idx_map_to_city, "map_to_city")
TARNDATA_INDEX(idx_map_to_district, "map_to_district")
TARNDATA_INDEX(idx_map_to_larial, "map_to_larial")
TARNDATA_INDEX(idx_map_to_territory, "map_to_territory")
TARNDATA_INDEX(idx_map_to_sight, "map_to_sight")
TARNDATA_INDEX(idx_map_to_org, "map_to_org")
TARNDATA_INDEX(idx_map_to_jdstan, "map_to_jdstan")
TARNDATA_INDEX(idx_segment_to_map, "segment_to_map")
TARNDATA_INDEX(idx_rub_to_org, "rub_to_org")
TARNDATA_INDEX(idx_fil_to_discounts, "fil_to_discounts")
TARNDATA_INDEX(idx_mapbay_to_route, "mapbay_to_route")
TARNDATA_INDEX(idx_station_to_map, "station_to_map")
TARNDATA_INDEX(idx_map_to_station, "map_to_station")

// Opened whenever its part is present.
class idx_map_to_building : public srv_idx_impl {
public:
    // Written out by hand because the macro would declare an is_available, and this index sets no
    // conditions of its own on other tables.
    explicit idx_map_to_building(const part_directory& own) : srv_idx_impl(own) {}
    // tbl_building::is_available tests for the same part name, so the two must be changed
    // together.
    TARNDATA_TABLE_NAME("map_to_building")
};

} // namespace TarnData
