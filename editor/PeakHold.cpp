/*
 * Counts ticks to decide when a held reading gives way.
 */
#include "PeakHold.h"

#include "Decibels.h"


void PeakHold::tick (float reading, bool haveReading)
{
    if (haveReading && reading > value)
    {
        value = reading;
        counter = 0;
        return;
    }

    const auto c = (uint32_t) counter;
    counter = (int32_t) (c + 1);
    // With holdTicks 2, counts 0 and 1 hold and 2 releases.
    if (c >= (uint32_t) holdTicks)
    {
        value = haveReading ? reading : minusInfinity;
        counter = 0;
    }
}
