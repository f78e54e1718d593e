#pragma once

// JUCE's VST2 wrapper includes the interface under this path; Debian's fst
// provides a free implementation of it.
#include <pluginterfaces/fst/aeffect.h>
