/*
 * Checks the overlays that cover the editor, from the behaviour they share to the bypass, error
 * and information windows, and the title picture shown in the last of these. Most tests put an
 * overlay into a flat-coloured Parent, call show() and then read bounds, child order, listener
 * calls or rendered pixels. Parent and its corner child have clearly different colours, so a pixel
 * tells whose painting reached the overlay. Listener calls go into one log that is compared as a
 * whole, which checks their number and order together. Clicks sent through triggerClick() take
 * effect only once the message queue has been pumped.
 */
#include "BlurBackgroundComponent.h"
#include "BypassOverlay.h"
#include "EditorTestSupport.h"
#include "ErrorWindow.h"
#include "HouseColours.h"
#include "InformationWindow.h"
#include "Title.h"

#include <memory>
#include <vector>

namespace
{
using editortest::blended;
using editortest::findChild;
using editortest::nearColour;
using editortest::render;

const juce::Colour parentColour { 0xff00d0ce };
const juce::Colour childColour { 0xffff2f6f };

// Stands in for the editor: a flat background, one child in the corner.
struct Parent : juce::Component
{
    Parent()
    {
        // Holds because the child's paint fills its whole area with an opaque colour.
        child.setOpaque (true);
        addAndMakeVisible (child);
        // Covers the pixel at (10, 10), which a later test probes to see whether children get into
        // the overlay's picture.
        child.setBounds (0, 0, 50, 50);
        // The pixel positions and band limits in the tests below rest on this size, unless a test
        // sets another.
        setSize (800, 600);
    }
    void paint (juce::Graphics& g) override { g.fillAll (parentColour); }

    struct Child : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (childColour); }
    } child;
};

// Paints the shared background and nothing on top, so each rendered pixel comes from the base
// class.
struct PlainOverlay : BlurBackgroundComponent
{
    void paint (juce::Graphics& g) override { paintBackground (g); }
};

struct Recorder : BlurBackgroundComponent::Listener
{
    explicit Recorder (std::vector<std::pair<int, bool>>& log, int id) : log (log), id (id) {}
    void overlayVisibilityChanged (BlurBackgroundComponent*, bool shown) override
    {
        // Logged before the action runs, because an action may read log.back() or delete the
        // overlay.
        log.emplace_back (id, shown);
        // Calling an empty std::function throws, and most recorders have no action.
        if (action)
            action();
    }
    // Held by reference so that several recorders write into one log, whose order is then the
    // order of the calls. The log has to outlive them.
    std::vector<std::pair<int, bool>>& log;
    int id;
    std::function<void()> action;
};

// Must stay below parentColour: objects at namespace scope in one file are initialised in the
// order of their definition, and this one reads the other.
const juce::Colour dimmedParent = blended (parentColour, juce::Colour (HouseColours::overlayDim));

TEST (BlurBackgroundComponent, ShowCoversTheParentAndTellsTheLastListenerFirst)
{
    Parent parent;
    PlainOverlay overlay;
    parent.addChildComponent (overlay);

    std::vector<std::pair<int, bool>> log;
    Recorder first (log, 1), second (log, 2);
    overlay.addListener (&first);
    overlay.addListener (&second);
    // Adding first a second time must neither double its call nor move it behind second, where it
    // would be called before it. The null pointer on the next line must add nothing.
    overlay.addListener (&first);
    overlay.addListener (nullptr);
    // The listener may grow the parent before the overlay covers it.
    second.action = [&] { if (log.back().second) parent.setSize (900, 700); };

    overlay.show();
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 2, true }, { 1, true } }));
    EXPECT_TRUE (overlay.isVisible());
    // The parent was 800 x 600 when show() was called and grew inside second's callback. Bounds
    // and snapshot of 900 x 700 therefore prove that both are taken after the listeners have run.
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 900, 700));
    EXPECT_EQ (overlay.getSnapshot().getBounds(), juce::Rectangle<int> (0, 0, 900, 700));
    // The last child is the frontmost one in JUCE, so the overlay lies above its siblings.
    EXPECT_EQ (parent.getIndexOfChildComponent (&overlay), parent.getNumChildComponents() - 1);

    log.clear();
    second.action = nullptr;
    overlay.hide();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 2, false }, { 1, false } }));
}

TEST (BlurBackgroundComponent, BackgroundIsTheParentsOwnPaintingDimmedOnce)
{
    Parent parent;
    PlainOverlay overlay;
    parent.addChildComponent (overlay);

    // If a repeated show() took the overlay into its own picture, the dimming would pile up and
    // rounds 1 and 2 would come out darker than round 0.
    for (int round = 0; round < 3; ++round)
    {
        overlay.show(); // shown again while up, as the error window is on every tick
        const auto image = render (overlay);
        // The child in the corner is not part of the picture: the parent's colour shows there too.
        EXPECT_TRUE (nearColour (image.getPixelAt (10, 10), dimmedParent)) << round;
        EXPECT_TRUE (nearColour (image.getPixelAt (400, 300), dimmedParent)) << round;
        // The snapshot itself keeps the parent's plain colour, since the dimming is added only
        // when the background is painted.
        EXPECT_TRUE (nearColour (overlay.getSnapshot().getPixelAt (400, 300), parentColour)) << round;
    }
}

TEST (BlurBackgroundComponent, WithoutParentOnlyTheDimmingLayerIsPainted)
{
    PlainOverlay overlay;
    overlay.setBounds (5, 6, 40, 30);
    std::vector<std::pair<int, bool>> log;
    Recorder listener (log, 1);
    overlay.addListener (&listener);

    overlay.show();
    EXPECT_EQ (log.size(), 1u);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (5, 6, 40, 30));
    // With no parent there is nothing to take a picture of, so the background has to be painted
    // with an invalid image.
    EXPECT_FALSE (overlay.getSnapshot().isValid());

    const auto pixel = render (overlay).getPixelAt (20, 15);
    // 0xb3 is 179 of 255, about 70 percent. With nothing beneath, the pixel keeps the opacity of
    // the dimming layer alone.
    EXPECT_EQ (pixel.getAlpha(), 0xb3);
    EXPECT_TRUE (nearColour (pixel.withAlpha ((juce::uint8) 255), juce::Colour (HouseColours::darkViolet)));
}

TEST (BlurBackgroundComponent, OverlayDeletedByAListenerIsNotTouchedAgain)
{
    for (const bool showing : { true, false })
    {
        Parent parent;
        // Created with new because the listener deletes it in mid-call. Adding it to the parent by
        // pointer does not pass ownership.
        auto* overlay = new BypassOverlay();
        parent.addChildComponent (overlay);
        // Shown before the listeners are added, so this call leaves no entry in the log.
        if (! showing)
            overlay->show();

        std::vector<std::pair<int, bool>> log;
        Recorder early (log, 1), deleting (log, 2);
        overlay->addListener (&early);
        overlay->addListener (&deleting);
        // This listener was added last and is called first, so early is still waiting its turn
        // when the overlay disappears.
        deleting.action = [&] { delete overlay; };

        // Runs under AddressSanitizer-free builds too: a use after the delete
        // would show as a crash or a wrong child count.
        if (showing)
            overlay->show();
        else
            overlay->hide();

        // A single entry means that the round of calls stopped at the deletion and early was not
        // reached.
        EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 2, showing } }));
        // A component leaves its parent when it is destroyed, so only Parent's own corner child
        // remains.
        EXPECT_EQ (parent.getNumChildComponents(), 1);
    }
}

TEST (BypassOverlay, ButtonIsCentredAtThreeTenthsOfTheWindow)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> button;
    };
    // Three tenths of 800 x 600 is 240 x 180, placed at (800 - 240) / 2 = 280 and (600 - 180) / 2
    // = 210. The second case shows the rounding down: 142.5 becomes 142, 49.5 becomes 49, and the
    // left edge of 166.5 becomes 166.
    const Case cases[] = { { 800, 600, { 280, 210, 240, 180 } }, { 475, 165, { 166, 58, 142, 49 } } };

    for (const auto& c : cases)
    {
        Parent parent;
        parent.setSize (c.width, c.height);
        BypassOverlay overlay;
        parent.addChildComponent (overlay);
        overlay.show();
        EXPECT_EQ (overlay.getBounds(), parent.getLocalBounds());
        EXPECT_EQ (overlay.getResumeButton().getBounds(), c.button) << c.width;
        EXPECT_EQ (overlay.getResumeButton().getTooltip(), "Resume");
        EXPECT_EQ (overlay.getResumeButton().getName(), "bypass");
        EXPECT_EQ (overlay.getContentWidth(), 0);
        EXPECT_EQ (overlay.getContentHeight(), 0);
    }
}

TEST (BypassOverlay, ButtonAndBackgroundClicksEachHideOnce)
{
    Parent parent;
    BypassOverlay overlay;
    parent.addChildComponent (overlay);
    std::vector<std::pair<int, bool>> log;
    Recorder listener (log, 1);
    overlay.addListener (&listener);

    overlay.show();
    overlay.getResumeButton().triggerClick();
    // triggerClick() only posts a message, so the overlay is still up until the queue has run.
    editortest::pumpMessages();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 1, true }, { 1, false } }));

    log.clear();
    overlay.show();
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Built by hand at (10, 10), far from the button, whose top left corner is at (280, 210).
    // mouseDown is called directly, so no messages need pumping this time.
    const juce::MouseEvent press (source, { 10.0f, 10.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay, &overlay,
                                  juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1,
                                  false);
    overlay.mouseDown (press);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (log, (std::vector<std::pair<int, bool>> { { 1, true }, { 1, false } }));
}

TEST (ErrorWindow, BandSpansFourHundredPixelsAroundTheMiddle)
{
    Parent parent;
    ErrorWindow window;
    // A content height of 400 in a window of 600 puts the band at rows 100 to 499, which is why
    // rows 99 and 501 are probed as outside and 100 and 499 as inside.
    window.setContentSize (300, 400);
    parent.addChildComponent (window);
    window.errorText = "Something went wrong while preparing the limiter for playback at a very high "
                       "sample rate, and this message is long enough to wrap onto a second line, because "
                       "it runs on and on past the right-hand edge of the window";
    window.show();

    const auto image = render (window);
    editortest::keepPicture (image, "error_window_headless");
    // Outside the band the dimmed parent, inside the gradient's violet tones.
    EXPECT_TRUE (nearColour (image.getPixelAt (400, 99), dimmedParent));
    EXPECT_TRUE (nearColour (image.getPixelAt (400, 501), dimmedParent));
    EXPECT_FALSE (nearColour (image.getPixelAt (5, 100), dimmedParent, 20));
    EXPECT_FALSE (nearColour (image.getPixelAt (5, 499), dimmedParent, 20));

    // The heading in red, the message lines left-aligned at x = 100, wrapped before the edge.
    int redPixels = 0, messageLeft = 800, messageRows = 0;
    // Walks the band's rows only. Starting messageLeft at the image width of 800 makes the upper
    // limit below fail when no message text is found.
    for (int y = 100; y < 500; ++y)
    {
        bool rowHasText = false;
        for (int x = 0; x < 800; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (! nearColour (p, juce::Colour (HouseColours::red), 60))
                continue;
            ++redPixels;
            // Rows up to 210 hold the heading, which must not influence the left edge or the row
            // count of the message.
            if (y > 210)
            {
                messageLeft = std::min (messageLeft, x);
                rowHasText = true;
            }
        }
        messageRows += rowHasText ? 1 : 0;
    }
    EXPECT_GT (redPixels, 500);
    EXPECT_GE (messageLeft, 100);
    // A few pixels of play, because a letter's ink may begin slightly right of its text origin.
    EXPECT_LE (messageLeft, 104);
    EXPECT_GT (messageRows, 25); // two message lines plus the report request
}

// Rows of the message area where the window as its parent draws it differs from
// the window's own painting.
int rowsDrawnDifferently (const juce::Image& inParent, const juce::Image& own)
{
    // Each row counts once, however many of its pixels differ. The two images can be compared at
    // equal coordinates because the window fills its parent from (0, 0).
    int rows = 0;
    for (int y = 200; y < 500; ++y)
        for (int x = 0; x < own.getWidth(); ++x)
            if (! nearColour (inParent.getPixelAt (x, y), own.getPixelAt (x, y), 8))
            {
                ++rows;
                break;
            }
    return rows;
}

TEST (ErrorWindow, ANewMessageShownWhileUpIsDrawn)
{
    Parent parent;
    ErrorWindow window;
    parent.addChildComponent (window);

    window.errorText = "The limiter could not be prepared";
    window.show();
    // A baseline: with the first message both ways of drawing agree, so a difference further down
    // comes from the second message.
    EXPECT_EQ (rowsDrawnDifferently (render (parent), render (window)), 0);

    // The editor shows the window again when another error arrives.
    window.errorText = "Another failure, with a message long enough to need a line of its own";
    window.show();
    const auto inParent = render (parent);
    editortest::keepPicture (inParent, "error_window_new_message");
    // A kept picture of the first message drawn by the parent would differ from the window's fresh
    // painting in the text rows.
    EXPECT_EQ (rowsDrawnDifferently (inParent, render (window)), 0);
}

TEST (ErrorWindow, EmptyMessageStillShowsHeadingAndReportRequest)
{
    Parent parent;
    ErrorWindow window;
    parent.addChildComponent (window);
    // errorText is left untouched, so the window opens with its initial text.
    window.show();
    const auto image = render (window);

    auto rowsWithRed = [&] (int fromY, int toY) {
        int rows = 0;
        for (int y = fromY; y < toY; ++y)
            for (int x = 0; x < 800; ++x)
                if (nearColour (image.getPixelAt (x, y), juce::Colour (HouseColours::red), 60))
                {
                    ++rows;
                    break;
                }
        return rows;
    };
    EXPECT_GT (rowsWithRed (120, 160), 10); // heading
    EXPECT_GT (rowsWithRed (240, 270), 5);  // "Please report ..." two lines below the empty message
}

TEST (InformationWindow, PanelAndWidgetsFollowTheWindowCentre)
{
    // Declared first and so destroyed last, after the window and its widgets.
    const editortest::HouseLookInstalled look;
    Parent parent;
    parent.setSize (450, 460);
    InformationWindow window;
    window.setContentSize (450, 460);
    parent.addChildComponent (window);
    window.show();

    EXPECT_EQ (window.getName(), "InformationWindow");
    auto* ok = findChild<juce::TextButton> (window, "okButton");
    auto* licence = findChild<juce::TextButton> (window, "licenceButton");
    auto* version = findChild<juce::Label> (window, "versionLabel");
    auto* word = findChild<juce::Label> (window, "informationLabel");
    auto* title = findChild<Title> (window, "new component");
    // Stops the test before a missing widget is dereferenced. The typed lookups also need each
    // name to belong to the expected class.
    ASSERT_TRUE (ok && licence && version && word && title);

    // The panel's top left corner lies at (0, 50).
    const std::pair<const char*, juce::Rectangle<int>> widgets[] = {
        { "okButton", { 150, 315, 150, 24 } },       { "informationLabel", { 290, 70, 120, 40 } },
        { "new component", { 50, 75, 220, 40 } },    { "versionLabel", { 290, 95, 150, 24 } },
        { "licenceButton", { 270, 216, 120, 24 } },  { "r8LicenceText", { 50, 216, 300, 35 } },
        { "new label", { 0, 250, 450, 63 } },
    };
    for (const auto& [name, bounds] : widgets)
    {
        auto* widget = findChild (window, name);
        ASSERT_NE (widget, nullptr) << name;
        EXPECT_EQ (widget->getBounds(), bounds) << name;
    }
    EXPECT_EQ (word->getText(), "PELN");
    EXPECT_EQ (version->getText(), "Duzarir Eduruv 1.1.0");
    EXPECT_EQ (licence->getButtonText(), "libsoxr Legal");
    // The licence text is created by the licence button, so nothing of that name exists before a
    // click.
    EXPECT_EQ (findChild<juce::TextEditor> (window, "new text editor"), nullptr);

    // The panel starts at (0, 50): above it the dimmed parent, inside the gradient.
    const auto image = render (window);
    editortest::keepPicture (image, "information_window_headless");
    EXPECT_TRUE (nearColour (image.getPixelAt (225, 45), dimmedParent));
    EXPECT_FALSE (nearColour (image.getPixelAt (2, 52), dimmedParent, 20));
    // The OK button in the house style: square corners in the outline colour.
    EXPECT_TRUE (nearColour (image.getPixelAt (150, 315), juce::Colour (HouseColours::greyViolet), 6));

    // Narrower than the panel: it is cut on both sides and the widgets keep their offsets.
    parent.setSize (300, 460);
    // Showing again lays the widgets out anew. The panel of 450 is centred in 300, so its left
    // edge is (300 - 450) / 2 = -75, which moves the label from 290 to 215 and the OK button from
    // 150 to 75.
    window.show();
    EXPECT_EQ (word->getBounds(), juce::Rectangle<int> (-75 + 290, 70, 120, 40));
    EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (75, 315, 150, 24));
}

TEST (InformationWindow, LicenceButtonShowsTheResamplerLicenceOverTheCredit)
{
    Parent parent;
    parent.setSize (450, 460);
    InformationWindow window;
    parent.addChildComponent (window);
    window.show();

    auto* licence = findChild<juce::TextButton> (window, "licenceButton");
    ASSERT_NE (licence, nullptr);
    licence->triggerClick();
    editortest::pumpMessages();

    // Looked up only after the click has been handled, since the editor does not exist earlier.
    auto* text = findChild<juce::TextEditor> (window, "new text editor");
    ASSERT_NE (text, nullptr);
    EXPECT_TRUE (text->isVisible());
    EXPECT_TRUE (text->isReadOnly());
    // Spans x 10 to 440 and y 180 to 280, which covers the credit at (50, 216), 300 x 35, and the
    // licence button beside it.
    EXPECT_EQ (text->getBounds(), juce::Rectangle<int> (10, 180, 430, 100));
    EXPECT_TRUE (text->getText().contains ("libsoxr"));
    EXPECT_TRUE (text->getText().contains ("LGPL-2.1"));
    EXPECT_EQ (text->getText(), InformationWindow::resamplerLicenceText());
    EXPECT_EQ (window.getIndexOfChildComponent (text), window.getNumChildComponents() - 1);

    // It stays up across hide and show.
    auto* ok = findChild<juce::TextButton> (window, "okButton");
    ok->triggerClick();
    editortest::pumpMessages();
    EXPECT_FALSE (window.isVisible());
    window.show();
    // Uses the pointer found before hiding, so the same editor has to survive hide() and show()
    // and must not be created anew.
    EXPECT_TRUE (text->isVisible());
}

TEST (InformationWindow, VersionTextHelpers)
{
    EXPECT_EQ (InformationWindow::removeProductWord ("PelnDuzarirEduruv"), "DuzarirEduruv");
    // Every occurrence goes, not just the first, and the match is case-sensitive: the lower-case
    // word stays.
    EXPECT_EQ (InformationWindow::removeProductWord ("PelnPelnX peln"), "X peln");
    EXPECT_EQ (InformationWindow::splitAtCapitals ("DuzarirEduruv"), "Duzarir Eduruv");
    // Neighbouring capitals are split from each other too, while a capital at the very start, as
    // in the line above, gets no space before it.
    EXPECT_EQ (InformationWindow::splitAtCapitals ("aBC"), "a B C");
    EXPECT_EQ (InformationWindow::splitAtCapitals (""), "");
}

TEST (Title, PictureCoversTheComponentAlignedLeft)
{
    Title title;
    EXPECT_EQ (title.getWidth(), 516);
    EXPECT_EQ (title.getHeight(), 102);
    EXPECT_EQ (title.getPicture().getWidth(), 217);
    EXPECT_EQ (title.getPicture().getHeight(), 40);

    Title another;
    // Equal addresses mean that both titles share one block of pixels instead of each holding its
    // own.
    EXPECT_EQ (title.getPicture().getPixelData(), another.getPicture().getPixelData());

    // 220 x 40: scaled by 220 / 217 to cover the width, left aligned, the bottom cut.
    title.setSize (220, 40);
    const auto image = render (title);
    editortest::keepPicture (image, "title");
    // Columns are visited from left to right, so the last assignment is the rightmost painted
    // column; an empty picture gives -1.
    const auto lastPaintedColumn = [] (const juce::Image& picture) {
        int last = -1;
        for (int x = 0; x < picture.getWidth(); ++x)
            for (int y = 0; y < picture.getHeight(); ++y)
                if (picture.getPixelAt (x, y).getAlpha() > 64)
                    last = x;
        return last;
    };
    // The factor is about 1.014, so a column at 210 should land near 212.9. The height becomes
    // 40.6, and the part beyond 40 is cut off.
    EXPECT_NEAR (lastPaintedColumn (image), lastPaintedColumn (title.getPicture()) * 220.0 / 217.0, 2.0);
    // Two empty pictures would give -1 each and pass the comparison above, so the source must
    // really be painted beyond column 200 of its 217.
    EXPECT_GT (lastPaintedColumn (title.getPicture()), 200);
}
} // namespace
