#pragma once

#include "AAX_Types.h"

#include <utility>
#include <vector>

// One component of an effect description: the properties of one pair of
// input and output stem formats, kept in the order they were added.
class AAX_ComponentDescriptor
{
public:
    using Property = std::pair<std::uint32_t, std::int32_t>;

    void AddProperty (std::uint32_t id, std::int32_t value) { properties.emplace_back (id, value); }
    // The first value added under `id`; false when there is none.
    bool GetProperty (std::uint32_t id, std::int32_t* value) const;
    const std::vector<Property>& GetProperties() const noexcept { return properties; }

    void AddSideChainIn() noexcept { sideChainIn = true; }
    bool HasSideChainIn() const noexcept { return sideChainIn; }

private:
    std::vector<Property> properties;
    bool sideChainIn = false;
};
