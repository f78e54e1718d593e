/*
 * Counts the frames played and, once a period is reached, lets the plug-in's timer run before it
 * reads the meter.
 */
#include "PacedMeterReading.h"

#include "ParameterTable.h"

#include <algorithm>

PacedMeterReading::PacedMeterReading (HostedPlugin& plugin, double sampleRate, std::int64_t length)
    : meter (plugin.findParameter (ParameterTable::gainReduction.id)), period (std::max<std::int64_t> (1, (std::int64_t) (sampleRate * 0.04))),
      inputLength (length)
{
    // The skew puts 12 dB at a normalised 0.5.
    range.setSkewForCentre (12.0f);
}

void PacedMeterReading::afterBlock (std::int64_t framesFed)
{
    sinceReading += framesFed - lastFed;
    lastFed = framesFed;
    // At 48000 Hz the period is 1920 frames, so blocks of 512 give a reading every 2048.
    if (sinceReading < period)
        return;

    HostedPlugin::pumpMessages (45);
    // Periods that start past the input's end are left out.
    if (meter != nullptr && periodStart < inputLength)
    {
        const double reading = range.convertFrom0to1 (meter->getValue());
        sum += reading;
        maximum = std::max (maximum, reading);
        ++readings;
    }
    sinceReading = 0;
    periodStart = framesFed;
}

GainReductionFigures PacedMeterReading::getFigures() const
{
    return { readings > 0 ? sum / readings : 0.0, maximum };
}
