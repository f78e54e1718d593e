#pragma once

#include <cstdint>
#include <vector>

struct soxr;

// Converts one channel's float stream between two sample rates with
// libsoxr's 24-bit linear-phase recipe, fed in chunks of at most 256 input
// samples.
//
// libsoxr delivers its output in bursts. So that the caller always gets an
// even stream, the resampler is primed at construction with a fixed reserve
// of silence that covers the largest burst gap: from the first call on, every
// call gives exactly ratio x input samples (up to outputCapacity; what does
// not fit is delivered first by the next call). The reserve is the latency.
// Equal rates pass the signal through unchanged with no latency.
class ChannelResampler
{
public:
    // maxBlockSize: the largest inputCount a call will be given; it sizes the
    // output queue.
    ChannelResampler (float sourceRate, float targetRate, int maxBlockSize);
    ~ChannelResampler();

    ChannelResampler (const ChannelResampler&) = delete;
    ChannelResampler& operator= (const ChannelResampler&) = delete;

    // Converts inputCount samples, writes at most outputCapacity and returns
    // the number written. Allocates nothing.
    int process (const float* input, float* output, int inputCount, int outputCapacity);

    // Delay of the signal, in samples at the source rate (a whole number).
    int getLatency() const noexcept { return latencyInSourceSamples; }

    // Delay of the signal in samples at the target rate.
    int getLatencyInTargetSamples() const noexcept { return reserveSamples; }

    // Back to the state after construction. libsoxr reinitialises its state,
    // which allocates: not for the audio thread.
    void clear();

    int getRatio() const noexcept { return ratio; }
    bool isUpsampling() const noexcept { return upsampling; }

private:
    static constexpr int maxInputLength = 256;

    void prime();
    void feed (const float* input, int count);
    void pushOutput (const float* samples, int count);
    std::uint64_t idealOutputCount (std::uint64_t inputCount) const noexcept;

    std::uint64_t sourceRateHz = 1;
    std::uint64_t rateNumerator = 1, rateDenominator = 1;
    int ratio = 1;
    bool upsampling = false;
    int maxBlockSize = 0;
    soxr* resampler = nullptr;

    int reserveSamples = 0;
    int latencyInSourceSamples = 0;

    std::vector<float> scratch;
    std::vector<float> queue;
    std::size_t queueHead = 0, queueSize = 0;

    std::uint64_t inputCounted = 0;
    std::uint64_t outputDelivered = 0;
};
