/*
 * Takes the controller, then runs the subclass's EffectInit and turns exceptions into result
 * codes.
 */
#include "AAX_CEffectParameters.h"

#include <new>

AAX_Result AAX_CEffectParameters::Initialize (AAX_IController* newController)
{
    if (newController == nullptr)
        return AAX_ERROR_NULL_ARGUMENT;

    // Set before EffectInit so that overrides can already use Controller().
    controller = newController;

    try
    {
        return EffectInit();
    }
    catch (const std::bad_alloc&)
    {
        return AAX_ERROR_OUT_OF_MEMORY;
    }
    catch (...)
    {
        return AAX_ERROR_UNKNOWN_EXCEPTION;
    }
}
