/*
 * Checks the built VST3 bundle from outside, in two ways. One test scans it and creates an
 * instance through JUCE's hosting classes; the other opens the Linux library with dlopen and reads
 * the factory directly. The second follows the module's life cycle: entry, factory queries,
 * release, exit, unload. What it learns is copied into local records, so the comparisons run after
 * the library is gone.
 */
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <cstring>
#include <string>
#include <vector>

// The built bundle loads through JUCE's own VST3 hosting, as a host does.
TEST (HostedBundle, LoadsThroughTheVst3Format)
{
    // Declared first so that it is destroyed last, after the instance and the format that rely on
    // JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, PELN_VST3_BUNDLE);
    // One description although the factory publishes two classes: JUCE lists the audio effect, not
    // its controller. The assertion also guards the found[0] accesses below.
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Peln Limiter");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getName(), "Peln Limiter");
}

namespace
{
// Owns its strings and identifier bytes, so nothing in it points into the library.
struct ClassSeen
{
    std::string category, name, subCategories, version;
    Steinberg::TUID cid;
};
} // namespace

// What a VST3 host reads from the module's factory before it creates anything:
// an audio effect and its edit controller, both under the plug-in's name,
// category and version, with class identifiers made from the manufacturer
// code and the plug-in code.
TEST (HostedBundle, TheFactoryPublishesTheEffectAndItsController)
{
    const auto library = juce::File (PELN_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/PelnLimiter.so");
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    auto exit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    // Must succeed before the factory is requested, and is paired with the exit call below.
    ASSERT_TRUE (entry (handle));

    std::vector<ClassSeen> classes;
    {
        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);
        Steinberg::PFactoryInfo info;
        ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
        EXPECT_STREQ (info.vendor, PELN_COMPANY_NAME_FOR_TESTS);

        const Steinberg::TUID factory2Id = INLINE_UID (0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
        Steinberg::IPluginFactory2* factory2 = nullptr;
        // A successful query adds a reference, so factory2 needs its own release besides the
        // factory's.
        ASSERT_EQ (factory->queryInterface (factory2Id, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
        ASSERT_NE (factory2, nullptr);
        for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
        {
            Steinberg::PClassInfo2 classInfo;
            ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);
            ClassSeen seen { classInfo.category, classInfo.name, classInfo.subCategories, classInfo.version, {} };
            // TUID is a plain array of 16 bytes and can't be assigned.
            std::memcpy (seen.cid, classInfo.cid, sizeof (seen.cid));
            EXPECT_STREQ (classInfo.vendor, PELN_COMPANY_NAME_FOR_TESTS);
            classes.push_back (seen);
        }
        // Both references go before exit and dlclose, since the code behind release lives in the
        // library.
        factory2->release();
        factory->release();
    }
    EXPECT_TRUE (exit());
    dlclose (handle);

    ASSERT_EQ (classes.size(), 2u);
    EXPECT_EQ (classes[0].category, "Audio Module Class");
    EXPECT_EQ (classes[1].category, "Component Controller Class");
    for (const auto& seen : classes)
    {
        SCOPED_TRACE (seen.category);
        EXPECT_EQ (seen.name, "Peln Limiter");
        EXPECT_EQ (seen.subCategories, "Fx|Dynamics");
        EXPECT_EQ (seen.version, "1.1.0");
        // The last eight bytes of each identifier are the two codes.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (seen.cid) + 8, 4), "VRNL");
        // Bytes 8 to 11 hold the first code, 12 to 15 the second.
        EXPECT_EQ (std::string (reinterpret_cast<const char*> (seen.cid) + 12, 4), "LMTR");
    }
    // With the last eight bytes equal, the difference must lie in the first eight.
    EXPECT_NE (std::memcmp (classes[0].cid, classes[1].cid, sizeof (Steinberg::TUID)), 0);
}
