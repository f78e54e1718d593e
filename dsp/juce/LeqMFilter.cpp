/*
 * Weights each channel in place with a FIR filter and then a chain of second-order IIR stages. The
 * constructor gives every channel its own filters and picks the stages by sample rate; process()
 * and reset() then walk them channel by channel.
 */
#include "LeqMFilter.h"

#include "LeqMFilterSections.h"

namespace
{
constexpr std::array<float, 17> firHalf { -0.00010375008f, -9.24e-05f,      -0.000135186f,    -9.83e-05f,
                                          -0.00036366054f, -3.69e-05f,      -0.0003408947f,   -0.00022864625f,
                                          -0.00072428124f, 3.41e-05f,       -0.003258895f,    0.0018572265f,
                                          0.00023900556f,  0.009082196f,    0.017813679f,     0.17954661f,
                                          0.5718458f };

std::array<float, 33> makeFirTaps()
{
    std::array<float, 33> taps {};
    // 17 values make 33 taps: k = 0 fills taps 0 and 32, and k = 16 writes the centre tap twice
    // with the same value.
    for (std::size_t k = 0; k < firHalf.size(); ++k)
        taps[k] = taps[32 - k] = firHalf[k];
    return taps;
}

template <std::size_t N>
void appendStages (std::vector<juce::SingleThreadedIIRFilter>& stages,
                   const std::array<LeqMFilterSections::Section, N>& sections)
{
    stages.reserve (N);
    for (const auto& s : sections)
    {
        stages.emplace_back();
        // The 1.0 is a0, by which JUCE divides the other five, so it leaves the section's values
        // unscaled.
        stages.back().setCoefficients (juce::IIRCoefficients (s.b0, s.b1, s.b2, 1.0, s.a1, s.a2));
    }
}
} // namespace

const std::array<float, 33>& LeqMFilter::getFirTaps()
{
    static const auto taps = makeFirTaps();
    return taps;
}

LeqMFilter::LeqMFilter (int numChannelsToUse, float sampleRateToUse)
    : LoudnessFilter (numChannelsToUse, sampleRateToUse),
      iirFilters (static_cast<std::size_t> (numChannelsToUse)),
      channelCount (numChannelsToUse)
{
    firFilters.reserve (static_cast<std::size_t> (channelCount));
    for (int c = 0; c < channelCount; ++c)
    {
        const auto& taps = getFirTaps();
        // The filter holds the new coefficients by reference count, so nothing here has to delete
        // them.
        firFilters.emplace_back (new juce::dsp::FIR::Coefficients<float> (taps.data(), taps.size()));

        auto& stages = iirFilters[static_cast<std::size_t> (c)];
        // The comparisons are exact, so a rate just off a tabled one, such as 44100.5, gets no
        // stages.
        if (sampleRateToUse == 192000.0f)
            appendStages (stages, LeqMFilterSections::sections192000);
        else if (sampleRateToUse == 96000.0f)
            appendStages (stages, LeqMFilterSections::sections96000);
        else if (sampleRateToUse == 88200.0f)
            appendStages (stages, LeqMFilterSections::sections88200);
        else if (sampleRateToUse == 48000.0f)
            appendStages (stages, LeqMFilterSections::sections48000);
        else if (sampleRateToUse == 44100.0f)
            appendStages (stages, LeqMFilterSections::sections44100);
    }
}

int LeqMFilter::getNumIirStages() const
{
    // All channels are given the same stages, so the first one answers for them; without channels
    // there is none to ask.
    return iirFilters.empty() ? 0 : static_cast<int> (iirFilters.front().size());
}

void LeqMFilter::process (int numSamples, float** channelData)
{
    if (numSamples <= 0)
        return;
    for (int c = 0; c < channelCount; ++c)
    {
        auto* data = channelData[c];
        auto& fir = firFilters[static_cast<std::size_t> (c)];
        // The FIR goes through the whole block before the stages run, since they read its output
        // from the same buffer.
        for (int k = 0; k < numSamples; ++k)
            data[k] = fir.processSample (data[k]);
        for (auto& stage : iirFilters[static_cast<std::size_t> (c)])
            stage.processSamples (data, numSamples);
    }
}

void LeqMFilter::reset()
{
    for (int c = 0; c < channelCount; ++c)
    {
        firFilters[static_cast<std::size_t> (c)].reset();
        for (auto& stage : iirFilters[static_cast<std::size_t> (c)])
            stage.reset();
    }
}
