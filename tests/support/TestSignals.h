#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Signal makers shared by every test. Channels are vectors of samples.
namespace TestSignals
{
using Channel = std::vector<float>;
using Multichannel = std::vector<Channel>;

Channel sine (double sampleRate, double frequencyHz, double amplitude, std::size_t length, double phaseRadians = 0.0);

// A sine at a quarter of the sample rate with 45 degrees of phase: its samples
// sit at amplitude / sqrt(2) while its true peak is the full amplitude.
Channel interSamplePeakSine (double amplitude, std::size_t length);

// Raised-cosine fades at both ends, so a steady tone starts and stops
// without the overshoot of an abrupt edge.
void applyFades (Channel& channel, std::size_t fadeLength);

Channel impulse (std::size_t length, std::size_t position, float height = 1.0f);

Channel squareWave (double sampleRate, double frequencyHz, double amplitude, std::size_t length);

Channel whiteNoise (double amplitude, std::size_t length, std::uint32_t seed = 1);

// Gaussian white noise of the given standard deviation.
Channel gaussianNoise (double deviation, std::size_t length, std::uint32_t seed = 1);

// Pink noise by Paul Kellet's filter over uniform white noise.
Channel pinkNoise (std::size_t length, std::uint32_t seed);

// Gaussian noise four times over full scale, clipped there: samples that sit
// at +1 or -1 most of the time, with steps between them, like a square wave
// of random edges.
Channel clippedNoise (std::size_t length, std::uint32_t seed);

// Bursts of noise separated by silence.
Channel bursts (double sampleRate, double amplitude, std::size_t length, std::uint32_t seed = 2);

// Programme-like material: a drum-like transient train over a bass line,
// chords and noise with a dynamic envelope, normalised to the given sample
// peak. Deterministic for a seed.
Multichannel programme (double sampleRate, std::size_t numChannels, std::size_t length, double samplePeak,
                        std::uint32_t seed = 3);

double dbToGain (double db);

// Scales every channel by one gain, so that the largest sample of all stands at peakDb.
void scaleToSamplePeak (Multichannel& signal, double peakDb);
double gainToDb (double gain);
} // namespace TestSignals
