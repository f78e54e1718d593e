/*
 * Turns the timed values queued by the metering core into histories, display maxima, limit ranges
 * and loudness statistics. drainQueues() hands the queued values to the sinks, which file them in
 * a history or a window and, for measures with limits, in the ranges. Short-term and momentary
 * values share one path that also keeps a distribution and its gate in step, from which
 * updateLoudnessRange() and updateIntegratedLoudness() compute later. The mutex of a distribution
 * guards its gate as well. Those two results go out through atomics, while windows and ranges are
 * read under their own mutexes.
 */
#include "LoudnessMeter.h"

#include "Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
// The empty value of the histories. It differs from -infinity, which is measured silence, so
// addLoudnessValue() can tell a first measurement from a repeated one.
constexpr float plusInfinity = std::numeric_limits<float>::infinity();

// Samples between two values of a measure, rounded up: 100 ms at 48000 Hz give 4800.
int gapFor (int rateMs, float sampleRate)
{
    return static_cast<int> (std::ceil (static_cast<float> (rateMs) * (sampleRate / 1000.0f)));
}

// Number of values that cover one display update, rounded up so that the window is not shorter
// than the update: 50 ms with a value every 20 ms need 3. An update rate of 0 gives 0, and the
// constructor throws for that rate.
std::size_t windowFor (std::uint16_t displayUpdateRateMs, int rateMs)
{
    return static_cast<std::size_t> (std::ceil (static_cast<float> (displayUpdateRateMs) / static_cast<float> (rateMs)));
}

} // namespace

// Histories are sized in values, not seconds: a block of 60 s with a value every 100 ms holds 600.
// The members are built before the body runs, so the checks there come after the filter, the
// histories and the gate already exist. True peak has no lower limit, hence the -infinity on that
// side.
LoudnessMeter::LoudnessMeter (const LimiterSettings& settings, float sampleRate, int maxBlockSize,
                              ChannelConfiguration configuration, LoudnessPreset presetToUse,
                              const LoudnessLimits& limitsToUse, std::uint16_t displayUpdateRateMs,
                              std::uint64_t maxPositionToUse, int shortTermCountToUse, int rmsFrameLengthMs,
                              int historyBlockSeconds, int historySectorSeconds, int queueSeconds)
    : MeteringCore (settings, sampleRate, maxBlockSize, configuration, rmsFrameLengthMs,
                    LoudnessFilter::create (presetToUse.filterType, configuration.getNumChannels(), sampleRate),
                    presetToUse.requiresDialogueGating, historyBlockSeconds, queueSeconds, maxPositionToUse),
      integratedLoudness (minusInfinity),
      loudnessRange (minusInfinity),
      shortTermHistory (historyBlockSeconds * 1000 / S_UpdateRateMs, historySectorSeconds * 1000 / S_UpdateRateMs, 1,
                        S_UpdateRateMs, plusInfinity, sampleRate),
      momentaryHistory (historyBlockSeconds * 1000 / M_UpdateRateMs, historySectorSeconds * 1000 / M_UpdateRateMs, 1,
                        M_UpdateRateMs, plusInfinity, sampleRate),
      truePeakHistory (historyBlockSeconds * 1000 / TP_UpdateRateMs, historySectorSeconds * 1000 / TP_UpdateRateMs, 1,
                       TP_UpdateRateMs, plusInfinity, sampleRate),
      rmsHistory (historyBlockSeconds * 1000 / RMS_UpdateRateMs, historySectorSeconds * 1000 / RMS_UpdateRateMs, 1,
                  RMS_UpdateRateMs, plusInfinity, sampleRate),
      gainReductionHistory (historyBlockSeconds * 1000 / TP_UpdateRateMs, historySectorSeconds * 1000 / TP_UpdateRateMs,
                            1, TP_UpdateRateMs, plusInfinity, sampleRate),
      shortTermRanges (limitsToUse.maxShortTerm, limitsToUse.minShortTerm, gapFor (S_UpdateRateMs, sampleRate)),
      momentaryRanges (limitsToUse.maxMomentary, limitsToUse.minMomentary, gapFor (M_UpdateRateMs, sampleRate)),
      truePeakRanges (limitsToUse.maxTruePeak, minusInfinity, gapFor (TP_UpdateRateMs, sampleRate)),
      rmsRanges (limitsToUse.maxRms, limitsToUse.minRms, gapFor (RMS_UpdateRateMs, sampleRate)),
      truePeakOverLimitRanges (gapFor (TP_UpdateRateMs, sampleRate)),
      shortTermOverLimitRanges (gapFor (S_UpdateRateMs, sampleRate)),
      recentTruePeaks (windowFor (displayUpdateRateMs, TP_UpdateRateMs)),
      recentGainReductions (windowFor (displayUpdateRateMs, TP_UpdateRateMs)),
      recentRms (windowFor (displayUpdateRateMs, RMS_UpdateRateMs)),
      recentMomentary (windowFor (displayUpdateRateMs, M_UpdateRateMs)),
      recentShortTerm (windowFor (displayUpdateRateMs, S_UpdateRateMs)),
      maxLoudnessRange (limitsToUse.maxLoudnessRange),
      minLoudnessRange (limitsToUse.minLoudnessRange),
      maxIntegratedLoudness (presetToUse.maxIntegratedLoudness),
      minIntegratedLoudness (presetToUse.minIntegratedLoudness),
      maxTruePeak (presetToUse.maxTruePeak),
      maxShortTermLoudness (presetToUse.maxShortTermLoudness),
      shortTermCount (shortTermCountToUse),
      integratedGate (presetToUse.gateType)
{
    if (displayUpdateRateMs == 0)
        throw std::runtime_error ("displayUpdateRateMs cannot be less than one millisecond");
    // A preset comes from outside: a gate without a definition would only
    // fail later, at every update of the integrated loudness.
    if (presetToUse.gateType < 0 || presetToUse.gateType > 3)
        throw std::invalid_argument ("Unknown integrated loudness gate type " + std::to_string (presetToUse.gateType));

    preset = std::move (presetToUse);
    limits = limitsToUse;
    // A restored count of more than one minute of values makes the loudness range ready at once,
    // by the same test as in addLoudnessValue().
    if (60000 / S_UpdateRateMs < shortTermCount.load())
        loudnessRangeReady.store (true);

    // One window of each kind per channel, in the order in which drainQueues() numbers the
    // channels.
    for (int c = 0; c < numChannels; ++c)
    {
        channelTruePeakWindows.emplace_back (windowFor (displayUpdateRateMs, TP_UpdateRateMs));
        channelGainReductionWindows.emplace_back (windowFor (displayUpdateRateMs, TP_UpdateRateMs));
        channelRmsWindows.emplace_back (windowFor (displayUpdateRateMs, RMS_UpdateRateMs));
    }
}

LoudnessMeter::~LoudnessMeter() = default;

// Each queue is emptied before the next one is begun, so a short-term value can be filed before an
// older momentary one. The sinks therefore rely on the position carried by the value, not on the
// order between measures.
void LoudnessMeter::drainQueues()
{
    FrameValue v {};
    while (shortTermQueue.pop (v))
        addShortTermValue (v);
    while (momentaryQueue.pop (v))
        addMomentaryValue (v);
    while (truePeakQueue.pop (v))
        addTruePeakValue (v);
    while (rmsQueue.pop (v))
        addRmsValue (v);
    while (gainReductionQueue.pop (v))
        addGainReductionValue (v);
    // The position of a channel value is dropped here: channel values feed only windows of recent
    // values and have no history.
    for (int c = 0; c < numChannels; ++c)
    {
        while (channelTruePeakQueues[static_cast<std::size_t> (c)]->pop (v))
            addChannelTruePeak (c, v.value);
        while (channelRmsQueues[static_cast<std::size_t> (c)]->pop (v))
            addChannelRms (c, v.value);
        while (channelGainReductionQueues[static_cast<std::size_t> (c)]->pop (v))
            addChannelGainReduction (c, v.value);
    }
}

// Common path of short-term and momentary values. The shortTerm flag picks the ranges and the
// gate, so it must agree with the history and distribution passed in. The stores are locked one
// after another, which means a getter can see a new value in the window before the statistics
// count it.
void LoudnessMeter::addLoudnessValue (const FrameValue& v, SectorisedHistoryVector& history,
                                      boost::circular_buffer<float>& recent, std::mutex& recentMutex,
                                      LoudnessDistribution& distribution, bool shortTerm)
{
    const auto index = history.samplePositionToIndex (v.samplePosition);
    // Must be read before the set below, which overwrites the value that has to be taken out of
    // the distribution again.
    const float old = history.get (index);
    // A value measured again for a recorded position replaces the old one
    // everywhere it was counted. Only finite values are counted: silence
    // (-infinity), the empty value and a NaN have no bin and no power.
    const bool replacing = std::isfinite (old);

    // Only a position measured for the first time counts, so replaying a passage does not hasten
    // readiness. With a value every 100 ms the 601st sets the flag. The counter then stands still,
    // at a number that also makes a meter constructed with it ready.
    if (shortTerm && old == history.getEmptyValue() && ! loudnessRangeReady.load())
        if (60000 / S_UpdateRateMs < ++shortTermCount)
            loudnessRangeReady.store (true);

    history.set (index, v.value);
    {
        // The window takes repeated positions too: it holds what was measured last, in order of
        // arrival.
        const std::lock_guard<std::mutex> lock (recentMutex);
        recent.push_back (v.value);
    }
    if (shortTerm)
    {
        const std::lock_guard<std::mutex> lock (shortTermRanges.getMutex());
        shortTermRanges.update (v.value, v.samplePosition);
        // Taken while the lock above is still held. The getters of the ranges hold one of these
        // locks at a time, so they cannot deadlock with this pair.
        const std::lock_guard<std::mutex> overLock (shortTermOverLimitRanges.getMutex());
        shortTermOverLimitRanges.update (v.value > maxShortTermLoudness, v.samplePosition);
    }
    else
    {
        const std::lock_guard<std::mutex> lock (momentaryRanges.getMutex());
        momentaryRanges.update (v.value, v.samplePosition);
    }

    // Covers the distribution and its gate together, because the update methods compute from both
    // under this mutex and must not find one changed without the other.
    const std::lock_guard<std::mutex> lock (distribution.getMutex());
    // Removal and addition mirror each other. When -23.0 is replaced by -20.0, one value leaves
    // and one enters; when it is replaced by -infinity, one only leaves; when the entry was empty,
    // nothing is removed.
    if (replacing)
    {
        distribution.remove (old);
        if (shortTerm)
            loudnessRangeGate.remove (old);
        else
            integratedGate.remove (old);
    }
    if (std::isfinite (v.value))
    {
        distribution.add (v.value);
        if (shortTerm)
            loudnessRangeGate.add (v.value);
        else
            integratedGate.add (v.value);
    }
}

void LoudnessMeter::addShortTermValue (const FrameValue& v)
{
    addLoudnessValue (v, shortTermHistory, recentShortTerm, recentShortTermMutex, shortTermDistribution, true);
}

void LoudnessMeter::addMomentaryValue (const FrameValue& v)
{
    addLoudnessValue (v, momentaryHistory, recentMomentary, recentMomentaryMutex, momentaryDistribution, false);
}

// Peaks have no distribution, so a repeated position simply overwrites its history entry. A peak
// equal to maxTruePeak does not count as over the limit.
void LoudnessMeter::addTruePeakValue (const FrameValue& v)
{
    truePeakHistory.set (truePeakHistory.samplePositionToIndex (v.samplePosition), v.value);
    {
        const std::lock_guard<std::mutex> lock (recentTruePeaksMutex);
        recentTruePeaks.push_back (v.value);
    }
    const std::lock_guard<std::mutex> lock (truePeakRanges.getMutex());
    truePeakRanges.update (v.value, v.samplePosition);
    const std::lock_guard<std::mutex> overLock (truePeakOverLimitRanges.getMutex());
    truePeakOverLimitRanges.update (v.value > maxTruePeak, v.samplePosition);
}

// Same steps as for the true peak, but without over-limit ranges, since the preset holds no RMS
// limit.
void LoudnessMeter::addRmsValue (const FrameValue& v)
{
    rmsHistory.set (rmsHistory.samplePositionToIndex (v.samplePosition), v.value);
    {
        const std::lock_guard<std::mutex> lock (recentRmsMutex);
        recentRms.push_back (v.value);
    }
    const std::lock_guard<std::mutex> lock (rmsRanges.getMutex());
    rmsRanges.update (v.value, v.samplePosition);
}

// Gain reduction is checked against no limit, so a history and a window are enough.
void LoudnessMeter::addGainReductionValue (const FrameValue& v)
{
    gainReductionHistory.set (gainReductionHistory.samplePositionToIndex (v.samplePosition), v.value);
    const std::lock_guard<std::mutex> lock (recentGainReductionsMutex);
    recentGainReductions.push_back (v.value);
}

// The channel index is not checked and must lie between 0 and the channel count less one. One
// mutex guards the windows of all channels.
void LoudnessMeter::addChannelTruePeak (int channel, float value)
{
    const std::lock_guard<std::mutex> lock (channelTruePeakMutex);
    channelTruePeakWindows[static_cast<std::size_t> (channel)].push_back (value);
}

void LoudnessMeter::addChannelRms (int channel, float value)
{
    const std::lock_guard<std::mutex> lock (channelRmsMutex);
    channelRmsWindows[static_cast<std::size_t> (channel)].push_back (value);
}

void LoudnessMeter::addChannelGainReduction (int channel, float value)
{
    const std::lock_guard<std::mutex> lock (channelGainReductionMutex);
    channelGainReductionWindows[static_cast<std::size_t> (channel)].push_back (value);
}

// Takes no lock itself: when distribution and gate are the meter's own, the caller must hold the
// distribution's mutex, as updateIntegratedLoudness() does.
float LoudnessMeter::computeIntegratedLoudness (const LoudnessDistribution& distribution, IntegratedLoudnessGate& gate)
{
    return IntegratedLoudnessGate::toLoudness (gate.compute (distribution));
}

// A value on a limit is within it. With limits of -24 and -22, a loudness of -21.9 gives status 0,
// -22 and -24 give 1, and -24.1 or -infinity gives 2.
void LoudnessMeter::updateIntegratedLoudness()
{
    const std::lock_guard<std::mutex> lock (momentaryDistribution.getMutex());
    const float value = computeIntegratedLoudness (momentaryDistribution, integratedGate);
    integratedLoudness.store (value);
    integratedLoudnessStatus.store (value > maxIntegratedLoudness ? 0 : (minIntegratedLoudness > value ? 2 : 1));
}

// The range is the distance between the two bounds that the gate finds: -18 and -25 give 7 LU.
void LoudnessMeter::updateLoudnessRange()
{
    const std::lock_guard<std::mutex> lock (shortTermDistribution.getMutex());
    const auto bounds = loudnessRangeGate.compute (shortTermDistribution);
    const float range = bounds.high - bounds.low;
    loudnessRange.store (range);
    loudnessRangeStatus.store (range > maxLoudnessRange ? 0 : (minLoudnessRange > range ? 2 : 1));
}

// Returns a copy made under the lock, so the caller can compute with it while further values
// arrive.
IntegratedLoudnessGate LoudnessMeter::getIntegratedGate()
{
    const std::lock_guard<std::mutex> lock (momentaryDistribution.getMutex());
    return integratedGate;
}

// Sum and count are read under separate locks. To save a pair that belongs together, no value may
// be added between the two calls.
double LoudnessMeter::getIntegratedEnergySum()
{
    const std::lock_guard<std::mutex> lock (momentaryDistribution.getMutex());
    return integratedGate.getEnergySum();
}

int LoudnessMeter::getIntegratedCount()
{
    const std::lock_guard<std::mutex> lock (momentaryDistribution.getMutex());
    return integratedGate.getCount();
}

double LoudnessMeter::getLoudnessRangeEnergySum()
{
    const std::lock_guard<std::mutex> lock (shortTermDistribution.getMutex());
    return loudnessRangeGate.getEnergySum();
}

int LoudnessMeter::getLoudnessRangeCount()
{
    const std::lock_guard<std::mutex> lock (shortTermDistribution.getMutex());
    return loudnessRangeGate.getCount();
}

// Each lock ends with its block because the updates below take the same mutexes, and holding one
// across the call would deadlock. The distributions are not changed here and the updates compute
// from them as they stand, so they must be filled beforehand.
void LoudnessMeter::restoreGates (double integratedEnergySum, int integratedCount, double loudnessRangeEnergySum,
                                  int loudnessRangeCount)
{
    {
        const std::lock_guard<std::mutex> lock (momentaryDistribution.getMutex());
        integratedGate.restore (integratedEnergySum, integratedCount);
    }
    {
        const std::lock_guard<std::mutex> lock (shortTermDistribution.getMutex());
        loudnessRangeGate.restore (loudnessRangeEnergySum, loudnessRangeCount);
    }
    updateLoudnessRange();
    updateIntegratedLoudness();
}

// An empty window gives -infinity. A NaN is passed over, since std::max keeps its first argument
// when the comparison is false. The caller holds the mutex of the window.
float LoudnessMeter::maxOf (const boost::circular_buffer<float>& window)
{
    float largest = minusInfinity;
    for (float v : window)
        largest = std::max (largest, v);
    return largest;
}

float LoudnessMeter::getRecentMaxTruePeak() const
{
    const std::lock_guard<std::mutex> lock (recentTruePeaksMutex);
    return maxOf (recentTruePeaks);
}

float LoudnessMeter::getRecentMaxRms() const
{
    const std::lock_guard<std::mutex> lock (recentRmsMutex);
    return maxOf (recentRms);
}

float LoudnessMeter::getRecentMaxGainReduction() const
{
    const std::lock_guard<std::mutex> lock (recentGainReductionsMutex);
    return maxOf (recentGainReductions);
}

float LoudnessMeter::getRecentMaxMomentary() const
{
    const std::lock_guard<std::mutex> lock (recentMomentaryMutex);
    return maxOf (recentMomentary);
}

float LoudnessMeter::getRecentMaxShortTerm() const
{
    const std::lock_guard<std::mutex> lock (recentShortTermMutex);
    return maxOf (recentShortTerm);
}

float LoudnessMeter::getRecentMaxChannelTruePeak (int channel) const
{
    const std::lock_guard<std::mutex> lock (channelTruePeakMutex);
    return maxOf (channelTruePeakWindows[static_cast<std::size_t> (channel)]);
}

float LoudnessMeter::getRecentMaxChannelRms (int channel) const
{
    const std::lock_guard<std::mutex> lock (channelRmsMutex);
    return maxOf (channelRmsWindows[static_cast<std::size_t> (channel)]);
}

// The first history with data in the range ends the search. Gain reduction is not asked, so a
// range holding nothing else counts as empty.
bool LoudnessMeter::hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const
{
    return truePeakHistory.hasDataInRange (startMs, endMs) || rmsHistory.hasDataInRange (startMs, endMs)
           || shortTermHistory.hasDataInRange (startMs, endMs) || momentaryHistory.hasDataInRange (startMs, endMs);
}

// Merges the ranges of four measures into one list. Each is locked only while it is merged, so
// values may arrive between two of them.
std::list<TimeRange> LoudnessMeter::getOutOfRangeRanges()
{
    std::list<TimeRange> merged;
    for (auto* ranges : { &momentaryRanges, &shortTermRanges, &truePeakRanges, &rmsRanges })
    {
        const std::lock_guard<std::mutex> lock (ranges->getMutex());
        ranges->mergeInto (merged);
    }
    return merged;
}

// These ranges are measured against the limits of the preset, whereas getOutOfRangeRanges() goes
// by those of LoudnessLimits.
std::list<TimeRange> LoudnessMeter::getOverLimitRanges()
{
    std::list<TimeRange> merged;
    for (auto* ranges : { &truePeakOverLimitRanges, &shortTermOverLimitRanges })
    {
        const std::lock_guard<std::mutex> lock (ranges->getMutex());
        ranges->mergeInto (merged);
    }
    return merged;
}
