/*
 * Drives BypassStateMachine with a steady sine and timed requests, using two simple delay lines in
 * place of the real limiter and dry path. Each run goes through play, which applies the requests
 * that are due, announces the block to the machine and then has it process the block. The output
 * is compared with the delayed input, or its level is watched for steps. The paths keep their
 * delay lines from block to block and advance only when the machine runs them, so a path that is
 * heard too early or left out for a while shows up as a wrong signal. A last test follows the
 * states block by block.
 */
#include "BypassStateMachine.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Two paths as the processor has them, modelled plainly: the dry line delays
// by the latency, the limiter delays by the same latency and scales by a gain
// (1: a signal under the threshold, which both paths give alike).
class ModelPaths : public BypassStateMachine::Paths
{
public:
    // Each channel has a ring of exactly latency samples, filled with silence. The latency must be
    // at least 1, because delay() reads from the ring and wraps by its size.
    ModelPaths (int numChannels, int latencyToUse, float limiterGainToUse)
        : latency (latencyToUse), limiterGain (limiterGainToUse), dryLine ((size_t) numChannels), limiterLine ((size_t) numChannels)
    {
        for (auto& line : dryLine)
            line.assign ((size_t) latency, 0.0f);
        for (auto& line : limiterLine)
            line.assign ((size_t) latency, 0.0f);
    }

    // The model can always fill the whole buffer, so it reports the buffer's full length, and it
    // has no use for the second argument. Its ring and position are apart from the dry path's, so
    // running one path doesn't move the other.
    int runLimiter (juce::AudioBuffer<float>& buffer, int) override
    {
        delay (buffer, limiterLine, limiterPosition, limiterGain);
        return buffer.getNumSamples();
    }

    int runDry (juce::AudioBuffer<float>& buffer) override
    {
        delay (buffer, dryLine, dryPosition, 1.0f);
        return buffer.getNumSamples();
    }

    // The position may stay where it is: in a ring full of zeros every starting point is alike.
    // After a restart the dry path gives one latency of silence and then the new input, never
    // samples left from an earlier use.
    void restartDry() override
    {
        for (auto& line : dryLine)
            std::fill (line.begin(), line.end(), 0.0f);
    }

    int getLatency() const override { return latency; }

private:
    // Delays the buffer in place, counting the samples this path was run for and not the time that
    // passed. After a pause the first samples out are therefore those from before it, which is why
    // a path has to run for one latency before it can be heard. The buffer may not have more
    // channels than the ring was made for.
    void delay (juce::AudioBuffer<float>& buffer, std::vector<std::vector<float>>& lines, size_t& position, float gain) const
    {
        // Every channel has to begin at the same place, so the start is kept apart from position,
        // which the first channel already moves on. From 1000, a block of 512 in a ring of 1232
        // ends at 280 for both channels.
        const auto start = position;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            auto& line = lines[(size_t) channel];
            auto* data = buffer.getWritePointer (channel);
            auto p = start;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The old sample has to be read before the new one takes its slot; it went in
                // exactly one ring length earlier.
                const auto delayed = line[p];
                line[p] = data[i];
                data[i] = gain * delayed;
                p = (p + 1) % line.size();
            }
            position = p;
        }
    }

    int latency;
    float limiterGain;
    std::vector<std::vector<float>> dryLine, limiterLine;
    size_t dryPosition = 0, limiterPosition = 0;
};

// The first two are requests to the machine itself. The other two only set or clear a flag that is
// handed over with every block, as a host does by choosing which process call it makes.
enum class Event
{
    bypass,
    limit,
    hostBypass,
    hostEnds
};

// A list of these must be in ascending order of time, since play walks through it once with a
// single index.
struct Timed
{
    long at;   // samples after the start
    Event event;
};

struct SequenceCase
{
    const char* description;
    std::vector<Timed> events;
};

struct Run
{
    std::vector<float> output;
    bool limiterHeardAtEnd;
};

// A cycle is about 48.14 samples long, so successive cycles are sampled at shifting phases.
constexpr double rate = 48000.0, frequency = 997.0;
constexpr int latency = 1232;   // the limiter's at 48 kHz
constexpr int fadeLength = 256;

// Plays a steady sine through the machine in blocks of the given size, each
// event at the first block that starts at or after its time.
Run play (const std::vector<Timed>& events, int blockSize, float limiterGain, double amplitude)
{
    BypassStateMachine machine (fadeLength);
    ModelPaths paths (2, latency, limiterGain);
    const auto sine = TestSignals::sine (rate, frequency, amplitude, (std::size_t) (2.5 * rate));
    const auto length = (long) sine.size();
    juce::AudioBuffer<float> storage (2, blockSize), scratch (2, blockSize);
    Run run;
    run.output.resize (sine.size());
    bool hostBypassed = false;
    size_t next = 0;
    for (long start = 0; start < length; start += blockSize)
    {
        // Several events can fall due at one block and are then applied in order. In blocks of
        // 4096, events at 24000 and 24300 both take effect at 24576.
        for (; next < events.size() && events[next].at <= start; ++next)
        {
            const auto event = events[next].event;
            if (event == Event::bypass || event == Event::limit)
                machine.request (event == Event::limit);
            else
                hostBypassed = event == Event::hostBypass;
        }
        // The last block may be shorter: 120000 samples in blocks of 4096 leave 1216 at the end.
        const auto n = (int) std::min<long> (blockSize, length - start);
        // This buffer refers to the memory of storage and owns none, so a short last block needs
        // no allocation.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, sine.data() + start, n);
        // The machine has to hear of the host's bypass before it processes the block, as this call
        // settles which paths the block needs.
        machine.startBlock (hostBypassed, paths);
        machine.processChunk (block, scratch, 0, paths);
        std::copy_n (block.getReadPointer (0), n, run.output.data() + start);
        // Both channels take the same way.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (block.getSample (1, i), block.getSample (0, i));
    }
    run.limiterHeardAtEnd = machine.isLimiterHeard();
    return run;
}

// The machine starts with the limiter, so that is the answer without any own request. The host's
// events are passed over: in every sequence the host's bypass has ended well before the run does,
// which leaves the last own request to decide.
bool lastOwnRequestIsTheLimiter (const std::vector<Timed>& events)
{
    bool limiter = true;
    for (const auto& timed : events)
        if (timed.event == Event::bypass || timed.event == Event::limit)
            limiter = timed.event == Event::limit;
    return limiter;
}

class BypassSequences : public ::testing::TestWithParam<std::tuple<SequenceCase, int>>
{
};
} // namespace

// Under the threshold both paths are the same delayed signal: every sample of
// the output is the input one latency earlier, whatever the sequence, so no
// switch misaligns the paths, leaves a gap or clicks. Over it (the limiter at
// half the dry level) the output moves between the two levels only by fades:
// no cycle's peak and no sample steps by the whole difference.
TEST_P (BypassSequences, NeitherMisalignsNorClicksNorJumps)
{
    const auto& [row, blockSize] = GetParam();
    SCOPED_TRACE (row.description);

    const double quiet = 0.25;
    const auto under = play (row.events, blockSize, 1.0f, quiet);
    double worst = 0.0;
    long worstAt = 0;
    // The first latency samples are the silence the rings start with, so the comparison begins
    // after them.
    for (long i = latency; i < (long) under.output.size(); ++i)
    {
        const auto expected = quiet * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (i - latency) / rate);
        if (const auto deviation = std::abs (under.output[(size_t) i] - expected); deviation > worst)
        {
            worst = deviation;
            worstAt = i;
        }
    }
    // The margin covers only rounding to float. Paths one sample apart would differ by up to 0.25
    // * 2 pi * 997 / 48000, about 0.033.
    EXPECT_LE (worst, 1.0e-5) << "at sample " << worstAt;
    EXPECT_EQ (under.limiterHeardAtEnd, lastOwnRequestIsTheLimiter (row.events));

    const double loud = 0.5;
    // The limiter now gives 0.25 and the dry path 0.5, so a fault in the handover that equal paths
    // would hide becomes visible as a change of level.
    const auto over = play (row.events, blockSize, 0.5f, loud);
    EXPECT_EQ (over.limiterHeardAtEnd, lastOwnRequestIsTheLimiter (row.events));
    // Rounded up to 49 samples, so that each window holds at least one whole cycle and its peak
    // doesn't depend on where the window starts.
    const auto period = (size_t) std::ceil (rate / frequency);
    double previousPeak = -1.0, largestCycleStep = 0.0;
    size_t cycleStepAt = 0;
    for (size_t start = latency; start + period <= over.output.size(); start += period)
    {
        double peak = 0.0;
        for (auto i = start; i < start + period; ++i)
            peak = std::max (peak, (double) std::abs (over.output[i]));
        // The negative start value marks the first window, which has nothing before it to be
        // compared with.
        if (previousPeak >= 0.0 && std::abs (peak - previousPeak) > largestCycleStep)
        {
            largestCycleStep = std::abs (peak - previousPeak);
            cycleStepAt = start;
        }
        previousPeak = peak;
    }
    // The fade spans about five cycles: a fifth of the difference per cycle.
    EXPECT_LE (largestCycleStep, 0.25 * loud) << "at sample " << cycleStepAt;

    // From one sample to the next: the louder sine's own slope and the fade's.
    const auto slope = loud * juce::MathConstants<double>::twoPi * frequency / rate;
    // The paths differ by 0.25 at the peak, so a fade over 256 samples adds at most about 0.001
    // per sample to the sine's own slope of about 0.065.
    const auto fadeStep = 0.5 * loud / fadeLength;
    double largestStep = 0.0;
    size_t stepAt = 0;
    // This catches a jump near the top of a cycle, where the sample step is large. Near a zero
    // crossing the two levels almost meet, and the peaks of the cycles above have to reveal it.
    for (size_t i = latency; i + 1 < over.output.size(); ++i)
        if (const auto step = std::abs ((double) over.output[i + 1] - over.output[i]); step > largestStep)
        {
            largestStep = step;
            stepAt = i;
        }
    EXPECT_LE (largestStep, 1.01 * slope + fadeStep) << "at sample " << stepAt;
}

// Every sequence runs at every block size. With blocks of 1 the events land on their exact sample;
// with 4096 a block is longer than countdown and fade together, so events close to each other may
// merge.
INSTANTIATE_TEST_SUITE_P (
    Sequences, BypassSequences,
    ::testing::Combine (
        ::testing::Values (
            SequenceCase { "bypass, then the limiter again", { { 24000, Event::bypass }, { 60000, Event::limit } } },
            SequenceCase { "the limiter asked for again during the countdown", { { 24000, Event::bypass }, { 24600, Event::limit } } },
            SequenceCase { "the limiter asked for again during the fade",
                           { { 24000, Event::bypass }, { 24000 + latency + 300, Event::limit } } },
            SequenceCase { "the host's bypass over the limiter", { { 24000, Event::hostBypass }, { 60000, Event::hostEnds } } },
            SequenceCase { "the host's bypass ends while the limiter hands over",
                           { { 24000, Event::hostBypass }, { 24000 + latency / 2, Event::hostEnds } } },
            SequenceCase { "the host's bypass ends during the limiter's fade out",
                           { { 24000, Event::hostBypass }, { 24000 + latency + 128, Event::hostEnds } } },
            SequenceCase { "the host's bypass ends during the limiter's fade out while the own switch counts down",
                           { { 24000, Event::bypass }, { 24600, Event::hostBypass }, { 24600 + latency + 128, Event::hostEnds },
                             { 80000, Event::limit } } },
            SequenceCase { "the own bypass asked for during the host's, which ends during the limiter's fade out",
                           { { 24000, Event::hostBypass }, { 24300, Event::bypass }, { 24000 + latency + 128, Event::hostEnds },
                             { 80000, Event::limit } } },
            SequenceCase { "the host's bypass again during the fade out of it",
                           { { 24000, Event::hostBypass }, { 40000, Event::hostEnds }, { 40100, Event::hostBypass },
                             { 70000, Event::hostEnds } } },
            SequenceCase { "the host's bypass while the switch to the dry path counts down",
                           { { 24000, Event::bypass }, { 24600, Event::hostBypass }, { 40000, Event::hostEnds }, { 80000, Event::limit } } },
            SequenceCase { "the host's bypass during the fade to the dry path",
                           { { 24000, Event::bypass }, { 24000 + latency + 100, Event::hostBypass }, { 40000, Event::hostEnds },
                             { 80000, Event::limit } } },
            SequenceCase { "the host's bypass while the dry path is heard",
                           { { 24000, Event::bypass }, { 40000, Event::hostBypass }, { 60000, Event::hostEnds }, { 80000, Event::limit } } },
            SequenceCase { "the host's bypass while the switch back counts down",
                           { { 24000, Event::bypass }, { 60000, Event::limit }, { 60600, Event::hostBypass }, { 90000, Event::hostEnds } } },
            SequenceCase { "the own bypass asked for during the host's",
                           { { 24000, Event::hostBypass }, { 30000, Event::bypass }, { 40000, Event::hostEnds }, { 80000, Event::limit } } },
            SequenceCase { "the own bypass asked for and back during the host's",
                           { { 24000, Event::hostBypass }, { 30000, Event::bypass }, { 32000, Event::limit }, { 40000, Event::hostEnds } } },
            SequenceCase { "the limiter asked for during the host's over the dry path",
                           { { 24000, Event::bypass }, { 40000, Event::hostBypass }, { 50000, Event::limit }, { 60000, Event::hostEnds } } }),
        ::testing::Values (1, 32, 256, 4096)),
    [] (const ::testing::TestParamInfo<std::tuple<SequenceCase, int>>& info) {
        // The block size varies fastest, so the index divided by the number of sizes gives the
        // sequence: index 5 is Case1Block32. The 4 has to follow the list of sizes, or the case
        // numbers no longer match. The descriptions can't serve as names, since a test name may
        // not hold blanks or punctuation.
        return "Case" + std::to_string (info.index / 4) + "Block" + std::to_string (std::get<1> (info.param));
    });

// The states each way, block by block, with blocks longer than the ramp: the
// countdown runs one latency, the fade comes in the block after it ran out.
TEST (BypassStateMachine, GoesThroughTheStatesOfASwitchInOrder)
{
    using State = BypassStateMachine::State;
    BypassStateMachine machine (fadeLength);
    ModelPaths paths (2, latency, 1.0f);
    juce::AudioBuffer<float> block (2, 512), scratch (2, 512);
    // Plays one silent block and returns the state after it; only the states matter here, not the
    // sound.
    auto playBlock = [&] (bool hostBypassed = false) {
        block.clear();
        machine.startBlock (hostBypassed, paths);
        machine.processChunk (block, scratch, 0, paths);
        return machine.getState();
    };

    EXPECT_EQ (playBlock(), State::limiting);
    machine.request (false);
    EXPECT_EQ (playBlock(), State::countingDownToDry);   // 512 of 1232
    EXPECT_EQ (playBlock(), State::countingDownToDry);   // 1024
    // The third block brings the count to 1536, past 1232. The fade is only due in the next block,
    // so the limiter is still the path heard.
    EXPECT_EQ (playBlock(), State::fadingToDry);         // ran out: armed
    EXPECT_TRUE (machine.isLimiterHeard());
    // The ramp of 256 fits in one block of 512, so the fade begins and ends within this call.
    EXPECT_EQ (playBlock(), State::dry);                 // the fade
    EXPECT_FALSE (machine.isLimiterHeard());
    machine.request (true);
    // The way back takes just as long, since the limiter too has to run for one latency before it
    // is heard.
    EXPECT_EQ (playBlock(), State::countingDownToLimiter);
    EXPECT_EQ (playBlock(), State::countingDownToLimiter);
    EXPECT_EQ (playBlock(), State::fadingToLimiter);
    EXPECT_EQ (playBlock(), State::limiting);
    EXPECT_TRUE (machine.isLimiterHeard());

    using HostState = BypassStateMachine::HostState;
    playBlock (true);
    // One block covers 512 of the 1488 samples; the third reaches 1536 and completes the handover.
    EXPECT_EQ (machine.getHostState(), HostState::handingOver);   // 1232 + 256 samples from the limiter
    playBlock (true);
    playBlock (true);
    EXPECT_EQ (machine.getHostState(), HostState::dry);
    playBlock();
    EXPECT_EQ (machine.getHostState(), HostState::off);   // the fade from the dry line fits in the block
    // The host's bypass has come and gone without touching the machine's own state.
    EXPECT_EQ (machine.getState(), State::limiting);
}
