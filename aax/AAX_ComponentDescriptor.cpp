/*
 * Looks up a component's properties by linear search, so the earliest of duplicate IDs wins.
 */
#include "AAX_ComponentDescriptor.h"

#include <algorithm>

bool AAX_ComponentDescriptor::GetProperty (std::uint32_t id, std::int32_t* value) const
{
    const auto found = std::find_if (properties.begin(), properties.end(),
                                     [id] (const Property& p) { return p.first == id; });
    if (found == properties.end())
        return false;

    // A null pointer turns the call into a presence test.
    if (value != nullptr)
        *value = found->second;
    return true;
}
