#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette (ARGB). Every view takes its colours from here so the
// house style stays one dark violet family.
struct HouseColours
{
    static constexpr juce::uint32 darkViolet = 0xff23183e;   // backgrounds, top of the gradient
    static constexpr juce::uint32 nearBlack = 0xff080016;    // bottom of the gradient
    static constexpr juce::uint32 greyViolet = 0xff59516e;   // outlines, tracks, idle icons
    static constexpr juce::uint32 offWhite = 0xffe0dfe4;     // text, highlighted icons
    static constexpr juce::uint32 lightGrey = 0xffa8a8a8;    // secondary text
    static constexpr juce::uint32 shadowViolet = 0xff1f152e;
    static constexpr juce::uint32 lilac = 0xffac80ce;        // release controls, toggle on
    static constexpr juce::uint32 violet = 0xff5b3499;       // release bars' track
    static constexpr juce::uint32 cyan = 0xff00d0ce;         // true peak, pre-gain
    static constexpr juce::uint32 darkCyan = 0xff005e7b;
    static constexpr juce::uint32 redPink = 0xffff2f6f;      // gain reduction
    static constexpr juce::uint32 grey = 0xff8c8c8c;         // toggle text while off, scale labels
    static constexpr juce::uint32 paleGrey = 0xffcccccc;     // toggle text while on
    static constexpr juce::uint32 green = 0xff39a20c;        // bypass icon while processing
    static constexpr juce::uint32 red = 0xffd92343;          // error heading, clip marks

    static constexpr juce::uint32 orange = 0xffffa500;       // the threshold: line, pointer, caption, value
    static constexpr juce::uint32 yellow = 0xffffe151;       // warning marks
    static constexpr juce::uint32 white = 0xffffffff;        // current values, information text
    static constexpr juce::uint32 black = 0xff000000;
    static constexpr juce::uint32 transparent = 0x00000000;  // no fill, no outline
    static constexpr juce::uint32 pointerLine = 0x64ffffff;  // the line following the pointer: white at alpha 100

    // The meters' colour pairs (top of the bar and peak mark, bottom of the bar).
    static constexpr juce::uint32 lime = 0xffbfed6d;         // gain-reduction meter
    static constexpr juce::uint32 darkLime = 0xff729b23;
    static constexpr juce::uint32 mint = 0xff00e87c;
    static constexpr juce::uint32 darkMint = 0xff00907e;

    // The overview strip's series and scope.
    static constexpr juce::uint32 thresholdGrey = 0xff444444;
    static constexpr juce::uint32 midGrey = 0xff808080;
    static constexpr juce::uint32 lightBlue = 0xffadd8e6;

    // The overlays' dimming layer: the background colour at about 70 % opacity.
    static constexpr juce::uint32 overlayDim = 0xb323183e;
};
