// Writes seed corpora of valid blocks: session streams of a limiter with
// recorded histories, and host state blocks that carry them.
#include "HistoryRecord.h"
#include "HistoryTruePeakBrickWallLimiter.h"
#include "LimitingSession.h"
#include "StateBlock.h"

#include <iostream>
#include <limits>

namespace
{
// The 2 matches the count given to the limiter in main and numChannels in the fuzz target, so the
// reader expects what was written.
juce::MemoryBlock sessionOf (const HistoryTruePeakBrickWallLimiter& limiter)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out (bytes, false);
    writeLimitingSessionStream (limiter, 2, out);
    return bytes;
}

// The framework's binary XML: magic, text length, the text, a zero byte.
juce::MemoryBlock stateBlockOf (const juce::XmlElement& element)
{
    // Kept to one line without an XML header; the length written below counts UTF-8 bytes,
    // excluding the closing zero.
    const auto text = element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    // The stream enlarges its block ahead of need; flushing trims it to the bytes written before
    // it is returned.
    out.flush();
    return block;
}

void save (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    // The program name plus three folders. Relative paths resolve against the working directory,
    // absolute ones are taken as they are.
    if (argc != 4)
    {
        std::cerr << "usage: make_fuzz_seeds <session corpus> <state corpus> <history corpus>\n";
        return 2;
    }
    const juce::File sessions (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File states (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File histories (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    histories.createDirectory();
    sessions.createDirectory();
    states.createDirectory();

    // An empty history, a short one, and a longer one with irregular entries, so the seeds reach
    // different paths of the readers.
    const struct
    {
        float rate;
        int block;
        int values;
        bool gapsAndFarBlock;
    } kinds[] = { { 48000.0f, 512, 0, false }, { 44100.0f, 256, 40, false }, { 96000.0f, 1024, 120, true } };

    int n = 0;
    for (const auto& kind : kinds)
    {
        // The cast comes before the multiplication, so the product is formed in 64 bits: 120
        // values give 115200.
        HistoryTruePeakBrickWallLimiter limiter (kind.rate, kind.block, 2, 8.0f, 4.0f, 50, (std::uint64_t) kind.values * 960);
        // Ramps make neighbouring entries differ: with 40 values the last output peak is -3.9 and
        // the last gain reduction 1.95.
        for (int i = 0; i < kind.values; ++i)
        {
            limiter.outputPeakHistory.set ((std::uint64_t) i, -0.1f * (float) i);
            limiter.gainReductionHistory.set ((std::uint64_t) i, 0.05f * (float) i);
            limiter.thresholdHistory.set ((std::uint64_t) i, -3.0f);
        }
        // Entry 10 turns from -1.0 into infinity. The far write lands at 30003 while the ramp
        // ended at 119, leaving everything between unset.
        if (kind.gapsAndFarBlock)
        {
            limiter.outputPeakHistory.set (10, std::numeric_limits<float>::infinity());
            limiter.gainReductionHistory.set (15000 * 2 + 3, 1.5f);
        }
        const auto session = sessionOf (limiter);
        save (sessions, "session-" + juce::String (n), session);
        {
            juce::MemoryBlock record;
            juce::MemoryOutputStream out (record, false);
            writeHistory (limiter.gainReductionHistory, out);
            out.flush();
            // A bare record without the session around it, the form the history-record fuzz build
            // reads.
            save (histories, "history-" + juce::String (n), record);
        }

        ViewSettings view;
        view.windowWidth = 900 + n;
        auto state = makeStateElement (session.toBase64Encoding(), view);
        // The tag must be the name the fuzz target passes to readParameterTree, or the parameters
        // are not found.
        auto* tree = state->createNewChildElement ("PelnLimiter");
        for (const auto* id : { "Threshold", "PreGain", "AutoRelease", "ReleaseTime", "AutoReleaseReactivity", "ReleaseCurve" })
        {
            auto* param = tree->createNewChildElement ("PARAM");
            param->setAttribute ("id", id);
            param->setAttribute ("value", 1.0);
        }
        save (states, "state-" + juce::String (n), stateBlockOf (*state));
        ++n;
    }
    return 0;
}
