#pragma once

// How the editor shows the limiter: the scalings of its history view and its
// window. The editor writes it on the message thread, and the state block
// saves and restores it with the project.
class EditorViewState
{
public:
    // Decibels shown over the view's height, and milliseconds of history a pixel.
    float getVerticalScaling() const noexcept { return verticalScaling; }
    void setVerticalScaling (float value) noexcept { verticalScaling = value; }
    float getHorizontalScaling() const noexcept { return horizontalScaling; }
    void setHorizontalScaling (float value) noexcept { horizontalScaling = value; }

    // The expanded window's size; a collapsed window keeps it for when it expands again.
    int getWindowWidth() const noexcept { return windowWidth; }
    void setWindowWidth (int width) noexcept { windowWidth = width; }
    int getWindowHight() const noexcept { return windowHight; }
    void setWindowHight (int hight) noexcept { windowHight = hight; }

    bool isViewExpanded() const noexcept { return viewExpanded; }
    void setViewExpanded (bool expanded) noexcept { viewExpanded = expanded; }

private:
    float verticalScaling = 16.0f;
    float horizontalScaling = 50.0f;
    int windowWidth = 800;
    int windowHight = 600;
    bool viewExpanded = true;
};
