#pragma once

#include <vector>

// An independent true-peak measurement for tests: the signal is oversampled
// 8 times with libsoxr's 32-bit linear-phase recipe and the largest magnitude
// is taken. Returns dBTP (-infinity for silence).
double measureTruePeakDb (const std::vector<float>& channel);
double measureTruePeakDb (const std::vector<std::vector<float>>& channels);

double measureSamplePeakDb (const std::vector<float>& channel);
