/*
 * Holds the single definition of each state key, so the save and restore templates agree on
 * spelling wherever they are instantiated. A changed string would make states written under the
 * old one fall back to defaults or be passed over.
 */
#include "cartography/carto_state.h"

namespace Cartography {
namespace StateKeys {
const char* const History = "history";
const char* const SelectPosition = "carto_view_select_position";
const char* const NeedScale = "carto_view_need_scale";
const char* const NeedCallout = "carto_view_need_callaut";
const char* const SelectObjects = "carto_view_select_objects";
const char* const SelectMapObjects = "carto_view_select_map_objects";
const char* const CalloutElementTag = "callout_map_element_tag";
const char* const CalloutObjectId = "callout_obj_id";
const char* const CalloutObjectType = "callout_obj_type";
const char* const CalloutMapOid = "callout_mapoid";
const char* const CalloutLayer = "callout_layer";
const char* const CalloutPos3d = "callout_pos3d";
} // namespace StateKeys
} // namespace Cartography
