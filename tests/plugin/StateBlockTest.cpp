/*
 * Checks what a processor's state block carries and how a restore treats good, partial and damaged
 * blocks. The fixture gives a source processor known parameters, view settings and histories.
 * Tests save it, often turn the block into an XML element, change that, pack it again and restore
 * it into a fresh target. The limiting session sits in one attribute as base64 text, so it can be
 * swapped for a hand-built stream while the rest stays. Whether getLimiter() still gives the same
 * limiter tells if a session was taken up, and playing silence lets the audio path take over a
 * waiting one.
 */
#include "AllocatedBytes.h"
#include "HangWatchdog.h"
#include "LimitingSession.h"
#include "ProcessorTestSupport.h"
#include "StateBlockMutations.h"
#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
// Counts the change notices that report a new latency and ignores all others.
struct LatencyListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    int latencyChanges = 0;
};

// A processor with parameters, view settings and histories of its own.
struct StateBlock : public ::testing::Test
{
    // The preparation has to come first: it makes the limiter whose histories are then filled.
    StateBlock()
    {
        source.prepareToPlay (48000.0, 512);
        fillHistories (*source.getLimiter());
        setParametersAndViewOfSource (source);
    }

    // The values the expectations below look for.
    static void setParametersAndViewOfSource (PelnLimiterAudioProcessor& processor)
    {
        // The values differ from those of a new processor, such as a threshold of 0, a pre-gain of
        // 0, a release curve of 2 and a window width of 800, so an expectation cannot be met by a
        // restore that did nothing.
        setParameterValue (processor, "Threshold", -7.5f);
        setParameterValue (processor, "PreGain", 3.0f);
        setParameterValue (processor, "AutoRelease", 0.0f);
        setParameterValue (processor, "ReleaseTime", 250.0f);
        setParameterValue (processor, "AutoReleaseReactivity", 2.5f);
        setParameterValue (processor, "ReleaseCurve", 4.0f);
        processor.getViewState().setHorizontalScaling (20.0f);
        processor.getViewState().setVerticalScaling (30.0f);
        processor.getViewState().setViewExpanded (false);
        processor.getViewState().setWindowWidth (1000);
        processor.getViewState().setWindowHight (700);
    }

    juce::MemoryBlock save (PelnLimiterAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    static void restore (PelnLimiterAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // Reads the value in the parameter's own units, decibels or milliseconds for example, not the
    // 0 to 1 value a host sees.
    static float parameter (PelnLimiterAudioProcessor& processor, const char* id)
    {
        return processor.getValueTreeState().getRawParameterValue (id)->load();
    }

    static void expectParametersOfSource (PelnLimiterAudioProcessor& processor)
    {
        EXPECT_FLOAT_EQ (parameter (processor, "Threshold"), -7.5f);
        EXPECT_FLOAT_EQ (parameter (processor, "PreGain"), 3.0f);
        EXPECT_FLOAT_EQ (parameter (processor, "AutoRelease"), 0.0f);
        EXPECT_FLOAT_EQ (parameter (processor, "ReleaseTime"), 250.0f);
        EXPECT_FLOAT_EQ (parameter (processor, "AutoReleaseReactivity"), 2.5f);
        EXPECT_FLOAT_EQ (parameter (processor, "ReleaseCurve"), 4.0f);
    }

    // Checks the threshold too, because it is also saved as an attribute of its own. This
    // therefore holds for a block without the parameter tree, where expectParametersOfSource would
    // fail.
    static void expectViewOfSource (PelnLimiterAudioProcessor& processor)
    {
        EXPECT_EQ (processor.getViewState().getHorizontalScaling(), 20.0f);
        EXPECT_EQ (processor.getViewState().getVerticalScaling(), 30.0f);
        EXPECT_FALSE (processor.getViewState().isViewExpanded());
        EXPECT_EQ (processor.getViewState().getWindowWidth(), 1000);
        EXPECT_EQ (processor.getViewState().getWindowHight(), 700);
        EXPECT_FLOAT_EQ (processor.getThresholdInDb(), -7.5f);
    }

    // Plays one block of 512 zeros, which gives the processor the chance to put a waiting limiter
    // to use as it would on the audio thread.
    static void playSilence (PelnLimiterAudioProcessor& processor)
    {
        Channels silence (2, std::vector<float> (512));
        playThrough (processor, silence, 512);
    }

    // Must stay above the processor: members are built in this order and destroyed in reverse, so
    // JUCE is up for the whole life of source.
    juce::ScopedJuceInitialiser_GUI juce;
    PelnLimiterAudioProcessor source;
};

// A session stream with its fields as given, and no histories unless added.
struct StreamFields
{
    // The fields stand in the order in which they are written. Seven of four bytes and one of
    // eight make a header of 36 bytes; numChannels, for example, starts at byte 16. A test names
    // only the field it wants to differ, and the others describe a stream that is accepted.
    int magic = limitingSessionMagic;
    int version = 1;
    float sampleRate = 48000.0f;
    int maxBlockSize = 512;
    int numChannels = 2;
    float lookaheadMs = 8.0f;
    float averagingWindowMs = 4.0f;
    juce::int64 maxPosition = 0;
    bool withHistories = true;
};

// Writes a session stream by hand, without the code that normally does it, so that a test can also
// make streams which the processor itself would not write.
juce::MemoryBlock streamOf (const StreamFields& f)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    out.writeInt (f.magic);
    out.writeInt (f.version);
    out.writeFloat (f.sampleRate);
    out.writeInt (f.maxBlockSize);
    out.writeInt (f.numChannels);
    out.writeFloat (f.lookaheadMs);
    out.writeFloat (f.averagingWindowMs);
    out.writeInt64 (f.maxPosition);
    // Three empty histories of 24 bytes each follow the header, which makes a stream of 108 bytes.
    for (int h = 0; f.withHistories && h < 3; ++h)
    {
        out.writeInt64 (1);
        out.writeInt64 (0);
        out.writeInt64 (15000);
    }
    // Trims the block to what was written. The stream reserves room ahead, and without this the
    // spare bytes could be returned with the rest.
    out.flush();
    return bytes;
}

// Reads the stream straight into the processor, past the block around it, and returns the message
// of the refusal, or an empty string if the session was accepted. Another type of exception is not
// caught and fails the test.
std::string readError (PelnLimiterAudioProcessor& processor, const juce::MemoryBlock& stream)
{
    juce::MemoryInputStream in (stream, false);
    try
    {
        processor.readLimitingSession (in);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}

// JUCE's own form of base64 puts the number of bytes and a point in front of the data. Some of the
// damaged sessions below go wrong in exactly that number.
juce::String base64Of (const juce::MemoryBlock& bytes)
{
    return bytes.toBase64Encoding();
}
} // namespace

// Looks at the bytes first and at the restored processor second, because projects store these
// bytes: the layout has to stay, not just the ability to read back what was written.
TEST_F (StateBlock, RoundTripCarriesParametersViewAndHistories)
{
    const auto block = save (source);

    // Magic, text length, the element on one line without an XML header, a zero byte.
    ASSERT_GT (block.getSize(), 9u);
    // Four bytes of magic, four of length and one closing zero make 9 bytes around the text, which
    // starts at byte 8.
    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const std::string text (bytes + 8, block.getSize() - 9);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the tag.
    EXPECT_EQ (text.rfind ("<PelnLimiterState ", 0), 0u) << text.substr (0, 60);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    const auto state = elementOf (block);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "PelnLimiterState");
    // The order of the attributes is pinned along with their names and number, so an added,
    // dropped or moved attribute fails here.
    const juce::StringArray order { "CachedLimitingSession", "ThresholdInDb", "IsSynchronisedToHost", "HorizontalScaling",
                                    "IsViewExpanded",        "VerticalScaling", "WindowWidth",        "WindowHight" };
    ASSERT_EQ (state->getNumAttributes(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (state->getAttributeName (i), order[i]);
    ASSERT_NE (state->getChildByName ("PelnLimiter"), nullptr);

    PelnLimiterAudioProcessor restored;
    restored.prepareToPlay (48000.0, 512);
    restore (restored, block);
    expectParametersOfSource (restored);
    expectViewOfSource (restored);
    ASSERT_NE (restored.getLimiter(), nullptr);
    expectSameHistories (*restored.getLimiter(), *source.getLimiter());
    // It starts at the stored threshold, with nothing to ramp from the one held before.
    EXPECT_FLOAT_EQ (restored.getLimiter()->getThreshold(), -7.5f);

    // The restored limiter stays in use once the audio thread takes it over.
    playSilence (restored);
    expectSameHistories (*restored.getLimiter(), *source.getLimiter());
}

// With no limiter there is no session to save, yet the block must still carry the rest.
TEST_F (StateBlock, WrittenBeforeThePreparationCarriesParametersAndView)
{
    PelnLimiterAudioProcessor unprepared;
    setParametersAndViewOfSource (unprepared);

    const auto block = save (unprepared);
    ASSERT_GT (block.getSize(), 0u);
    // The fallback "missing" tells an absent attribute from an empty one: the attribute has to be
    // there, with nothing in it.
    EXPECT_EQ (elementOf (block)->getStringAttribute ("CachedLimitingSession", "missing"), "");

    PelnLimiterAudioProcessor restored;
    restore (restored, block);
    expectParametersOfSource (restored);
    expectViewOfSource (restored);
    // A block without a session must not make a limiter; that is left to the preparation.
    EXPECT_EQ (restored.getLimiter(), nullptr);
}

// A refused stream must leave the limiter in use, so both the message and the limiter are checked
// after each fault. The faults share one target, and each has to find it intact.
TEST_F (StateBlock, StreamFaultsAreRefusedWithTheirMessages)
{
    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    const auto inUse = target.getLimiter();

    // Builds the header alone and appends one history whose last number is 14999 instead of 15000.
    // The stream ends there, so the refusal must come at the first history, before the lack of the
    // others is noticed.
    auto withBlockSize = [] {
        auto bytes = streamOf ({ .withHistories = false });
        juce::MemoryOutputStream out (bytes, true);
        out.writeInt64 (1);
        out.writeInt64 (0);
        out.writeInt64 (14999);
        out.flush();
        return bytes;
    };

    const struct
    {
        const char* name;
        juce::MemoryBlock stream;
        std::string message;
    } cases[] = {
        { "another magic number", streamOf ({ .magic = 0x05BFF211 }), "File is not in the expected format" },
        { "version 2", streamOf ({ .version = 2 }), "File has been saved using a different version of the software" },
        { "one channel", streamOf ({ .numChannels = 1 }),
          "Session has been saved with 1 channels but plugin is loaded with 2 channels" },
        { "sector size 14999",
          withBlockSize(),
          "Could not load history: history blocksize in session file doesn't match history blocksize in meter." },
        { "empty", {}, "File is not in the expected format" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (readError (target, c.stream), c.message) << c.name;
        EXPECT_EQ (target.getLimiter(), inUse) << c.name;
    }

    // The counterpart: the same stream with no field changed is accepted and does replace the
    // limiter, so the refusals above come from the one field each case changes.
    EXPECT_EQ (readError (target, streamOf ({})), "");
    EXPECT_NE (target.getLimiter(), inUse);
}

// A processor without inputs writes a channel count of 0. The count equals its own, so a mere
// comparison would accept it, but a session with 0 channels must be refused all the same, with a
// message of its own.
TEST_F (StateBlock, ProcessorWithoutInputsRefusesItsOwnSession)
{
    PelnLimiterAudioProcessor noInputs;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::disabled());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    if (! noInputs.setBusesLayout (layout) || noInputs.getTotalNumInputChannels() != 0)
        GTEST_SKIP() << "the processor keeps its input bus";
    noInputs.prepareToPlay (48000.0, 512);
    ASSERT_NE (noInputs.getLimiter(), nullptr);

    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    noInputs.writeLimitingSession (out);
    juce::MemoryInputStream in (bytes, false);
    EXPECT_EQ (in.readInt(), limitingSessionMagic);
    // The channel count follows the magic, the version, the sample rate and the block size, 4 * 4
    // = 16 bytes.
    in.setPosition (16);
    EXPECT_EQ (in.readInt(), 0);
    EXPECT_EQ (readError (noInputs, bytes), "Session has been saved with 0 channels");
}

TEST_F (StateBlock, UnsynchronisedSaveLeavesTheSessionOutAndTheHistoriesInPlace)
{
    // Off the host timeline the histories are left out of the save. The attribute stays, but
    // empty.
    source.IsSynchronisedToHost.store (false);
    const auto block = save (source);
    EXPECT_EQ (elementOf (block)->getStringAttribute ("CachedLimitingSession", "missing"), "");

    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    const auto inUse = target.getLimiter();
    restore (target, block);
    // An empty session means "keep what you have": the target's limiter is neither replaced nor
    // removed, while the view settings and the switch itself are restored.
    EXPECT_EQ (target.getLimiter(), inUse);
    EXPECT_FALSE (target.IsSynchronisedToHost.load());
    expectViewOfSource (target);

    // Restoring 1 switches the host timeline on again.
    auto state = elementOf (block);
    // Only this attribute is changed and the session stays empty, so the switch must work without
    // one.
    state->setAttribute ("IsSynchronisedToHost", 1);
    restore (target, blockOf (*state));
    EXPECT_TRUE (target.IsSynchronisedToHost.load());
}

// Each part of a block stands on its own: one that is absent or does not fit must not keep the
// others from being applied.
TEST_F (StateBlock, PartlyAppliedBlocks)
{
    // Saved with another channel count: all but the histories.
    PelnLimiterAudioProcessor mono;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (mono.setBusesLayout (layout));
    mono.prepareToPlay (48000.0, 512);
    // Kept for comparison: the session of the stereo source does not fit a mono processor, so this
    // limiter has to stay in use.
    const auto monoLimiter = mono.getLimiter();
    restore (mono, save (source));
    EXPECT_EQ (mono.getLimiter(), monoLimiter);
    expectParametersOfSource (mono);
    expectViewOfSource (mono);

    // Without the parameter tree: the attributes, not the parameters.
    auto state = elementOf (save (source));
    // Drops the parameter tree but keeps the attributes, the session among them. The threshold
    // still arrives, by its attribute, while PreGain has no other way in and stays at 0.
    state->deleteAllChildElements();
    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    restore (target, blockOf (*state));
    expectViewOfSource (target);
    EXPECT_FLOAT_EQ (parameter (target, "PreGain"), 0.0f);
    expectSameHistories (*target.getLimiter(), *source.getLimiter());

    // Another element, or no block at all: nothing.
    PelnLimiterAudioProcessor untouched;
    // The same attributes under another tag name: the name alone decides that nothing is read.
    state->setTagName ("SomethingElse");
    restore (untouched, blockOf (*state));
    untouched.setStateInformation (nullptr, 0);
    // A new processor has a width of 800, so this shows that the stored 1000 was not applied.
    EXPECT_EQ (untouched.getViewState().getWindowWidth(), 800);
    EXPECT_EQ (untouched.getLimiter(), nullptr);
}

TEST_F (StateBlock, ViewAttributesAreLimitedToWhatTheEditorShows)
{
    // Each case gives an attribute as text and the value it must lead to. Finite numbers out of
    // range go to the nearest limit: a threshold of 12 becomes 0, one of -1e30 becomes -60. For
    // the scalings nan and infinity do not count as numbers: "-inf" gives a horizontal scaling of
    // 50, not the lower limit of 2. A window size that is no number reads as 0 and is raised to
    // the minimum, so "abc" gives 135. The twelve hours are 43200000 ms, which over 600 pixels
    // makes 72000 ms per pixel.
    const struct
    {
        const char* attribute;
        const char* text;
        std::function<bool (PelnLimiterAudioProcessor&)> holds;
    } cases[] = {
        { "VerticalScaling", "0", [] (auto& p) { return p.getViewState().getVerticalScaling() == 10.0f; } },
        { "VerticalScaling", "1e9", [] (auto& p) { return p.getViewState().getVerticalScaling() == 100.0f; } },
        { "VerticalScaling", "nan", [] (auto& p) { return p.getViewState().getVerticalScaling() == 16.0f; } },
        { "HorizontalScaling", "0", [] (auto& p) { return p.getViewState().getHorizontalScaling() == 2.0f; } },
        { "HorizontalScaling", "-inf", [] (auto& p) { return p.getViewState().getHorizontalScaling() == 50.0f; } },
        // A zoom window over twelve hours of session on 600 pixels.
        { "HorizontalScaling", "72000", [] (auto& p) { return p.getViewState().getHorizontalScaling() == 72000.0f; } },
        { "HorizontalScaling", "1e30", [] (auto& p) { return p.getViewState().getHorizontalScaling() == 1.0e9f; } },
        { "WindowWidth", "0", [] (auto& p) { return p.getViewState().getWindowWidth() == 190; } },
        { "WindowWidth", "100000", [] (auto& p) { return p.getViewState().getWindowWidth() == 10240; } },
        { "WindowWidth", "99999999999999999999", [] (auto& p) { return p.getViewState().getWindowWidth() == 10240; } },
        { "WindowHight", "0", [] (auto& p) { return p.getViewState().getWindowHight() == 135; } },
        { "WindowHight", "-100000", [] (auto& p) { return p.getViewState().getWindowHight() == 135; } },
        { "WindowHight", "abc", [] (auto& p) { return p.getViewState().getWindowHight() == 135; } },
        { "ThresholdInDb", "12", [] (auto& p) { return p.getThresholdInDb() == 0.0f; } },
        { "ThresholdInDb", "-1e30", [] (auto& p) { return p.getThresholdInDb() == -60.0f; } },
        { "ThresholdInDb", "nan", [] (auto& p) { return p.getThresholdInDb() == 0.0f; } },
        { "IsViewExpanded", "0", [] (auto& p) { return ! p.getViewState().isViewExpanded(); } },
        { "IsViewExpanded", "true", [] (auto& p) { return p.getViewState().isViewExpanded(); } },
        // Exponents too long for the framework's number reader are no numbers.
        { "VerticalScaling", "9E9999999999", [] (auto& p) { return p.getViewState().getVerticalScaling() == 16.0f; } },
        { "IsViewExpanded", "1e-99999999999", [] (auto& p) { return p.getViewState().isViewExpanded(); } },
    };

    auto base = elementOf (save (source));
    base->setAttribute ("CachedLimitingSession", "");
    base->deleteAllChildElements();
    // Every case restores into a new processor from an element with this one attribute, so a value
    // cannot be left over from the case before.
    for (const auto& c : cases)
    {
        PelnLimiterAudioProcessor target;
        auto state = std::make_unique<juce::XmlElement> ("PelnLimiterState");
        state->setAttribute (c.attribute, c.text);
        restore (target, blockOf (*state));
        EXPECT_TRUE (c.holds (target)) << c.attribute << "=\"" << c.text << "\"";
    }

    // Text beyond ASCII is read when it is valid UTF-8.
    {
        PelnLimiterAudioProcessor target;
        juce::XmlElement state ("PelnLimiterState");
        // The characters take two, three and four bytes in UTF-8. The literal is split before the
        // "e" because that is a hex digit too, and the escape in front of it would swallow it. The
        // width set next shows that the block was read at all.
        state.setAttribute ("Note", juce::String (juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9d\x84\x9e")));
        state.setAttribute ("WindowWidth", 1000);
        restore (target, blockOf (state));
        EXPECT_EQ (target.getViewState().getWindowWidth(), 1000);
    }

    // A parameter value that is no number leaves the parameter at its default.
    auto state = elementOf (save (source));
    // Threshold gets an exponent that is too long and the other parameters get "nan", so both
    // kinds of bad number are tried in one block. The expected 0 and 2 are the defaults, not the
    // source's -7.5 and 4.
    for (auto* param : state->getChildByName ("PelnLimiter")->getChildIterator())
        param->setAttribute ("value", param->getStringAttribute ("id") == "Threshold" ? "-3e-99999999999" : "nan");
    PelnLimiterAudioProcessor target;
    restore (target, blockOf (*state));
    EXPECT_FLOAT_EQ (parameter (target, "Threshold"), 0.0f);
    EXPECT_FLOAT_EQ (parameter (target, "ReleaseCurve"), 2.0f);
}

// The reset is followed by no audio before the restore, so two new limiters may compete for the
// next block. The restored one must win.
TEST_F (StateBlock, RestoreWhileAResetLimiterWaitsKeepsTheRestoredHistories)
{
    const auto block = save (source);
    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);
    target.resetLimiter();
    restore (target, block);
    playSilence (target);
    // A second block, in case a limiter is still waiting after the first one and would only now
    // displace the restored histories.
    playSilence (target);
    expectSameHistories (*target.getLimiter(), *source.getLimiter());
}

// The sample rate and block size stored in a session describe the processor that saved it. The
// restoring one must go by its own host instead, whichever of restore and preparation comes first.
TEST_F (StateBlock, RestoredLimiterRunsAtTheHostsRateAndTheHostHearsOfItsLatency)
{
    const auto block = save (source);

    // Prepared first: the session's 48 kHz limiter is built at 96 kHz.
    PelnLimiterAudioProcessor prepared;
    prepared.prepareToPlay (96000.0, 256);
    restore (prepared, block);
    auto limiter = prepared.getLimiter();
    // The rate and the block size are those of the preparation above, not the 48000 and 512 of the
    // session, and yet the histories match.
    EXPECT_EQ (limiter->getSampleRate(), 96000.0f);
    EXPECT_EQ (limiter->getMaxBlockSize(), 256);
    EXPECT_EQ (prepared.getLatencySamples(), limiter->getLatencyInSamples());
    expectSameHistories (*limiter, *source.getLimiter());

    // Restored first: the next preparation carries the histories over.
    PelnLimiterAudioProcessor early;
    // Without a preparation there is no host rate to go by, so the limiter exists already but at
    // the session's 48000. The preparation that follows has to rebuild it and keep its histories.
    restore (early, block);
    ASSERT_NE (early.getLimiter(), nullptr);
    EXPECT_EQ (early.getLimiter()->getSampleRate(), 48000.0f);
    early.prepareToPlay (96000.0, 256);
    EXPECT_EQ (early.getLimiter()->getSampleRate(), 96000.0f);
    expectSameHistories (*early.getLimiter(), *source.getLimiter());
    playSilence (early);
    expectSameHistories (*early.getLimiter(), *source.getLimiter());

    // A session with another look-ahead changes the latency, and the host hears of it.
    LatencyListener listener;
    prepared.addListener (&listener);
    const auto before = prepared.getLatencySamples();
    auto state = elementOf (block);
    // The look-ahead goes from 8 ms to 3 ms and the window from 4 ms to 2 ms; the histories in
    // this stream are empty.
    state->setAttribute ("CachedLimitingSession", base64Of (streamOf ({ .lookaheadMs = 3.0f, .averagingWindowMs = 2.0f })));
    restore (prepared, blockOf (*state));
    EXPECT_NE (prepared.getLatencySamples(), before);
    EXPECT_EQ (prepared.getLatencySamples(), prepared.getLimiter()->getLatencyInSamples());
    // At least one notice is needed; more than one does no harm.
    EXPECT_GE (listener.latencyChanges, 1);
    // The listener is declared after the processor and so destroyed before it. It has to be
    // removed, or the processor would keep a dangling pointer.
    prepared.removeListener (&listener);

    // Restored first with that look-ahead, then prepared for the stored rate
    // and block size: the restored limiter is the one that plays, and the
    // host hears its latency, not that of the limiter the preparation built.
    PelnLimiterAudioProcessor first;
    restore (first, blockOf (*state));
    first.prepareToPlay (48000.0, 512);
    // Checked once before the first block and once after it, because the limiter in use may change
    // when the audio path takes over the waiting one.
    EXPECT_EQ (first.getLatencySamples(), first.getLimiter()->getLatencyInSamples());
    playSilence (first);
    EXPECT_EQ (first.getLatencySamples(), first.getLimiter()->getLatencyInSamples());
    EXPECT_EQ (first.getLimiter()->getLookaheadMs(), 3.0f);
}

TEST_F (StateBlock, TheTimelineReachedSurvivesTheNextPreparation)
{
    // A session that reached 400 s on the host timeline at 48 kHz.
    constexpr std::uint64_t reached = 48000ull * 400;
    HistoryTruePeakBrickWallLimiter saved (48000.0f, 512, 2, 8.0f, 4.0f, 50, reached);
    fillHistories (saved);
    juce::MemoryBlock stream;
    {
        // The inner scope ends the output stream, and its destructor trims the block to the bytes
        // written before they are encoded below.
        juce::MemoryOutputStream out (stream, false);
        writeLimitingSessionStream (saved, 2, out);
    }
    auto state = elementOf (save (source));
    state->setAttribute ("CachedLimitingSession", base64Of (stream));
    const auto block = blockOf (*state);

    // The cases cross the order of restore and preparation with a change of block size or of rate,
    // since either change can make the limiter be built anew.
    const struct
    {
        const char* name;
        bool preparedFirst;
        double rate;
        int blockSize;
    } cases[] = {
        { "restored first, prepared for other blocks", false, 48000.0, 1024 },
        { "restored first, prepared at another rate", false, 96000.0, 256 },
        { "prepared, restored, prepared for other blocks", true, 48000.0, 1024 },
        { "prepared, restored, prepared at another rate", true, 44100.0, 512 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelnLimiterAudioProcessor target;
        if (c.preparedFirst)
            target.prepareToPlay (48000.0, 512);
        restore (target, block);
        target.prepareToPlay (c.rate, c.blockSize);

        const auto limiter = target.getLimiter();
        ASSERT_NE (limiter, nullptr);
        EXPECT_EQ (limiter->getSampleRate(), (float) c.rate);
        // The position is counted in samples, so it has to be converted with the rate: 400 s are
        // 38400000 samples at 96000 and 17640000 at 44100. Carried over as it was, the 19200000
        // would stand for only 200 s at 96000.
        EXPECT_EQ (limiter->getMaxPosition(), (std::uint64_t) (400.0 * c.rate));
        // Leaves a second of room below the 400000 ms for rounding.
        EXPECT_GT (limiter->getMaxPositionMs(), 399000u);
        expectSameHistories (*limiter, saved);

        // The next block keeps it too, once the audio thread takes the limiter over.
        playSilence (target);
        // At least, not exactly: the block just played may move the furthest position on.
        EXPECT_GE (target.getLimiter()->getMaxPosition(), (std::uint64_t) (400.0 * c.rate));
    }
}

// The blocks used here have an empty session, so the limiter already in use stays and has to be
// brought to the restored settings. Had the session been left in, a new limiter could arrive with
// the right values and hide a setting that was not passed on.
TEST_F (StateBlock, TheLimiterInUseTakesOverEveryRestoredReleaseSetting)
{
    // The source is in manual release at 250 ms with a reactivity of 2.5 for
    // when automatic release is switched on; the targets start the other way round.
    const auto fromManual = [&] {
        auto state = elementOf (save (source));
        state->setAttribute ("CachedLimitingSession", "");
        return blockOf (*state);
    }();
    PelnLimiterAudioProcessor automatic;
    automatic.prepareToPlay (48000.0, 512);
    // A reactivity other than the source's 2.5 lets the last case show that the value came from
    // this block. The release time of 40 ms is stored as well but does not count while the release
    // is automatic.
    setParameterValue (automatic, "AutoReleaseReactivity", 3.0f);
    setParameterValue (automatic, "ReleaseTime", 40.0f);
    const auto fromAutomatic = [&] {
        auto state = elementOf (save (automatic));
        state->setAttribute ("CachedLimitingSession", "");
        return blockOf (*state);
    }();

    struct Case
    {
        const char* name;
        // Only refers to one of the two blocks above, which live until the end of the test.
        const juce::MemoryBlock& block;
        bool targetAutomatic;
        bool expectAutomatic;
        float expectFactor;
        int expectReleaseMs;   // in manual release only
    };
    const Case cases[] {
        { "manual block into automatic release", fromManual, true, false, 2.5f, 250 },
        { "manual block into manual release", fromManual, false, false, 2.5f, 250 },
        { "automatic block into manual release", fromAutomatic, false, true, 3.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PelnLimiterAudioProcessor target;
        target.prepareToPlay (48000.0, 512);
        if (! c.targetAutomatic)
        {
            // After these steps the target's parameters already say manual release at 250 ms, just
            // as the manual block does. A restore that acted only on parameters that change would
            // pass over them, and the limiter could stay at the length from its automatic stretch.
            setParameterValue (target, "AutoRelease", 0.0f);
            setParameterValue (target, "ReleaseTime", 250.0f);
            // A stretch of automatic release leaves the limiter at its own length.
            setParameterValue (target, "AutoRelease", 1.0f);
            playSilence (target);
            setParameterValue (target, "AutoRelease", 0.0f);
        }
        restore (target, c.block);
        // The settings are checked after a block has been played, as it is the limiter in use that
        // has to have them.
        playSilence (target);

        const auto limiter = target.getLimiter();
        EXPECT_EQ (limiter->isAutoReleaseEnabled(), c.expectAutomatic);
        EXPECT_FLOAT_EQ (limiter->getAutoReleaseFactor(), c.expectFactor);
        if (! c.expectAutomatic)
        {
            EXPECT_EQ (limiter->getReleaseTimeMs(), c.expectReleaseMs);
        }
        EXPECT_EQ (limiter->getReleaseCurve(), (int) parameter (target, "ReleaseCurve"));
    }
}

// Each damaged block must meet two conditions beside not crashing: it leaves the limiter in use,
// and its restore allocates little more than that of the valid block. The width of the window
// tells whether the rest of the block was applied.
TEST_F (StateBlock, HostileBlocksAreRefusedOrPartlyAppliedWithinBounds)
{
    // A small session, so that every truncation of its block can be tried.
    PelnLimiterAudioProcessor small;
    small.prepareToPlay (48000.0, 512);
    // Twelve values, 0 down to -5.5, and one gain reduction keep the session short.
    for (std::uint64_t i = 0; i < 12; ++i)
        small.getLimiter()->outputPeakHistory.set (i, -0.5f * (float) i);
    small.getLimiter()->gainReductionHistory.set (3, 1.0f);
    const auto valid = save (small);
    const auto validSession = sessionOf (valid);
    // More than the 36 bytes of the header, so there is history data behind it.
    ASSERT_GT (validSession.getSize(), 36u);

    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);

    // What restoring the valid block costs; no damaged block may cost much more.
    std::size_t validBytes = 0;
    {
        // Counts only what this restore allocates. It also leaves the target with the valid
        // session's limiter, which the damaged blocks below must not replace.
        ScopedAllocatedBytes bytes;
        restore (target, valid);
        validBytes = bytes.getBytes();
    }

    // Puts a session text into an otherwise valid block. The width of 1234 is a marker: if it
    // arrives, the attributes were applied although the session was refused.
    auto withSession = [&] (const juce::String& text) {
        auto state = elementOf (valid);
        state->setAttribute ("CachedLimitingSession", text);
        state->setAttribute ("WindowWidth", 1234);
        return blockOf (*state);
    };
    auto patched = [&] (int offset, auto value) {
        auto bytes = validSession;
        juce::MemoryOutputStream out (bytes, false);
        out.setPosition (offset);
        // The type of the value picks the write: a float or an int takes four bytes, the rest
        // eight. That is why the cases for wide fields pass juce::int64.
        if constexpr (std::is_same_v<decltype (value), float>)
            out.writeFloat (value);
        else if constexpr (std::is_same_v<decltype (value), int>)
            out.writeInt (value);
        else
            out.writeInt64 (value);
        out.flush();
        return withSession (base64Of (bytes));
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // The cast comes before the shift, because 1 << 40 does not fit an int.
    const auto huge = juce::int64 (1) << 40;

    // There is no value for a session that is accepted, since all these cases must be refused in
    // whole or in part.
    enum Outcome
    {
        nothing,      // the block is not read at all
        allButSession // the attributes and parameters, not the session
    };
    struct Case
    {
        std::string name;
        juce::MemoryBlock block;
        Outcome outcome;
    };
    std::vector<Case> cases {
        { "empty block", {}, nothing },
        { "bad block magic", [&] { auto b = valid; static_cast<char*> (b.getData())[0] ^= 1; return b; }(), nothing },
        { "bad session magic", patched (0, 0x12345678), allButSession },
        { "version 2", patched (4, 2), allButSession },
        { "channel count mismatch", patched (16, 3), allButSession },
        { "zero channels", patched (16, 0), allButSession },
        { "sector size 14999", patched (36 + 16, juce::int64 (14999)), allButSession },
        { "sample rate NaN", patched (8, nan), allButSession },
        { "sample rate infinite", patched (8, inf), allButSession },
        { "sample rate 0", patched (8, 0.0f), allButSession },
        { "block size 2^31", patched (12, std::numeric_limits<int>::min()), allButSession },
        { "block size 2^31 - 1", patched (12, std::numeric_limits<int>::max()), allButSession },
        { "look-ahead 1e9 ms", patched (20, 1.0e9f), allButSession },
        { "look-ahead NaN", patched (20, nan), allButSession },
        { "averaging window infinite", patched (24, inf), allButSession },
        { "negative position", patched (28, juce::int64 (-1)), allButSession },
        { "value count 2^40", patched (36, huge), allButSession },
        { "block count 2^40", patched (36 + 8, huge), allButSession },
        { "base64 announcing far more bytes", withSession ("999999999." + base64Of (validSession).fromFirstOccurrenceOf (".", false, false)),
          allButSession },
        { "base64 with a negative count", withSession ("-5.ABCD"), allButSession },
        { "base64 without a count", withSession ("ABCDEFGH"), allButSession },
        { "text that is not UTF-8",
          [&] {
              auto b = valid;
              auto* text = static_cast<unsigned char*> (b.getData());
              // The byte 0xff does not occur in valid UTF-8. The eight bytes lie within the text,
              // so magic, length and closing zero still hold, and the text alone must get the
              // block refused.
              for (std::size_t i = b.getSize() - 20; i < b.getSize() - 12; ++i)
                  text[i] = 0xff;
              return b;
          }(),
          nothing },
        { "a zero byte inside the text", [&] { auto b = valid; static_cast<char*> (b.getData())[40] = 0; return b; }(), nothing },
        { "deeply nested elements",
          [] {
              // The marker width stands in the outermost tag, so it would show if a reader applied
              // the attributes before it gave up on the nesting.
              juce::String text = "<PelnLimiterState WindowWidth=\"1234\">";
              for (int i = 0; i < 100000; ++i)
                  text << "<a>";
              juce::MemoryBlock b;
              juce::MemoryOutputStream out (b, false);
              // The frame is right, with the magic, the length of the text and the closing zero,
              // so the block gets as far as the XML reader. One that goes a call deeper for each
              // of the 100000 elements could run out of stack.
              out.writeInt (0x21324356);
              out.writeInt ((int) text.getNumBytesAsUTF8());
              out << text;
              out.writeByte (0);
              return b;
          }(),
          nothing },
    };
    // Tries every length from 0 to two bytes below the full size; the block that lacks only its
    // closing zero is not among them.
    for (std::size_t length = 0; length + 1 < valid.getSize(); length += 1)
        cases.push_back ({ "truncated to " + std::to_string (length), juce::MemoryBlock (valid.getData(), length), nothing });
    // Here the block around the session is whole and only the session breaks off, from 0 bytes up
    // to one short of complete. The attributes must therefore still be applied.
    for (std::size_t length = 0; length < validSession.getSize(); ++length)
        cases.push_back ({ "session truncated to " + std::to_string (length),
                           withSession (base64Of (juce::MemoryBlock (validSession.getData(), length))), allButSession });

    double slowestMs = 0.0;
    std::size_t mostBytes = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken anew for each case, so a limiter that was replaced is reported once and not again
        // by all cases after it.
        const auto inUse = target.getLimiter();
        // Back to 800 before each restore, or the 1234 of an earlier case could pass for a result
        // of this one.
        target.getViewState().setWindowWidth (800);
        const auto start = std::chrono::steady_clock::now();
        std::size_t bytes = 0;
        {
            // The counter lives only around the restore, so what the checks allocate is not
            // charged to it.
            ScopedAllocatedBytes counter;
            restore (target, c.block);
            bytes = counter.getBytes();
        }
        slowestMs = std::max (slowestMs, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        mostBytes = std::max (mostBytes, bytes);

        EXPECT_EQ (target.getLimiter(), inUse);
        EXPECT_EQ (target.getViewState().getWindowWidth(), c.outcome == nothing ? 800 : 1234);
        // The limit grows with the block: one of 1000 bytes may cost 8000 bytes more than the
        // valid one, while a short block that announces a huge size may not allocate by that
        // announcement.
        EXPECT_LE (bytes, validBytes + 8 * c.block.getSize());
    }
    // Time is only reported, as it depends on the machine; the allocated bytes are checked above.
    RecordProperty ("slowestRestoreMs", std::to_string (slowestMs));
    RecordProperty ("mostBytesAllocated", std::to_string (mostBytes));
    RecordProperty ("validRestoreBytes", std::to_string (validBytes));
    std::cout << cases.size() << " damaged blocks; slowest " << slowestMs << " ms, most allocated " << mostBytes
              << " bytes (restoring the valid block: " << validBytes << ")\n";
}

// The repository's fuzzing corpus (among it the blocks that once made the
// XML reader spin for ever) and thousands of damaged copies of a valid block:
// each restores, or is refused, without hanging.
TEST_F (StateBlock, EveryHostileBlockRestoresWithinAHangBound)
{
    // Forty history values, 0 down to -9.75, give the mutations a valid block with real content to
    // damage.
    PelnLimiterAudioProcessor small;
    small.prepareToPlay (48000.0, 512);
    for (std::uint64_t i = 0; i < 40; ++i)
        small.getLimiter()->outputPeakHistory.set (i, -0.25f * (float) i);
    const auto valid = save (small);
    const std::vector<char> validBytes (static_cast<const char*> (valid.getData()),
                                        static_cast<const char*> (valid.getData()) + valid.getSize());

    auto blocks = stateBlockCorpus();
    ASSERT_GE (blocks.size(), 2u) << "the corpus is missing";
    // The damaged copies go behind the corpus in one list, so both run under the same bound below.
    const auto mutations = stateBlockMutations (validBytes, 10000, 25);
    blocks.insert (blocks.end(), mutations.begin(), mutations.end());

    PelnLimiterAudioProcessor target;
    target.prepareToPlay (48000.0, 512);

    // The valid sessions among the corpus, carried in blocks as a project carries them,
    // reach the session reader and replace the limiter.
    for (const auto& [name, bytes] : blocks)
        if (name.rfind ("session seed-", 0) == 0)
        {
            // Taken before each of these restores: a session equal to the one before must still
            // bring in a new limiter.
            const auto before = target.getLimiter();
            target.setStateInformation (bytes.data(), (int) bytes.size());
            EXPECT_NE (target.getLimiter(), before) << name;
        }

    // All blocks go into one target, one after the other, so each also meets the state the earlier
    // ones left behind. What a block restores is not checked here, just that the call returns
    // within ten seconds.
    const auto [slowestMs, slowest] = runEachWithHangBound<std::vector<char>> (
        blocks, std::chrono::seconds (10),
        [&] (const std::vector<char>& bytes) { target.setStateInformation (bytes.data(), (int) bytes.size()); });
    RecordProperty ("slowestRestoreMs", std::to_string (slowestMs));
    // Names the slowest block, so that one drawing near the bound can be found again.
    std::cout << blocks.size() << " hostile blocks restored; slowest " << slowestMs << " ms (" << slowest << ")\n";
}
