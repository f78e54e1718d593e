#pragma once

#include <functional>
#include <vector>

/** Cuts a multichannel stream of blocks of any length into frames of a fixed
    number of samples and hands every complete frame to its listeners.

    Frame buffers are allocated at construction; process() never allocates.
    A frame that ends exactly at the end of a block is held complete and
    delivered at the start of the next call that brings at least one sample.
*/
class FrameCollector
{
public:
    /** Called with the frame length and one pointer per channel; the buffers are
        valid only during the call. */
    using Listener = std::function<void (int frameLength, float** frame)>;

    /** The frame holds ceil(durationSeconds * sampleRate) samples, computed in single precision. */
    FrameCollector (float durationSeconds, float sampleRate, int numChannels);

    FrameCollector (const FrameCollector&) = delete;
    FrameCollector& operator= (const FrameCollector&) = delete;

    /** Listeners are called in the order they were added. */
    void addListener (Listener listener);

    /** Feeds one block of numSamples samples per channel; the block is only read. */
    void process (int numSamples, float** channelData);

    /** Drops the partial frame; the next frame begins after samplesToSkip further samples. */
    void reset (int samplesToSkip);

    int getFrameLength() const noexcept { return frameLength; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    void deliverFrame();
    void copyIntoFrame (float** channelData, int sourceStart, int destinationStart, int numSamples);

    int samplesToSkip = 0;
    int frameLength;
    int numChannels;
    int filledSamples = 0;
    std::vector<std::vector<float>> frames;
    std::vector<float*> framePointers;
    std::vector<Listener> listeners;
};
