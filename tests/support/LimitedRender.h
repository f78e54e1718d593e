#pragma once

#include "TestSignals.h"

// Limits the channels in place through the whole true-peak history limiter
// as a host plays them: 8 ms look-ahead, 4 ms averaging, blocks of 512, the
// given threshold and release (30 ms when manual). The channels are first
// lengthened by the limiter's latency and 50 ms of silence, so that all of
// the signal comes out.
void limitInHostBlocks (TestSignals::Multichannel& channels, double sampleRate, double thresholdDb, bool automaticRelease);
