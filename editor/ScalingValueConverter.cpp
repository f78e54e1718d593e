/*
 * Turns levels in dB into display fractions and back on a logarithmic scale, and keeps the time
 * scale beside it. The constructor and the setters bring each scaling into its range, so the
 * conversions can divide by the vertical scaling without testing it. Setting the vertical scaling
 * or the label offset runs the listeners at once, in order of registration; the horizontal scaling
 * is stored without telling them.
 */
#include "ScalingValueConverter.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
float sanitisedVertical (float value)
{
    // NaN would pass through clamp unchanged, since both of its comparisons are false.
    if (std::isnan (value))
        return ScalingValueConverter::defaultVerticalScaling;
    return ScalingValueConverter::clamp (value, ScalingValueConverter::minVerticalScaling,
                                         ScalingValueConverter::maxVerticalScaling);
}

float sanitisedHorizontal (float value)
{
    if (! std::isfinite (value))
        return ScalingValueConverter::defaultHorizontalScaling;
    return std::max (ScalingValueConverter::minHorizontalScaling, value);
}
} // namespace

ScalingValueConverter::ScalingValueConverter (float vertical, float horizontal)
    : verticalScaling (sanitisedVertical (vertical)),
      horizontalScaling (sanitisedHorizontal (horizontal))
{
}

float ScalingValueConverter::dbToGain (float db) const
{
    // With a scaling of 16, -8 dB gives 10^(-0.5), about 0.316 of the height.
    const float exponent = db / verticalScaling;
    const auto gain = (float) std::pow (10.0, (double) exponent);

    if (std::isnan (gain) || gain < 0.0f)
        return 0.0f;
    return gain > 1.0f ? 1.0f : gain;
}

float ScalingValueConverter::gainToDb (float gain) const
{
    // Zero has no finite logarithm, so the fraction stops at epsilon: at a scaling of 16 the
    // lowest level is about -110.8 dB.
    constexpr float lowest = std::numeric_limits<float>::epsilon();
    const float limited = std::isnan (gain) ? lowest : clamp (gain, lowest, 1.0f);
    return std::log10 (limited) * verticalScaling;
}

void ScalingValueConverter::setVerticalScaling (float value)
{
    if (value <= 0.0f)
        throw std::runtime_error ("Vertical Scaling Value cannot be lower or equal to zero");
    if (std::isnan (value))
        return;

    verticalScaling = clamp (value, minVerticalScaling, maxVerticalScaling);
    notifyListeners();
}

void ScalingValueConverter::setHorizontalScaling (float msPerPixel)
{
    if (std::isfinite (msPerPixel))
        horizontalScaling = std::max (minHorizontalScaling, msPerPixel);
}

float ScalingValueConverter::clamp (float value, float minimum, float maximum)
{
    if (minimum > value)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

void ScalingValueConverter::addListener (std::function<void()> listener)
{
    listeners.push_back (std::move (listener));
}

void ScalingValueConverter::setLabelOffsetDb (float db)
{
    labelOffsetDb = db;
    notifyListeners();
}

void ScalingValueConverter::notifyListeners()
{
    // By index and on a copy: a listener may register another one while it runs.
    for (size_t i = 0; i < listeners.size(); ++i)
    {
        // Adding a listener may move the vector's storage, hence the copy; the size is read anew
        // each pass, so the added one runs in this round too.
        auto listener = listeners[i];
        listener();
    }
}
