/*
 * Draws a time axis whose right edge stands for positionMs. setPosition stores position and scale
 * and picks a tick interval to suit the scale; paint then starts at the tick nearest the position
 * and steps left one interval at a time. paint takes its x positions from getTickX, so other
 * callers get the same ones.
 */
#include "TimeLine.h"

#include "HouseFonts.h"

#include <cmath>
#include <limits>

TimeLine::TimeLine() = default;

void TimeLine::setPosition (int newPositionMs, float newMsPerPixel)
{
    positionMs = newPositionMs;
    msPerPixel = newMsPerPixel;

    // The time that six font heights cover: with a height of 12 and 50 ms per pixel this is 3600
    // ms, so ticks come every 5000 ms, 100 pixels apart.
    const double span = (double) fontHeight * 6.0 * (double) msPerPixel;
    // Position and scale are already stored; an unusable scale only keeps the last interval.
    if (! std::isfinite (span) || span <= 0.0)
        return;
    const int b = span >= (double) std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : (int) span;

    // The division drops the remainder: b = 43200 gives 8 and an interval of 80000 ms. The product
    // can exceed int, hence 64 bits and the limit.
    if (b > 40000)
        tickIntervalMs = (int) juce::jmin<int64_t> (10000 * (int64_t) (b / 5000), std::numeric_limits<int>::max());
    else if (b > 30000)
        tickIntervalMs = 60000;
    else if (b > 10000)
        tickIntervalMs = 20000;
    else if (b > 4000)
        tickIntervalMs = 10000, labelDecimals = 0;
    else if (b > 2000)
        tickIntervalMs = 5000, labelDecimals = 0;
    else if (b > 1200)
        tickIntervalMs = 2000, labelDecimals = 0;
    else if (b > 200)
        tickIntervalMs = 1000, labelDecimals = 0;
    else if (b > 60)
        tickIntervalMs = 500, labelDecimals = 1;
}

void TimeLine::setTickInterval (int ms)
{
    tickIntervalMs = ms;
}

juce::String TimeLine::formatLabel (double t) const
{
    // 3725 s splits into 5 s and 62 minutes, which become 1 hour and 2 minutes: "1:02:05".
    const double s = std::fmod (t, 60.0);
    juce::String seconds = labelDecimals > 0 ? juce::String (s, labelDecimals) : juce::String ((int) s);
    if (s < 10.0)
        seconds = "0" + seconds;

    const auto m = (int64_t) std::floor (t / 60.0);
    const auto minutes = m % 60;
    const auto hours = m / 60;

    juce::String label;
    if (hours > 0)
        label << juce::String (hours) << ":";
    if (minutes < 10)
        label << "0";
    label << juce::String (minutes) << ":" << seconds;
    return label;
}

int TimeLine::getNewestTickMs() const
{
    const int iv = juce::jmax (1, tickIntervalMs);
    // Rounding may pick a tick ahead of the position: 12600 ms with an interval of 5000 gives
    // 15000, which getTickX puts right of the edge.
    return (int) (std::round ((double) positionMs / iv) * iv);
}

float TimeLine::getTickX (int i) const
{
    const int iv = juce::jmax (1, tickIntervalMs);
    const int last = getNewestTickMs();
    const float xLast = (float) getWidth() - (float) (int) (positionMs - last) / msPerPixel;
    return xLast - (float) i * (float) iv / msPerPixel;
}

void TimeLine::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    g.setFont (openSansRegularFont().withHeight (fontHeight));
    g.setColour (axisColour);
    g.drawHorizontalLine (axisY - 8, 0.0f, (float) width);

    // A scale or an interval that is not positive would give no end to the ticks.
    if (tickIntervalMs <= 0 || ! std::isfinite (msPerPixel) || msPerPixel <= 0.0f)
        return;

    const int iv = tickIntervalMs;
    const int last = getNewestTickMs();
    // One more than fits the width, to make up for a newest tick beyond the right edge.
    const double tickCount = (double) width / ((double) iv / msPerPixel) + 1.0;

    for (int i = 0; (double) i < tickCount && i < 100000; ++i)
    {
        const double t = ((double) last - (double) i * iv) / 1000.0;
        if (t < 0.0)
            continue;
        const float x = getTickX (i);
        g.drawText (formatLabel (t), juce::Rectangle<float> (x + 2.0f, (float) (axisY - 40), 60.0f, 30.0f),
                    juce::Justification::left, false);
        g.fillRect (juce::Rectangle<float> (x, 0.0f, 1.0f, (float) height));
    }
}
