#include "BlurBackgroundComponent.h"

#include "HouseColours.h"

#include <cmath>

namespace
{
bool fitsTheBudget (int width, int height)
{
    return (double) width * (double) height <= (double) BlurBackgroundComponent::maximumPicturePixels;
}
} // namespace

BlurBackgroundComponent::BlurBackgroundComponent()
{
    setBufferedToImage (true);
}

void BlurBackgroundComponent::setContentSize (int width, int height)
{
    contentWidth = width;
    contentHeight = height;
}

void BlurBackgroundComponent::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

bool BlurBackgroundComponent::notifyListeners (bool shown)
{
    const juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [this, shown] (Listener& l) { l.overlayVisibilityChanged (this, shown); });
    return ! checker.shouldBailOut();
}

void BlurBackgroundComponent::show()
{
    if (! notifyListeners (true))
        return;

    // The listener may just have resized the parent.
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());

    takeSnapshot();
    // The overlay keeps its picture in a cached image: one shown again while it
    // is up (the error window with a new message) must be drawn anew.
    repaint();
    toFront (false);
    setVisible (true);
}

void BlurBackgroundComponent::hide()
{
    setVisible (false);
    notifyListeners (false);
}

void BlurBackgroundComponent::takeSnapshot()
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const int width = parent->getWidth();
    const int height = parent->getHeight();
    if (width <= 0 || height <= 0)
    {
        snapshot = {};
        return;
    }

    // A huge editor is pictured smaller and stretched back over the overlay: the picture lies under a dark
    // layer, and its memory stays bounded however large the window is.
    int pictureWidth = width, pictureHeight = height;
    if (! fitsTheBudget (width, height))
    {
        const double scale = std::sqrt ((double) maximumPicturePixels / ((double) width * (double) height));
        pictureWidth = juce::jmax (1, (int) std::floor (width * scale));
        pictureHeight = juce::jmax (1, (int) std::floor (height * scale));
    }

    // The framework's component snapshot always includes the children, and so
    // this overlay itself once it is up; the parent's own paint never does.
    // An opaque parent needs no alpha channel, and a picture without one is stretched twice as fast.
    snapshot = {};
    juce::Image image (parent->isOpaque() ? juce::Image::RGB : juce::Image::ARGB, pictureWidth, pictureHeight, true);
    {
        juce::Graphics g (image);
        if (pictureWidth != width || pictureHeight != height)
            g.addTransform (juce::AffineTransform::scale ((float) pictureWidth / (float) width,
                                                          (float) pictureHeight / (float) height));
        parent->paint (g);
    }
    snapshot = image;
}

void BlurBackgroundComponent::resized()
{
    // The cached image of the overlay is as large as the overlay: beyond the budget it is painted directly,
    // which costs only the area that is repainted.
    const bool buffered = fitsTheBudget (getWidth(), getHeight());
    if (buffered != (getCachedComponentImage() != nullptr))
        setBufferedToImage (buffered);
    takeSnapshot();
}

void BlurBackgroundComponent::paintBackground (juce::Graphics& g)
{
    g.setOpacity (1.0f);

    if (snapshot.isValid())
    {
        // A picture made smaller for a huge window is stretched pixel by pixel: smoothing 100 million pixels
        // would take seconds, and under the dark layer the difference does not show.
        const juce::Graphics::ScopedSaveState state (g);
        if (snapshot.getWidth() * 2 <= getWidth() && snapshot.getHeight() * 2 <= getHeight())
            g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (snapshot,
                                juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                    .getTransformToFit (snapshot.getBounds().toFloat(), getLocalBounds().toFloat()));
    }

    g.fillAll (juce::Colour (HouseColours::overlayDim));
}
