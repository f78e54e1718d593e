/*
 * Synthesises a stereo signal sample by sample from the time t, then scales both channels so that
 * the loudest sample sits at -0.3 dBFS. The random generator starts from a fixed seed, so a build
 * gives the same signal for the same arguments.
 */
#include "DemoSignal.h"

#include <juce_core/juce_core.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>

std::vector<std::vector<float>> makeDemoSignal (double sampleRate, double seconds)
{
    const auto length = (size_t) (sampleRate * seconds);
    std::vector<std::vector<float>> channels (2, std::vector<float> (length));
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (size_t i = 0; i < length; ++i)
    {
        const double t = (double) i / sampleRate;
        const double beat = std::fmod (t, 0.5);
        const double kick = std::exp (-beat * 18.0) * std::sin (twoPi * (50.0 + 80.0 * std::exp (-beat * 40.0)) * beat);
        const double bass = 0.35 * std::sin (twoPi * (t < seconds / 2 ? 55.0 : 73.4) * t);
        const double chord = 0.12 * (std::sin (twoPi * 261.6 * t) + std::sin (twoPi * 329.6 * t) + std::sin (twoPi * 392.0 * t));
        const double hatPhase = std::fmod (t + 0.25, 0.25);
        const double hat = 0.15 * std::exp (-hatPhase * 60.0);
        const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.25 * t);
        const bool overs = std::fmod (t, 2.0) > 1.6;
        // Sounds in the last 0.4 s of every 2 s. The 45 degree phase offset puts each sample at
        // 0.707 of the amplitude, so 0.9 shows as ±0.636 and the true peak falls between samples.
        const double quarter = overs ? 0.9 * std::sin (juce::MathConstants<double>::halfPi * (double) i + juce::MathConstants<double>::pi / 4) : 0.0;

        for (size_t c = 0; c < 2; ++c)
        {
            const double pan = c == 0 ? 0.9 : 1.1;
            // The noise is drawn anew for each channel, so the hats differ between left and right.
            channels[c][i] = (float) (swell * (0.8 * kick + bass + pan * chord) + hat * noise (random) + quarter);
        }
    }

    float peak = 0.0f;
    for (auto& channel : channels)
        for (auto sample : channel)
            peak = std::max (peak, std::abs (sample));
    // One factor for both channels keeps their balance.
    const float scale = (float) juce::Decibels::decibelsToGain (-0.3) / peak;
    for (auto& channel : channels)
        for (auto& sample : channel)
            sample *= scale;
    return channels;
}
