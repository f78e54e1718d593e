#include "HistoryTruePeakBrickWallLimiter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
constexpr int historyBlockSize = 15000;
constexpr int historySectorSize = 1500;
constexpr int updateRateMs = 20;
constexpr float emptyHistoryValue = std::numeric_limits<float>::infinity();
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

std::vector<float*> pointersTo (std::vector<std::vector<float>>& buffers)
{
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back (b.data());
    return pointers;
}

float maximumOf (const boost::circular_buffer<float>& window)
{
    float result = minusInfinity;
    for (float v : window)
        result = std::max (result, v);
    return result;
}
} // namespace

int HistoryTruePeakBrickWallLimiter::getOversamplingFactor (double sampleRate)
{
    if (sampleRate >= 192000.0)
        return 1;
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
                        maxBlockSize * getOversamplingFactor (sampleRate), numChannelsToUse, lookaheadMsToUse, 1.0001,
                        averagingWindowMsToUse),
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
      maxPosition (maxPositionToUse)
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
    const int frameLength = outputPeakHistory.getSamplesPerUpdate() * k;
    const float frameSeconds = static_cast<float> (updateRateMs) / 1000.0f;
    const bool exact = static_cast<int> (std::ceil (frameSeconds * innerRate)) == frameLength;
    const float duration = exact ? frameSeconds : (static_cast<float> (frameLength) - 0.5f) / innerRate;
    signalFrameCollector = std::make_unique<FrameCollector> (duration, innerRate, numChannels);
    gainFrameCollector = std::make_unique<FrameCollector> (duration, innerRate, numChannels);
    if (signalFrameCollector->getFrameLength() != frameLength)
        throw std::logic_error ("Frame length does not match the history's update");

    const auto recentValues = static_cast<std::size_t> (std::ceil (static_cast<float> (recentWindowMs) / static_cast<float> (updateRateMs)));
    recentPeaks.set_capacity (recentValues);
    recentGainReductions.set_capacity (recentValues);
    const auto channelQueueSize = static_cast<std::size_t> (static_cast<float> (numChannels * 60) * 50.0f);

    for (int c = 0; c < numChannels; ++c)
    {
        upsampledBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 0.0f);
        gainBuffers.emplace_back (static_cast<std::size_t> (upsampledCapacity), 1.0f);
        upsamplers.push_back (std::make_unique<ChannelResampler> (sampleRate, innerRate, maxBlockSize));
        downsamplers.push_back (std::make_unique<ChannelResampler> (innerRate, sampleRate, upsampledCapacity));
        channelPeakWindows.emplace_back (recentValues);
        channelPeakQueues.push_back (std::make_unique<FrameQueue> (channelQueueSize));
    }
    upsampledPointers = pointersTo (upsampledBuffers);
    gainPointers = pointersTo (gainBuffers);
    collectorPointers.resize (static_cast<std::size_t> (numChannels));
    piecePointers.resize (static_cast<std::size_t> (numChannels));

    // The core's look-ahead is filled with silence ahead of the signal, a
    // whole number of host samples of it, so the core gives out as much as it
    // takes from the first block on.
    const int lookahead = getLookaheadInSamples();
    primingSamples = (lookahead - 1 + k - 1) / k * k;
    const int upsamplerLatency = upsamplers.back()->getLatency();
    const int downsamplerLatency = downsamplers.back()->getLatency();
    latencyInSamples = upsamplerLatency + downsamplerLatency / k + primingSamples / k;
    chainLagSamples = upsamplerLatency * k + lookahead - 1;

    signalFrameCollector->addListener ([this] (int length, float** frame) { onLimitedSignalFrame (length, frame); });
    gainFrameCollector->addListener ([this] (int length, float** frame) { onGainFrame (length, frame); });

    primeChain();
    alignFrames (0, true);

    historyTask = std::async (std::launch::async, [this] { historyUpdateLoop(); });
    paused.store (false, std::memory_order_release);
}

HistoryTruePeakBrickWallLimiter::~HistoryTruePeakBrickWallLimiter()
{
    {
        const std::lock_guard<std::mutex> lock (stopMutex);
        running.store (false);
    }
    stopCondition.notify_all();
    if (historyTask.valid())
        historyTask.wait();
}

void HistoryTruePeakBrickWallLimiter::primeChain()
{
    // Silence through the core only; what little it gives out (less than one
    // host sample) goes on to the downsamplers to keep the stream whole.
    for (auto& b : upsampledBuffers)
        std::fill (b.begin(), b.end(), 0.0f);
    for (int done = 0; done < primingSamples;)
    {
        const int n = std::min (upsampledCapacity, primingSamples - done);
        for (auto& b : upsampledBuffers)
            std::fill (b.begin(), b.begin() + n, 0.0f);
        const int out = BrickWallLimiter::process (n, upsampledPointers.data(), gainPointers.data());
        for (int c = 0; c < numChannels; ++c)
        {
            float unused[1];
            downsamplers[static_cast<std::size_t> (c)]->process (upsampledPointers[static_cast<std::size_t> (c)], unused, out, 0);
        }
        done += n;
    }
}

void HistoryTruePeakBrickWallLimiter::alignFrames (std::uint64_t samplePosition, bool discardBefore)
{
    const auto k = static_cast<std::uint64_t> (oversamplingFactor);
    const auto frameLength = static_cast<std::uint64_t> (signalFrameCollector->getFrameLength());
    const auto remainder = (k * samplePosition) % frameLength;
    const auto skip = remainder == 0 ? 0 : frameLength - remainder;

    pendingAlignment.active = true;
    pendingAlignment.discardBefore = discardBefore;
    pendingAlignment.samplesToGo = chainLagSamples;
    pendingAlignment.frameCounter = k * samplePosition + skip;
    pendingAlignment.skip = static_cast<int> (skip);
}

bool HistoryTruePeakBrickWallLimiter::setPosition (std::uint64_t samplePosition)
{
    if (samplePosition == currentPosition.load (std::memory_order_relaxed))
        return false;

    currentPosition.store (samplePosition, std::memory_order_relaxed);
    if (samplePosition > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (samplePosition, std::memory_order_relaxed);

    // The samples still inside the chain belong to the old timeline; the new
    // one starts with the next block's signal, once it reaches the collectors.
    const bool stillPriming = pendingAlignment.active && pendingAlignment.discardBefore;
    alignFrames (samplePosition, stillPriming);
    return true;
}

void HistoryTruePeakBrickWallLimiter::reset()
{
    for (auto& r : upsamplers)
        r->clear();
    for (auto& r : downsamplers)
        r->clear();
    BrickWallLimiter::reset();
    primeChain();
    warmUpSamples.store (0, std::memory_order_relaxed);
    alignFrames (currentPosition.load (std::memory_order_relaxed), true);
}

void HistoryTruePeakBrickWallLimiter::setThresholdRamped (float thresholdDb)
{
    const float before = getThreshold();
    BrickWallLimiter::setThresholdRamped (thresholdDb);
    if (! thresholdLatch.load())
    {
        thresholdBeforeRamp.store (static_cast<double> (before));
        thresholdLatch.store (true);
    }
}

int HistoryTruePeakBrickWallLimiter::process (int numSamples, float** channelData)
{
    if (historyThreadFailed.load (std::memory_order_acquire))
    {
        const std::lock_guard<std::mutex> lock (historyThreadExceptionMutex);
        std::rethrow_exception (historyThreadException);
    }
    if (numSamples <= 0)
    {
        BrickWallLimiter::process (0, upsampledPointers.data(), gainPointers.data()); // commits a ramped threshold
        return 0;
    }

    const int warm = warmUpSamples.load (std::memory_order_relaxed);
    if (warm < latencyInSamples)
        warmUpSamples.store (std::min (warm + numSamples, latencyInSamples), std::memory_order_relaxed);

    const auto position = currentPosition.load (std::memory_order_relaxed) + static_cast<std::uint64_t> (numSamples);
    currentPosition.store (position, std::memory_order_relaxed);
    if (position > maxPosition.load (std::memory_order_relaxed))
        maxPosition.store (position, std::memory_order_relaxed);

    // Hosts do not always keep to the block size they announced: longer
    // blocks go through in pieces the buffers were sized for.
    std::vector<float*>& pieces = piecePointers;
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (hostMaxBlockSize, numSamples - done);
        for (int c = 0; c < numChannels; ++c)
            pieces[static_cast<std::size_t> (c)] = channelData[c] + done;
        processPiece (n, pieces.data());
        done += n;
    }
    return numSamples;
}

void HistoryTruePeakBrickWallLimiter::processPiece (int n, float** channelData)
{
    int upsampled = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        upsampled = upsamplers[static_cast<std::size_t> (c)]->process (channelData[c], upsampledPointers[static_cast<std::size_t> (c)], n,
                                                                         upsampledCapacity);
        if (upsampled > upsampledCapacity)
            throw std::runtime_error ("Buffer overflow in UpsampledChannelDataBuffer happend");
    }

    const int limited = BrickWallLimiter::process (upsampled, upsampledPointers.data(), gainPointers.data());

    for (int c = 0; c < numChannels; ++c)
    {
        const int written = downsamplers[static_cast<std::size_t> (c)]->process (upsampledPointers[static_cast<std::size_t> (c)],
                                                                                   channelData[c], limited, n);
        if (written > n)
            throw std::runtime_error ("Buffer overflow in channelData happend during downsampling limited signal");
        // Only if libsoxr fell behind its reserve: better silence than stale samples.
        std::fill (channelData[c] + written, channelData[c] + n, 0.0f);
    }

    feedFrameCollectors (limited);
}

void HistoryTruePeakBrickWallLimiter::feedFrameCollectors (int numSamples)
{
    int offset = 0;
    auto feed = [this] (int from, int count) {
        if (count <= 0)
            return;
        std::vector<float*>& pointers = collectorPointers;
        for (int c = 0; c < numChannels; ++c)
            pointers[static_cast<std::size_t> (c)] = gainPointers[static_cast<std::size_t> (c)] + from;
        gainFrameCollector->process (count, pointers.data());
        for (int c = 0; c < numChannels; ++c)
            pointers[static_cast<std::size_t> (c)] = upsampledPointers[static_cast<std::size_t> (c)] + from;
        signalFrameCollector->process (count, pointers.data());
    };

    if (pendingAlignment.active)
    {
        const auto before = static_cast<int> (std::min<std::int64_t> (numSamples, pendingAlignment.samplesToGo));
        if (! pendingAlignment.discardBefore)
            feed (0, before);
        offset = before;
        pendingAlignment.samplesToGo -= before;
        if (pendingAlignment.samplesToGo == 0)
        {
            signalFrameCollector->reset (pendingAlignment.skip);
            gainFrameCollector->reset (pendingAlignment.skip);
            signalFrameCounter = pendingAlignment.frameCounter;
            gainFrameCounter = pendingAlignment.frameCounter;
            pendingAlignment.active = false;
            pendingAlignment.discardBefore = false;
        }
    }
    feed (offset, numSamples - offset);
}

void HistoryTruePeakBrickWallLimiter::onLimitedSignalFrame (int frameLength, float** frame)
{
    signalFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = signalFrameCounter / static_cast<std::uint64_t> (oversamplingFactor);

    float overall = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        float peak = 0.0f;
        for (int i = 0; i < frameLength; ++i)
            peak = std::max (peak, std::abs (frame[c][i]));
        const float db = 20.0f * std::log10 (peak);
        channelPeakQueues[static_cast<std::size_t> (c)]->push (FrameValue { position, db });
        if (db > overall)
            overall = db;
    }
    if (overall < peakFloorDb)
        overall = minusInfinity;
    peakQueue.push (FrameValue { position, overall });

    float threshold = getThreshold();
    if (thresholdLatch.exchange (false))
    {
        const double before = thresholdBeforeRamp.load();
        if (before > static_cast<double> (threshold))
            threshold = static_cast<float> (before);
    }
    thresholdQueue.push (FrameValue { position, threshold });
}

void HistoryTruePeakBrickWallLimiter::onGainFrame (int frameLength, float** frame)
{
    gainFrameCounter += static_cast<std::uint64_t> (frameLength);
    const auto position = gainFrameCounter / static_cast<std::uint64_t> (oversamplingFactor);

    float overall = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        float smallest = 1.0f;
        for (int i = 0; i < frameLength; ++i)
            smallest = std::min (smallest, std::abs (frame[c][i]));
        const float product = 20.0f * std::log (smallest);
        const auto reduction = static_cast<float> (std::abs (static_cast<double> (product) / std::log (10.0)));
        if (reduction > overall)
            overall = reduction;
    }
    gainReductionQueue.push (FrameValue { position, overall });
}

void HistoryTruePeakBrickWallLimiter::historyUpdateLoop()
{
    try
    {
        std::unique_lock<std::mutex> lock (stopMutex);
        while (running.load())
        {
            if (! paused.load (std::memory_order_acquire))
            {
                lock.unlock();
                drainQueues();
                lock.lock();
            }
            stopCondition.wait_for (lock, std::chrono::milliseconds (updateRateMs), [this] { return ! running.load(); });
        }
    }
    catch (...)
    {
        const std::lock_guard<std::mutex> lock (historyThreadExceptionMutex);
        historyThreadException = std::current_exception();
        historyThreadFailed.store (true, std::memory_order_release);
    }
}

void HistoryTruePeakBrickWallLimiter::drainQueues()
{
    FrameValue v {};
    while (peakQueue.pop (v))
        writePeakValue (v);
    while (gainReductionQueue.pop (v))
        writeGainReductionValue (v);
    while (thresholdQueue.pop (v))
        thresholdHistory.set (thresholdHistory.samplePositionToIndex (v.samplePosition), v.value);
    for (int c = 0; c < numChannels; ++c)
        while (channelPeakQueues[static_cast<std::size_t> (c)]->pop (v))
            writeChannelPeakValue (c, v.value);
}

void HistoryTruePeakBrickWallLimiter::writePeakValue (const FrameValue& v)
{
    outputPeakHistory.set (outputPeakHistory.samplePositionToIndex (v.samplePosition), v.value);
    const std::lock_guard<std::mutex> lock (peakWindowMutex);
    recentPeaks.push_back (v.value);
}

void HistoryTruePeakBrickWallLimiter::writeGainReductionValue (const FrameValue& v)
{
    gainReductionHistory.set (gainReductionHistory.samplePositionToIndex (v.samplePosition), v.value);
    const std::lock_guard<std::mutex> lock (gainReductionWindowMutex);
    recentGainReductions.push_back (v.value);
}

void HistoryTruePeakBrickWallLimiter::writeChannelPeakValue (int channel, float value)
{
    const std::lock_guard<std::mutex> lock (channelPeakWindowMutex);
    channelPeakWindows[static_cast<std::size_t> (channel)].push_back (value);
}

float HistoryTruePeakBrickWallLimiter::getRecentMaxPeakDb() const
{
    const std::lock_guard<std::mutex> lock (peakWindowMutex);
    return maximumOf (recentPeaks);
}

float HistoryTruePeakBrickWallLimiter::getRecentMaxGainReductionDb() const
{
    const std::lock_guard<std::mutex> lock (gainReductionWindowMutex);
    return maximumOf (recentGainReductions);
}

float HistoryTruePeakBrickWallLimiter::getRecentMaxChannelPeakDb (int channel) const
{
    const std::lock_guard<std::mutex> lock (channelPeakWindowMutex);
    return maximumOf (channelPeakWindows.at (static_cast<std::size_t> (channel)));
}

std::uint64_t HistoryTruePeakBrickWallLimiter::samplesToMs (std::uint64_t samples) const noexcept
{
    return samples * 1000 / static_cast<std::uint64_t> (hostSampleRate);
}

std::uint64_t HistoryTruePeakBrickWallLimiter::getCurrentPositionMs() const noexcept
{
    const auto position = currentPosition.load (std::memory_order_relaxed);
    const auto warm = static_cast<std::uint64_t> (warmUpSamples.load (std::memory_order_relaxed));
    return samplesToMs (position > warm ? position - warm : 0);
}

std::uint64_t HistoryTruePeakBrickWallLimiter::getMaxPositionMs() const noexcept
{
    const auto position = maxPosition.load (std::memory_order_relaxed);
    const auto latency = static_cast<std::uint64_t> (latencyInSamples);
    return samplesToMs (position > latency ? position - latency : 0);
}

bool HistoryTruePeakBrickWallLimiter::hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const noexcept
{
    return outputPeakHistory.hasDataInRange (startMs, endMs) || thresholdHistory.hasDataInRange (startMs, endMs)
           || gainReductionHistory.hasDataInRange (startMs, endMs);
}

void HistoryTruePeakBrickWallLimiter::pause()
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    paused.store (true, std::memory_order_release);
}

void HistoryTruePeakBrickWallLimiter::resume()
{
    warmUpSamples.store (0, std::memory_order_relaxed);
    paused.store (false, std::memory_order_release);
}
