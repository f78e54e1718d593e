#pragma once

#include <cstddef>
#include <vector>

// An independent true-peak measurement for tests: the signal is oversampled
// 8 times with libsoxr's 32-bit linear-phase recipe and the largest magnitude
// is taken. Returns dBTP (-infinity for silence).
double measureTruePeakDb (const std::vector<float>& channel);
double measureTruePeakDb (const std::vector<std::vector<float>>& channels);

double measureSamplePeakDb (const std::vector<float>& channel);

// The 4x interpolation of ITU-R BS.1770-4 Annex 2 (its 48-coefficient filter
// as four phases of 12), the largest magnitude of the interpolated points of
// every channel, in dBTP. The signal is followed by silence, so that its last
// samples are interpolated too.
double measureBs1770AnnexTruePeakDb (const std::vector<float>& channel);
double measureBs1770AnnexTruePeakDb (const std::vector<std::vector<float>>& channels);

// libebur128's true-peak meter over every channel at the given rate, in dBTP;
// without libebur128, the 8x meter above.
double measureEbur128TruePeakDb (const std::vector<std::vector<float>>& channels, double sampleRate);

// The true peak that the standard meters read for the samples from `from` up
// to `to` of a channel: the largest of their magnitudes, of the BS.1770-4
// Annex 2 points and of libebur128's interpolated points (its 49-tap
// Hanning-windowed sinc for its factor at the rate: 4 under 96 kHz, 2 under
// 192 kHz, none above) between each of those samples and the one before it,
// in double precision, the channel being silent before its start and after
// its end. In dBTP.
double measureMetersTruePeakDb (const std::vector<float>& channel, std::size_t from, std::size_t to, double sampleRate);
