#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Base of the editor's overlays. Shown, an overlay covers its parent, paints a
// frozen picture of the parent under a dark translucent layer and its own
// content on top, and tells its listeners (the editor) when it comes and goes,
// so the editor can grow to the content size and lock its size meanwhile.
//
// The frozen picture is the parent's own painting without its children: an
// overlay shown again over itself (the error window is shown on every editor
// tick) never darkens step by step.
class BlurBackgroundComponent : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void overlayVisibilityChanged (BlurBackgroundComponent* overlay, bool shown) = 0;
    };

    BlurBackgroundComponent();

    // Largest picture of the parent, and largest overlay kept in a cached image, in pixels (16 MB of ARGB).
    static constexpr int maximumPicturePixels = 2048 * 2048;

    void setContentSize (int width, int height);
    int getContentWidth() const { return contentWidth; }
    int getContentHeight() const { return contentHeight; }

    // Null pointers and listeners already registered are ignored.
    void addListener (Listener* listener);

    // Tells the listeners (the last registered first), covers the parent, takes
    // the snapshot, comes to the front and becomes visible. An overlay deleted by
    // a listener is not touched again.
    virtual void show();
    // Becomes invisible, then tells the listeners.
    void hide();

    // The parent's own painting, at scale 1 up to maximumPicturePixels and smaller beyond; nothing without a
    // parent.
    void takeSnapshot();
    const juce::Image& getSnapshot() const { return snapshot; }

    // The snapshot stretched over the overlay, then the dimming layer.
    void paintBackground (juce::Graphics& g);

    void resized() override;

private:
    // False when the overlay was deleted during one of the calls.
    bool notifyListeners (bool shown);

    int contentWidth = 0;
    int contentHeight = 0;

public:
    // The editor's size before the overlay was shown; kept here for the editor.
    int savedWidth = 0;
    int savedHeight = 0;

private:
    juce::Image snapshot;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlurBackgroundComponent)
};
