#include "EditorLayout.h"
#include "PluginEditorFixture.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

using R = juce::Rectangle<int>;

namespace juce
{
template <typename T>
void PrintTo (const Rectangle<T>& r, std::ostream* os)
{
    *os << "(" << r.toString() << ")";
}
} // namespace juce

namespace
{
// Where each child of a W x H window belongs, written out from the window's design: the icon row along the top
// right, the read-out box 10 px from the right edge with the pre-gain and release controls to its left, the
// threshold column under it and the display filling the rest.
std::map<std::string, R> designedBounds (int W, int H)
{
    return {
        { "title", { 10, 10, W - 112 <= 120 ? 20 : 110, 20 } },
        { "bypass", { W - 112, 10, 20, 20 } },
        { "reset", { W - 84, 10, 20, 20 } },
        { "info", { W - 56, 10, 20, 20 } },
        { "expand", { W - 28, 10, 20, 20 } },
        { "panel", { W - 151, 39, 142, 64 } },
        { "pre-gain", { W - 185, 40, 35, 42 } },
        { "pre-gain caption", { W - 188, 41, 30, 42 } },
        { "release caption", { W - 188, 83, 40, 24 } },
        { "toggle", { W - 182, 107, 15, 15 } },
        { "release bar", { W - 167, 107, 35, 15 } },
        { "reactivity bar", { W - 167, 107, 35, 15 } },
        { "curve box", { W - 132, 103, 70, 25 } },
        { "true peak", { W - 150, 54, 58, 48 } },
        { "true peak caption", { W - 150, 40, 140, 25 } },
        // Ends 5 px before its turned unit, as the true-peak read-out does.
        { "gain reduction", { W - 73, 54, 45, 48 } },
        { "gain reduction caption", { W - 73, 40, 140, 25 } },
        { "threshold caption", { W - 59, 102, 50, 15 } },
        { "visualization", { 10, 40, W - 70, H - 50 } },
        { "threshold slider", { W - 59, 102, 55, H - 100 } },
    };
}

std::map<std::string, juce::Component*> childrenOf (PelnLimiterAudioProcessorEditor& e)
{
    return {
        { "title", &e.title },
        { "bypass", &e.bypassButton },
        { "reset", &e.resetButton },
        { "info", &e.infoButton },
        { "expand", &e.expandButton },
        { "panel", &e.readoutPanel },
        { "pre-gain", &e.preGainSlider },
        { "pre-gain caption", &e.preGainCaption },
        { "release caption", &e.releaseCaption },
        { "toggle", &e.autoReleaseButton },
        { "release bar", &e.releaseTimeSlider },
        { "reactivity bar", &e.reactivitySlider },
        { "curve box", &e.releaseCurveBox },
        { "true peak", &e.truePeakReadout },
        { "true peak caption", &e.truePeakCaption },
        { "gain reduction", &e.gainReductionReadout },
        { "gain reduction caption", &e.gainReductionCaption },
        { "threshold caption", &e.thresholdCaption },
        { "visualization", &e.visualization },
        { "threshold slider", &e.thresholdSlider },
    };
}

bool showsIn (juce::Component& c, juce::Component& top)
{
    for (auto* a = &c; a != &top; a = a->getParentComponent())
        if (a == nullptr || ! a->isVisible())
            return false;
    return true;
}

using Ink = std::set<std::pair<int, int>>;

// The pixels of the window that component c draws on: c painted alone onto a transparent picture, each
// touched pixel taken into the window's coordinates (through any turn) and kept where no parent clips it.
Ink inkOf (juce::Component& c, juce::Component& window)
{
    Ink ink;
    if (c.getWidth() <= 0 || c.getHeight() <= 0)
        return ink;
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    {
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
    }
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (pixels.getPixelColour (x, y).getAlpha() == 0)
                continue;
            const juce::Point<float> centre ((float) x + 0.5f, (float) y + 0.5f);
            bool clipped = false;
            for (auto* a = c.getParentComponent(); a != nullptr && ! clipped; a = a->getParentComponent())
            {
                clipped = ! a->getLocalBounds().toFloat().contains (a->getLocalPoint (&c, centre));
                if (a == &window)
                    break;
            }
            if (clipped)
                continue;
            const auto p = window.getLocalPoint (&c, centre);
            ink.insert ({ (int) std::floor (p.x), (int) std::floor (p.y) });
        }
    return ink;
}

juce::Component* textBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

juce::Component* valueBoxOf (ThresholdSlider& slider)
{
    for (auto* child : slider.getChildren())
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            return child;
    return nullptr;
}

// Every text of the window that shows: captions, read-outs, units and the controls' value texts.
std::vector<std::pair<std::string, juce::Component*>> textsOf (PelnLimiterAudioProcessorEditor& e)
{
    std::vector<std::pair<std::string, juce::Component*>> all = {
        { "true peak", &e.truePeakReadout },       { "gain reduction", &e.gainReductionReadout },
        { "dBFS", &e.truePeakUnit },               { "dB", &e.gainReductionUnit },
        { "True Peak", &e.truePeakCaption },       { "Gain Reduction", &e.gainReductionCaption },
        { "Threshold", &e.thresholdCaption },      { "Pre Gain", &e.preGainCaption },
        { "Release", &e.releaseCaption },          { "threshold value", valueBoxOf (e.thresholdSlider) },
        { "release value", textBoxOf (e.releaseTimeSlider) }, { "reactivity value", textBoxOf (e.reactivitySlider) },
        { "pre-gain value", textBoxOf (e.preGainSlider) },
    };
    std::vector<std::pair<std::string, juce::Component*>> shown;
    for (auto& t : all)
        if (t.second != nullptr && showsIn (*t.second, e))
            shown.push_back (t);
    return shown;
}

std::string describe (const Ink& ink)
{
    if (ink.empty())
        return "nothing";
    juce::Rectangle<int> box (ink.begin()->first, ink.begin()->second, 1, 1);
    for (auto [x, y] : ink)
        box = box.getUnion ({ x, y, 1, 1 });
    return std::to_string (ink.size()) + " px within " + box.toString().toStdString();
}

// No two texts share a pixel, every text lies inside the window, and the threshold's value shows.
void expectTextsApart (PelnLimiterAudioProcessorEditor& e, const std::string& where)
{
    const auto texts = textsOf (e);
    std::vector<Ink> inks;
    for (auto& [name, c] : texts)
        inks.push_back (inkOf (*c, e));

    const auto window = e.getLocalBounds();
    bool thresholdValueShown = false;
    for (size_t i = 0; i < texts.size(); ++i)
    {
        int outside = 0;
        for (auto [x, y] : inks[i])
            outside += window.contains (x, y) ? 0 : 1;
        EXPECT_EQ (outside, 0) << where << ": " << texts[i].first << " draws outside the window";
        if (texts[i].first == "threshold value")
            thresholdValueShown = ! inks[i].empty() && outside == 0;

        for (size_t j = i + 1; j < texts.size(); ++j)
        {
            Ink shared;
            for (auto& p : inks[i])
                if (inks[j].count (p) != 0)
                    shared.insert (p);
            EXPECT_TRUE (shared.empty()) << where << ": " << texts[i].first << " and " << texts[j].first << " share "
                                         << describe (shared);
        }
    }
    EXPECT_TRUE (thresholdValueShown) << where << ": the threshold's value does not show";
}

void expectDesignedLayout (PelnLimiterAudioProcessorEditor& e, const std::string& where)
{
    const int W = e.getWidth(), H = e.getHeight();
    const auto designed = designedBounds (W, H);
    for (auto& [name, c] : childrenOf (e))
        EXPECT_EQ (c->getBounds(), designed.at (name)) << where << ": " << name;

    // The units read upwards at x = W - 87 and W - 23, 12 px wide, from y 35 to 95.
    for (auto [unit, x] : { std::pair<juce::Label*, int> { &e.truePeakUnit, W - 87 }, { &e.gainReductionUnit, W - 23 } })
    {
        const auto b = unit->getBoundsInParent();
        EXPECT_EQ (b.getX(), x) << where;
        EXPECT_EQ (b.getWidth(), 12) << where;
        EXPECT_NEAR (b.getY(), 35, 1) << where;
        EXPECT_NEAR (b.getBottom(), 95, 1) << where;
    }

    // The outline runs from the pre-gain column's left edge to 2 px right of the curve box, from the top of the
    // release caption to 5 px under the toggle.
    EXPECT_EQ (e.controlsOutline.getPath().getBounds(), juce::Rectangle<float> ((float) W - 185.0f, 83.0f, 125.0f, 44.0f))
        << where;

    EXPECT_TRUE (e.visualization.isVisible()) << where;
    EXPECT_TRUE (e.thresholdSlider.isVisible()) << where;
    EXPECT_EQ (e.visualization.historyView.isVisible(), W - 70 > 140) << where;
}
} // namespace

// Every resize, view switch and reopening leaves each child where the design puts it for the size the window
// ends at, and no text on another.
TEST_F (EditorFixture, EveryChildFollowsTheFinalSizeOfEachResize)
{
    open();
    struct Step
    {
        const char* what;
        std::function<void (EditorFixture&)> act;
        int width, height;
        bool expanded;
    };
    const auto resize = [] (int w, int h) { return [w, h] (EditorFixture& f) { f.editor->setSize (w, h); }; };
    const auto switchView = [] (EditorFixture& f) { f.editor->switchView(); };
    const auto reopen = [] (EditorFixture& f) { f.close(), f.open(); };
    const Step steps[] = {
        { "opened", [] (EditorFixture&) {}, 800, 600, true },
        { "800 x 170", resize (800, 170), 190, 135, true },
        { "190 x 135", resize (190, 135), 190, 135, true },
        { "collapsed from the smallest size", switchView, 190, 135, false },
        { "expanded to the last size with room for the display", switchView, 800, 600, true },
        { "800 x 600 again", resize (800, 600), 800, 600, true },
        { "collapsed", switchView, 190, 135, false },
        { "closed and reopened collapsed", reopen, 190, 135, false },
        { "expanded after reopening", switchView, 800, 600, true },
        { "190 x 135 once more", resize (190, 135), 190, 135, true },
        { "10240 x 10240", resize (10240, 10240), 10240, 10240, true },
        { "back to 190 x 135", resize (190, 135), 190, 135, true },
        { "10240 x 10240 again", resize (10240, 10240), 10240, 10240, true },
        { "collapsed from the largest", switchView, 190, 135, false },
        { "expanded to the largest", switchView, 10240, 10240, true },
    };
    for (const auto& step : steps)
    {
        step.act (*this);
        ASSERT_EQ (editor->getLocalBounds(), R (0, 0, step.width, step.height)) << step.what;
        EXPECT_EQ (processor->getViewState().isViewExpanded(), step.expanded) << step.what;
        editor->truePeakReadout.setText ("-12.3", juce::dontSendNotification);
        editor->gainReductionReadout.setText ("16.8", juce::dontSendNotification);
        expectDesignedLayout (*editor, step.what);
        expectTextsApart (*editor, step.what);
    }
}

// The widest read-outs the limiter gives stay clear of their turned units, captions and each other, also beside
// long threshold values.
TEST_F (EditorFixture, WideReadoutsStayClearOfTheirUnits)
{
    open();
    const char* truePeaks[] = { "-inf", "-0.1", "-12.3", "-100.0" };
    const char* gainReductions[] = { "-inf", "0.0", "11.4", "16.8", "79.4" };
    const float thresholds[] = { 0.0f, -30.5f, -60.0f };
    int n = 0;
    for (const auto* peak : truePeaks)
        for (const auto* reduction : gainReductions)
        {
            editor->thresholdSlider.setValue (thresholds[n++ % 3]);
            editor->truePeakReadout.setText (peak, juce::dontSendNotification);
            editor->gainReductionReadout.setText (reduction, juce::dontSendNotification);
            expectTextsApart (*editor, std::string (peak) + " / " + reduction);
            // The whole number shows, squeezed if need be, never cut to an ellipsis.
            for (auto* readout : { &editor->truePeakReadout, &editor->gainReductionReadout })
                EXPECT_GT (readout->getMinimumHorizontalScale(), 0.0f);
        }
}

// The layout as a function of the size alone agrees with the design at every size, snaps short windows to the
// smallest one and keeps sizes within the limits.
TEST (EditorLayout, IsTheDesignForEverySize)
{
    const EditorLayout::Options options;
    struct Case { int w, h, settledW, settledH; };
    const Case cases[] = {
        { 800, 600, 800, 600 },     { 800, 174, 190, 135 }, { 800, 175, 800, 175 },    { 100, 100, 190, 135 },
        { 100, 600, 190, 600 },     { 232, 600, 232, 600 }, { 20000, 20000, 10240, 10240 }, { 0, 0, 190, 135 },
        { -5, 9000, 190, 9000 },    { 190, 135, 190, 135 },
    };
    for (const auto& c : cases)
    {
        const auto settled = EditorLayout::windowSizeFor (c.w, c.h, options);
        EXPECT_EQ (settled, juce::Point<int> (c.settledW, c.settledH)) << c.w << " x " << c.h;

        const auto l = EditorLayout::compute (settled.x, settled.y, options);
        const auto designed = designedBounds (settled.x, settled.y);
        const std::pair<const char*, R> placed[] = {
            { "title", l.title },
            { "bypass", l.bypassButton },
            { "reset", l.resetButton },
            { "info", l.infoButton },
            { "expand", l.expandButton },
            { "panel", l.readoutPanel },
            { "pre-gain", l.preGainSlider },
            { "pre-gain caption", l.preGainCaption },
            { "release caption", l.releaseCaption },
            { "toggle", l.autoReleaseButton },
            { "release bar", l.releaseBars },
            { "curve box", l.releaseCurveBox },
            { "true peak", l.truePeakReadout },
            { "true peak caption", l.truePeakCaption },
            { "gain reduction", l.gainReductionReadout },
            { "gain reduction caption", l.gainReductionCaption },
            { "threshold caption", l.thresholdCaption },
            { "visualization", l.visualization },
            { "threshold slider", l.thresholdSlider },
        };
        for (auto& [name, bounds] : placed)
            EXPECT_EQ (bounds, designed.at (name)) << settled.x << " x " << settled.y << ": " << name;
        EXPECT_EQ (l.readoutRectangle, juce::Rectangle<float> ((float) settled.x - 150.0f, 40.0f, 140.0f, 62.0f));
    }

    // Offline: no bypass and no expand button; reset and information move to the right edge.
    EditorLayout::Options offline;
    offline.offline = true;
    const auto l = EditorLayout::compute (800, 600, offline);
    EXPECT_TRUE (l.bypassButton.isEmpty());
    EXPECT_TRUE (l.expandButton.isEmpty());
    EXPECT_EQ (l.resetButton, R (800 - 56, 10, 20, 20));
    EXPECT_EQ (l.infoButton, R (800 - 28, 10, 20, 20));
}
