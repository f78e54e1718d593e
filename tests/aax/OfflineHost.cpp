/*
 * Plays the host's part in an offline pass. render() and analyze() step the member location
 * through the clip and hand the host processor pointers into the host's own channels, between the
 * matching Pre and Post calls. GetAudio() answers reads from other places in the same clip.
 * AaxInstance builds the plug-in side and connects it to such a host.
 */
#include "OfflineHost.h"

#include "JuceAAX_AudioSuiteHostProcessor.h"

#include <algorithm>

// The outputs take their length from the clip, so input has to be initialised before output.
OfflineHost::OfflineHost (Channels clipInput, int numOutputs)
    : input (std::move (clipInput)),
      output ((size_t) numOutputs, std::vector<float> (length(), 0.0f))
{
}

// Stops at the first failing call but still calls PostRender, and returns the earliest error.
// windowSize must be positive, or the loop does not advance.
AAX_Result OfflineHost::render (AAX_CHostProcessor& hostProcessor, int windowSize)
{
    const auto total = (std::int64_t) length();
    auto result = hostProcessor.PreRender ((std::int32_t) input.size(), (std::int32_t) output.size(), windowSize);

    std::vector<const float*> ins (input.size());
    std::vector<float*> outs (output.size());
    for (location = 0; location < total && result == AAX_SUCCESS; location += windowSize)
    {
        // Set afresh for each window, since the callee gets its address. For 10000 samples and
        // windows of 4096 it is 4096, 4096, then 1808.
        auto n = (std::int32_t) std::min<std::int64_t> (windowSize, total - location);
        for (size_t c = 0; c < ins.size(); ++c)
            ins[c] = input[c].data() + location;
        // Points into the output itself, so whatever the plug-in writes lands in the clip without
        // a copy.
        for (size_t c = 0; c < outs.size(); ++c)
            outs[c] = output[c].data() + location;
        result = hostProcessor.RenderAudio (ins.data(), (std::int32_t) ins.size(), outs.data(),
                                            (std::int32_t) outs.size(), &n);
    }

    const auto post = hostProcessor.PostRender();
    return result != AAX_SUCCESS ? result : post;
}

// The same walk and error rule as render(), with no outputs. The plug-in is given the clip's own
// memory, so a write through these pointers would show up in input.
AAX_Result OfflineHost::analyze (AAX_CHostProcessor& hostProcessor, int windowSize)
{
    const auto total = (std::int64_t) length();
    auto result = hostProcessor.PreAnalyze ((std::int32_t) input.size(), windowSize);

    std::vector<const float*> ins (input.size());
    for (location = 0; location < total && result == AAX_SUCCESS; location += windowSize)
    {
        auto n = (std::int32_t) std::min<std::int64_t> (windowSize, total - location);
        for (size_t c = 0; c < ins.size(); ++c)
            ins[c] = input[c].data() + location;
        result = hostProcessor.AnalyzeAudio (ins.data(), (std::int32_t) ins.size(), &n);
    }

    const auto post = hostProcessor.PostAnalyze();
    return result != AAX_SUCCESS ? result : post;
}

AAX_Result OfflineHost::GetAudio (float* const channels[], std::int32_t numChannels, std::int64_t from,
                                  std::int32_t* ioNumSamples)
{
    if (! deliversAudio)
        return AAX_ERROR_INVALID_ARGUMENT;

    const auto total = (std::int64_t) length();
    // Cut to what the clip still holds: with 10000 samples, asking for 4096 from 9000 yields 1000.
    // A start before or past the clip yields 0 and still counts as success.
    const auto count = from < 0 || from >= total ? 0 : (std::int32_t) std::min<std::int64_t> (*ioNumSamples, total - from);
    // With count 0 the offset becomes 0 too, so no iterator outside the vector is formed. Channels
    // the clip does not have are left as they were.
    for (std::int32_t c = 0; c < numChannels && (size_t) c < input.size(); ++c)
        std::copy_n (input[(size_t) c].begin() + from * (count > 0), count, channels[c]);
    *ioNumSamples = count;
    return AAX_SUCCESS;
}

AaxInstance::AaxInstance (std::unique_ptr<OfflineAudioProcessor> plugin, const TestController& hostController,
                          OfflineHost* host)
    : controller (hostController),
      effect (std::make_unique<AAXClasses::JuceAAX_Processor> (std::move (plugin))),
      hostProcessor (AAXClasses::JuceAAX_AudioSuiteHostProcessor::Create())
{
    // The effect comes first because the host processor is initialised with a pointer to it. The
    // result is stored, not thrown, so tests can examine a failure.
    initResult = effect->Initialize (&controller);
    hostProcessor->Initialize (effect.get(), host);
}
