#pragma once

#include <vector>

#include <ebur128.h>

// The true peak of a stream fed in blocks, by the BS.1770 method (libebur128's oversampling).
class TruePeakMeter
{
public:
    // Throws std::runtime_error when libebur128 cannot measure at this rate.
    TruePeakMeter (int numChannels, double sampleRate);
    ~TruePeakMeter();
    TruePeakMeter (const TruePeakMeter&) = delete;
    TruePeakMeter& operator= (const TruePeakMeter&) = delete;

    void add (const float* const* channels, int numFrames);
    // dBTP over everything added; -infinity for silence.
    double getTruePeakDb() const;

private:
    ebur128_state* state = nullptr;
    int numChannels;
    std::vector<float> interleaved;
};
