#pragma once

#include "AnalyticsEvent.h"
#include "BypassStateMachine.h"
#include "EditorViewState.h"
#include "ErrorHandOver.h"
#include "HostTimelineFollower.h"
#include "LimiterControls.h"
#include "LimiterExchange.h"
#include "LimiterPaths.h"
#include "OfflineAudioProcessor.h"
#include "ParameterTable.h"
#include "UsageEventHandOver.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class HistoryTruePeakBrickWallLimiter;

// Value-to-text of levels in dB, shared with the editor's pre-gain slider:
// one decimal place followed by "dB".
juce::String decibelValueToText (float value);

// The plug-in's audio processor: one per plug-in instance, created by the
// format wrapper through createPluginFilter(). It joins the parts: the host
// parameters of the table and the values they give the limiter
// (LimiterControls), the limiters handed to the audio thread
// (LimiterExchange) and what plays after a preparation (LimiterPreparation),
// the limiter and dry paths behind the bypass cross-fade (LimiterPaths), the
// host timeline (HostTimelineFollower), the error report (ErrorHandOver), the
// usage events and the editor's view state.
class PelnLimiterAudioProcessor : public OfflineAudioProcessor,
                                  public juce::AudioProcessorValueTreeState::Listener,
                                  private juce::Timer
{
public:
    PelnLimiterAudioProcessor();
    ~PelnLimiterAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;

    void processOfflineRenderBlock (juce::AudioBuffer<float>& window) override;
    void prepareOfflineRender (int windowSize) override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's own bypass: the dry path, delayed like the limiter path, so
    // the reported latency stays true.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==========================================================================
    // The processor's own bypass, requested on the message thread and carried
    // out by the audio thread; isBypassed() shows a switch once it completed.
    bool isBypassed() const;
    void setBypassed (bool bypass);

    // The limiter in use, null before the first preparation. Hold the copy for
    // one call only. Not for the audio thread.
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> getLimiter() const;
    float getThresholdInDb() const;
    // Prepares a fresh limiter with empty histories, taken over by the audio
    // thread at its next block; reports the latency again.
    void resetLimiter();
    // Makes a limiter built elsewhere (a restored session) the one in use from
    // the audio thread's next block; it gets the current parameter values.
    void installLimiter (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter);

    // The cached limiting session of the limiter in use; throws when there is
    // none. The state block carries it.
    void writeLimitingSession (juce::OutputStream& out);
    // Reads a session (outside input: throws std::runtime_error on anything
    // malformed) into a new limiter and makes it the one in use; once the
    // host has prepared playback, the limiter runs at the host's rate and
    // block size.
    void readLimitingSession (juce::InputStream& in);

    LastError getLastError() const;
    void handleException (const std::exception& e);

    juce::AudioProcessorValueTreeState& getValueTreeState() { return parameters; }

    // Logs a usage event from any thread: on the message thread at once, from
    // any other thread through the hand-over, in order.
    void logUsageEvent (const char* name, float value, AnalyticsEventType type);
    // Logs what other threads handed over and releases replaced limiters; the
    // processor's timer calls it, and so may any non-audio thread.
    void flushHandOvers();

    //==========================================================================
    // Read and written by the editor on the message thread; saved in the state.
    EditorViewState& getViewState() noexcept { return viewState; }
    const EditorViewState& getViewState() const noexcept { return viewState; }

    // The release curves' names, for the curve parameter and the editor's choice.
    juce::StringArray curveNames { ParameterTable::releaseCurveNames.data(), (int) ParameterTable::releaseCurveNames.size() };

    // Whether the limiter's position follows the host timeline; the state
    // block saves and restores it.
    std::atomic<bool> IsSynchronisedToHost { true };

    int getFadeLength() const noexcept { return bypass.getFadeLength(); }

protected:
    // Builds a limiter for the given settings; tests replace it to make
    // preparation and reset fail.
    virtual std::shared_ptr<HistoryTruePeakBrickWallLimiter> makeLimiter (double rate, int maxBlock, int numChannels);

private:
    void timerCallback() override;

    // Runs one entry point's work; a failure is reported, never thrown on.
    template <typename Function>
    bool guarded (Function&& function);
    void reportError (const char* message);

    std::unique_ptr<LimiterExchange::Bundle> makeBundle (std::shared_ptr<HistoryTruePeakBrickWallLimiter> newLimiter,
                                                         const LimiterExchange::Bundle* reuse) const;
    void takeOverPending();
    // The widest of the host's buses.
    int getBusWidth() const;

    void readPlayHead (int numSamples);
    void processHostBlock (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    // Runs function (chunk, offsetInBlock) on pieces of the buffer that the
    // limiter takes in one go; a failure is reported and silences the rest.
    template <typename Function>
    void processInChunks (juce::AudioBuffer<float>& buffer, Function&& function);
    int getChunkLength() const;
    int getNumLimiterChannels() const;

    //==========================================================================
    std::atomic<bool> offlinePassStarts { false };   // the next render block starts a pass over a clip

    // Preparation, reset and the installation of a restored limiter may come
    // from different threads: they take turns, and only they use the settings
    // of the last preparation.
    std::recursive_mutex preparationMutex;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<bool> hasBeenPrepared { false };

    LimiterExchange exchange;
    std::mutex handOverMutex;

    // The plug-in's own bypass and the host's; the ramp is computed once,
    // from the provisional rate and block size.
    BypassStateMachine bypass;

    juce::AudioProcessorValueTreeState parameters;

    LimiterControls controls { parameters };
    // The audio thread's paths for the bypass: the limiter and dry line of
    // the bundle in use.
    LimiterPaths paths { exchange, controls };
    // Under AAX a start held at 0 never ends the following.
    HostTimelineFollower timeline { IsSynchronisedToHost, wrapperType != wrapperType_AAX };

    EditorViewState viewState;
    UsageEventHandOver usageEvents;
    ErrorHandOver errors { usageEvents };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelnLimiterAudioProcessor)
};
