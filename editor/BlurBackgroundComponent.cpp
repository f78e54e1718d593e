#include "BlurBackgroundComponent.h"

#include "HouseColours.h"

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

    // The framework's component snapshot always includes the children, and so
    // this overlay itself once it is up; the parent's own paint never does.
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        parent->paint (g);
    }
    snapshot = image;
}

void BlurBackgroundComponent::resized()
{
    takeSnapshot();
}

void BlurBackgroundComponent::paintBackground (juce::Graphics& g)
{
    g.setOpacity (1.0f);

    if (snapshot.isValid())
        g.drawImageTransformed (snapshot,
                                juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                    .getTransformToFit (snapshot.getBounds().toFloat(), getLocalBounds().toFloat()));

    g.fillAll (juce::Colour (HouseColours::overlayDim));
}
