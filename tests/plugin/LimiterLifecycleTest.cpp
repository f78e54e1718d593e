/*
 * Drives the whole processor through preparation, reset, bypass and offline rendering, and checks
 * which limiter is in use after each step. Limiters are told apart by pointer, their age by the
 * position they have reached, and their release by weak pointers. A new limiter waits until a
 * block is played, so most tests play one before they look at the result. Where the thread
 * matters, a real second thread plays the audio and is joined before the checks read what it left.
 */
#include "AllocationCounter.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "ProcessorTestSupport.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <thread>

namespace
{
struct LimiterLifecycle : public ::testing::Test
{
    void playSilence (int blocks = 1, int length = 512)
    {
        Channels silence (2, std::vector<float> ((size_t) length));
        for (int i = 0; i < blocks; ++i)
            playThrough (processor, silence, length);
    }

    // Declared before the processor, so it is constructed first and destroyed last, and JUCE's
    // message manager is there for the processor's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor processor;
};
} // namespace

TEST_F (LimiterLifecycle, NoLimiterExistsBeforeThePreparation)
{
    EXPECT_EQ (processor.getLimiter(), nullptr);
    auto channels = twoChannels (TestSignals::sine (48000.0, 100.0, 0.5, 512));
    // The copy is taken before playing, since the channels are processed in place; without a
    // limiter the signal must come back bit for bit.
    const auto input = channels;
    playThrough (processor, channels, 512);
    EXPECT_EQ (channels, input);
}

TEST_F (LimiterLifecycle, PreparingAgainKeepsOrRebuildsTheLimiter)
{
    processor.prepareToPlay (48000.0, 512);
    const auto first = processor.getLimiter();
    const auto latency = processor.getLatencySamples();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getNumChannels(), 2);

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getLimiter(), first);
    EXPECT_EQ (processor.getLatencySamples(), latency);

    // A second of signal reaches the histories, which a new rate carries on.
    auto channels = twoChannels (TestSignals::sine (48000.0, 440.0, 0.5, 48000));
    playThrough (processor, channels, 512);
    // The histories are filled by the limiter's own history thread, so they need a moment after
    // the last block before they can be checked.
    juce::Thread::sleep (100);
    ASSERT_TRUE (first->outputPeakHistory.hasDataInRange (0, 1000));

    processor.prepareToPlay (96000.0, 512);
    const auto second = processor.getLimiter();
    EXPECT_NE (second, first);
    EXPECT_EQ (second->getSampleRate(), 96000.0f);
    EXPECT_TRUE (second->outputPeakHistory.hasDataInRange (0, 1000));
    EXPECT_NE (processor.getLatencySamples(), latency);

    // Another channel count starts with empty histories.
    processor.setPlayConfigDetails (1, 1, 96000.0, 512);
    processor.prepareToPlay (96000.0, 512);
    const auto mono = processor.getLimiter();
    EXPECT_EQ (mono->getNumChannels(), 1);
    EXPECT_FALSE (mono->outputPeakHistory.hasDataInRange (0, 1000));

    // A layout without inputs must still give a limiter of one channel, not of none.
    processor.setPlayConfigDetails (0, 2, 96000.0, 512);
    processor.prepareToPlay (96000.0, 256);
    EXPECT_EQ (processor.getLimiter()->getNumChannels(), 1);

    // A pulled-down rate that no float holds exactly keeps its limiter too.
    const double pulledDown = 48000.0 / 1.001;
    processor.setPlayConfigDetails (2, 2, pulledDown, 512);
    processor.prepareToPlay (pulledDown, 512);
    // 48000 / 1.001 is about 47952.04795, which a float rounds to 47952.046875. A limiter is built
    // with the float, so comparing that with the host's double would find a difference each time
    // and rebuild it at every preparation.
    const auto ntsc = processor.getLimiter();
    processor.prepareToPlay (pulledDown, 512);
    EXPECT_EQ (processor.getLimiter(), ntsc);
}

TEST_F (LimiterLifecycle, ResetTwiceBeforeTheAudioThreadRunsBuildsOneLimiter)
{
    processor.prepareToPlay (48000.0, 512);
    const auto original = processor.getLimiter();
    processor.resetLimiter();
    const auto fresh = processor.getLimiter();
    // No block has been played since the first reset, so its limiter is still waiting and unused,
    // and the second reset must keep it.
    processor.resetLimiter();
    EXPECT_EQ (processor.getLimiter(), fresh);
    EXPECT_NE (fresh, original);
    playSilence();
    EXPECT_EQ (processor.getLimiter(), fresh);
    // The position counts the samples played: exactly one block of 512 shows that the fresh
    // limiter, and not the original, processed it.
    EXPECT_EQ (fresh->getCurrentPosition(), 512u);
}

TEST_F (LimiterLifecycle, APendingLimiterForOtherSettingsIsDroppedByThePreparation)
{
    processor.prepareToPlay (48000.0, 512);
    processor.resetLimiter();
    processor.prepareToPlay (44100.0, 1024);
    // Playing a block gives a limiter left over from the reset its chance to be taken over; had it
    // survived the preparation, the 48 kHz one would now be in use.
    playSilence (1, 1024);
    EXPECT_EQ (processor.getLimiter()->getSampleRate(), 44100.0f);
    EXPECT_EQ (processor.getLimiter()->getMaxBlockSize(), 1024);
    EXPECT_EQ (processor.getLatencySamples(), processor.getLimiter()->getLatencyInSamples());
}

// The audio thread takes a new limiter over; the one it replaces is released
// later on the message thread, since its destructor stops a thread.
TEST_F (LimiterLifecycle, AReplacedLimiterIsReleasedOnTheMessageThread)
{
    processor.prepareToPlay (48000.0, 512);
    // Only a weak pointer is kept, because a shared one would hold the limiter alive and hide when
    // the processor lets it go.
    std::weak_ptr<HistoryTruePeakBrickWallLimiter> original = processor.getLimiter();
    processor.resetLimiter();
    std::thread audio ([&] { playSilence(); });
    audio.join();
    EXPECT_FALSE (original.expired());
    processor.flushHandOvers();
    EXPECT_TRUE (original.expired());
}

// After the preparation the audio thread allocates nothing: steady limiting,
// automation, both switches of the bypass, the host's bypass and a take-over.
TEST_F (LimiterLifecycle, TheAudioThreadAllocatesNothing)
{
    processor.prepareToPlay (48000.0, 512);
    auto signal = twoChannels (TestSignals::sine (48000.0, 440.0, 1.0, 512));
    // These blocks run before the counter exists. The reset comes after them, so that its limiter
    // is still waiting and the take-over falls within the counted blocks.
    playSilence (20);
    processor.resetLimiter();

    // The parameters are looked up and the buffer is allocated out here, so neither is counted.
    auto* threshold = processor.getValueTreeState().getParameter ("Threshold");
    auto* preGain = processor.getValueTreeState().getParameter ("PreGain");
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    std::size_t allocations = 0;
    std::thread audio ([&] {
        ScopedAllocationCounter counter;
        for (int block = 0; block < 400; ++block)
        {
            if (block == 10)
                processor.setBypassed (true);
            if (block == 100)
                processor.setBypassed (false);
            // The threshold moves between -1 and -5: block 14 gives -1 - 4 = -5. A parameter takes
            // its value normalised to 0 to 1, hence the conversion.
            if (block % 7 == 0)
                threshold->setValueNotifyingHost (threshold->convertTo0to1 (-1.0f - (float) (block % 5)));
            if (block % 11 == 0)
                preGain->setValueNotifyingHost (preGain->convertTo0to1 ((float) (block % 3)));
            // Processing overwrites the buffer, so each block starts from the full-scale sine
            // again.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, signal[(size_t) c].data(), 512);
            // The processor's own bypass ended at block 100, so the host's bypass is exercised
            // alone here, for 50 blocks, with a return to normal processing after it.
            if (block >= 200 && block < 250)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);
        }
        allocations = counter.getCount();
    });
    audio.join();
    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (processor.isBypassed());
}

// An offline renderer that never runs the message loop, pass after pass on
// its own thread: every pass starts on a fresh limiter, and the limiters it
// replaced (each with its history thread) do not pile up.
TEST_F (LimiterLifecycle, AThousandOfflinePassesWithoutAMessageLoopEachGetAFreshLimiter)
{
    processor.prepareToPlay (48000.0, 512);
    std::vector<std::weak_ptr<HistoryTruePeakBrickWallLimiter>> used;
    int stalePasses = 0;
    std::thread renderer ([&] {
        juce::AudioBuffer<float> window (2, 512);
        // Weak, like the pointers in the list, so that the test's bookkeeping does not keep any
        // limiter alive and spoil the count at the end.
        std::weak_ptr<HistoryTruePeakBrickWallLimiter> previous;
        for (int pass = 0; pass < 1000; ++pass)
        {
            processor.prepareOfflineRender (512);
            window.clear();
            processor.processOfflineRenderBlock (window);
            const auto current = processor.getLimiter();
            // A fresh limiter that has played the one window stands at 512; one used for two
            // passes would stand at 1024. In the first pass previous is empty and locks to null,
            // which differs from any limiter.
            if (current == previous.lock() || current->getCurrentPosition() != 512u)
                ++stalePasses;
            used.push_back (current);
            previous = current;
        }
    });
    renderer.join();

    // A set, so that a limiter recorded in several passes counts once.
    std::set<HistoryTruePeakBrickWallLimiter*> alive;
    for (const auto& weak : used)
        if (const auto limiter = weak.lock())
            alive.insert (limiter.get());
    std::cout << "after 1000 passes: " << stalePasses << " passes without a fresh limiter, " << alive.size() << " limiters alive\n";
    EXPECT_EQ (stalePasses, 0);
    // The one in use, and at most the two replaced last.
    EXPECT_LE (alive.size(), 3u);
}
