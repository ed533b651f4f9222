#include "database/names.h"

namespace TarnData {
namespace names {

const std::string data = "data", opt = "opt", map3d = "map3d", map3d_map = "map3d_map",
                  graphlib_ng = "_GRAPHLIB_NG";
const std::string sub_data = "data", sub_dir = "dir", sub_idir = "idir", sub_xdir = "xdir";
const std::string opt_maaon = "maaon", opt_maalc = "maalc", opt_mp3d = "mp3d", opt_dphcr = "dphcr",
                  opt_msref = "msref", opt_rtrl = "rtrl", opt_rotr = "rotr", opt_rnprj = "rnprj", opt_dcw = "dcw",
                  opt_ctrws = "ctrws";
const std::string uid_gtk = "uid_gtk", uid_pk = "uid_pk";
const std::string pk_prefix = "pk_to_";
const std::u16string default_phone_format = u"0-000-000-00-00";

std::string pk_index(const std::string& table_part) { return pk_prefix + table_part; }

} // namespace names
} // namespace TarnData
