/*
 * Reassembles blocks of varying length into fixed-length frames and passes them to the listeners.
 * process() first uses up the skip set by reset(), then completes a partial frame, then cuts whole
 * frames, and last stores the tail. filledSamples carries that tail to the next call; it is never
 * nonzero while samplesToSkip is.
 */
#include "FrameCollector.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace
{
int computeFrameLength (float durationSeconds, float sampleRate)
{
    // Rounding up in float can add a sample: 0.6f * 48000 gives 28801, because 0.6f lies slightly
    // above 0.6. The negated tests below also reject NaN.
    const float length = std::ceil (durationSeconds * sampleRate);

    // A frame of no samples would make process() loop for ever.
    if (! (length >= 1.0f))
        throw std::invalid_argument ("Frame length must be at least one sample");
    if (! (length < 2147483648.0f))
        throw std::length_error ("Frame length is too large");

    return static_cast<int> (length);
}
} // namespace

FrameCollector::FrameCollector (float durationSeconds, float sampleRate, int numChannelsToUse)
    : frameLength (computeFrameLength (durationSeconds, sampleRate)),
      numChannels (numChannelsToUse)
{
    if (numChannels < 0)
        throw std::invalid_argument ("Number of channels must not be negative");

    frames.assign (static_cast<std::size_t> (numChannels), std::vector<float> (static_cast<std::size_t> (frameLength), 0.0f));

    // Listeners receive these pointers, so the frames must not be resized after this.
    for (auto& frame : frames)
        framePointers.push_back (frame.data());
}

void FrameCollector::addListener (Listener listener)
{
    listeners.push_back (std::move (listener));
}

void FrameCollector::process (int numSamples, float** channelData)
{
    if (numSamples < 0)
        throw std::invalid_argument ("Number of samples must not be negative");

    // An empty block also returns here, so a frame held complete waits for a real sample.
    if (samplesToSkip >= numSamples)
    {
        samplesToSkip -= numSamples;
        return;
    }

    int position = samplesToSkip;
    samplesToSkip = 0;

    if (filledSamples > 0)
    {
        // Zero when the frame is already complete: nothing is copied and it is delivered first.
        // Copying starts at source index 0 because a partial frame implies no pending skip.
        const int needed = frameLength - filledSamples;

        if (needed > numSamples)
        {
            copyIntoFrame (channelData, 0, filledSamples, numSamples);
            filledSamples += numSamples;
            return;
        }

        copyIntoFrame (channelData, 0, filledSamples, needed);
        deliverFrame();
        position += needed;
    }

    // Strict: a frame ending exactly at the block's end is kept for the next call.
    while (position + frameLength < numSamples)
    {
        copyIntoFrame (channelData, position, 0, frameLength);
        deliverFrame();
        position += frameLength;
    }

    // The tail is 1 to frameLength samples: with frames of 4 and nothing pending, a block of 8
    // delivers one frame and holds the other 4 samples.
    if (position < numSamples)
    {
        copyIntoFrame (channelData, position, 0, numSamples - position);
        filledSamples = numSamples - position;
    }
}

void FrameCollector::reset (int samplesToSkipFromNow)
{
    if (samplesToSkipFromNow < 0)
        throw std::invalid_argument ("Number of samples to skip must not be negative");

    filledSamples = 0;
    samplesToSkip = samplesToSkipFromNow;
}

void FrameCollector::deliverFrame()
{
    // Cleared before the listeners run, so a frame is not delivered twice if one throws.
    filledSamples = 0;

    for (auto& listener : listeners)
        listener (frameLength, framePointers.data());
}

void FrameCollector::copyIntoFrame (float** channelData, int sourceStart, int destinationStart, int numSamples)
{
    for (int channel = 0; channel < numChannels; ++channel)
        std::copy_n (channelData[channel] + sourceStart, numSamples, frames[static_cast<std::size_t> (channel)].data() + destinationStart);
}
