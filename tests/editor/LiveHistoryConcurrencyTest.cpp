#include <gtest/gtest.h>

#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimiterHistoryView.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ScalingValueConverter.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

// A live limiter processes audio on its own thread and records on its history thread while the history view
// (graph paths, overview strip, full overview, pointer read-out) reads the same histories on the message
// thread, as in the plug-in. Run under ThreadSanitizer too.
TEST (LiveHistoryConcurrency, ViewsReadTheHistoriesWhileTheLimiterWrites)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto limiter = std::make_shared<HistoryTruePeakBrickWallLimiter> (48000.0f, 512, 2, 8.0f, 4.0f, (juce::uint16) 50, 0);
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 6.0f);
    LimiterHistoryView view (converter, [limiter] { return limiter; });
    view.setBounds (0, 0, 700, 400);
    view.pause();  // the test drives the ticks itself

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        std::vector<float> left (512), right (512);
        float* channels[] = { left.data(), right.data() };
        double phase = 0.0;
        while (! stop.load())
        {
            for (int i = 0; i < 512; ++i)
            {
                phase += 2.0 * juce::MathConstants<double>::pi * 997.0 / 48000.0;
                left[(size_t) i] = right[(size_t) i] = (float) (1.4 * std::sin (phase));
            }
            limiter->process (512, channels);
            std::this_thread::sleep_for (std::chrono::microseconds (1500));
        }
    });

    juce::Image image (juce::Image::ARGB, 700, 400, true);
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    int ticks = 0;
    while (juce::Time::getMillisecondCounter() < end)
    {
        view.resume();
        view.timerCallback();
        view.pause();
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        ++ticks;
    }
    stop = true;
    audio.join();

    EXPECT_GT (ticks, 10);
    EXPECT_GT (limiter->getMaxPositionMs(), 500u);
    EXPECT_FALSE (view.peakSeries.getMainPath().isEmpty());
    EXPECT_FALSE (view.gainReductionSeries.getMainPath().isEmpty());
    EXPECT_FALSE (view.thresholdSeries.getPreviewPath().isEmpty());
}

TEST (HistoryView, NothingRecordedLeavesThePlotAndTheStripAlone)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto limiter = std::make_shared<HistoryTruePeakBrickWallLimiter> (48000.0f, 512, 2, 8.0f, 4.0f, (juce::uint16) 50, 0);
    auto converter = std::make_shared<ScalingValueConverter> (16.0f, 50.0f);
    std::shared_ptr<HistoryTruePeakBrickWallLimiter> source;
    LimiterHistoryView view (converter, [&source] { return source; });
    view.setBounds (0, 0, 700, 400);

    view.timerCallback();  // no limiter at all
    source = limiter;
    view.timerCallback();  // a limiter that has recorded nothing
    EXPECT_EQ (view.thresholdSeries.getHistory(), &limiter->thresholdHistory);
    EXPECT_TRUE (view.peakSeries.getMainPath().isEmpty());
    EXPECT_TRUE (view.thresholdSeries.getPreviewPath().isEmpty());
    EXPECT_EQ (view.previewSection.getScopeEndMs(), 0u);

    juce::Image image (juce::Image::ARGB, 700, 400, true);
    juce::Graphics g (image);
    view.paintEntireComponent (g, true);
}

// The whole editor ticking on the message thread while the host's audio thread plays through the processor:
// meters, read-outs, history graph and overview strip read the limiter the audio thread feeds.
TEST (EditorConcurrency, EditorTicksWhileTheProcessorPlays)
{
    juce::ScopedJuceInitialiser_GUI gui;
    PelnLimiterAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    PelnLimiterAudioProcessorEditor editor (processor);
    editor.visualization.historyView.pause();  // driven below

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, (float) (1.3 * std::sin ((phase + i) * 0.0731)));
            phase += 512;
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (1500));
        }
    });

    juce::Image image (juce::Image::ARGB, 800, 600, true);
    const auto end = juce::Time::getMillisecondCounter() + 1200;
    while (juce::Time::getMillisecondCounter() < end)
    {
        editor.timerCallback();
        editor.visualization.historyView.resume();
        editor.visualization.historyView.timerCallback();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
    stop = true;
    audio.join();

    EXPECT_NE (editor.truePeakReadout.getText(), "-inf");
    EXPECT_FALSE (editor.visualization.historyView.peakSeries.getMainPath().isEmpty());
    EXPECT_FALSE (processor.getLastError().hasError) << processor.getLastError().message;
}
