#pragma once

/** The shape of the release: how the release envelope falls from the last
    peak to the threshold gain. Settings carry it as the plain index 0 ... 4. */
enum class ReleaseCurveType : int
{
    linear = 0,
    natural = 1,
    transparent = 2,
    smooth = 3,
    pumping = 4
};

constexpr int numReleaseCurveTypes = 5;

/** The names shown for the curves, in index order. */
inline constexpr const char* releaseCurveNames[numReleaseCurveTypes] = { "Linear", "Natural", "Transparent", "Smooth", "Pumping" };
