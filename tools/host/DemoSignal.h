#pragma once

#include <vector>

// Programme-like material with inter-sample overs: a kick and a bass line, chords, noisy hats, and passages
// of a quarter-rate sine whose samples sit 3 dB under its true peak. Stereo, peaking at -0.3 dBFS.
std::vector<std::vector<float>> makeDemoSignal (double sampleRate, double seconds);
