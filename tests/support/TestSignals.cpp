/*
 * Generates test signals as vectors of float samples, from single tones and noises to a mixed
 * multichannel programme. The noise makers seed a generator of their own on each call, so no state
 * is shared and a call repeats its result with the same standard library. Some signals are built
 * from others: clipped noise from Gaussian noise, bursts and pink noise from white. The level
 * helpers work on amplitude, at 20 dB per factor of ten.
 */
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace TestSignals
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
}

Channel sine (double sampleRate, double frequencyHz, double amplitude, std::size_t length, double phaseRadians)
{
    Channel out (length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<float> (amplitude * std::sin (twoPi * frequencyHz * static_cast<double> (i) / sampleRate + phaseRadians));
    return out;
}

Channel interSamplePeakSine (double amplitude, std::size_t length)
{
    // Four samples a period, starting an eighth of a period in, fall at 45, 135, 225 and 315
    // degrees. Each is 0.707 of the amplitude in size, so the wave between them peaks about 3 dB
    // above the samples.
    return sine (4.0, 1.0, amplitude, length, twoPi / 8.0);
}

void applyFades (Channel& channel, std::size_t fadeLength)
{
    // At most half the channel, so that the two fades never overlap.
    fadeLength = std::min (fadeLength, channel.size() / 2);
    for (std::size_t i = 0; i < fadeLength; ++i)
    {
        // A raised cosine: 0 at the outermost sample, 0.5 halfway through the fade and just under
        // 1 at its inner end.
        const auto g = static_cast<float> (0.5 - 0.5 * std::cos (twoPi * 0.5 * static_cast<double> (i) / static_cast<double> (fadeLength)));
        channel[i] *= g;
        channel[channel.size() - 1 - i] *= g;
    }
}

Channel impulse (std::size_t length, std::size_t position, float height)
{
    Channel out (length, 0.0f);
    if (position < length)
        out[position] = height;
    return out;
}

Channel squareWave (double sampleRate, double frequencyHz, double amplitude, std::size_t length)
{
    Channel out (length);
    for (std::size_t i = 0; i < length; ++i)
    {
        // The fraction of the current period: 1 kHz at 48 kHz gives 24 samples up, then 24 down.
        const double phase = std::fmod (frequencyHz * static_cast<double> (i) / sampleRate, 1.0);
        out[i] = static_cast<float> (phase < 0.5 ? amplitude : -amplitude);
    }
    return out;
}

Channel whiteNoise (double amplitude, std::size_t length, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    Channel out (length);
    for (auto& s : out)
        s = static_cast<float> (amplitude * dist (rng));
    return out;
}

Channel gaussianNoise (double deviation, std::size_t length, std::uint32_t seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, deviation);
    Channel out (length);
    for (auto& s : out)
        s = static_cast<float> (dist (rng));
    return out;
}

Channel pinkNoise (std::size_t length, std::uint32_t seed)
{
    const auto white = whiteNoise (1.0, length, seed);
    Channel out (length);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        const double w = white[i];
        // Each line is a one-pole filter with its own decay; their sum approximates pink noise's
        // fall of 3 dB an octave. Nothing scales the result back to the range of the white noise.
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        out[i] = static_cast<float> (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        // Set after the output is formed, so b6 adds the previous sample's noise to the next one.
        b6 = w * 0.115926;
    }
    return out;
}

Channel clippedNoise (std::size_t length, std::uint32_t seed)
{
    // With a deviation of 4, about 80 % of the samples lie beyond 1 and end up flat at the limits.
    auto out = gaussianNoise (4.0, length, seed);
    for (auto& s : out)
        s = std::clamp (s, -1.0f, 1.0f);
    return out;
}

Channel bursts (double sampleRate, double amplitude, std::size_t length, std::uint32_t seed)
{
    auto out = whiteNoise (amplitude, length, seed);
    // At 48 kHz this is 1440 samples of noise in every 12000. The period becomes 0 below 4 Hz,
    // hence the check before the remainder.
    const auto period = static_cast<std::size_t> (sampleRate * 0.25);
    const auto on = static_cast<std::size_t> (sampleRate * 0.03);
    for (std::size_t i = 0; i < length; ++i)
        if (period > 0 && (i % period) >= on)
            out[i] = 0.0f;
    return out;
}

Multichannel programme (double sampleRate, std::size_t numChannels, std::size_t length, double samplePeak,
                        std::uint32_t seed)
{
    // One generator runs on through the channels, so each gets different noise.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uni (-1.0, 1.0);
    Multichannel out (numChannels, Channel (length, 0.0f));
    const double beat = 60.0 / 124.0;
    const double chord[] = { 220.0, 277.18, 329.63, 440.0 };

    for (std::size_t c = 0; c < numChannels; ++c)
    {
        double noiseState = 0.0;
        for (std::size_t i = 0; i < length; ++i)
        {
            const double t = static_cast<double> (i) / sampleRate;
            const double beatPhase = std::fmod (t, beat);
            // The kick's frequency term falls from 140 Hz towards 50 Hz while its level decays,
            // starting afresh on every beat.
            const double kick = std::exp (-beatPhase * 18.0) * std::sin (twoPi * (50.0 + 90.0 * std::exp (-beatPhase * 30.0)) * beatPhase);
            const double hatPhase = std::fmod (t + beat / 2.0, beat / 2.0);
            noiseState = 0.3 * noiseState + 0.7 * uni (rng);
            const double hat = std::exp (-hatPhase * 60.0) * (uni (rng) - noiseState) * 0.35;
            const double bass = 0.35 * std::sin (twoPi * 55.0 * t + 0.3 * std::sin (twoPi * 0.5 * t));
            // Each further channel is tuned 0.2 % higher: 440 Hz becomes 440.88 Hz in the second.
            double pad = 0.0;
            for (double f : chord)
                pad += 0.09 * std::sin (twoPi * f * (1.0 + 0.002 * static_cast<double> (c)) * t);
            // A near-Nyquist component that makes inter-sample overs likely.
            const double shimmer = 0.12 * std::sin (twoPi * sampleRate * 0.2499 * t + static_cast<double> (c));
            // Swells between 0.2 and 1.0 about every 7.7 seconds, so the level keeps changing.
            const double envelope = 0.6 + 0.4 * std::sin (twoPi * 0.13 * t);
            out[c][i] = static_cast<float> (envelope * (kick + hat + bass + pad + shimmer));
        }
    }

    float peak = 0.0f;
    for (const auto& ch : out)
        for (float s : ch)
            peak = std::max (peak, std::abs (s));
    // One peak for all channels keeps their balance; a silent signal is left alone, as it would
    // divide by zero.
    if (peak > 0.0f)
        for (auto& ch : out)
            for (auto& s : ch)
                s = static_cast<float> (s / peak * samplePeak);
    return out;
}

double dbToGain (double db) { return std::pow (10.0, db / 20.0); }

void scaleToSamplePeak (Multichannel& signal, double peakDb)
{
    float largest = 0.0f;
    for (const auto& c : signal)
        for (float s : c)
            largest = std::max (largest, std::abs (s));
    // For a target of -6 dB and a largest sample of 0.25, the gain is 0.501 / 0.25, about 2.
    const auto gain = static_cast<float> (dbToGain (peakDb) / static_cast<double> (largest));
    for (auto& c : signal)
        for (auto& s : c)
            s *= gain;
}
double gainToDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace TestSignals
