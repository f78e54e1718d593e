/*
 * Limits each block in place and turns the result into history values, one set per frame. The base
 * class writes its gains into gainBuffers; the gains and the limited signal then pass through two
 * frame collectors, whose listeners give each finished frame its position and hand it to the
 * session. Both collectors get the same sample counts and the same realignment, so their frames
 * cover the same positions.
 */
#include "HistoryDynamicsProcessor.h"

#include "ChannelPointers.h"
#include "SampleTime.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace
{
constexpr int historyBlockSize = 6000; // 5 minutes of 50 ms updates
constexpr int historySectorSize = 600; // 30 seconds
constexpr int updateRateMs = 50;
constexpr float emptyHistoryValue = std::numeric_limits<float>::infinity();
} // namespace

// Members initialise in the header's order, so the histories already exist when the collectors ask
// for getSamplesPerUpdate(); declaring them later would break that.
HistoryDynamicsProcessor::HistoryDynamicsProcessor (float sampleRateToUse, int maxBlockSizeToUse, int numChannelsToUse,
                                                    float lookaheadMsToUse, float averagingWindowMsToUse,
                                                    std::uint16_t recentWindowMs, std::uint64_t maxPositionToUse)
    : DynamicsProcessor (sampleRateToUse, maxBlockSizeToUse, numChannelsToUse, lookaheadMsToUse, 1.0001, averagingWindowMsToUse),
      outputPeakHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRateToUse),
      gainReductionHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRateToUse),
      thresholdHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRateToUse),
      numChannels (numChannelsToUse),
      // Unity until the limiter first writes them: the warm-up's frames then read as no gain reduction.
      gainBuffers (static_cast<std::size_t> (numChannelsToUse), std::vector<float> (static_cast<std::size_t> (maxBlockSizeToUse), 1.0f)),
      lookaheadMs (lookaheadMsToUse),
      averagingWindowMs (averagingWindowMsToUse),
      signalFrameCollector (SessionHistory::frameSecondsFor (updateRateMs, outputPeakHistory.getSamplesPerUpdate(), sampleRateToUse),
                            sampleRateToUse, numChannelsToUse),
      gainFrameCollector (SessionHistory::frameSecondsFor (updateRateMs, outputPeakHistory.getSamplesPerUpdate(), sampleRateToUse),
                          sampleRateToUse, numChannelsToUse),
      session (outputPeakHistory, gainReductionHistory, thresholdHistory, sampleRateToUse, numChannelsToUse, updateRateMs,
               recentWindowMs, maxPositionToUse)
{
    // The collector works out its length from seconds, and a rounding difference of one sample
    // would let the frames drift off the history's grid. The gain collector takes the same
    // arguments, so one check covers both.
    if (signalFrameCollector.getFrameLength() != outputPeakHistory.getSamplesPerUpdate())
        throw std::logic_error ("Frame length does not match the history's update");

    gainPointers = pointersTo (gainBuffers);

    signalFrameCollector.addListener ([this] (int frameLength, float** frame) { onSignalFrame (frameLength, frame); });
    gainFrameCollector.addListener ([this] (int frameLength, float** frame) { onGainFrame (frameLength, frame); });
}

HistoryDynamicsProcessor::~HistoryDynamicsProcessor() = default;

int HistoryDynamicsProcessor::process (int numSamples, float** channelData)
{
    session.rethrowIfFailed();

    // A refused block (too long) leaves the positions untouched.
    const int produced = DynamicsProcessor::process (numSamples, channelData, gainPointers.data());
    session.advance (numSamples, getLatencyInSamples());

    // The whole block, so that the frame counters stay in step with the position.
    gainFrameCollector.process (numSamples, gainPointers.data());
    // channelData holds the limited signal by now, so the recorded peaks are those of the output.
    signalFrameCollector.process (numSamples, channelData);
    return produced;
}

void HistoryDynamicsProcessor::reset()
{
    DynamicsProcessor::reset();
}

bool HistoryDynamicsProcessor::setPosition (std::uint64_t samplePosition)
{
    // An unchanged position returns before the collectors are reset, so a partly filled frame
    // carries on.
    if (! session.moveTo (samplePosition))
        return false;

    const auto frameLength = static_cast<std::uint64_t> (signalFrameCollector.getFrameLength());
    // Samples left until the next frame boundary. With frames of 2400 and position 5000, the
    // remainder is 200 and skip is 2200, so the counter starts at 7200 and the first full frame
    // ends at 9600. The outer modulo turns a full 2400 into 0 when the position is already on a
    // boundary.
    const auto skip = (frameLength - samplePosition % frameLength) % frameLength;

    // A frame's end may pass 64 bits near their top.
    signalFrameCounter = static_cast<StreamPosition> (samplePosition) + skip;
    gainFrameCounter = signalFrameCounter;
    signalFrameCollector.reset (static_cast<int> (skip));
    gainFrameCollector.reset (static_cast<int> (skip));
    return true;
}

void HistoryDynamicsProcessor::setThresholdRamped (float thresholdDb)
{
    // Read before the base call, which may already change what getThreshold() returns.
    const float before = getThreshold();
    DynamicsProcessor::setThresholdRamped (thresholdDb);
    session.noteThresholdRamp (before);
}

void HistoryDynamicsProcessor::onSignalFrame (int frameLength, float** frame)
{
    signalFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (signalFrameCounter, 1, static_cast<std::uint64_t> (frameLength));

    session.recordPeaks (position, frameLength, frame);

    auto threshold = static_cast<double> (getThreshold());
    // Part of the frame may still be limited to the old threshold, so the higher one is recorded:
    // on a change from -6 to -12 dB this frame stores -6 and the next one -12.
    if (double rampedFrom = 0.0; session.takeThresholdRamp (rampedFrom))
        threshold = std::max (rampedFrom, threshold);
    session.recordThreshold (position, static_cast<float> (threshold));
}

void HistoryDynamicsProcessor::onGainFrame (int frameLength, float** frame)
{
    gainFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (gainFrameCounter, 1, static_cast<std::uint64_t> (frameLength));
    session.recordGainReduction (position, frameLength, frame, numChannels);
}
