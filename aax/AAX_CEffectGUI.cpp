/*
 * Stores the parameters object for subclasses; null is refused and leaves the previous pointer.
 */
#include "AAX_CEffectGUI.h"

AAX_Result AAX_CEffectGUI::Initialize (AAX_CEffectParameters* effectParameters)
{
    if (effectParameters == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;

    parameters = effectParameters;
    return AAX_SUCCESS;
}
