#pragma once

#include "AAX_IController.h"

// Base of an effect instance's parameters object, the object through which
// the host reaches the plug-in. The host creates it through the effect
// description's factory and calls Initialize once with its controller.
class AAX_CEffectParameters
{
public:
    virtual ~AAX_CEffectParameters() = default;

    // Stores the controller and runs EffectInit; never throws.
    AAX_Result Initialize (AAX_IController* controller);
    virtual AAX_Result Uninitialize() { return AAX_SUCCESS; }

    AAX_IController* Controller() const noexcept { return controller; }

protected:
    virtual AAX_Result EffectInit() { return AAX_SUCCESS; }

private:
    AAX_IController* controller = nullptr;
};
