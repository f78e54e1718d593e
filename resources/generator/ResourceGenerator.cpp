// Draws the editor's icons and title picture and writes them into resources/:
// icons/iconNN.bin in the framework's binary path format, title.png (217 x 40).
//
//   peln_resource_generator --write <resources folder>   regenerate the files
//   peln_resource_generator --check <resources folder>   exit 1 if they differ
//
// The output is committed; the build embeds the committed files, so the library
// never depends on running this program.
#include "HouseColours.h"
#include "HouseFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>

using juce::Path;
using juce::PathStrokeType;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

// The icons are drawn in units of about a pixel, but a button may show them
// much larger: the bypass overlay's resume button fills three tenths of the
// window. Curves are cut into pieces this much finer than the framework's
// default, so that they still look round there.
constexpr float strokeAccuracy = 32.0f;

// Outline of a stroked path, as a shape that a button can fill.
Path stroked (const Path& source, float width,
              PathStrokeType::EndCapStyle cap = PathStrokeType::rounded,
              PathStrokeType::JointStyle joint = PathStrokeType::curved)
{
    Path result;
    PathStrokeType (width, joint, cap).createStrokedPath (result, source, {}, strokeAccuracy);
    return result;
}

Path ring (float cx, float cy, float radius, float thickness)
{
    Path circle;
    circle.addEllipse (cx - radius, cy - radius, 2 * radius, 2 * radius);
    return stroked (circle, thickness);
}

Path disc (float cx, float cy, float radius)
{
    Path p;
    p.addEllipse (cx - radius, cy - radius, 2 * radius, 2 * radius);
    return p;
}

// Pass closed = false for a line that will be stroked with two free ends; shapes that are filled
// directly use the closed form.
Path polygon (std::initializer_list<juce::Point<float>> points, bool closed = true)
{
    Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
    return p;
}

// The default round caps add half the width beyond both ends: a line from y = 1 to 5.5 with width
// 1.8 covers 0.1 to 6.4.
Path line (float x1, float y1, float x2, float y2, float width)
{
    Path p;
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
    return stroked (p, width);
}

// Angles are in radians, clockwise from the top, and may run past 2 pi to cross the top without
// wrapping. Butt caps end the stroke exactly at the given angles, so gaps keep their computed
// size.
Path arc (float cx, float cy, float radius, float fromAngle, float toAngle, float width)
{
    Path p;
    p.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return stroked (p, width, PathStrokeType::butt);
}

// A filled arrowhead whose tip lies at (x, y), pointing at `angle` (0 = up, clockwise).
Path arrowHead (float x, float y, float angle, float length, float halfWidth)
{
    // The tip is built at the origin with the body below it, since y grows downwards. Rotating
    // first therefore turns the head about its tip, and the translation then sets the tip on (x,
    // y). With an angle of pi the base lies above the tip.
    Path p = polygon ({ { 0.0f, 0.0f }, { halfWidth, length }, { -halfWidth, length } });
    p.applyTransform (juce::AffineTransform::rotation (angle).translated (x, y));
    return p;
}

// Centres the drawn outline, not the line box, on (cx, cy), so the baseline the text is laid out
// on has no effect. The height is that of the font, and the letter itself comes out smaller.
Path glyph (const juce::String& text, float height, float cx, float cy)
{
    juce::GlyphArrangement arrangement;
    arrangement.addLineOfText (openSansSemiboldFont().withHeight (height), text, 0.0f, 0.0f);
    Path p;
    arrangement.createPath (p);
    const auto b = p.getBounds();
    p.applyTransform (juce::AffineTransform::translation (cx - b.getCentreX(), cy - b.getCentreY()));
    return p;
}

Path roundedFrame (float x, float y, float w, float h, float corner, float thickness)
{
    Path p;
    p.addRoundedRectangle (x, y, w, h, corner);
    return stroked (p, thickness);
}

// Parts are only appended, not merged. Where they overlap, the result relies on the non-zero
// winding that iconBlock sets; even-odd filling would cut the overlap out.
Path join (std::initializer_list<Path> parts)
{
    Path result;
    for (const auto& part : parts)
        result.addPath (part);
    return result;
}

// A small sine-like wave between x0 and x1 around cy.
Path wave (float x0, float x1, float cy, float amplitude, float cycles, float width)
{
    Path p;
    // Enough points to look smooth for the few cycles used here: three cycles give 16 segments
    // each. A much higher cycle count would need more steps.
    const int steps = 48;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = (float) i / (float) steps;
        const float x = x0 + t * (x1 - x0);
        // The second sine is an envelope that is 0 at both ends and 1 in the middle, so the wave
        // starts and ends on cy. The minus sign turns positive values upwards.
        const float y = cy - amplitude * std::sin (t * cycles * 2.0f * pi) * std::sin (t * pi);
        if (i == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    return stroked (p, width);
}

Path sliderKnobs (int rows, float cx, float cy, float radius)
{
    Path p = ring (cx, cy, radius, radius * 0.12f);
    const float span = radius * 1.1f;
    for (int r = 0; r < rows; ++r)
    {
        // Centres the rows on cy at half a radius apart: three rows lie at -0.5, 0 and 0.5 radius,
        // two rows at -0.25 and 0.25.
        const float y = cy + ((float) r - (float) (rows - 1) / 2.0f) * radius * 0.5f;
        p.addPath (line (cx - span / 2, y, cx + span / 2, y, radius * 0.07f));
        // Knobs alternate between left and right of the centre, and the third is nudged so that it
        // does not line up with the first: -0.2, 0.25 and -0.1 of the span.
        const float knobX = cx + span * (r % 2 == 0 ? -0.2f : 0.25f) + (r == 2 ? span * 0.1f : 0.0f);
        p.addPath (disc (knobX, y, radius * 0.12f));
    }
    return p;
}

// All measures are fractions of size, so the icon scales as a whole. The ring's outer edge is at
// 0.46 + 0.03 = 0.49 of size from the centre, just inside the box. The tray is an open outline
// with its free ends at the top.
Path trayArrow (bool down, float size)
{
    const float c = size / 2;
    Path p = join ({ ring (c, c, c * 0.92f, size * 0.06f),
                stroked (polygon ({ { c - size * 0.25f, c + size * 0.05f }, { c - size * 0.25f, c + size * 0.22f },
                                    { c + size * 0.25f, c + size * 0.22f }, { c + size * 0.25f, c + size * 0.05f } },
                                  false),
                         size * 0.05f) });
    if (down)
    {
        // The head's tip is at 0.12 and its length is 0.12, so its base is at the centre. The
        // shaft runs on to 0.02 to overlap it and leave no seam.
        p.addPath (line (c, c - size * 0.28f, c, c + size * 0.02f, size * 0.05f));
        p.addPath (arrowHead (c, c + size * 0.12f, pi, size * 0.12f, size * 0.09f));
    }
    else
    {
        // Here the head's base is at -0.3 + 0.12 = -0.18, exactly where the shaft begins; the
        // round cap provides the overlap.
        p.addPath (line (c, c - size * 0.18f, c, c + size * 0.12f, size * 0.05f));
        p.addPath (arrowHead (c, c - size * 0.3f, 0.0f, size * 0.12f, size * 0.09f));
    }
    return p;
}

// The back is an open outline with a tab, and the front is a filled shape over it. The back stops
// at 0.9 of the width, so only the slanted front of the open form reaches the full width.
Path folder (float w, float h, bool open)
{
    Path back = polygon ({ { 0, h }, { 0, 0 }, { w * 0.38f, 0 }, { w * 0.48f, h * 0.15f }, { w * 0.9f, h * 0.15f },
                           { w * 0.9f, h * 0.3f } }, false);
    Path p = stroked (back, h * 0.09f, PathStrokeType::square, PathStrokeType::mitered);
    if (open)
        p.addPath (polygon ({ { 0, h }, { w * 0.18f, h * 0.38f }, { w, h * 0.38f }, { w * 0.82f, h } }));
    else
        p.addPath (polygon ({ { 0, h * 0.3f }, { w * 0.9f, h * 0.3f }, { w * 0.9f, h }, { 0, h } }));
    return p;
}

// The number names the output file. Width and height are the box that iconBlock stretches the
// drawing to, so draw needs the right proportions but not an exact fit.
struct Icon
{
    int number;
    float width, height;
    std::function<Path()> draw;
};

// Find an entry by its number, not its position: 17 is not in the list, so later entries sit one
// place earlier. Numbers must be unique, because two entries with the same number would write the
// same file and the later one would win.
std::vector<Icon> icons()
{
    return {
        { 0, 28.6f, 28.6f, [] { return sliderKnobs (3, 14.3f, 14.3f, 13.0f); } },
        { 1, 8.0f, 8.0f, [] {
              Path p = line (1.2f, 6.8f, 5.0f, 3.0f, 1.3f);
              // Runs from 0.9 pi through the top to 2.6 pi, about 306 degrees, leaving the opening
              // at the lower right.
              p.addPath (arc (5.6f, 2.4f, 1.7f, 0.9f * pi, 2.6f * pi, 1.1f));
              return p;
          } },
        { 2, 8.0f, 8.0f, [] {
              // The corner radius is half the height, which makes the ends half circles. The two
              // frames overlap from x = 3.1 to 4.9.
              Path a = roundedFrame (0.5f, 2.4f, 4.4f, 3.2f, 1.6f, 0.8f);
              Path b = roundedFrame (3.1f, 2.4f, 4.4f, 3.2f, 1.6f, 0.8f);
              Path p = join ({ a, b });
              // Turns the pair by 45 degrees counter-clockwise about (4, 4), the centre of the 8 x
              // 8 box.
              p.applyTransform (juce::AffineTransform::rotation (-pi / 4, 4.0f, 4.0f));
              return p;
          } },
        { 3, 13.8f, 21.0f, [] { return stroked (polygon ({ { 1, 1 }, { 12.8f, 10.5f }, { 1, 20 } }), 1.8f); } },
        { 4, 9.5f, 14.1f, [] {
              Path p;
              p.addRectangle (0.0f, 0.0f, 3.3f, 14.1f);
              p.addRectangle (6.2f, 0.0f, 3.3f, 14.1f);
              return p;
          } },
        { 5, 26.7f, 21.7f, [] {
              return join ({ roundedFrame (1, 5, 14, 11.7f, 5.8f, 2.4f), roundedFrame (11.7f, 5, 14, 11.7f, 5.8f, 2.4f) });
          } },
        { 6, 28.0f, 28.6f, [] {
              Path p = join ({ roundedFrame (1, 9, 11, 10.6f, 5.3f, 2.4f), roundedFrame (16, 9, 11, 10.6f, 5.3f, 2.4f) });
              // The short strokes sit around the gap between the two frames, which is centred on x
              // = 14.
              p.addPath (line (14, 1, 14, 5.5f, 1.8f));
              p.addPath (line (14, 23, 14, 27.6f, 1.8f));
              p.addPath (line (8, 3, 10, 6, 1.6f));
              p.addPath (line (20, 25.6f, 18, 22.6f, 1.6f));
              return p;
          } },
        { 7, 33.6f, 28.5f, [] {
              // A loop open at the upper right; its head, at three o'clock pointing up, turns it counter-clockwise.
              const float cx = 16.8f, cy = 14.25f, r = 11.5f;
              const float end = 0.5f * pi;
              Path p = arc (cx, cy, r, end, 1.98f * pi, 3.4f);
              // With angles measured from the top, x takes the sine and y the negative cosine: 0.5
              // pi gives (28.3, 14.25), the rightmost point.
              const float ex = cx + r * std::sin (end), ey = cy - r * std::cos (end);
              // The tangent for counter-clockwise travel is the angle minus a quarter turn, here
              // 0, which is straight up. Clockwise travel would add the quarter turn, as icon 25
              // does.
              const float heading = end - pi / 2.0f;
              // The tip goes 6 units past the end of the arc, to y = 8.25. The head is 11 long, so
              // its base lies 5 units back over the stroke and covers the butt end.
              p.addPath (arrowHead (ex + 6.0f * std::sin (heading), ey - 6.0f * std::cos (heading), heading, 11.0f, 5.0f));
              return p;
          } },
        { 8, 28.6f, 29.4f, [] {
              Path p = stroked (polygon ({ { 1.5f, 12 }, { 1.5f, 28 }, { 27.1f, 28 }, { 27.1f, 12 } }, false), 2.6f,
                                PathStrokeType::square, PathStrokeType::mitered);
              p.addPath (line (14.3f, 7, 14.3f, 21, 2.6f));
              // The head's base is at y = 8.5, below the shaft's start at 7, so the two overlap.
              p.addPath (arrowHead (14.3f, 0.0f, 0.0f, 8.5f, 6.0f));
              return p;
          } },
        { 9, 16.0f, 15.0f, [] {
              Path p = stroked (polygon ({ { 1, 1 }, { 12.5f, 1 }, { 15, 3.5f }, { 15, 14 }, { 1, 14 } }), 1.6f,
                                PathStrokeType::square, PathStrokeType::mitered);
              p.addRectangle (4.0f, 1.0f, 7.0f, 4.0f);
              p.addPath (roundedFrame (4.0f, 8.0f, 8.0f, 4.5f, 0.5f, 1.2f));
              return p;
          } },
        { 10, 15.9f, 10.9f, [] { return folder (15.9f, 10.9f, true); } },
        { 11, 26.3f, 28.7f, [] {
              Path p = roundedFrame (1, 1, 24.3f, 26.7f, 1.0f, 2.0f);
              // Five ticks at y = 5, 9.5, 14, 18.5 and 23. They end near x = 5, which is why the
              // letter is centred to the right of the frame's middle.
              for (int i = 0; i < 5; ++i)
                  p.addPath (line (1, 5.0f + 4.5f * (float) i, 5.0f, 5.0f + 4.5f * (float) i, 1.2f));
              p.addPath (glyph ("R", 17.0f, 15.5f, 14.35f));
              return p;
          } },
        { 12, 27.2f, 28.8f, [] {
              Path p = roundedFrame (1, 1, 25.2f, 26.8f, 1.0f, 2.0f);
              for (int i = 0; i < 5; ++i)
                  p.addPath (line (1, 5.0f + 4.5f * (float) i, 5.0f, 5.0f + 4.5f * (float) i, 1.2f));
              p.addPath (glyph ("A", 17.0f, 16.0f, 14.4f));
              return p;
          } },
        { 13, 28.6f, 28.6f, [] {
              Path p = ring (14.3f, 14.3f, 13.1f, 2.6f);
              p.addPath (glyph ("?", 19.0f, 14.3f, 14.6f));
              return p;
          } },
        { 14, 21.0f, 13.8f, [] { return stroked (polygon ({ { 1.2f, 1.2f }, { 19.8f, 1.2f }, { 10.5f, 12.6f } }), 2.2f); } },
        { 15, 13.7f, 21.0f, [] { return stroked (polygon ({ { 12.5f, 1.2f }, { 12.5f, 19.8f }, { 1.2f, 10.5f } }), 2.2f); } },
        { 16, 29.0f, 29.0f, [] {
              Path p = ring (14.5f, 14.5f, 13.3f, 2.4f);
              p.addPath (glyph ("i", 18.0f, 14.5f, 14.5f));
              return p;
          } },
        { 18, 64.0f, 48.0f, [] {
              Path p;
              // Bars 8 high at y = 0, 20 and 40 fill the height of 48 exactly.
              for (int i = 0; i < 3; ++i)
                  p.addRoundedRectangle (0.0f, 20.0f * (float) i, 64.0f, 8.0f, 4.0f);
              return p;
          } },
        { 19, 17.2f, 13.5f, [] {
              Path p = polygon ({ { 0, 0 }, { 12.5f, 6.75f }, { 0, 13.5f } });
              // A gap of 1.5 after the triangle: 12.5 + 1.5 + 3.2 gives the full width of 17.2.
              p.addRectangle (14.0f, 0.0f, 3.2f, 13.5f);
              return p;
          } },
        { 20, 8.2f, 8.6f, [] { return stroked (polygon ({ { 0.8f, 4.6f }, { 3.0f, 7.6f }, { 7.4f, 0.9f } }, false), 1.4f); } },
        { 21, 17.0f, 15.8f, [] { return folder (17.0f, 15.8f, false); } },
        { 22, 22.6f, 29.4f, [] {
              Path p = stroked (polygon ({ { 1, 1 }, { 15, 1 }, { 21.6f, 7.6f }, { 21.6f, 28.4f }, { 1, 28.4f } }), 2.0f,
                                PathStrokeType::square, PathStrokeType::mitered);
              // Draws the two inner edges of the folded corner, which meet the slanted edge of the
              // outline at both its ends.
              p.addPath (stroked (polygon ({ { 15, 1 }, { 15, 7.6f }, { 21.6f, 7.6f } }, false), 1.6f));
              for (int i = 0; i < 4; ++i)
                  p.addPath (line (5, 13.0f + 4.0f * (float) i, 17.6f, 13.0f + 4.0f * (float) i, 1.4f));
              return p;
          } },
        { 23, 86.2f, 62.1f, [] {
              Path p = folder (86.2f, 62.1f, true);
              p.addPath (line (52.0f, 4.0f, 52.0f, 24.0f, 5.0f));
              // The tip is at 34 and the head is 11 long, so its base at 23 overlaps the shaft
              // that ends at 24.
              p.addPath (arrowHead (52.0f, 34.0f, pi, 11.0f, 9.0f));
              return p;
          } },
        { 24, 87.3f, 86.4f, [] {
              // Teeth around a wheel, with a hole drawn as a ring so the winding stays non-zero.
              Path p;
              const int teeth = 10;
              const float cx = 43.65f, cy = 43.2f;
              // Four points per tooth, 40 in all, 9 degrees apart. Points 0 and 1 of a tooth lie
              // on the outer radius, 2 and 3 on the inner one, so tip, flank, valley and flank
              // each take 9 degrees.
              for (int i = 0; i < teeth * 4; ++i)
              {
                  const float angle = (float) i / (float) (teeth * 4) * 2.0f * pi;
                  const float r = (i % 4 < 2) ? 43.0f : 33.0f;
                  const juce::Point<float> pt (cx + r * std::sin (angle), cy - r * std::cos (angle));
                  if (i == 0)
                      p.startNewSubPath (pt);
                  else
                      p.lineTo (pt);
              }
              p.closeSubPath();
              // Only the outline of the teeth is stroked, so the wheel stays open between it and
              // the hub ring.
              Path gear = stroked (p, 4.0f, PathStrokeType::butt, PathStrokeType::mitered);
              gear.addPath (ring (cx, cy, 12.0f, 6.0f));
              return gear;
          } },
        { 25, 70.3f, 72.9f, [] {
              Path p;
              for (int i = 0; i < 3; ++i)
              {
                  // Each arc gets a third of the circle. The 0.55 radians taken off its end leave
                  // room for the arrowhead and a gap before the next arc, and 0.15 turns the whole
                  // figure slightly.
                  const float start = (float) i * 2.0f * pi / 3.0f + 0.15f;
                  const float end = start + 2.0f * pi / 3.0f - 0.55f;
                  p.addPath (arc (35.15f, 36.45f, 28.0f, start, end, 5.0f));
                  // The tip lies 0.25 radians past the arc, about 7 units at radius 28, and points
                  // along the clockwise tangent. The head is 11 long, so its base reaches back
                  // over the end of the stroke. Change the angle, radius and head length together,
                  // or a seam appears.
                  p.addPath (arrowHead (35.15f + 28.0f * std::sin (end + 0.25f), 36.45f - 28.0f * std::cos (end + 0.25f),
                                        end + 0.25f + pi / 2.0f, 11.0f, 8.0f));
              }
              return p;
          } },
        { 26, 74.0f, 74.0f, [] { return sliderKnobs (2, 37.0f, 37.0f, 35.0f); } },
        { 27, 78.5f, 78.4f, [] { return trayArrow (true, 78.5f); } },
        { 28, 78.5f, 78.4f, [] {
              Path p = ring (39.25f, 39.2f, 36.5f, 4.5f);
              p.addPath (wave (12.0f, 66.0f, 39.2f, 14.0f, 3.0f, 3.0f));
              // The shaft runs from 20 to 58, while the head bases are at 21 and 57, so both
              // joints overlap by one unit plus the round caps.
              p.addPath (line (60.0f, 20.0f, 60.0f, 58.0f, 2.5f));
              p.addPath (arrowHead (60.0f, 14.0f, 0.0f, 7.0f, 5.0f));
              p.addPath (arrowHead (60.0f, 64.0f, pi, 7.0f, 5.0f));
              return p;
          } },
        { 29, 78.5f, 78.4f, [] { return trayArrow (false, 78.5f); } },
        { 30, 51.5f, 51.6f, [] {
              Path p = ring (25.75f, 25.8f, 24.0f, 3.0f);
              p.addPath (wave (8.0f, 43.5f, 25.8f, 11.0f, 2.5f, 2.5f));
              return p;
          } },
        { 31, 43.1f, 20.5f, [] {
              // An arrow that leaps from the left over a dot and lands at the right.
              Path curve;
              curve.startNewSubPath (2.0f, 18.0f);
              curve.cubicTo (8.0f, 1.0f, 30.0f, 0.0f, 35.5f, 13.0f);
              Path p = stroked (curve, 3.4f);
              // The tip lies beyond the curve's end at (35.5, 13), close enough for the 9.5 long
              // head to cover that end.
              p.addPath (arrowHead (38.5f, 19.5f, 0.8f * pi, 9.5f, 6.0f));
              p.addPath (disc (19.5f, 16.5f, 3.6f));
              return p;
          } },
        { 32, 28.5f, 32.7f, [] {
              // A ring open at the top with a bar through the gap.
              Path p = arc (14.25f, 18.45f, 12.0f, 0.2f * pi, 1.8f * pi, 3.8f);
              // The ring's opening of 0.4 pi is 72 degrees, about 14 units across at radius 12, so
              // the 3.8 wide bar passes through with space on both sides.
              p.addPath (line (14.25f, 2.0f, 14.25f, 16.0f, 3.8f));
              return p;
          } },
    };
}

// Produces the exact bytes of an icon file, for writing as well as for comparing, so a change here
// makes --check report the committed icons until they are regenerated.
juce::MemoryBlock iconBlock (const Icon& icon)
{
    Path path = icon.draw();
    // The winding rule is written into the stream with the path, so it must be set before writing.
    path.setUsingNonZeroWinding (true);
    // Stretches each axis separately until the drawing's bounds fill the box from (0, 0). Strokes
    // that spill over the nominal size are pulled in: the ring of icon 13 spans 28.8 units and is
    // scaled to 28.6. It has to follow the drawing, since it needs the final bounds.
    path.applyTransform (path.getTransformToScaleToFit (0.0f, 0.0f, icon.width, icon.height, false));

    juce::MemoryOutputStream out;
    path.writePathToStream (out);
    // Zero padding to a whole number of 32-bit words, never read by the loader.
    while (out.getDataSize() % 4 != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

juce::Image titleImage()
{
    // The last argument clears the image, so what is not drawn stays transparent. imagesMatch
    // depends on this, as it compares alpha.
    juce::Image image (juce::Image::ARGB, 217, 40, true);
    juce::Graphics g (image);

    // Emblem: a wave whose peaks are held flat under a ceiling line.
    g.setColour (juce::Colour (HouseColours::redPink));
    g.fillRect (2.0f, 8.0f, 32.0f, 2.0f);
    Path signal;
    for (int i = 0; i <= 64; ++i)
    {
        const float t = (float) i / 64.0f;
        // Three cycles whose amplitude grows from 0.6 at the ends to 1.2 in the middle, so the
        // outer peaks can stay below the limit while the middle ones are cut flat at 0.75.
        const float raw = std::sin (t * 3.0f * 2.0f * pi) * (0.6f + 0.6f * std::sin (t * pi));
        const float held = juce::jlimit (-0.75f, 0.75f, raw);
        // Maps the wave to x = 3 to 33 and y = 11.5 to 32.5. With half the stroke width the top
        // edge is at 10.4, just under the ceiling line that ends at y = 10.
        const juce::Point<float> pt (3.0f + t * 30.0f, 22.0f - held * 14.0f);
        if (i == 0)
            signal.startNewSubPath (pt);
        else
            signal.lineTo (pt);
    }
    g.setColour (juce::Colour (HouseColours::cyan));
    g.strokePath (signal, PathStrokeType (2.2f, PathStrokeType::curved, PathStrokeType::rounded));

    // Lettering: the product word bold and light, fitted into the rest of the width.
    juce::GlyphArrangement word;
    word.addLineOfText (openSansSemiboldFont().withHeight (27.0f), "PELN", 0.0f, 0.0f);
    juce::GlyphArrangement kind;
    kind.addLineOfText (openSansLightFont().withHeight (27.0f), "LIMITER", 0.0f, 0.0f);
    Path wordPath, kindPath;
    word.createPath (wordPath);
    kind.createPath (kindPath);

    const float gap = 7.0f;
    const float total = wordPath.getBounds().getWidth() + gap + kindPath.getBounds().getWidth();
    // The image width less 42 for the emblem on the left and 2 as a margin on the right, which
    // leaves 173.
    const float available = 217.0f - 42.0f - 2.0f;
    // Limits enlargement to 1.35 and shrinks wide text to fit: a total of 200 would give 173 / 200
    // = 0.865.
    const float scale = juce::jmin (1.35f, available / total);
    const float baseline = 33.0f;

    const auto place = [&] (Path& p, float x) {
        const auto b = p.getBounds();
        // The order matters: the left edge moves to 0 first, so scaling does not shift it. The y
        // position is left alone because the text's baseline is at 0, and scaling about it keeps
        // both words on one line.
        p.applyTransform (juce::AffineTransform::translation (-b.getX(), 0.0f).scaled (scale).translated (x, baseline));
    };
    // Measured before place() changes the path; afterwards the bounds would already be scaled and
    // the factor would count twice.
    const float wordWidth = wordPath.getBounds().getWidth() * scale;
    place (wordPath, 42.0f);
    place (kindPath, 42.0f + wordWidth + gap * scale);

    g.setColour (juce::Colour (HouseColours::offWhite));
    g.fillPath (wordPath);
    g.setColour (juce::Colour (HouseColours::lilac));
    g.fillPath (kindPath);
    return image;
}

juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// Two digits with a leading zero: 7 gives icon07.bin and 24 gives icon24.bin.
juce::String iconFileName (int number)
{
    return "icon" + juce::String (number).paddedLeft ('0', 2) + ".bin";
}

// Compares size and alpha, with a tolerance of 16 out of 255 per pixel: 120 against 136 passes,
// 120 against 137 does not.
bool imagesMatch (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    // Font rasterisers may differ by a step or two between versions.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
            if (std::abs ((int) pa.getAlpha() - (int) pb.getAlpha()) > 16)
                return false;
        }
    return true;
}

// Any mode other than --write acts as a check, so main has to validate it first. Icons are
// compared byte for byte, the title by its pixels. A check writes nothing and goes on after a
// mismatch, so one run lists all outdated files.
int run (const juce::String& mode, const juce::File& folder)
{
    int mismatches = 0;
    const auto iconFolder = folder.getChildFile ("icons");
    if (mode == "--write")
        iconFolder.createDirectory();

    for (const auto& icon : icons())
    {
        const auto block = iconBlock (icon);
        const auto file = iconFolder.getChildFile (iconFileName (icon.number));
        if (mode == "--write")
        {
            file.replaceWithData (block.getData(), block.getSize());
            continue;
        }
        juce::MemoryBlock existing;
        // A missing or unreadable file counts as out of date, just like one with other bytes.
        if (! file.loadFileAsData (existing) || existing != block)
        {
            std::cerr << "out of date: " << file.getFullPathName() << "\n";
            ++mismatches;
        }
    }

    // Drawn in both modes. When checking, a title.png that cannot be loaded gives a null image,
    // whose width of 0 fails the size comparison.
    const auto title = titleImage();
    const auto titleFile = folder.getChildFile ("title.png");
    if (mode == "--write")
    {
        const auto png = pngOf (title);
        titleFile.replaceWithData (png.getData(), png.getSize());
    }
    else if (! imagesMatch (juce::ImageFileFormat::loadFrom (titleFile).convertedToFormat (juce::Image::ARGB), title))
    {
        std::cerr << "out of date: " << titleFile.getFullPathName() << "\n";
        ++mismatches;
    }

    return mismatches == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // Wrong usage exits with 2, so a calling script can tell it from the 1 that means outdated
    // files.
    if (argc != 3 || (juce::String (argv[1]) != "--write" && juce::String (argv[1]) != "--check"))
    {
        std::cerr << "usage: " << argv[0] << " --write|--check <resources folder>\n";
        return 2;
    }

    // Has to live until run returns, because drawing text and images needs the framework
    // initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    // getChildFile returns an absolute path unchanged, so the folder may be given as absolute or
    // relative to the working directory.
    return run (argv[1], juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
}
