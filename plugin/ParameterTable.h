#pragma once

#include <array>

// What a parameter is to the host.
enum class ParameterKind
{
    control,
    inputGain,
    levelMeter,
    gainReductionMeter
};

// One host parameter as every part of the plug-in sees it: the layout builds
// it from this, the listener, the state block's checks, the editor's controls
// and the harness's options read it here. Plain data, no framework, so the
// harness and the tests read the same table as the plug-in.
struct ParameterSpec
{
    const char* id;
    const char* name;
    // In the parameter's own units; a step of 0 is continuous.
    double minimum;
    double maximum;
    double step;
    double defaultValue;
    // The value that lies at the middle of the host's 0 to 1 range, 0 for a linear range.
    double centre;
    // Appended to the value's text ("dBFS", "ms"), or put before it when unitFirst ("X1.0").
    const char* unit;
    bool unitFirst;
    ParameterKind kind;

    // A meter the plug-in writes and the host only shows, not automatable.
    constexpr bool isMeter() const { return kind == ParameterKind::levelMeter || kind == ParameterKind::gainReductionMeter; }
};

namespace ParameterTable
{
inline constexpr ParameterSpec threshold { "Threshold", "Threshold", -60.0, 0.0, 0.0, 0.0, 0.0, "dBFS", false, ParameterKind::control };
inline constexpr ParameterSpec preGain { "PreGain", "Pre Gain", -20.0, 20.0, 0.0, 0.0, 0.0, "dB", false, ParameterKind::inputGain };
inline constexpr ParameterSpec autoRelease { "AutoRelease", "Auto Release", 0.0, 1.0, 1.0, 1.0, 0.0, "", false, ParameterKind::control };
inline constexpr ParameterSpec releaseTime { "ReleaseTime", "Release Time", 1.0, 5000.0, 1.0, 1.0, 0.0, "ms", false, ParameterKind::control };
inline constexpr ParameterSpec reactivity { "AutoReleaseReactivity", "Auto Release Reactivity", 0.1, 10.0, 0.01, 1.0, 0.0,
                                            "X", true, ParameterKind::control };
inline constexpr ParameterSpec releaseCurve { "ReleaseCurve", "Release Curve", 0.0, 4.0, 1.0, 2.0, 0.0, "", false, ParameterKind::control };
inline constexpr ParameterSpec truePeak { "TruePeak", "True Peak", -100.0, 20.0, 0.0, 0.0, 0.0, "dBFS", false, ParameterKind::levelMeter };
inline constexpr ParameterSpec gainReduction { "GainReduction", "Gain Reduction", 0.0, 60.0, 0.0, 0.0, 12.0, "dB", false, ParameterKind::gainReductionMeter };

// In the order the host lists them.
inline constexpr std::array<ParameterSpec, 8> all { threshold, preGain,    autoRelease, releaseTime,
                                                    reactivity, releaseCurve, truePeak,  gainReduction };

// The texts of the automatic release switch, off and on.
inline constexpr const char* autoReleaseOff = "Manual";
inline constexpr const char* autoReleaseOn = "Auto";
// The release curves by their index, the values of the release curve parameter.
inline constexpr std::array<const char*, 5> releaseCurveNames { "Linear", "Natural", "Transparent", "Smooth", "Pumping" };
} // namespace ParameterTable
