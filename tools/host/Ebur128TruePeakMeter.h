#pragma once

#include <vector>

#include <ebur128.h>

// The true peak of a stream fed in blocks, by the BS.1770 method (libebur128's oversampling).
class Ebur128TruePeakMeter
{
public:
    // Throws std::runtime_error when libebur128 cannot measure at this rate.
    Ebur128TruePeakMeter (int numChannels, double sampleRate);
    ~Ebur128TruePeakMeter();
    Ebur128TruePeakMeter (const Ebur128TruePeakMeter&) = delete;
    Ebur128TruePeakMeter& operator= (const Ebur128TruePeakMeter&) = delete;

    void add (const float* const* channels, int numFrames);
    // dBTP over everything added; -infinity for silence.
    double getTruePeakDb() const;

private:
    ebur128_state* state = nullptr;
    int numChannels;
    std::vector<float> interleaved;
};
