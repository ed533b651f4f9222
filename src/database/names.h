#pragma once
// The fixed names by which everything in a city data file is found.
#include <cstddef>
#include <string>

namespace TarnData {
namespace names {

// Container and part tree.
extern const std::string data, opt, map3d, map3d_map, graphlib_ng;
extern const std::string sub_data, sub_dir, sub_idir, sub_xdir;
// Option keys.
extern const std::string opt_maaon, opt_maalc, opt_mp3d, opt_dphcr, opt_msref, opt_rtrl, opt_rotr, opt_rnprj,
    opt_dcw, opt_ctrws;
// Uid columns.
extern const std::string uid_gtk, uid_pk;
// Prefix of the primary-key indexes.
extern const std::string pk_prefix;
// The default phone template.
extern const std::u16string default_phone_format;
// The primary-key index part of a table part name.
std::string pk_index(const std::string& table_part);

} // namespace names
} // namespace TarnData

namespace TarnData {
namespace names {

// Part names of the tables in the table directory (the part name of
// tbl_adprop is "org_adprop"; every other is the class name without "tbl_").
extern const char* const table_parts[];
extern const std::size_t table_part_count;
// Indexes with part names of their own (class: "idx_" + part name).
extern const char* const index_parts[];
extern const std::size_t index_part_count;
// Tables that have a primary-key index "pk_to_" + part name.
extern const char* const pk_index_tables[];
extern const std::size_t pk_index_table_count;

} // namespace names
} // namespace TarnData
