#pragma once
// Shorthands shared by the directory tables: column scan types, opening of
// required and optional columns, and the name macro of tables and indexes.
#include "database/index.h"
#include "database/part_directory.h"
#include "database/table_base.h"
#include "database/table_directory.h"
#include "database/table_scan.h"

#include <cstdint>
#include <memory>
#include <string>

namespace TarnData {
namespace cols {

using sep = srv_field_separate_val_file;
using grp = srv_field_grouped_val_file;
using fld = srv_fld_data_file_gen;
using ifld = srv_ifld_data_file_gen;

template <class T, class VF>
using scan_of = scan::data_field_scan<T, VF, fld>;

using u32_sep = scan_of<std::uint32_t, sep>;
using u32_grp = scan_of<std::uint32_t, grp>;
using i32_sep = scan_of<std::int32_t, sep>;
using bool_grp = scan_of<bool, grp>;
using bool_sep = scan_of<bool, sep>;
using wide_sep = scan_of<std::u16string, sep>;
using wide_grp = scan_of<std::u16string, grp>;
using bytes_sep = scan_of<byte_vector, sep>;
using idx_grp = scan::data_field_idxfilter<grp>;
using idx_sep = scan::data_field_idxfilter<sep>;

// The part directory of a required sub-part ("unavailable part requested: "
// when it is missing).
inline part_directory sub(const part_directory& part, const std::string& name)
{
    return part_directory(part.get(name).view);
}

template <class Gen = fld>
inline std::unique_ptr<Gen> required(const part_directory& part, const std::string& name)
{
    return std::make_unique<Gen>(sub(part, name));
}

// A column that may be absent: null when the part lacks it.
template <class Gen = fld>
inline std::unique_ptr<Gen> optional(const part_directory& part, const std::string& name)
{
    const part_directory::entry* e = part.find(name);
    if (!e)
        return nullptr;
    return std::make_unique<Gen>(part_directory(e->view));
}

// A scan over a column, or null when the column is absent.
template <class S, class Gen>
inline std::unique_ptr<S> make_scan(const std::unique_ptr<Gen>& column, std::uint32_t buffer)
{
    if (!column)
        return nullptr;
    return std::make_unique<S>(*column, buffer);
}

template <class S, class Gen>
inline S* attach(qit_table_scan& it, const std::unique_ptr<Gen>& column, std::uint32_t buffer)
{
    if (!column)
        return nullptr;
    return it.attach_scan(std::make_unique<S>(*column, buffer));
}

inline bool has_part(table_directory& d, const std::string& name) { return d.parts().find(name) != nullptr; }

inline std::u16string text_of(const char16_t* p) { return p ? std::u16string(p) : std::u16string(); }

} // namespace cols
} // namespace TarnData

// The part name of a table or index type.
#define TARNDATA_TABLE_NAME(part)                                                                             \
    static const std::string& table_name()                                                                    \
    {                                                                                                         \
        static const std::string name = part;                                                                 \
        return name;                                                                                          \
    }
