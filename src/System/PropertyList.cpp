/*
 * Builds the exception text; type.name() is implementation-defined and may be a mangled name.
 */
#include "System/PropertyList.h"

namespace System {

PropertyList::property_not_found::property_not_found(const std::string& name, const std::type_info& type)
    : std::runtime_error("property \"" + name + "\" of type \"" + type.name() + "\" not found")
{
}

} // namespace System
