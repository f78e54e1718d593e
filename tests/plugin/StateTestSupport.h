#pragma once

#include "HistoryTruePeakBrickWallLimiter.h"

#include <juce_core/juce_core.h>

#include <memory>

// Helpers for the tests of the host state block and the limiting session.

// Writes values, an explicit gap, minus infinity and a block beyond missing
// ones into the three histories of a limiter that processes no audio.
void fillHistories (HistoryTruePeakBrickWallLimiter& limiter);

// The decoded "CachedLimitingSession" of a state block; empty when none.
juce::MemoryBlock sessionOf (const juce::MemoryBlock& stateBlock);

// A limiter read from a session stream, for comparing what a block holds.
std::shared_ptr<HistoryTruePeakBrickWallLimiter> limiterOf (const juce::MemoryBlock& session, int numChannels = 2);

// Fails the test at the first index where the histories differ.
void expectSameHistories (const HistoryTruePeakBrickWallLimiter& actual, const HistoryTruePeakBrickWallLimiter& expected);

// The element of a state block, for reading and editing its attributes, and
// a block made from one.
std::unique_ptr<juce::XmlElement> elementOf (const juce::MemoryBlock& stateBlock);
juce::MemoryBlock blockOf (const juce::XmlElement& element);
