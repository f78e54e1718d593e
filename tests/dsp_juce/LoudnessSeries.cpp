/*
 * Turns a multichannel signal into loudness figures and, where libebur128 is available, gets the
 * same figures from that library for comparison. The signal is filtered, reduced to one weighted
 * mean power per 20 ms frame, and averaged over two sliding windows to give a momentary and a
 * short-term series. The momentary series then feeds the integrated gate and the short-term series
 * the range gate, so the measurement has to run first. Tone segments for use as input are
 * synthesised here too.
 */
#include "LoudnessSeries.h"

#include "IntegratedLoudnessGate.h"
#include "LoudnessDistribution.h"
#include "LoudnessFilter.h"
#include "LoudnessRangeGate.h"

#include <cmath>
#include <deque>
#include <numeric>

#if PELN_HAVE_EBUR128
#include <ebur128.h>
#include <stdexcept>
#endif

namespace
{
// A mean power of 1.0 gives -0.691, and digital silence gives minus infinity, which the gating
// functions below have to filter out.
float toLufs (double meanPower)
{
    return static_cast<float> (10.0 * std::log10 (meanPower) - 0.691);
}
} // namespace

LoudnessSeries measureLoudnessSeries (const TestSignals::Multichannel& channels, double sampleRate,
                                      const ChannelConfiguration& configuration, int filterType)
{
    const int numChannels = static_cast<int> (channels.size());
    // The filter overwrites its buffers, so it works on a copy and the caller's samples stay
    // unchanged.
    auto weighted = channels;
    auto filter = LoudnessFilter::create (filterType, numChannels, static_cast<float> (sampleRate));
    std::vector<float*> pointers;
    for (auto& c : weighted)
        pointers.push_back (c.data());
    filter->process (static_cast<int> (weighted.front().size()), pointers.data());

    const auto frameLength = static_cast<std::size_t> (std::lround (sampleRate * 0.02));
    // The integer division drops an incomplete last frame. The first channel sets the length, so
    // there must be at least one channel and the others must be no shorter.
    const std::size_t numFrames = weighted.front().size() / frameLength;
    LoudnessSeries series;
    std::deque<double> frames;
    for (std::size_t f = 0; f < numFrames; ++f)
    {
        double energy = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            double sum = 0.0;
            for (std::size_t i = f * frameLength; i < (f + 1) * frameLength; ++i)
                sum += double (weighted[static_cast<std::size_t> (c)][i]) * weighted[static_cast<std::size_t> (c)][i];
            energy += configuration.getChannelWeight (c) * sum;
        }
        frames.push_back (energy / static_cast<double> (frameLength));
        // At most 150 frames (3 s) are kept; the momentary value uses just the newest 20 of them
        // (400 ms).
        if (frames.size() > 150)
            frames.pop_front();

        if (frames.size() >= 20)
            series.momentary.push_back (toLufs (std::accumulate (frames.end() - 20, frames.end(), 0.0) / 20.0));
        // The first short-term value comes at f = 149, the next at f = 154, which is one every 100
        // ms.
        if (frames.size() == 150 && (f + 1) % 5 == 0)
            series.shortTerm.push_back (toLufs (std::accumulate (frames.begin(), frames.end(), 0.0) / 150.0));
    }
    return series;
}

float integratedLoudnessOf (const std::vector<float>& momentary)
{
    LoudnessDistribution distribution;
    IntegratedLoudnessGate gate (1);
    for (float x : momentary)
        if (std::isfinite (x))
        {
            // Distribution and gate must receive the same values, because the gate computes its
            // result from the distribution.
            distribution.add (x);
            gate.add (x);
        }
    return IntegratedLoudnessGate::toLoudness (gate.compute (distribution));
}

float loudnessRangeOf (const std::vector<float>& shortTerm)
{
    LoudnessDistribution distribution;
    LoudnessRangeGate gate;
    for (float x : shortTerm)
        if (std::isfinite (x))
        {
            distribution.add (x);
            gate.add (x);
        }
    const auto bounds = gate.compute (distribution);
    return bounds.high - bounds.low;
}

TestSignals::Channel toneSequence (double sampleRate, const std::vector<ToneSegment>& segments, double frequencyHz)
{
    TestSignals::Channel out;
    std::size_t start = 0;
    for (const auto& segment : segments)
    {
        const auto length = static_cast<std::size_t> (std::lround (segment.seconds * sampleRate));
        const double amplitude = std::pow (10.0, segment.levelDbfs / 20.0);
        for (std::size_t i = 0; i < length; ++i)
            out.push_back (static_cast<float> (
                amplitude * std::sin (2.0 * 3.14159265358979323846 * frequencyHz * double (start + i) / sampleRate)));
        // Carrying the sample index across segments keeps the sine's phase continuous, so only the
        // amplitude steps at a boundary.
        start += length;
    }
    return out;
}

#if PELN_HAVE_EBUR128
ReferenceLoudness referenceLoudness (const TestSignals::Multichannel& channels, double sampleRate,
                                     const ChannelConfiguration& configuration)
{
    const auto numChannels = static_cast<unsigned> (channels.size());
    auto* state = ebur128_init (numChannels, static_cast<unsigned long> (sampleRate), EBUR128_MODE_I | EBUR128_MODE_LRA);
    if (state == nullptr)
        throw std::runtime_error ("libebur128 refused the stream");

    for (unsigned c = 0; c < numChannels; ++c)
    {
        // In libebur128 the position decides a channel's weight, so every channel weighted above 1
        // can share the left surround position. The LFE test comes first and leaves that channel
        // out of the sum.
        const auto type = configuration.getChannelTypes()[c];
        int position = EBUR128_LEFT;
        if (type == ChannelTypeLfe)
            position = EBUR128_UNUSED;
        else if (type == ChannelTypeCentre)
            position = EBUR128_CENTER;
        else if (configuration.getChannelWeight (static_cast<int> (c)) > 1.0f)
            position = EBUR128_LEFT_SURROUND;
        else if (numChannels == 1)
            position = EBUR128_CENTER;
        ebur128_set_channel (state, c, position);
    }

    const std::size_t length = channels.front().size();
    std::vector<float> interleaved (length * numChannels);
    for (std::size_t i = 0; i < length; ++i)
        for (unsigned c = 0; c < numChannels; ++c)
            interleaved[i * numChannels + c] = channels[c][i];
    // The length counts frames, not single samples: with two channels, frame 3 occupies elements 6
    // and 7.
    ebur128_add_frames_float (state, interleaved.data(), length);

    ReferenceLoudness result {};
    ebur128_loudness_global (state, &result.integrated);
    ebur128_loudness_range (state, &result.range);
    ebur128_destroy (&state);
    return result;
}
#endif
