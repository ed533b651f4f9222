#pragma once
// Rows of the directory tables for cities made by hand: the fields a test
// usually sets, by name, and every other column at its default.
#include "fixtures/city_tables.h"

#include <cstdint>
#include <string>

namespace testkit {

// An organisation; `branches` is its count of real branches.
inline fixtures::city::org_row Org(const std::u16string& name, std::uint32_t id = 0, std::uint32_t branches = 0)
{
    fixtures::city::org_row o;
    o.name = name;
    o.id = id;
    o.real_fil_count = branches;
    return o;
}

// A branch of the organisation record `org`.
inline fixtures::city::fil_row Branch(std::uint32_t org, const std::u16string& comment = u"", bool real = true)
{
    fixtures::city::fil_row f;
    f.org = org;
    f.ad_comment = comment;
    f.real_fil = real;
    return f;
}

// A rubric of any level under the record `parent` of the level above (0 for
// the top level).
inline fixtures::city::rubric_row Rubric(const std::u16string& name, std::uint32_t parent = 0)
{
    fixtures::city::rubric_row r;
    r.name = name;
    r.parent = parent;
    return r;
}

// A street of the city record `city`, on the map and in the directory.
inline fixtures::city::street_row Street(std::uint32_t city, const std::u16string& name, std::uint32_t importance = 0)
{
    fixtures::city::street_row s;
    s.city = city;
    s.name = name;
    s.importance = importance;
    return s;
}

// The uid of a row.
template <class Row> Row WithUid(Row row, std::uint32_t gtk, std::uint32_t pk)
{
    row.u = {gtk, pk};
    return row;
}

} // namespace testkit
