#pragma once

#include "AAX_ComponentDescriptor.h"

#include <string>
#include <variant>
#include <vector>

class AAX_CEffectParameters;
class AAX_CEffectGUI;
class AAX_CHostProcessor;

// What a plug-in tells the host about one effect when its library is loaded:
// names, category, meters, the factories of the instance objects and one
// component per supported stem-format pair.
class AAX_EffectDescriptor
{
public:
    using CreateEffectParameters = AAX_CEffectParameters* (*)();
    using CreateEffectGUI = AAX_CEffectGUI* (*)();
    using CreateHostProcessor = AAX_CHostProcessor* (*)();
    using ProcPtr = std::variant<CreateEffectParameters, CreateEffectGUI, CreateHostProcessor>;

    struct ProcPtrEntry
    {
        std::int32_t id;
        ProcPtr create;
    };

    void AddName (std::string name) { names.push_back (std::move (name)); }
    void AddCategory (std::uint32_t category) noexcept { categories |= category; }
    void AddMeters (std::vector<std::uint32_t> meterIds) { meters = std::move (meterIds); }

    // Fails when the factory does not make what the identifier stands for.
    AAX_Result AddProcPtr (ProcPtr create, std::int32_t id);
    void AddComponent (AAX_ComponentDescriptor component) { components.push_back (std::move (component)); }

    const std::vector<std::string>& GetNames() const noexcept { return names; }
    std::uint32_t GetCategories() const noexcept { return categories; }
    const std::vector<std::uint32_t>& GetMeters() const noexcept { return meters; }
    const std::vector<ProcPtrEntry>& GetProcPtrs() const noexcept { return procPtrs; }
    const std::vector<AAX_ComponentDescriptor>& GetComponents() const noexcept { return components; }

    // The factory registered under `id`, or null.
    template <typename Factory>
    Factory GetProcPtr (std::int32_t id) const
    {
        for (const auto& entry : procPtrs)
            if (entry.id == id)
                if (const auto* factory = std::get_if<Factory> (&entry.create))
                    return *factory;
        return nullptr;
    }

private:
    std::vector<std::string> names;
    std::uint32_t categories = 0;
    std::vector<std::uint32_t> meters;
    std::vector<ProcPtrEntry> procPtrs;
    std::vector<AAX_ComponentDescriptor> components;
};
