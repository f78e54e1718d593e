/*
 * Carries the host's offline render and analysis passes to the plug-in held by JuceAAX_Processor.
 * Each window is mapped from host channels to plug-in channels, copied into writable memory and
 * processed in place under the plug-in's callback lock. When the plug-in has latency and a
 * delegate exists, rendering reads ahead in the clip by that latency, so that the output lines up
 * with the window's position. preRollDue and nextLocation carry this alignment between windows, so
 * PreRender, the windows and PostRender depend on their order. Block sizes, the silence buffer and
 * the channel list are kept in the JuceAAX_Processor.
 */
#include "JuceAAX_AudioSuiteHostProcessor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace AAXClasses
{
namespace
{
// Nothing thrown may cross into the host: failures become result codes.
template <typename Function>
AAX_Result guarded (Function&& function) noexcept
{
    try
    {
        return function();
    }
    catch (const std::bad_alloc&)
    {
        return AAX_ERROR_OUT_OF_MEMORY;
    }
    catch (...)
    {
        return AAX_ERROR_UNKNOWN_EXCEPTION;
    }
}

// Channels outside the map fall back to index 0; the cast makes a negative channel fail the same
// test.
int mappedIndex (const std::vector<int>& map, int channel)
{
    return (size_t) channel < map.size() ? map[(size_t) channel] : 0;
}

void copySamples (float* dest, const float* source, int numSamples)
{
    // Hosts that render in place pass the same memory as input and output.
    if (dest != source)
        std::memmove (dest, source, sizeof (float) * (size_t) numSamples);
}

// The buffer wraps the given pointers without copying, so the plug-in writes its result straight
// into them. Holding the callback lock keeps the hooks apart from other code that takes it.
void runLocked (OfflineAudioProcessor& plugin, float* const* channels, int numChannels, int numSamples, bool render)
{
    juce::AudioBuffer<float> window (channels, numChannels, numSamples);
    const juce::ScopedLock lock (plugin.getCallbackLock());
    if (render)
        plugin.processOfflineRenderBlock (window);
    else
        plugin.processOfflineAnalysisBlock (window);
}
} // namespace

// A failed allocation gives the host null instead of an exception.
AAX_CHostProcessor* JuceAAX_AudioSuiteHostProcessor::Create()
{
    return new (std::nothrow) JuceAAX_AudioSuiteHostProcessor();
}

// Null covers a missing parameters object, one of another type and one without a plug-in instance,
// so callers need a single check before using pluginInstance.
JuceAAX_Processor* JuceAAX_AudioSuiteHostProcessor::getProcessor() const
{
    auto* processor = dynamic_cast<JuceAAX_Processor*> (EffectParameters());
    return processor != nullptr && processor->pluginInstance != nullptr ? processor : nullptr;
}

JuceAAX_AudioSuiteHostProcessor::Channels JuceAAX_AudioSuiteHostProcessor::describeChannels (JuceAAX_Processor& processor,
                                                                                           std::int32_t inCount)
{
    auto& plugin = *processor.pluginInstance;
    Channels channels;
    channels.numInputs = plugin.getTotalNumInputChannels();
    channels.numOutputs = plugin.getTotalNumOutputChannels();
    channels.numMainInputs = plugin.getBusCount (true) > 0 ? plugin.getChannelCountOfBus (true, 0) : 0;

    const bool sideChainBus = plugin.getBusCount (true) > 1 && plugin.getChannelCountOfBus (true, 1) > 0;
    if (processor.hasSidechain && sideChainBus)
    {
        const auto index = GetSideChainInputNum();
        // Index 0 means no side chain, and an index at or past inCount has no buffer in this call.
        // With three host inputs, index 2 is accepted and 3 is not.
        if (index > 0 && index < inCount)
            channels.sideChainInput = index;
    }
    return channels;
}

// Returns true only when prepareToPlay ran, which RenderAudio takes as a sign that the pass has to
// be primed again. With a maximum of 512, a window of 256 just updates the announced size, while
// 1024 prepares the plug-in and becomes the new maximum.
bool JuceAAX_AudioSuiteHostProcessor::checkWindow (JuceAAX_Processor& processor, int numSamples)
{
    if (numSamples == processor.lastBufferSize)
        return false;

    auto& plugin = *processor.pluginInstance;
    processor.lastBufferSize = numSamples;
    plugin.setRateAndBufferSizeDetails (processor.sampleRate, numSamples);

    if (numSamples <= processor.maxBufferSize)
        return false;

    plugin.prepareToPlay (processor.sampleRate, numSamples);
    processor.maxBufferSize = numSamples;
    processor.sideChainBuffer.assign ((size_t) numSamples, 0.0f);
    return true;
}

// Gives one read pointer per plug-in input. Main inputs go through inputLayoutMap; the channels
// after them all read the one side-chain input. The pointers refer to memory owned elsewhere, so
// they are worked out anew for each block.
std::vector<const float*> JuceAAX_AudioSuiteHostProcessor::sourcesFor (JuceAAX_Processor& processor,
                                                                       const Channels& channels,
                                                                       const float* const hostIns[], int hostInCount,
                                                                       int numSamples)
{
    // The wrapper's side-chain buffer is silence; it stands in for every
    // channel the host gives nothing for.
    if (processor.sideChainBuffer.size() < (size_t) numSamples)
        processor.sideChainBuffer.resize ((size_t) numSamples, 0.0f);
    // Taken after the resize, since growing the vector can move its storage.
    const float* silence = processor.sideChainBuffer.data();

    const auto hostInput = [&] (int index) -> const float*
    {
        if (hostIns == nullptr || index < 0 || index >= hostInCount || hostIns[index] == nullptr)
            return silence;
        return hostIns[index];
    };

    std::vector<const float*> sources ((size_t) channels.numInputs);
    for (int i = 0; i < channels.numInputs; ++i)
    {
        if (i < channels.numMainInputs)
            sources[(size_t) i] = hostInput (mappedIndex (processor.inputLayoutMap, i));
        else
            sources[(size_t) i] = channels.sideChainInput > 0 ? hostInput (channels.sideChainInput) : silence;
    }
    return sources;
}

// Buffers only grow and keep samples from earlier windows, so callers overwrite the whole window.
// Enlarging the pool moves the inner vectors but not their storage, so pointers already handed out
// for other channels stay valid.
float* JuceAAX_AudioSuiteHostProcessor::scratchChannel (std::vector<std::vector<float>>& pool, size_t index,
                                                         int numSamples)
{
    if (pool.size() <= index)
        pool.resize (index + 1);
    if (pool[index].size() < (size_t) numSamples)
        pool[index].resize ((size_t) numSamples);
    return pool[index].data();
}

// Reads the host's input at any clip position into member storage that the next call overwrites,
// so the pre-roll has to be consumed before the window itself is fetched. RenderAudio and preRoll
// take null as a failed fetch.
const float* const* JuceAAX_AudioSuiteHostProcessor::fetchClip (std::int64_t location, int numSamples, int hostInCount)
{
    fetchedPointers.resize ((size_t) hostInCount);
    for (int c = 0; c < hostInCount; ++c)
        fetchedPointers[(size_t) c] = scratchChannel (fetched, (size_t) c, numSamples);

    std::int32_t delivered = numSamples;
    if (hostInCount > 0 && GetAudio (fetchedPointers.data(), hostInCount, location, &delivered) != AAX_SUCCESS)
        return nullptr;
    // The clamp keeps the fill below inside the buffers whatever count comes back. For a clip of
    // 1000 samples, a request for 488 from position 576 delivers 424, and the last 64 become
    // zeros.
    delivered = hostInCount > 0 ? std::clamp (delivered, 0, numSamples) : 0;

    // Past the end of the clip the plug-in is fed silence, which flushes it.
    for (auto* channel : fetchedPointers)
        std::fill (channel + delivered, channel + numSamples, 0.0f);
    return fetchedPointers.data();
}

// Fills the plug-in's delay with the first `latency` samples from `location`, so that the block
// after it comes out starting at that position. Returns false, with nothing processed, when the
// clip cannot be fetched.
bool JuceAAX_AudioSuiteHostProcessor::preRoll (JuceAAX_Processor& processor, const Channels& channels,
                                               std::int64_t location, int latency, int hostInCount)
{
    const auto* clip = fetchClip (location, latency, hostInCount);
    if (clip == nullptr)
        return false;

    const auto sources = sourcesFor (processor, channels, clip, hostInCount, latency);

    std::vector<float*> pointers ((size_t) channels.numInputs);
    for (size_t i = 0; i < pointers.size(); ++i)
    {
        // Each channel gets its own copy, because several sources may be the same silence or
        // side-chain pointer and the plug-in works in place.
        pointers[i] = scratchChannel (preRollChannels, i, latency);
        copySamples (pointers[i], sources[i], latency);
    }

    // What comes out belongs before the clip's start and is dropped.
    runLocked (*processor.pluginInstance, pointers.data(), channels.numInputs, latency, true);
    return true;
}

// Settles the block size, then chooses between the host's own inputs and samples read ahead from
// the clip, copies them to their destinations and runs the plug-in once over those. An empty
// window, or a plug-in without inputs, succeeds with the outputs untouched.
AAX_Result JuceAAX_AudioSuiteHostProcessor::RenderAudio (const float* const ins[], std::int32_t inCount,
                                                         float* const outs[], std::int32_t outCount,
                                                         std::int32_t* ioWindowSize)
{
    return guarded ([&]() -> AAX_Result
    {
        if (ioWindowSize == nullptr)
            return AAX_ERROR_NULL_ARGUMENT;
        auto* processor = getProcessor();
        if (processor == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        const int numSamples = *ioWindowSize;
        const int hostInCount = ins != nullptr ? std::max (0, inCount) : 0;
        const int hostOutCount = outs != nullptr ? std::max (0, outCount) : 0;
        if (numSamples <= 0)
            return AAX_SUCCESS;

        auto& plugin = *processor->pluginInstance;
        const auto channels = describeChannels (*processor, hostInCount);
        if (channels.numInputs == 0)
            return AAX_SUCCESS;

        const bool reprepared = checkWindow (*processor, numSamples);

        const float* const* hostIns = ins;
        const int latency = plugin.getLatencySamples();
        if (latency > 0 && HostProcessorDelegate() != nullptr)
        {
            const auto location = GetLocation();
            // PreRender leaves preRollDue set after preparing the plug-in, so the first window of
            // a pass does not prepare it a second time.
            if (reprepared || location != nextLocation)
            {
                // A fresh limiter for a pass that did not start where the
                // last window ended, or whose limiter the growth replaced.
                if (! preRollDue)
                    plugin.prepareOfflineRender (numSamples);
                preRollDue = true;
            }
            // A host that cannot deliver the clip gets the plain, delayed
            // render of the windows it passes.
            const auto delay = plugin.getLatencySamples();
            // The latency was read again because preparing the plug-in may change it. With no
            // pre-roll due, this is true without any processing.
            const bool preRolled = ! preRollDue || preRoll (*processor, channels, location, delay, hostInCount);
            preRollDue = false;
            if (const auto* ahead = preRolled ? fetchClip (location + delay, numSamples, hostInCount) : nullptr)
                hostIns = ahead;
            // With a latency of 64 and a first window of 512 at position 0, the pre-roll took
            // samples 0 to 63, this window is fed 64 to 575 and puts out 0 to 511, and the next
            // one is expected at 512.
            nextLocation = location + numSamples;
        }

        const auto sources = sourcesFor (*processor, channels, hostIns, hostInCount, numSamples);

        auto& pointers = processor->channelList;
        // The list only grows, so entries past numInputs can be left over from earlier use;
        // runLocked is given the count to use.
        if (pointers.size() < (size_t) channels.numInputs + 1)
            pointers.resize ((size_t) channels.numInputs + 1, nullptr);

        const auto hostOutput = [&] (int channel) -> float*
        {
            const auto index = mappedIndex (processor->outputLayoutMap, channel);
            if (index < 0 || index >= hostOutCount)
                return nullptr;
            return outs[index];
        };

        for (int i = 0; i < channels.numInputs; ++i)
        {
            auto* dest = i < channels.numOutputs ? hostOutput (i) : nullptr;
            // Channels the host has no output for are limited in memory of
            // our own, never in the host's input.
            if (dest == nullptr)
                dest = scratchChannel (scratch, (size_t) i, numSamples);
            copySamples (dest, sources[(size_t) i], numSamples);
            pointers[(size_t) i] = dest;
        }

        // Outputs without a matching input are not passed to the plug-in and would otherwise keep
        // whatever the host left there. Clearing comes after the copies, which may still need to
        // read that memory when the host renders in place.
        for (int i = channels.numInputs; i < channels.numOutputs; ++i)
            if (auto* dest = hostOutput (i))
                std::fill (dest, dest + numSamples, 0.0f);

        runLocked (plugin, pointers.data(), channels.numInputs, numSamples, true);
        return AAX_SUCCESS;
    });
}

// The pre-roll itself waits for the first RenderAudio, where the window's clip position and the
// host's input count are known.
AAX_Result JuceAAX_AudioSuiteHostProcessor::PreRender (std::int32_t, std::int32_t, std::int32_t windowSize)
{
    return guarded ([&]() -> AAX_Result
    {
        auto* processor = getProcessor();
        if (processor == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        processor->pluginInstance->prepareOfflineRender (windowSize);
        preRollDue = true;
        return AAX_SUCCESS;
    });
}

AAX_Result JuceAAX_AudioSuiteHostProcessor::PostRender()
{
    return guarded ([&]() -> AAX_Result
    {
        auto* processor = getProcessor();
        if (processor == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        processor->pluginInstance->finishOfflineRender();
        // Clip positions start at 0, so -1 matches no window and the next one counts as the start
        // of a new pass.
        nextLocation = -1;
        return AAX_SUCCESS;
    });
}

// Feeds each window as it arrives, without pre-roll or reading ahead, and returns no audio:
// whatever the hook writes stays in the scratch copies. RenderAudio uses the same pool, so nothing
// in it may be expected to last between calls.
AAX_Result JuceAAX_AudioSuiteHostProcessor::AnalyzeAudio (const float* const ins[], std::int32_t inCount,
                                                          std::int32_t* ioWindowSize)
{
    return guarded ([&]() -> AAX_Result
    {
        if (ioWindowSize == nullptr)
            return AAX_ERROR_NULL_ARGUMENT;
        auto* processor = getProcessor();
        if (processor == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        const int numSamples = *ioWindowSize;
        const int hostInCount = ins != nullptr ? std::max (0, inCount) : 0;
        if (numSamples <= 0)
            return AAX_SUCCESS;

        const auto channels = describeChannels (*processor, hostInCount);
        if (channels.numInputs == 0)
            return AAX_SUCCESS;

        checkWindow (*processor, numSamples);
        const auto sources = sourcesFor (*processor, channels, ins, hostInCount, numSamples);

        auto& pointers = processor->channelList;
        if (pointers.size() < (size_t) channels.numInputs + 1)
            pointers.resize ((size_t) channels.numInputs + 1, nullptr);

        // The hook gets a copy: the host's input is read-only.
        for (int i = 0; i < channels.numInputs; ++i)
        {
            pointers[(size_t) i] = scratchChannel (scratch, (size_t) i, numSamples);
            copySamples (pointers[(size_t) i], sources[(size_t) i], numSamples);
        }

        runLocked (*processor->pluginInstance, pointers.data(), channels.numInputs, numSamples, false);
        return AAX_SUCCESS;
    });
}

// Leaves preRollDue and nextLocation alone, since analysis does not align its windows with the
// clip.
AAX_Result JuceAAX_AudioSuiteHostProcessor::PreAnalyze (std::int32_t, std::int32_t windowSize)
{
    return guarded ([&]() -> AAX_Result
    {
        auto* processor = getProcessor();
        if (processor == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        processor->pluginInstance->prepareOfflineAnalysis (windowSize);
        return AAX_SUCCESS;
    });
}

// Closes the analysis in the plug-in; a missing instance is reported as an error, as in the other
// passes.
AAX_Result JuceAAX_AudioSuiteHostProcessor::PostAnalyze()
{
    return guarded ([&]() -> AAX_Result
    {
        auto* processor = getProcessor();
        if (processor == nullptr)
            return AAX_ERROR_PLUGIN_NOT_INITIALIZED;

        processor->pluginInstance->finishOfflineAnalysis();
        return AAX_SUCCESS;
    });
}
} // namespace AAXClasses
