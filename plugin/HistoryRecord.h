#pragma once

#include "SectorisedHistoryVector.h"

#include <juce_core/juce_core.h>

// One session history as a record of the limiting-session stream: the value
// count (highest index written plus one), the block count and the block size
// as 64-bit integers, then per block slot a presence flag and, for a present
// block, its float values up to the value count.

// Writes the record; the history may be appended to by its writer meanwhile.
void writeHistory (const SectorisedHistoryVector& history, juce::OutputStream& out);

// Reads a record into a history that nothing else writes. The record comes
// from a project file: every count is checked against the history's capacity
// and against the bytes the stream still holds before anything is stored, so
// a damaged record throws std::runtime_error instead of growing the history.
// Values that are not numbers are stored as the history's empty marker.
void readHistory (SectorisedHistoryVector& history, juce::InputStream& in);
