#pragma once

#include <cstdint>

/** A level read-out's hold: a value is kept for holdTicks ticks after the tick that took it, a higher reading
    replaces it at once, and the tick after the hold takes whatever the current reading is. */
struct PeakHold
{
    int32_t holdTicks;
    int32_t counter;     // ticks since the held value was taken, compared with holdTicks as unsigned
    float value;         // the held value in dB

    /** One tick with a reading, or without one (while bypassed), which lets the value fall to -inf. */
    void tick (float reading, bool haveReading);
};
