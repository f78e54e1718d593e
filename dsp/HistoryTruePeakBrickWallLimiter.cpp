#include "HistoryTruePeakBrickWallLimiter.h"

#include "ChannelPointers.h"
#include "SampleTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
// The upsamplers, 50 dB each. The signal's own is an interpolation filter
// whose phase 0 is the input, 24 taps each side. The detector also looks
// through a low-pass of 48 taps each side that, like the meters'
// interpolation filters, ends its passband at 0.913 and its transition at the
// host's Nyquist frequency: there, content close to that frequency reads
// higher than in the plain interpolation. Both have the low-pass's delay.
constexpr int upsamplerHalfLength = 48;
constexpr int signalHalfLength = 24;
constexpr double upsamplerStopbandDb = 50.0;
constexpr double meterViewCutoff = 0.957;

// How much of what the low-pass view and the signal's own interpolation read
// apart the detector adds to its estimate where the core limits: an 8x
// reconstruction with a steep filter reads content close to the host's
// Nyquist frequency, once the gain moves, up to about that much above the
// view (full-band noise, clipped full-scale material).
constexpr float nearNyquistWeight = 2.0f;

// What the raising leaves to the 8x meter's tolerance over the threshold:
// near-Nyquist content reading up to this share of the estimate (0.005 dB)
// raises nothing. At programme's transients (a hi-hat on a kick) the raising
// overstates what the meters read, so with an automatic release, where the
// transients set the level, the peaks came out further under the threshold
// than any meter asks. Noise loses as much of its raising, which the
// tolerance takes. Measured over a minute of every material at every rate:
// no meter passes its bound, and programme and music come out within
// 0.08 dB of the threshold by the 8x meter; both with only a few thousandths
// of a dB to spare, so the long ceiling table guards this value.
constexpr float nearNyquistAllowance = 0.0006f;

// The core keeps this far under the threshold.
constexpr float thresholdGainDb = 0.05f;

// NaN and infinities become silence; anything beyond +102 dBFS is clipped
// there, an eighth of the largest sample the core takes, which no
// interpolation between such samples exceeds.
float cleanHostSample (float x) noexcept
{
    constexpr float largestSample = 1.25e5f;
    if (! std::isfinite (x))
        return 0.0f;
    return std::abs (x) > largestSample ? std::copysign (largestSample, x) : x;
}

constexpr int historyBlockSize = 15000;
constexpr int historySectorSize = 1500;
constexpr int updateRateMs = 20;
constexpr float emptyHistoryValue = std::numeric_limits<float>::infinity();
} // namespace

int HistoryTruePeakBrickWallLimiter::getOversamplingFactor (double sampleRate)
{
    // From 192 kHz the host's own samples would leave peaks just under its
    // Nyquist frequency to the last stage alone: two times still, up to 384 kHz.
    if (sampleRate >= 384000.0)
        return 1;
    if (sampleRate >= 192000.0)
        return 2;
    for (int k = 2; k <= 6; ++k)
        if (k * sampleRate >= 192000.0)
            return k;
    return 8;
}

HistoryTruePeakBrickWallLimiter::HistoryTruePeakBrickWallLimiter (float sampleRate, int maxBlockSize,
                                                                  int numChannelsToUse, float lookaheadMsToUse,
                                                                  float averagingWindowMsToUse,
                                                                  std::uint16_t recentWindowMs,
                                                                  std::uint64_t maxPositionToUse)
    : BrickWallLimiter (sampleRate * static_cast<float> (getOversamplingFactor (sampleRate)),
                        maxBlockSize * getOversamplingFactor (sampleRate), 1,
                        lookaheadMsToUse,
                        1.0001, averagingWindowMsToUse),
      outputPeakHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRate),
      gainReductionHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRate),
      thresholdHistory (historyBlockSize, historySectorSize, 1, updateRateMs, emptyHistoryValue, sampleRate),
      numChannels (numChannelsToUse),
      oversamplingFactor (getOversamplingFactor (sampleRate)),
      hostSampleRate (sampleRate),
      hostMaxBlockSize (maxBlockSize),
      upsampledCapacity (maxBlockSize * oversamplingFactor),
      lookaheadMs (lookaheadMsToUse),
      averagingWindowMs (averagingWindowMsToUse),
      session (outputPeakHistory, gainReductionHistory, thresholdHistory, sampleRate, numChannelsToUse, updateRateMs,
               recentWindowMs, maxPositionToUse)
{
    if (numChannels < 1)
        throw std::invalid_argument ("The limiter needs at least one channel");
    if (maxBlockSize < 1)
        throw std::invalid_argument ("The limiter needs a positive block size");

    const int k = oversamplingFactor;
    const float innerRate = sampleRate * static_cast<float> (k);

    // One frame is one update of the histories, a whole number of host
    // samples, so that every frame ends on the histories' grid also where
    // 20 ms is no whole number of samples (11025 Hz, 44056 Hz, ...).
    const int hostFrameLength = outputPeakHistory.getSamplesPerUpdate();
    auto makeCollector = [] (int frameLength, float rate, int channels) {
        auto collector = std::make_unique<FrameCollector> (SessionHistory::frameSecondsFor (updateRateMs, frameLength, rate), rate, channels);
        if (collector->getFrameLength() != frameLength)
            throw std::logic_error ("Frame length does not match the history's update");
        return collector;
    };
    signalFrameCollector = makeCollector (hostFrameLength, sampleRate, numChannels);
    gainFrameCollector = makeCollector (hostFrameLength * k, innerRate, 1);

    for (int c = 0; c < numChannels; ++c)
    {
        upsampledBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 0.0f);
        upsamplers.push_back (std::make_unique<PolyphaseUpsampler> (k, signalHalfLength, upsamplerStopbandDb, maxBlockSize, 1.0,
                                                                    upsamplerHalfLength - signalHalfLength));
    }
    // The core runs on the detector channel alone; its gain is applied here to
    // the channels, delayed by the core's own look-ahead delay.
    upsampledBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 0.0f);
    detectorGain.assign (static_cast<std::size_t> (upsampledCapacity), 1.0f);
    for (int c = 0; c < numChannels; ++c)
        delayLines.push_back (std::make_unique<CircularQueue<float>> (getLookaheadInSamples() - 1 + upsampledCapacity));
    upsampledPointers = pointersTo (upsampledBuffers);
    for (int c = 0; c < numChannels; ++c)
    {
        meterViewUpsamplers.push_back (
            std::make_unique<PolyphaseUpsampler> (k, upsamplerHalfLength, upsamplerStopbandDb, maxBlockSize, meterViewCutoff));
        meterViewBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 0.0f);
    }
    detectorInputs.assign (upsampledPointers.begin(), upsampledPointers.begin() + numChannels);
    for (auto& b : meterViewBuffers)
        detectorInputs.push_back (b.data());
    // Without oversampling the two views are the host's samples, with different delays: nothing to compare.
    detector = std::make_unique<InterSamplePeakDetector> (2 * numChannels, upsampledCapacity, numChannels, k > 1 ? nearNyquistWeight : 0.0f,
                                                          nearNyquistAllowance);
    ceilingStage = std::make_unique<TruePeakCeilingStage> (numChannels, maxBlockSize, static_cast<double> (sampleRate));
    outputMeter = std::make_unique<TruePeakMeter> (numChannels, maxBlockSize, static_cast<double> (sampleRate));
    outputPeakBuffers.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (maxBlockSize), 0.0f));
    outputPeakPointers = pointersTo (outputPeakBuffers);
    hostGains.assign (static_cast<std::size_t> (maxBlockSize), 1.0f);
    detectorPointers[0] = upsampledPointers.back();
    detectorGainPointers[0] = detectorGain.data();
    collectorPointers.resize (static_cast<std::size_t> (numChannels));
    piecePointers.resize (static_cast<std::size_t> (numChannels));

    // The core's look-ahead is filled with silence ahead of the signal, so the
    // core gives out as much as it takes from the first block on. A sample
    // leaves it L - 1 samples after it entered: every k-th sample from
    // (L - 1) mod k on is then one of the host's samples.
    const int lookahead = getLookaheadInSamples();
    primingSamples = lookahead - 1;
    decimationPhase = (lookahead - 1) % k;
    const int upsamplerLatency = upsamplers.back()->getLatency();
    latencyInSamples = upsamplerLatency + (lookahead - 1) / k + ceilingStage->getLatency();
    chainLagSamples = upsamplerLatency * k + lookahead - 1;

    signalFrameCollector->addListener ([this] (int length, float** frame) { onLimitedSignalFrame (length, frame); });
    gainFrameCollector->addListener ([this] (int length, float** frame) { onGainFrame (length, frame); });

    // The core's gain reaches its collector chainLagSamples after the input;
    // the output's true peak reaches its own after the last stage and the
    // meter too. Each move waits at most its lag, and moves are at least one
    // host sample apart.
    gainTimeline.lag = chainLagSamples;
    gainTimeline.samplesPerHostSample = k;
    gainTimeline.pending.resize (static_cast<std::size_t> (chainLagSamples / k + 2));
    signalTimeline.lag = latencyInSamples + outputMeter->getLatency();
    signalTimeline.samplesPerHostSample = 1;
    signalTimeline.pending.resize (static_cast<std::size_t> (signalTimeline.lag + 2));
    // The core's frames completed in one block, and those still in flight behind the core.
    coreFrames = std::make_unique<CircularQueue<CoreFrame>> ((maxBlockSize + signalTimeline.lag) / hostFrameLength + 3);
    alignFrames (0);
}

HistoryTruePeakBrickWallLimiter::~HistoryTruePeakBrickWallLimiter() = default;

void HistoryTruePeakBrickWallLimiter::primeChain() noexcept
{
    // Silence through the core only; it gives out nothing yet. This happens
    // with the first block, so that the core's state already follows the
    // threshold and release settings the block comes with: a threshold set
    // after construction would otherwise pull the gain down at the signal's
    // start while the core's envelope, risen towards the old threshold in the
    // silence, falls to the new one.
    primed = true;
    for (auto& line : delayLines)
        line->clear();
    for (int done = 0; done < primingSamples;)
    {
        const int n = std::min (upsampledCapacity, primingSamples - done);
        for (auto& b : upsampledBuffers)
            std::fill (b.begin(), b.begin() + n, 0.0f);
        const int out = BrickWallLimiter::process (n, detectorPointers, detectorGainPointers);
        delayAndApplyGain (n, out);
        done += n;
    }
}

void HistoryTruePeakBrickWallLimiter::restartChain() noexcept
{
    for (auto& u : upsamplers)
        u->reset();
    for (auto& u : meterViewUpsamplers)
        u->reset();
    detector->reset();
    ceilingStage->reset();
    outputMeter->reset();
    BrickWallLimiter::reset();
    primed = false;
}

void HistoryTruePeakBrickWallLimiter::delayAndApplyGain (int numIn, int numOut)
{
    const float* gain = detectorGainPointers[0];
    for (int c = 0; c < numChannels; ++c)
    {
        auto& line = *delayLines[static_cast<std::size_t> (c)];
        float* x = upsampledPointers[static_cast<std::size_t> (c)];
        line.push (x, static_cast<std::uint32_t> (numIn));
        line.pop (static_cast<std::uint32_t> (numOut), [x, gain] (std::uint32_t done, const float* delayed, std::uint32_t run) {
            float* const to = x + done;
            const float* const gainsFrom = gain + done;
            for (std::size_t i = 0; i < run; ++i)
                to[i] = static_cast<float> (static_cast<double> (delayed[i]) * static_cast<double> (gainsFrom[i]));
        });
    }
}

void HistoryTruePeakBrickWallLimiter::alignFrames (std::uint64_t samplePosition)
{
    alignFrames (gainTimeline, samplePosition);
    alignFrames (signalTimeline, samplePosition);
}

void HistoryTruePeakBrickWallLimiter::alignFrames (FrameTimeline& timeline, std::uint64_t samplePosition)
{
    const auto scale = static_cast<std::uint64_t> (timeline.samplesPerHostSample);
    const auto frameLength = static_cast<std::uint64_t> (outputPeakHistory.getSamplesPerUpdate()) * scale;
    const auto scaled = static_cast<StreamPosition> (samplePosition) * scale;
    const auto remainder = static_cast<std::uint64_t> (scaled % frameLength);
    const auto skip = remainder == 0 ? 0 : frameLength - remainder;
    const PendingAlignment move { timeline.streamPosition + static_cast<std::uint64_t> (timeline.lag), scaled + skip,
                                  static_cast<int> (skip) };

    const auto capacity = timeline.pending.size();
    auto& newest = timeline.pending[(timeline.head + timeline.count + capacity - 1) % capacity];
    // Moves with no signal between them: the last one holds.
    if (timeline.count > 0 && (newest.at == move.at || timeline.count == capacity))
    {
        newest = move;
        return;
    }
    timeline.pending[(timeline.head + timeline.count) % capacity] = move;
    ++timeline.count;
}

bool HistoryTruePeakBrickWallLimiter::setPosition (std::uint64_t samplePosition)
{
    if (! session.moveTo (samplePosition))
        return false;

    // The samples still inside the chain belong to the old timeline; the new
    // one starts with the next block's signal, once it reaches the collectors.
    alignFrames (samplePosition);
    return true;
}

void HistoryTruePeakBrickWallLimiter::raiseMaxPosition (std::uint64_t samplePosition) noexcept
{
    session.raiseMaxPosition (samplePosition);
}

void HistoryTruePeakBrickWallLimiter::reset()
{
    restartChain();
    session.restartWarmUp();
    for (auto* timeline : { &gainTimeline, &signalTimeline })
    {
        timeline->count = 0;
        timeline->discarding = true;
    }
    coreFrames->clear();
    rampRecord = RampRecord::none;
    alignFrames (session.getCurrentPosition());
}

void HistoryTruePeakBrickWallLimiter::setThresholdRamped (float thresholdDb)
{
    const float before = getThreshold();
    BrickWallLimiter::setThresholdRamped (thresholdDb);
    session.noteThresholdRamp (before);
}

int HistoryTruePeakBrickWallLimiter::process (int numSamples, float** channelData)
{
    return processBlock (numSamples, channelData, nullptr);
}

int HistoryTruePeakBrickWallLimiter::process (int numSamples, float** channelData, float** gainData)
{
    return processBlock (numSamples, channelData, gainData);
}

int HistoryTruePeakBrickWallLimiter::processBlock (int numSamples, float** channelData, float** gainData)
{
    session.rethrowIfFailed();
    // An unknown release curve fails every block here, before the chain is
    // touched: failing inside it would leave it half-filled for good.
    BrickWallLimiter::evaluateReleaseCurve (getReleaseCurve(), 0.0);
    if (numSamples <= 0)
    {
        BrickWallLimiter::process (0, detectorPointers, detectorGainPointers); // commits a ramped threshold
        return 0;
    }

    if (! primed)
        primeChain();

    session.advance (numSamples, latencyInSamples);

    // Hosts do not always keep to the block size they announced: longer
    // blocks go through in pieces the buffers were sized for.
    std::vector<float*>& pieces = piecePointers;
    try
    {
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (hostMaxBlockSize, numSamples - done);
            for (int c = 0; c < numChannels; ++c)
                pieces[static_cast<std::size_t> (c)] = channelData[c] + done;
            processPiece (n, pieces.data(), gainData);
            if (gainData != nullptr)
                for (int c = 0; c < numChannels; ++c)
                    std::copy (hostGains.begin(), hostGains.begin() + n, gainData[c] + done);
            done += n;
        }
    }
    catch (...)
    {
        // The chain's stages no longer agree on what is in flight, so the gain
        // would no longer meet its samples: start the chain afresh (nothing is
        // allocated for it).
        restartChain();
        throw;
    }
    return numSamples;
}

void HistoryTruePeakBrickWallLimiter::processPiece (int n, float** channelData, float** gainData)
{
    const int k = oversamplingFactor;
    const int m = n * k;
    for (int c = 0; c < numChannels; ++c)
    {
        // A NaN or an absurd sample from the host would ring through the
        // filters for the whole chain: clean it before it gets there, and low
        // enough that no interpolated peak of it reaches the core's own limit.
        for (int i = 0; i < n; ++i)
            channelData[c][i] = cleanHostSample (channelData[c][i]);
        upsamplers[static_cast<std::size_t> (c)]->process (channelData[c], upsampledPointers[static_cast<std::size_t> (c)], n);
    }

    for (int c = 0; c < numChannels; ++c)
        meterViewUpsamplers[static_cast<std::size_t> (c)]->process (channelData[c], meterViewBuffers[static_cast<std::size_t> (c)].data(), n);
    // Near-Nyquist content is read higher only where the core limits anyway:
    // what stays under its threshold gain comes out as it went in.
    detector->setRaisingLevel (BrickWallLimiter::dbToGain (getThreshold() - thresholdGainDb));
    detector->process (detectorInputs.data(), m, detectorPointers[0]);
    if (double rampedFrom = 0.0; session.takeThresholdRamp (rampedFrom))
    {
        // The core ramps the threshold over this piece.
        const auto before = static_cast<float> (rampedFrom);
        thresholdBeforeRampInFlight = rampRecord == RampRecord::none ? before : std::max (thresholdBeforeRampInFlight, before);
        rampRecord = RampRecord::ramping;
    }
    const float thresholdBefore = getThreshold();
    const int limited = BrickWallLimiter::process (m, detectorPointers, detectorGainPointers);
    const float thresholdAfter = getThreshold();
    if (limited != m)
        throw std::logic_error ("The limiter's core fell out of step with its input");
    delayAndApplyGain (m, limited);

    // The host's samples, limited, are every k-th of the limited signal.
    const auto phase = static_cast<std::size_t> (decimationPhase);
    for (int c = 0; c < numChannels; ++c)
    {
        const float* limitedSignal = upsampledPointers[static_cast<std::size_t> (c)];
        for (int i = 0; i < n; ++i)
            channelData[c][i] = limitedSignal[static_cast<std::size_t> (i * k) + phase];
    }
    float* gains = nullptr;
    if (gainData != nullptr)
    {
        gains = hostGains.data();
        for (int i = 0; i < n; ++i)
            gains[i] = detectorGain[static_cast<std::size_t> (i * k) + phase];
    }
    // Samples limited while a threshold ramps down may stand at the higher threshold.
    ceilingStage->setCeiling (BrickWallLimiter::dbToGain (std::max (thresholdBefore, thresholdAfter)));
    ceilingStage->process (channelData, n, gains);
    outputMeter->process (channelData, n, outputPeakPointers.data());

    feedFrameCollectors (limited, n);
    if (rampRecord == RampRecord::ramping)
        rampRecord = RampRecord::lastFrame;
}

void HistoryTruePeakBrickWallLimiter::feedFrameCollectors (int numOversampled, int numHost)
{
    // The core's frames first: each leaves its values for the output's frame
    // at the same position, which completes as late as the output lags.
    feedAligned (gainTimeline, *gainFrameCollector, gainFrameCounter, detectorGainPointers, numOversampled);
    feedAligned (signalTimeline, *signalFrameCollector, signalFrameCounter, outputPeakPointers.data(), numHost);
}

void HistoryTruePeakBrickWallLimiter::feedAligned (FrameTimeline& timeline, FrameCollector& collector, StreamPosition& frameCounter,
                                                   float* const* channels, int numSamples)
{
    auto feed = [&] (int from, int count) {
        if (count <= 0 || timeline.discarding)
            return;
        std::vector<float*>& pointers = collectorPointers;
        for (int c = 0; c < collector.getNumChannels(); ++c)
            pointers[static_cast<std::size_t> (c)] = channels[c] + from;
        collector.process (count, pointers.data());
    };

    int offset = 0;
    while (timeline.count > 0)
    {
        const auto& move = timeline.pending[timeline.head];
        const auto toGo = move.at - timeline.streamPosition;
        if (toGo > static_cast<std::uint64_t> (numSamples - offset))
            break;
        const auto before = static_cast<int> (toGo);
        feed (offset, before);
        offset += before;
        timeline.streamPosition += toGo;

        collector.reset (move.skip);
        frameCounter = move.frameCounter;
        timeline.discarding = false;
        timeline.head = (timeline.head + 1) % timeline.pending.size();
        --timeline.count;
    }
    feed (offset, numSamples - offset);
    timeline.streamPosition += static_cast<std::uint64_t> (numSamples - offset);
}

void HistoryTruePeakBrickWallLimiter::onLimitedSignalFrame (int frameLength, float** frame)
{
    signalFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (signalFrameCounter, 1, static_cast<std::uint64_t> (outputPeakHistory.getSamplesPerUpdate()));

    session.recordPeaks (position, frameLength, frame);

    // The core's frame of the same samples; older ones lost their output to a reset.
    auto& cores = *coreFrames;
    while (cores.size() > 0 && cores.front().position < position)
        cores.pop();
    float threshold = getThreshold();
    if (cores.size() > 0 && cores.front().position == position)
    {
        const auto core = cores.pop();
        session.recordGainReduction (position, core.reductionDb);
        threshold = core.thresholdDb;
    }
    session.recordThreshold (position, threshold);
}

void HistoryTruePeakBrickWallLimiter::onGainFrame (int frameLength, float** frame)
{
    gainFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = hostPositionOf (gainFrameCounter, static_cast<std::uint64_t> (oversamplingFactor),
                                          static_cast<std::uint64_t> (gainReductionHistory.getSamplesPerUpdate()));

    // Every channel gets the same gain, so the collector holds one channel of it.
    const float overall = SessionHistory::gainReductionOf (frameLength, frame, gainFrameCollector->getNumChannels());

    // The threshold the frame's samples were limited to, as the core takes them.
    float threshold = getThreshold();
    if (rampRecord != RampRecord::none)
    {
        threshold = std::max (threshold, thresholdBeforeRampInFlight);
        if (rampRecord == RampRecord::lastFrame)
            rampRecord = RampRecord::none;
    }

    // Sized for the frames in flight; should it ever be full, the oldest gives way.
    auto& cores = *coreFrames;
    if (cores.size() == cores.capacity())
        cores.pop();
    cores.push (CoreFrame { position, overall, threshold });
}
