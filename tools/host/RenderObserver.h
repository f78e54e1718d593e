#pragma once

#include <cstdint>

// What a render shows to the measurements and the progress line as it goes.
class RenderObserver
{
public:
    virtual ~RenderObserver() = default;
    // The file's channels as read, before the plug-in.
    virtual void onInput (const float* const* input, int numFrames) = 0;
    // The output, latency-compensated, beside the input it came from.
    virtual void onOutput (const float* const* input, const float* const* output, int numFrames) = 0;
    // After each block given to the plug-in: the frames it has been given so far (the latency's tail included)
    // and the input frames read so far.
    virtual void afterBlock (std::int64_t framesFed, std::int64_t framesRead) = 0;
};
