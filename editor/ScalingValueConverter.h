#pragma once

#include <functional>
#include <vector>

// The editor's one mapping between levels in dB and display heights, shared by
// every dB display (meters, scales, grid, threshold, graphs), and the history
// views' time scale. A level of -verticalScaling dB sits at a tenth of the
// height: fraction = 10^(dB / verticalScaling), 0 dB at the top.
//
// Whatever it is handed (a restored project, a drag), the converter keeps the
// vertical scaling within 10..100 dB per decade and the horizontal scaling
// finite and at least 2 ms per pixel. Message thread only.
class ScalingValueConverter
{
public:
    static constexpr float minVerticalScaling = 10.0f;
    static constexpr float maxVerticalScaling = 100.0f;
    static constexpr float defaultVerticalScaling = 16.0f;
    static constexpr float minHorizontalScaling = 2.0f;
    static constexpr float defaultHorizontalScaling = 50.0f;

    ScalingValueConverter (float verticalScaling, float horizontalScaling);

    // Display fraction 0..1 of a level in dB; NaN and -inf give 0, 0 dB and above 1.
    float dbToGain (float db) const;
    // Level in dB of a display fraction; the fraction is limited to epsilon..1 first.
    float gainToDb (float gain) const;

    float getVerticalScaling() const { return verticalScaling; }
    // Throws std::runtime_error for zero or less; NaN is ignored; anything else is
    // limited to 10..100, stored and announced to every listener.
    void setVerticalScaling (float value);

    float getHorizontalScaling() const { return horizontalScaling; }
    // Milliseconds per pixel, at least 2; a value that is not finite is ignored.
    void setHorizontalScaling (float msPerPixel);

    // minimum if it exceeds value, else maximum if value exceeds it, else value.
    static float clamp (float value, float minimum, float maximum);

    void addListener (std::function<void()> listener);

    float getLabelOffsetDb() const { return labelOffsetDb; }
    void setLabelOffsetDb (float db);

    void notifyListeners();

private:
    float verticalScaling;
    float horizontalScaling;
    std::vector<std::function<void()>> listeners;
    float labelOffsetDb = 0.0f;
};
