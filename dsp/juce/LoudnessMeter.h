#pragma once

#include "IntegratedLoudnessGate.h"
#include "LoudnessDistribution.h"
#include "LoudnessRangeGate.h"
#include "MeteringCore.h"
#include "OutOfRangeRanges.h"
#include "OverLimitRanges.h"
#include "SectorisedHistoryVector.h"

#include <boost/circular_buffer.hpp>

#include <atomic>
#include <list>
#include <mutex>
#include <string>

// A loudness preset, as far as the meter reads it.
struct LoudnessPreset
{
    std::string name;
    bool flag = false; // copied, not read
    std::int32_t reservedA = 0; // copied, not read
    std::int32_t gateType = 1; // integrated loudness gate, 0 to 3
    std::int32_t reservedB = 0; // copied, not read
    float maxIntegratedLoudness = -22.0f; // LUFS
    float minIntegratedLoudness = -24.0f; // LUFS
    float maxTruePeak = -1.0f; // dBFS
    float maxShortTermLoudness = 0.0f; // LUFS
    std::int32_t reservedC = 0, reservedD = 0; // copied, not read
    std::int32_t filterType = KWeighting;
    bool requiresDialogueGating = false;
};

// Limits of the measures; -infinity / +infinity switches a side off.
struct LoudnessLimits
{
    float minLoudnessRange, maxLoudnessRange; // LU
    float minRms, maxRms; // dBFS
    float minMomentary, maxMomentary; // LUFS
    float minShortTerm, maxShortTerm; // LUFS
    float maxTruePeak; // dBFS
};

// 0 above the upper limit, 1 within, 2 below the lower limit.
using LimitStatus = std::int32_t;

// A loudness-compliance meter over a MeteringCore: five session histories
// (short-term, momentary, true peak, RMS, gain reduction), windows of recent
// values, integrated loudness and loudness range from 0.1 LU distributions
// and their gates, and the time ranges in which a measure left its limits.
// The core's queues reach the meter through the sinks (drainQueues() pops
// them all), on one consumer thread; the getters may be called from any
// thread.
class LoudnessMeter : public MeteringCore
{
public:
    // Throws std::runtime_error "displayUpdateRateMs cannot be less than one
    // millisecond" for 0, std::invalid_argument for a gate type outside 0 to
    // 3, and what the filter factory, the core and the histories throw.
    LoudnessMeter (const LimiterSettings& settings, float sampleRate, int maxBlockSize,
                   ChannelConfiguration channelConfiguration, LoudnessPreset preset, const LoudnessLimits& limits,
                   std::uint16_t displayUpdateRateMs, std::uint64_t maxPosition, int shortTermCount,
                   int rmsFrameLengthMs, int historyBlockSeconds, int historySectorSeconds, int queueSeconds);
    ~LoudnessMeter() override;

    // Pops every queue of the core into its sink.
    void drainQueues();

    void addShortTermValue (const FrameValue& value);
    void addMomentaryValue (const FrameValue& value);
    void addTruePeakValue (const FrameValue& value);
    void addRmsValue (const FrameValue& value);
    void addGainReductionValue (const FrameValue& value);
    void addChannelTruePeak (int channel, float value);
    void addChannelRms (int channel, float value);
    void addChannelGainReduction (int channel, float value);

    void updateIntegratedLoudness();
    void updateLoudnessRange();
    static float computeIntegratedLoudness (const LoudnessDistribution& distribution, IntegratedLoudnessGate& gate);

    IntegratedLoudnessGate getIntegratedGate();
    // The gates' running sums are double: saved and restored through these,
    // the statistics read exactly what they read before.
    double getIntegratedEnergySum();
    int getIntegratedCount();
    double getLoudnessRangeEnergySum();
    int getLoudnessRangeCount();
    void restoreGates (double integratedEnergySum, int integratedCount, double loudnessRangeEnergySum,
                       int loudnessRangeCount);
    int getShortTermCount() const { return shortTermCount.load(); }

    float getRecentMaxTruePeak() const;
    float getRecentMaxRms() const;
    float getRecentMaxGainReduction() const;
    float getRecentMaxMomentary() const;
    float getRecentMaxShortTerm() const;
    float getRecentMaxChannelTruePeak (int channel) const;
    float getRecentMaxChannelRms (int channel) const;

    bool hasHistoryInRange (std::uint64_t startMs, std::uint64_t endMs) const;
    std::list<TimeRange> getOutOfRangeRanges();
    std::list<TimeRange> getOverLimitRanges();

    std::atomic<float> integratedLoudness;
    std::atomic<float> loudnessRange;
    std::atomic<bool> loudnessRangeReady { false };
    std::atomic<LimitStatus> integratedLoudnessStatus { 2 };
    std::atomic<LimitStatus> loudnessRangeStatus { 2 };

    SectorisedHistoryVector shortTermHistory, momentaryHistory, truePeakHistory, rmsHistory, gainReductionHistory;
    OutOfRangeRanges shortTermRanges, momentaryRanges, truePeakRanges, rmsRanges;
    OverLimitRanges truePeakOverLimitRanges, shortTermOverLimitRanges;

private:
    void addLoudnessValue (const FrameValue& value, SectorisedHistoryVector& history, boost::circular_buffer<float>& recent,
                           std::mutex& recentMutex, LoudnessDistribution& distribution, bool shortTerm);
    static float maxOf (const boost::circular_buffer<float>& window);

    LoudnessDistribution momentaryDistribution, shortTermDistribution;
    LoudnessPreset preset;
    LoudnessLimits limits;
    std::vector<boost::circular_buffer<float>> channelTruePeakWindows, channelRmsWindows, channelGainReductionWindows;
    boost::circular_buffer<float> recentTruePeaks, recentGainReductions, recentRms, recentMomentary, recentShortTerm;
    mutable std::mutex recentRmsMutex, recentTruePeaksMutex, recentGainReductionsMutex, recentMomentaryMutex,
        recentShortTermMutex, channelTruePeakMutex, channelRmsMutex, channelGainReductionMutex;
    float maxLoudnessRange, minLoudnessRange;
    float maxIntegratedLoudness, minIntegratedLoudness, maxTruePeak, maxShortTermLoudness;
    std::atomic<int> shortTermCount;
    IntegratedLoudnessGate integratedGate;
    LoudnessRangeGate loudnessRangeGate;
};
