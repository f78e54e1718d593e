#pragma once

#include "AAX_CEffectParameters.h"

// Base of an effect instance's user interface. The host creates it through
// the effect description's factory, initialises it with the instance's
// parameters object and asks it for its view.
class AAX_CEffectGUI
{
public:
    virtual ~AAX_CEffectGUI() = default;

    AAX_Result Initialize (AAX_CEffectParameters* effectParameters);

    virtual AAX_Result CreateViewContents() { return AAX_SUCCESS; }
    virtual AAX_Result DeleteViewContents() { return AAX_SUCCESS; }

protected:
    AAX_CEffectParameters* EffectParameters() const noexcept { return parameters; }

private:
    AAX_CEffectParameters* parameters = nullptr;
};
