/*
 * Registers factories, accepting one only if its type fits the identifier.
 */
#include "AAX_EffectDescriptor.h"

AAX_Result AAX_EffectDescriptor::AddProcPtr (ProcPtr create, std::int32_t id)
{
    const auto matches = [&]
    {
        switch (id)
        {
            case kAAX_ProcPtrID_Create_EffectParameters: return std::holds_alternative<CreateEffectParameters> (create);
            case kAAX_ProcPtrID_Create_EffectGUI:        return std::holds_alternative<CreateEffectGUI> (create);
            case kAAX_ProcPtrID_Create_HostProcessor:    return std::holds_alternative<CreateHostProcessor> (create);
            default:                                     return false;
        }
    }();

    // A default-constructed ProcPtr holds a null factory of the first type, so the type check
    // alone would let it through.
    const bool isNull = std::visit ([] (auto factory) { return factory == nullptr; }, create);
    if (! matches || isNull)
        return AAX_ERROR_INVALID_ARGUMENT;

    // Duplicates are kept, and GetProcPtr finds the earlier entry first.
    procPtrs.push_back ({ id, create });
    return AAX_SUCCESS;
}
