/*
 * Takes host audio block by block, limits it on request and turns it into timed level values for
 * the meter. Each block is cleaned and oversampled, then leaves through either the limiter or a
 * delay of the same latency, with a crossfade when the choice changes. Collectors cut the signals
 * into 20 ms frames, and their listeners queue loudness, RMS, true peak and gain reduction with a
 * timeline position. Sample counters, countdowns and collectors must share one frame grid, which
 * setPosition() restores after a jump. A reset of the limiter must be followed by priming it with
 * silence again.
 */
#include "MeteringCore.h"

#include "ChannelPointers.h"
#include "Decibels.h"
#include "LookaheadLimiterCore.h"
#include "SampleTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace
{
// n must not be negative: the conversion would wrap it to a huge size.
std::size_t toSize (int n)
{
    return static_cast<std::size_t> (n);
}
} // namespace

// Expects a linear gain of at least 0: 1 gives 0 dB, 0.5 about -6.02 dB and 0 gives -infinity,
// while a negative gain gives NaN.
float gainToDecibels (float gain)
{
    return 20.0f * std::log10 (gain);
}

// Counts from the arbitrary origin of the steady clock, so only the difference between two results
// has a meaning. A change of the system time does not disturb it.
std::int64_t currentTimeMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Picks the smallest permitted factor that reaches 192 kHz, or 8 when none does. 48000 Hz gives 4.
// At 44100 Hz a factor of 4 reaches only 176400, so the result is 5 if any factor is allowed and 8
// otherwise.
int MeteringCore::getOversamplingFactor (double rate, bool anyFactor)
{
    for (int k = 1; k <= 6; ++k)
    {
        const bool allowed = k == 1 || k == 2 || k == 4 || anyFactor;
        if (allowed && k * rate >= 192000.0)
            return k;
    }
    return 8;
}

// Members initialise in the order of their declaration: numChannels has to precede
// channelConfiguration, which takes over the configuration, and oversamplingFactor has to precede
// the collectors and upsampledCapacity. The fade lasts 20 ms or half the largest block, whichever
// is shorter: 960 samples at 48000 Hz, but 256 with blocks of 512.
MeteringCore::MeteringCore (const LimiterSettings& settingsToUse, float sampleRateToUse, int maxBlockSizeToUse,
                            ChannelConfiguration configuration, int rmsFrameLengthMs,
                            std::unique_ptr<LoudnessFilter> filter, bool dialogueGating, [[maybe_unused]] int historyBlockSeconds,
                            int queueSeconds, std::uint64_t maxPositionToUse)
    : RmsFrameLengthMs (rmsFrameLengthMs),
      numChannels (configuration.getNumChannels()),
      sampleRate (sampleRateToUse),
      maxBlockSize (maxBlockSizeToUse),
      maxPosition (maxPositionToUse),
      shortTermQueue (toSize (10 * queueSeconds)),
      momentaryQueue (toSize (50 * queueSeconds)),
      truePeakQueue (toSize (50 * numChannels * queueSeconds)),
      gainReductionQueue (toSize (50 * numChannels * queueSeconds)),
      rmsQueue (toSize (10 * numChannels * queueSeconds)),
      energyFrames (toSize (ShortTermFrameLengthMs / AccumulatorUpdateRateMs), EnergyFrame { unmeasuredFrame, 0.0f }),
      channelConfiguration (std::move (configuration)),
      oversamplingFactor (getOversamplingFactor (sampleRateToUse, settingsToUse.limiterEnabled)),
      truePeakCollector (0.02f, sampleRateToUse * static_cast<float> (oversamplingFactor), numChannels),
      energyCollector (0.02f, sampleRateToUse, numChannels),
      gainCollector (0.02f, sampleRateToUse * static_cast<float> (oversamplingFactor), numChannels),
      rmsCollector (0.02f, sampleRateToUse, numChannels),
      upsampledCapacity (oversamplingFactor * maxBlockSizeToUse),
      loudnessFilter (std::move (filter)),
      settings (settingsToUse),
      fadeLength (std::min (maxBlockSizeToUse / 2, static_cast<int> (static_cast<double> (sampleRateToUse) * 0.02))),
      dialogueGatingRequired (dialogueGating)
{
    // Countdowns and window lengths are whole numbers of accumulator frames. The integer divisions
    // that derive them would silently drop a remainder.
    if (MomentaryFrameLengthMs % AccumulatorUpdateRateMs != 0)
        throw std::runtime_error ("MomentaryFrameLengthMs needs to be a multiple of AccumulatorUpdateRateMs");
    if (ShortTermFrameLengthMs % AccumulatorUpdateRateMs != 0)
        throw std::runtime_error ("ShortTermFrameLengthMs needs to be a multiple of AccumulatorUpdateRateMs");
    if (M_UpdateRateMs % AccumulatorUpdateRateMs != 0)
        throw std::runtime_error ("M_UpdateRateMs needs to be a multiple of AccumulatorUpdateRateMs");
    if (S_UpdateRateMs % AccumulatorUpdateRateMs != 0)
        throw std::runtime_error ("S_UpdateRateMs needs to be a multiple of AccumulatorUpdateRateMs");
    // A length of 0 passes this test, which is why the next one is needed as well.
    if (RmsFrameLengthMs % RMS_UpdateRateMs != 0)
        throw std::runtime_error ("RmsFrameLengthMs needs to be a multiple of RMS_UpdateRateMs");
    // An empty window would average nothing (0 / 0) into every value.
    if (RmsFrameLengthMs <= 0)
        throw std::invalid_argument ("RmsFrameLengthMs must be positive");
    if (dialogueGatingRequired)
        throw std::runtime_error ("Loaded preset requires dialogue gating but Devuzive Vozeviririva is disabled");
    // Every value is queued at the end of its frame, which must lie on the
    // 20 ms (and so the 100 ms) grid of the timeline that the meter's
    // histories keep: at 11025 Hz a frame of 220.5 samples would leave that
    // grid with its second value.
    const double samplesPerFrame = static_cast<double> (sampleRate) * AccumulatorUpdateRateMs / 1000.0;
    if (samplesPerFrame != std::floor (samplesPerFrame))
        throw std::invalid_argument ("Sample rate must give a whole number of samples in 20 ms");
    // Blocks longer than the prepared size go in pieces of that size: none would never end.
    if (maxBlockSize < 1)
        throw std::invalid_argument ("Maximum block size must be at least one sample");

    // The window holds the 20 ms frames of RmsFrameLengthMs, one entry per channel each.
    rmsWindow.set_capacity (toSize (numChannels * (RmsFrameLengthMs / AccumulatorUpdateRateMs)));

    const auto k = oversamplingFactor;
    for (int c = 0; c < numChannels; ++c)
    {
        channelTruePeakQueues.push_back (std::make_unique<FrameQueue> (toSize (50 * numChannels * queueSeconds)));
        channelRmsQueues.push_back (std::make_unique<FrameQueue> (toSize (10 * numChannels * queueSeconds)));
        channelGainReductionQueues.push_back (std::make_unique<FrameQueue> (toSize (50 * numChannels * queueSeconds)));
        upsampledChannelData.emplace_back (toSize (upsampledCapacity), 0.0f);
        dryOversampledData.emplace_back (toSize (upsampledCapacity), 0.0f);
        alternateChannelData.emplace_back (toSize (maxBlockSize), 0.0f);
        gainChannelData.emplace_back (toSize (upsampledCapacity), 0.0f);
        loudnessChannelData.emplace_back (toSize (maxBlockSize), 0.0f);
        upsamplers.push_back (std::make_unique<ChannelResampler> (sampleRate, static_cast<float> (k) * sampleRate, maxBlockSize));
        downsamplers.push_back (
            std::make_unique<ChannelResampler> (static_cast<float> (k) * sampleRate, sampleRate, upsampledCapacity));
    }
    // These arrays point into the buffers filled above. Resizing a buffer later would leave its
    // pointer dangling.
    upsampledPointers = pointersTo (upsampledChannelData);
    dryOversampledPointers = pointersTo (dryOversampledData);
    alternatePointers = pointersTo (alternateChannelData);
    gainPointers = pointersTo (gainChannelData);
    loudnessPointers = pointersTo (loudnessChannelData);
    piecePointers.resize (toSize (numChannels));

    // The two ramps add up to 1 at every step. With a length of 4 the new path rises through 0.25,
    // 0.5, 0.75 and 1, so the last step already carries it alone.
    for (int i = 0; i < fadeLength; ++i)
    {
        fadeInRamp.push_back (static_cast<float> (i + 1) / static_cast<float> (fadeLength));
        fadeOutRamp.push_back (1.0f - fadeInRamp.back());
    }

    // The listeners capture this, so the object must stay at its address for as long as the
    // collectors can call them.
    energyCollector.addListener ([this] (int length, float** frame) { onEnergyFrame (length, frame); });
    rmsCollector.addListener ([this] (int length, float** frame) { onRmsFrame (length, frame); });
    truePeakCollector.addListener ([this] (int length, float** frame) { onTruePeakFrame (length, frame); });
    gainCollector.addListener ([this] (int length, float** frame) { onGainFrame (length, frame); });

    // limiterEnabled decides whether a limiter exists at all, limiterActive whether it carries the
    // output. Without the first, limiter and delayBuffer stay null and blocks are only measured.
    if (settings.limiterEnabled)
    {
        limiter = std::make_shared<BrickWallLimiter> (static_cast<float> (k) * sampleRate, upsampledCapacity, numChannels,
                                                      settings.lookaheadMs, 1.0001, settings.averagingWindowMs);
        limiter->setThreshold (settings.thresholdDb);
        limiterRequested.store (settings.limiterActive);

        // The look-ahead starts full of silence, a whole number of host
        // samples of it, so the limiter path gives out what it takes and its
        // delay is whole host samples, the same as the dry path's.
        const int lookahead = limiter->getLookaheadInSamples();
        // Rounds the look-ahead less one sample up to a multiple of k. With a look-ahead of 242
        // and a factor of 4, 241 becomes 244, which is 61 host samples.
        primingSamples = (lookahead - 1 + k - 1) / k * k;
        // The downsampler's latency and the priming are counted in oversampled samples, hence the
        // division by k; the sum is in host samples.
        latencyInSamples = upsamplers.back()->getLatency() + downsamplers.back()->getLatency() / k + primingSamples / k;
        primeLimiter (primingSamples);
        // The dry path gets the latency of the limiter path, so that both are aligned when one
        // fades into the other.
        delayBuffer = std::make_shared<SignalDelayBuffer> (numChannels, static_cast<float> (latencyInSamples));
    }
}

MeteringCore::~MeteringCore() = default;

// Pushes zeros through the limiter and on into the downsamplers, in pieces that fit the buffers.
// It uses the dry oversampled and the gain buffers as scratch space, so nothing in them survives a
// call. The limiter works in place, which is why the zeros are written anew for each piece.
void MeteringCore::primeLimiter (int numZeros)
{
    for (int done = 0; done < numZeros;)
    {
        const int n = std::min (upsampledCapacity, numZeros - done);
        for (auto& b : dryOversampledData)
            std::fill (b.begin(), b.begin() + n, 0.0f);
        const int out = limiter->process (n, dryOversampledPointers.data(), gainPointers.data());
        for (int c = 0; c < numChannels; ++c)
        {
            // The output capacity passed is 0; the array only provides a valid pointer.
            float unused[1];
            downsamplers[toSize (c)]->process (dryOversampledPointers[toSize (c)], unused, out, 0);
        }
        done += n;
    }
}

// With a look-ahead of 242 and a factor of 4 this pushes 241 zeros, not the 244 of the first
// priming.
void MeteringCore::reprimeLimiter()
{
    // The downsamplers already hold the silence that rounded the first
    // priming up to whole host samples; a reset only empties the look-ahead,
    // which withholds its length less one sample. Priming the full length
    // again would add that rounding to the delay at every reset.
    primeLimiter (limiter->getLookaheadInSamples() - 1);
}

// Works in place and returns how many samples at the start of each channel are valid output, which
// can be fewer than numSamples.
int MeteringCore::process (int numSamples, float** channelData)
{
    if (numSamples <= maxBlockSize)
        return processBlock (numSamples, channelData);

    // Longer blocks than prepared go in pieces, their valid samples packed
    // at the start as for one block.
    int written = 0;
    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (maxBlockSize, numSamples - done);
        for (int c = 0; c < numChannels; ++c)
            piecePointers[toSize (c)] = channelData[c] + done;
        const int valid = processBlock (n, piecePointers.data());
        // Closes the gap left by a short piece. If the first 400 samples yield 340, the output of
        // the second piece moves from 400 to 340, and the caller finds one unbroken run.
        for (int c = 0; c < numChannels; ++c)
            std::copy (channelData[c] + done, channelData[c] + done + valid, channelData[c] + written);
        written += valid;
        done += n;
    }
    return written;
}

// Handles one block of at most maxBlockSize samples, the size all buffers were made for. An empty
// block returns before any state is touched.
int MeteringCore::processBlock (int numSamples, float** channelData)
{
    if (numSamples <= 0)
        return 0;

    // The timeline advances by the samples taken in, not by those given out. Load and store are
    // separate steps, so this must not run at the same time as setPosition().
    const auto now = position.load() + static_cast<std::uint64_t> (numSamples);
    position.store (now);
    if (now > maxPosition.load())
        maxPosition.store (now);

    // A NaN or an absurd sample from the host would ring through the
    // resamplers' and the weighting filter's states for the rest of the
    // session: the measurements take cleaned copies. The loudness buffers are
    // free until the output is copied into them below.
    int numOversampled = 0;
    for (int c = 0; c < numChannels; ++c)
    {
        std::transform (channelData[c], channelData[c] + numSamples, loudnessPointers[toSize (c)],
                        LookaheadLimiterCore::sanitiseSample);
        numOversampled = upsamplers[toSize (c)]->process (loudnessPointers[toSize (c)], upsampledPointers[toSize (c)],
                                                         numSamples, upsampledCapacity);
        if (numOversampled > upsampledCapacity)
            throw std::runtime_error ("Buffer overflow in UpsampledChannelDataBuffer happend");
    }

    // Without a limiter the block leaves unchanged, and its true peak is that of the oversampled
    // input.
    int result = numSamples;
    float** truePeakSource = upsampledPointers.data();
    int truePeakCount = numOversampled;

    if (limiter != nullptr)
    {
        // A switch passes through two phases: a countdown while the incoming path fills, then the
        // fade, marked by switchArmed. Once begun it runs to its end. If the request is withdrawn
        // meanwhile, limiterActive still flips, then differs from the request again and starts a
        // switch back.
        const bool switching = limiterRequested.load() != settings.limiterActive || switchCountdown != 0 || switchArmed;
        if (switching)
        {
            // The active path overwrites channelData in place, so the other path needs its own
            // copy of the input.
            for (int c = 0; c < numChannels; ++c)
                std::copy (channelData[c], channelData[c] + numSamples, alternatePointers[toSize (c)]);
            // First block of a switch. The incoming path has been idle and still holds old audio,
            // so it is emptied here, and the countdown covers the delay until its output carries
            // the current signal.
            if (! switchArmed && switchCountdown == 0)
            {
                switchCountdown = delayBuffer->getDelayInSamples();
                fadePosition = 0;
                if (settings.limiterActive)
                {
                    delayBuffer->reset();
                }
                else
                {
                    limiter->reset();
                    // Has to happen before the dry signal is copied below, because priming
                    // overwrites dryOversampledPointers.
                    reprimeLimiter();
                }
            }
            // The unlimited oversampled signal, for the true peak of what is output.
            for (int c = 0; c < numChannels; ++c)
                std::copy (upsampledPointers[toSize (c)], upsampledPointers[toSize (c)] + numOversampled,
                           dryOversampledPointers[toSize (c)]);
        }

        int alternateCount = 0;
        int limitedCount = 0;
        if (settings.limiterActive)
        {
            // Limits the oversampled signal in place, so upsampledPointers holds the limited
            // signal from here on and serves as the source of the true peak.
            limitedCount = limiter->process (numOversampled, upsampledPointers.data(), gainPointers.data());
            if (switching)
                alternateCount = delayBuffer->process (numSamples, alternatePointers.data());
            for (int c = 0; c < numChannels; ++c)
            {
                result = downsamplers[toSize (c)]->process (upsampledPointers[toSize (c)], channelData[c], limitedCount,
                                                            numSamples);
                if (result > numSamples)
                    throw std::runtime_error ("Buffer overflow in channelData happend during downsampling limited signal");
            }
            truePeakCount = limitedCount;
        }
        else
        {
            // The input is delayed even though nothing limits it, which keeps the latency the same
            // whichever path is active.
            result = delayBuffer->process (numSamples, channelData);
            if (switching)
            {
                // The limiter runs along on the oversampled signal while its output is not yet
                // heard. The downsampled result goes to the alternate buffer, ready for the fade.
                limitedCount = limiter->process (numOversampled, upsampledPointers.data(), gainPointers.data());
                for (int c = 0; c < numChannels; ++c)
                {
                    alternateCount = downsamplers[toSize (c)]->process (upsampledPointers[toSize (c)],
                                                                        alternatePointers[toSize (c)], limitedCount,
                                                                        numSamples);
                    if (alternateCount > numSamples)
                        throw std::runtime_error (
                            "Buffer overflow in channelData happend during downsampling limited signal");
                }
                // upsampledPointers has just been overwritten with the limited signal, while the
                // output is still the dry one kept in this copy.
                truePeakSource = dryOversampledPointers.data();
            }
            // While the dry path carries the output no gain is applied to it:
            // every reduction reads as the histories' empty value.
            for (auto* gain : gainPointers)
                std::fill (gain, gain + numOversampled, 0.0f);
            // Matches the number of zeros written, so that the gain frames advance with the
            // timeline.
            limitedCount = numOversampled;
        }

        if (switching)
        {
            // With a delay of 300 and blocks of 128 the countdown goes 300, 172, 44 and then below
            // 0. That third block only arms the switch; the fade begins with the fourth.
            switchCountdown -= numSamples;
            if (switchCountdown <= 0)
            {
                switchCountdown = 0;
                if (! switchArmed)
                {
                    switchArmed = true;
                }
                else
                {
                    // The fade runs on across blocks, so that it completes
                    // whatever their size.
                    // Both paths reach the output during the fade: their
                    // larger magnitude bounds the true peak of the mix.
                    {
                        // Magnitudes are enough here, since onTruePeakFrame() takes the absolute
                        // value anyway.
                        const int count = std::min (numOversampled, limitedCount);
                        for (int c = 0; c < numChannels; ++c)
                            for (int i = 0; i < count; ++i)
                                dryOversampledPointers[toSize (c)][i] =
                                    std::max (std::fabs (dryOversampledPointers[toSize (c)][i]),
                                              std::fabs (upsampledPointers[toSize (c)][i]));
                        truePeakSource = dryOversampledPointers.data();
                        truePeakCount = count;
                    }
                    // Every channel starts from the same ramp position. Without going back to it,
                    // the second channel would continue where the first one ended.
                    const int start = fadePosition;
                    for (int c = 0; c < numChannels; ++c)
                    {
                        fadePosition = start;
                        for (int i = 0; i < alternateCount; ++i)
                        {
                            if (fadePosition < fadeLength)
                            {
                                // Where the outgoing path delivered fewer samples than the
                                // incoming one, it contributes 0 instead of stale input. With a
                                // fade of 256 and 100 samples per block, the ramp ends within the
                                // third block and the rest is copied directly.
                                channelData[c][i] = alternatePointers[toSize (c)][i] * fadeInRamp[toSize (fadePosition)]
                                                    + fadeOutRamp[toSize (fadePosition)] * (i < result ? channelData[c][i] : 0.0f);
                                ++fadePosition;
                            }
                            else
                            {
                                channelData[c][i] = alternatePointers[toSize (c)][i];
                            }
                        }
                    }
                    // With no channels the loop above does not move the fade, so it is advanced
                    // here by the sample count.
                    if (numChannels == 0)
                        fadePosition = std::min (fadeLength, start + alternateCount);
                    result = alternateCount;
                    // The incoming path now carries the output alone. Only at this point does
                    // limiterActive change, which ends the switch if the request still agrees. A
                    // fade length of 0 arrives here in its first block.
                    if (fadePosition >= fadeLength)
                    {
                        switchArmed = false;
                        fadePosition = 0;
                        settings.limiterActive = ! settings.limiterActive;
                    }
                }
            }
        }

        gainCollector.process (limitedCount, gainPointers.data());
    }

    truePeakCollector.process (truePeakCount, truePeakSource);

    // channelData holds the output by now, so loudness is measured on what the host receives. The
    // filter works in place and therefore gets a copy.
    for (int c = 0; c < numChannels; ++c)
        std::transform (channelData[c], channelData[c] + numSamples, loudnessPointers[toSize (c)],
                        LookaheadLimiterCore::sanitiseSample);
    loudnessFilter->process (numSamples, loudnessPointers.data());
    energyCollector.process (numSamples, loudnessPointers.data());

    // RMS is taken from the output itself, without the weighting filter.
    rmsCollector.process (result, channelData);
    return result;
}

// Loudness of the numFrames frames ending with index. numFrames must not exceed the size of the
// ring, or older frames would already be overwritten. A mean energy of 1 reads -0.691.
float MeteringCore::windowLoudness (std::uint64_t index, int numFrames) const
{
    float sum = 0.0f;
    // Stops at frame 0 instead of wrapping below it: index 29 with 20 frames starts at 10, index 4
    // starts at 0.
    const auto first = index + 1 >= static_cast<std::uint64_t> (numFrames) ? index + 1 - static_cast<std::uint64_t> (numFrames) : 0;
    for (auto j = first; j <= index; ++j)
    {
        // A ring slot counts only if it still holds the frame looked for. After a jump this leaves
        // out frames from elsewhere on the timeline, while frames measured earlier just before the
        // new position are used again.
        const auto& frame = energyFrames[static_cast<std::size_t> (j % energyFrames.size())];
        if (frame.index == j)
            sum += frame.energy;
    }
    // Frames not yet measured count as silence: the divisor is always the window.
    const float value = 10.0f * std::log10 (sum / static_cast<float> (numFrames)) - 0.691f;
    // Silence gives the logarithm of 0, which is -infinity, and falls under the same rule as any
    // value below the floor.
    return value < levelFloorDb ? minusInfinity : value;
}

// Adds up the squares of each channel times its weight and divides by the frame length, which
// gives the mean energy per sample. The frame is stored in the ring before any window is read, so
// the windows include it.
void MeteringCore::onEnergyFrame (int frameLength, float** frame)
{
    energySampleCounter += static_cast<std::uint64_t> (frameLength);
    float energy = 0.0f;
    for (int c = 0; c < numChannels; ++c)
    {
        float sum = 0.0f;
        for (int i = 0; i < frameLength; ++i)
            sum += frame[c][i] * frame[c][i];
        energy += channelConfiguration.getChannelWeight (c) * sum;
    }
    energy /= static_cast<float> (frameLength);

    // The frame ending at energySampleCounter; frames lie on the 20 ms grid of the timeline.
    const auto length = static_cast<std::uint64_t> (frameLength);
    // At 48000 Hz a frame has 960 samples, so a counter of 4800 is the end of frame 4. This needs
    // the counter to be a multiple of the frame length.
    const auto index = static_cast<std::uint64_t> (energySampleCounter / length) - 1;
    energyFrames[static_cast<std::size_t> (index % energyFrames.size())] = { index, energy };
    const auto at = hostPositionOf (energySampleCounter, 1, length);

    if (--momentaryCountdown <= 0)
    {
        momentaryCountdown = M_UpdateRateMs / AccumulatorUpdateRateMs;
        momentaryQueue.push ({ at, windowLoudness (index, MomentaryFrameLengthMs / AccumulatorUpdateRateMs) });
    }
    if (--shortTermCountdown <= 0)
    {
        shortTermCountdown = S_UpdateRateMs / AccumulatorUpdateRateMs;
        shortTermQueue.push ({ at, windowLoudness (index, ShortTermFrameLengthMs / AccumulatorUpdateRateMs) });
    }
}

// Keeps one sum of squares per channel and frame in a sliding window and derives the levels from
// it every RMS_UpdateRateMs.
void MeteringCore::onRmsFrame (int frameLength, float** frame)
{
    rmsSampleCounter += static_cast<std::uint64_t> (frameLength);
    const auto at = hostPositionOf (rmsSampleCounter, 1, static_cast<std::uint64_t> (frameLength));
    for (int c = 0; c < numChannels; ++c)
    {
        float sum = 0.0f;
        for (int i = 0; i < frameLength; ++i)
            sum += frame[c][i] * frame[c][i];
        rmsWindow.push_back ({ sum, frameLength });
    }

    if (--rmsCountdown > 0)
        return;
    rmsCountdown = RMS_UpdateRateMs / AccumulatorUpdateRateMs;

    float largest = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        double sum = 0.0;
        std::int64_t count = 0;
        // The window is interleaved: with two channels, channel 1 owns entries 1, 3, 5 and so on.
        // Its capacity is a multiple of the channel count, so complete frames drop out and the
        // stride stays right.
        for (auto i = static_cast<std::size_t> (c); i < rmsWindow.size(); i += static_cast<std::size_t> (numChannels))
        {
            sum += rmsWindow[i].sumOfSquares;
            count += rmsWindow[i].sampleCount;
        }
        // Sums and counts are added before dividing, so this is the RMS of the whole window and
        // not a mean of frame levels.
        const float rms = 20.0f * std::log10 (std::sqrt (static_cast<float> (sum / static_cast<double> (count))));
        channelRmsQueues[toSize (c)]->push ({ at, rms });
        largest = std::max (largest, rms);
    }
    // The combined value waits for a full window: 400 ms need 20 frames after a start or a jump.
    // The channel values above are queued from the first update, over what the window holds so
    // far.
    if (rmsWindow.full())
        rmsQueue.push ({ at, largest < levelFloorDb ? minusInfinity : largest });
}

// Takes the largest magnitude of the oversampled signal per channel, and of all channels for the
// combined value. A peak of 0.5 reads about -6.02 dB; silence reads -infinity.
void MeteringCore::onTruePeakFrame (int frameLength, float** frame)
{
    truePeakSampleCounter += static_cast<std::uint64_t> (frameLength);
    const auto k = static_cast<std::uint64_t> (oversamplingFactor);
    // The counter and the frame length are in oversampled samples here, so k goes along to arrive
    // at a position in host samples.
    const auto at = hostPositionOf (truePeakSampleCounter, k, static_cast<std::uint64_t> (frameLength) / k);
    float largest = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        float peak = 0.0f;
        for (int i = 0; i < frameLength; ++i)
            peak = std::max (peak, std::fabs (frame[c][i]));
        const float peakDb = 20.0f * std::log10 (peak);
        channelTruePeakQueues[toSize (c)]->push ({ at, peakDb });
        largest = std::max (largest, peakDb);
    }
    truePeakQueue.push ({ at, largest < levelFloorDb ? minusInfinity : largest });
}

// The smallest gain within a frame is the strongest reduction. The search starts at 1, so a frame
// without limiting, or with a gain above 1, counts as a gain of 1.
void MeteringCore::onGainFrame (int frameLength, float** frame)
{
    gainSampleCounter += static_cast<std::uint64_t> (frameLength);
    const auto k = static_cast<std::uint64_t> (oversamplingFactor);
    const auto at = hostPositionOf (gainSampleCounter, k, static_cast<std::uint64_t> (frameLength) / k);
    float largest = minusInfinity;
    for (int c = 0; c < numChannels; ++c)
    {
        float smallest = 1.0f;
        for (int i = 0; i < frameLength; ++i)
            smallest = std::min (smallest, std::fabs (frame[c][i]));
        const float reduction = gainReductionDb<double> (smallest);
        channelGainReductionQueues[toSize (c)]->push ({ at, reduction });
        largest = std::max (largest, reduction);
    }
    gainReductionQueue.push ({ at, largest });
}

// Moves the timeline to p and realigns all measurement to the 20 ms grid. Returns false, with
// nothing reset, if p is the position already reached. Limiter, delay and resamplers are left
// alone; resetLimiter() deals with the first two.
bool MeteringCore::setPosition (std::uint64_t p)
{
    if (p == position.load())
        return false;

    // Samples to discard until the next frame boundary. With frames of 960, position 1000 skips
    // 920 and reaches 1920. The outer remainder turns a full frame into 0 for a position already
    // on the grid.
    auto skipFor = [] (StreamPosition at, int frameLength) {
        const auto l = static_cast<std::uint64_t> (frameLength);
        return static_cast<int> ((l - static_cast<std::uint64_t> (at % l)) % l);
    };
    const auto k = static_cast<std::uint64_t> (oversamplingFactor);
    const auto oversampled = static_cast<StreamPosition> (p) * k;
    const int energySkip = skipFor (p, energyCollector.getFrameLength());
    const int rmsSkip = skipFor (p, rmsCollector.getFrameLength());
    const int oversampledSkip = skipFor (oversampled, truePeakCollector.getFrameLength());

    position.store (p);
    if (p > maxPosition.load())
        maxPosition.store (p);
    // The counters start at the boundary, not at p, because the collectors drop the skipped
    // samples and these never reach a listener.
    energySampleCounter = static_cast<StreamPosition> (p) + static_cast<std::uint64_t> (energySkip);
    rmsSampleCounter = static_cast<StreamPosition> (p) + static_cast<std::uint64_t> (rmsSkip);

    const auto frames = energySampleCounter / static_cast<std::uint64_t> (energyCollector.getFrameLength());
    momentaryCountdown = 1;
    // Puts the next value on a multiple of five frames. A start at sample 1920 with frames of 960
    // is frame 2, so the countdown is 3 and the value comes at 4800, or 100 ms at 48000 Hz. A
    // change to S_UpdateRateMs or RMS_UpdateRateMs has to be carried over to this 5.
    shortTermCountdown = 5 - static_cast<int> (frames % 5);
    rmsCountdown = 5 - static_cast<int> (frames % 5);

    truePeakSampleCounter = oversampled + static_cast<std::uint64_t> (oversampledSkip);
    gainSampleCounter = truePeakSampleCounter;

    truePeakCollector.reset (oversampledSkip);
    gainCollector.reset (oversampledSkip);
    energyCollector.reset (energySkip);
    rmsCollector.reset (rmsSkip);

    // The filter's history and the RMS window belong to the audio before the jump. The energy ring
    // needs no clearing, since windowLoudness() checks the index of each frame.
    loudnessFilter->reset();
    rmsWindow.clear();
    return true;
}

// Empties both paths, so that neither gives out audio from before the reset. Priming uses the
// buffers of processBlock(), so the two must not run at the same time.
void MeteringCore::resetLimiter()
{
    if (limiter == nullptr)
        return;
    limiter->reset();
    reprimeLimiter();
    delayBuffer->reset();
}

// The value is kept in the settings even when there is no limiter to receive it.
void MeteringCore::setThreshold (float thresholdDb)
{
    settings.thresholdDb = thresholdDb;
    if (limiter != nullptr)
        limiter->setThreshold (thresholdDb);
}

std::uint64_t MeteringCore::getCurrentPositionMs() const noexcept
{
    const auto p = position.load();
    if (p <= static_cast<std::uint64_t> (latencyInSamples))
        return 0;
    return samplesToMilliseconds (p, static_cast<std::uint64_t> (sampleRate));
}

// Takes off the latency of the output path. The comparison keeps the unsigned difference from
// wrapping: with a latency of 480 at 48000 Hz, 4800 gives 90 ms and 300 gives 0.
std::uint64_t MeteringCore::getMaxPositionMs() const noexcept
{
    const auto m = maxPosition.load();
    const auto latency = static_cast<std::uint64_t> (latencyInSamples);
    return samplesToMilliseconds (m > latency ? m - latency : 0, static_cast<std::uint64_t> (sampleRate));
}

// Converts a count taken at a multiple of the sample rate: 3840 samples with a multiplier of 4 at
// 48000 Hz are 20 ms.
std::uint64_t MeteringCore::samplesToMs (std::uint64_t numSamples, int rateMultiplier) const noexcept
{
    return samplesToMilliseconds (numSamples, static_cast<std::uint64_t> (static_cast<float> (rateMultiplier) * sampleRate));
}
