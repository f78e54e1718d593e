#include "Vst2Host.h"

#include <gtest/gtest.h>

namespace
{
constexpr int fourCharCode (const char (&code)[5])
{
    return (code[0] << 24) | (code[1] << 16) | (code[2] << 8) | code[3];
}
} // namespace

TEST (Vst2Plugin, PublishesItsIdentityAndCapabilities)
{
    Vst2Instance instance (PELN_VST2_LIBRARY);
    const auto& effect = instance.effect();

    EXPECT_EQ (effect.magic, fourCharCode ("VstP"));
    EXPECT_EQ (effect.uniqueID, fourCharCode ("LMTR"));
    EXPECT_EQ (effect.version, 0x10100);
    EXPECT_EQ (instance.dispatch (effGetPlugCategory), kPlugCategMastering);
    EXPECT_EQ (instance.dispatch (effGetVendorVersion), 0x10100);
    EXPECT_EQ (instance.dispatch (effGetVstVersion), kVstVersion);
    EXPECT_EQ (instance.dispatchForString (effGetEffectName), "Peln Limiter");
    EXPECT_EQ (instance.dispatchForString (effGetProductString), "Peln Limiter");
    EXPECT_EQ (instance.dispatchForString (effGetVendorString), "Peln Audio");

    struct FlagCase { int flag; bool expected; const char* name; };
    const FlagCase flags[] {
        { effFlagsCanReplacing, true, "in-place processing" },
        { effFlagsProgramChunks, true, "state chunks" },
        { effFlagsNoSoundInStop, true, "no sound in stop" },
        { effFlagsCanDoubleReplacing, false, "double precision" },
        { effFlagsIsSynth, false, "synth" },
    };
    for (const auto& c : flags)
        EXPECT_EQ ((effect.flags & c.flag) != 0, c.expected) << c.name;
}
