/*
 * Runs the command-line parser on argument lists and checks the options it returns, the messages
 * it refuses with and the usage text it prints. The local parse helper turns a list of strings
 * into an argc and argv pair, so a test states just the arguments. Refusals are a table of
 * argument lists and message fragments, run through one parameterised test. The README and the
 * parameter table are read at run time, so a change in either that the parser does not follow
 * makes a test fail.
 */
#include "CommandLine.h"
#include "CommandName.h"
#include "ParameterTable.h"
#include "UsageError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Taken by value because the program name is put in front; the parser gets it as argv[0], as from
// a shell.
HostOptions parse (std::vector<std::string> args)
{
    // This has to come before the pointers are gathered: inserting moves the strings and would
    // leave earlier pointers dangling.
    args.insert (args.begin(), "peln_host");
    std::vector<const char*> argv;
    // By reference, so that the pointers lead into args, which lives until the parser has
    // returned. A copy would die at the end of each round.
    for (auto& a : args)
        argv.push_back (a.c_str());
    return CommandLine::parse ((int) argv.size(), argv.data());
}

// One argument list that must be refused, with a part of the message that must come with it.
struct RefusedCase
{
    std::vector<std::string> args;
    std::string reason;
};

// Empty on purpose: it ties the case type to the name under which the test body and the table of
// cases meet.
class RefusedCommandLine : public testing::TestWithParam<RefusedCase>
{
};
} // namespace

// What the README says a number is: digits with at most one decimal point and an optional leading minus, its
// examples accepted and its counter-examples refused (the README's sentence is checked below to say so).
TEST (CommandLine, DecimalNumbersArePlainDecimalNumbers)
{
    // The bare forms matter here: ".5" and "5." have digits on one side of the point only, and
    // "-.5" adds a sign to that.
    const std::vector<std::pair<std::string, double>> accepted { { "-3", -3.0 }, { "0", 0.0 }, { "0.5", 0.5 },
                                                                 { ".5", 0.5 }, { "5.", 5.0 }, { "-0.25", -0.25 },
                                                                 { "-.5", -0.5 }, { "512", 512.0 } };
    for (auto& [text, value] : accepted)
    {
        const auto parsed = CommandLine::parseDecimal (text);
        // Stops the test when there is no value, since the next line dereferences it.
        ASSERT_TRUE (parsed.has_value()) << text;
        EXPECT_DOUBLE_EQ (*parsed, value) << text;
    }
    // Several of these would pass a strtod-style conversion: exponents, "0x10", "inf", "nan", a
    // leading plus and a leading space. Others, such as "-3--" and "1.2.3", begin with a number
    // and must not be read halfway.
    for (const char* text : { "", "e", "-", "+", ".", "-.", "-3--", "3-", "+3", "+512", "1e-1", "-1e0", "1E-1", "1e",
                              "--3", "0x10", "inf", "nan", " 1", "1 ", "1,5", "1.2.3", "e5", "1e999" })
        EXPECT_FALSE (CommandLine::parseDecimal (text).has_value()) << "'" << text << "'";
}

TEST (CommandLine, IntegersHaveDigitsAndAnOptionalMinus)
{
    EXPECT_EQ (CommandLine::parseInteger ("512"), 512);
    EXPECT_EQ (CommandLine::parseInteger ("-4"), -4);
    // The last text is all digits but exceeds what a 32-bit int can hold (2147483647), so it has
    // to be refused and not wrapped round.
    for (const char* text : { "", "+512", "3.5", "1e3", "-", "12a", " 1", "0x10", "99999999999" })
        EXPECT_FALSE (CommandLine::parseInteger (text).has_value()) << "'" << text << "'";
}

// The README's sentence on numbers names these examples, and the command line takes and refuses them as it says.
TEST (CommandLine, ReadmeSaysWhatANumberIs)
{
    const auto readme = juce::File (PELN_README).loadFileAsString();
    // Cuts out the text from the opening words to " are refused", both included, and joins its
    // lines, so that a line break in the README does not end up inside an example.
    const auto sentence = readme.fromFirstOccurrenceOf ("Numbers are plain decimals", true, false)
                              .upToFirstOccurrenceOf (" are refused", true, false)
                              .replace ("\n", " ");
    // If the opening words are gone the cut is empty, and the test stops here with a message
    // instead of checking nothing.
    ASSERT_TRUE (sentence.endsWith (" are refused")) << "no sentence on numbers in the README";
    // "... as in `-3`, `0.5` or `.5`); `+3`, `1e-1` and `0x10` are refused"
    const auto accepted = sentence.upToFirstOccurrenceOf (";", false, false);
    // The semicolon divides the sentence: examples before it must be taken, those after it
    // refused.
    const auto refused = sentence.fromFirstOccurrenceOf (";", false, false);
    // Collects what stands between pairs of backticks, in order.
    auto quoted = [] (const juce::String& text) {
        juce::StringArray items;
        // Each step drops the text up to an opening backtick and then up to its closing one. From
        // "`+3`, `1e-1`" it takes +3, goes on with ", `1e-1`", takes 1e-1 and ends.
        for (auto rest = text; rest.contains ("`"); rest = rest.fromFirstOccurrenceOf ("`", false, false).fromFirstOccurrenceOf ("`", false, false))
            items.add (rest.fromFirstOccurrenceOf ("`", false, false).upToFirstOccurrenceOf ("`", false, false));
        return items;
    };
    // Without a minimum count, a sentence that lost its backticks would give empty lists and the
    // loops below would pass without testing anything.
    EXPECT_GE (quoted (accepted).size(), 3) << sentence;
    EXPECT_GE (quoted (refused).size(), 3) << sentence;
    for (auto& text : quoted (accepted))
        EXPECT_TRUE (CommandLine::parseDecimal (text.toStdString()).has_value()) << text;
    for (auto& text : quoted (refused))
    {
        // A refused example must fail as a decimal and as a whole number, because options of both
        // kinds fall under the sentence.
        EXPECT_FALSE (CommandLine::parseDecimal (text.toStdString()).has_value()) << text;
        EXPECT_FALSE (CommandLine::parseInteger (text.toStdString()).has_value()) << text;
    }
}

TEST (CommandLine, ReadsEveryOption)
{
    // The file names stand between options, and "-3" and "-6" must be taken as values although
    // they start with a minus like an option.
    const auto options = parse ({ "--plugin", "P.vst3", "in.wav", "out.wav", "--threshold", "-3", "--pregain", "-6",
                                  "--release-ms", "20", "--curve", "Pumping", "--block", "300", "--vary-blocks", "--realtime" });
    EXPECT_EQ (options.plugin, "P.vst3");
    EXPECT_EQ (options.input, "in.wav");
    EXPECT_EQ (options.output, "out.wav");
    // The parameter values are kept as text under the parameter's name, so they are compared by
    // the number they spell.
    EXPECT_FLOAT_EQ (options.parameterTexts.at ("Threshold").getFloatValue(), -3.0f);
    EXPECT_FLOAT_EQ (options.parameterTexts.at ("PreGain").getFloatValue(), -6.0f);
    // The same option also sets a linear gain: 10 ^ (-6 / 20) = 0.501187.
    EXPECT_NEAR (options.preGain, 0.501187, 1e-6);
    EXPECT_EQ (options.releaseMs.getIntValue(), 20);
    EXPECT_EQ (options.curve, "Pumping");
    EXPECT_EQ (options.block, 300);
    EXPECT_TRUE (options.varyBlocks);
    EXPECT_TRUE (options.realtime);

    // With nothing but the plug-in given, the rest keeps its defaults and no input file is needed.
    const auto defaults = parse ({ "--plugin", "P.vst3" });
    EXPECT_FALSE (defaults.realtime);
    EXPECT_EQ (defaults.block, 512);
    EXPECT_TRUE (defaults.input.isEmpty());
}

// The options of the parameters take the whole range of the plug-in's parameter table and nothing past it, and
// the curves it names.
TEST (CommandLine, OptionsTakeTheRangesOfTheParameterTable)
{
    struct Case
    {
        const char* option;
        // Refers to the table's own entry, so the limits tested follow the table when it changes.
        const ParameterSpec& parameter;
    };
    for (const auto& c : { Case { "--threshold", ParameterTable::threshold }, Case { "--pregain", ParameterTable::preGain },
                           Case { "--release-ms", ParameterTable::releaseTime } })
    {
        const auto& p = c.parameter;
        // Both ends belong to the range.
        for (const auto value : { p.minimum, p.maximum })
            EXPECT_NO_THROW (parse ({ "--plugin", "P", c.option, juce::String (value).toStdString() })) << c.option << " " << value;
        // Half a unit past either end must already be refused.
        for (const auto value : { p.minimum - 0.5, p.maximum + 0.5 })
            EXPECT_THROW (parse ({ "--plugin", "P", c.option, juce::String (value).toStdString() }), UsageError)
                << c.option << " " << value;
    }
    for (const auto* name : ParameterTable::releaseCurveNames)
        EXPECT_EQ (parse ({ "--plugin", "P", "--curve", name }).curve, name);
    EXPECT_EQ (parse ({ "--plugin", "P", "--auto-release" }).autoRelease, ParameterTable::autoReleaseOn);
}

TEST (CommandLine, HelpNeedsNothingElse)
{
    EXPECT_TRUE (parse ({ "--help" }).help);
    // Help also wins over a value that would otherwise be refused, here "e" for a number that
    // follows it.
    EXPECT_TRUE (parse ({ "--plugin", "P", "--help", "--threshold", "e" }).help);
}

// The usage names what the user ran, and through the wrapper leaves out the --plugin that the wrapper gives.
TEST (CommandLine, UsageNamesTheCommandThatWasRun)
{
    // A wrapper command that is null and one that is empty both mean that no wrapper was used.
    // Then the name is the last part of argv0; a wrapper's command is kept as typed, folders
    // included.
    struct Case
    {
        const char* argv0;
        const char* wrapperCommand;
        const char* name;
        bool wrapped;
    };
    for (auto c : { Case { "/home/me/peln/build/tools/peln_host", nullptr, "peln_host", false },
                    Case { "peln_host", "", "peln_host", false },
                    Case { "./peln_host", nullptr, "peln_host", false },
                    Case { "/home/me/peln/build/tools/peln_host", "./run.sh", "./run.sh", true },
                    Case { "peln_host", "../peln/run.sh", "../peln/run.sh", true } })
    {
        const auto command = CommandName::of (c.argv0, c.wrapperCommand);
        EXPECT_EQ (command.name, c.name) << c.argv0;
        EXPECT_EQ (command.wrapped, c.wrapped) << c.argv0;

        const auto usage = CommandLine::usage (command);
        const std::string name (c.name);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the usage begins with the line.
        EXPECT_EQ (usage.rfind ("usage: " + name + (c.wrapped ? " [in.wav out.wav]" : " --plugin BUNDLE [in.wav out.wav]"), 0), 0u) << usage;
        // Seven spaces are the width of "usage: ", which puts the further forms under the first.
        EXPECT_NE (usage.find ("\n       " + name + (c.wrapped ? "" : " --plugin BUNDLE") + " --screenshot FILE.png"), std::string::npos) << usage;
        EXPECT_NE (usage.find ("\n       " + name + " --help\n"), std::string::npos) << usage;
        // The option must be absent exactly when the command is wrapped, so the two truth values
        // are compared.
        EXPECT_EQ (usage.find ("--plugin") == std::string::npos, c.wrapped) << usage;
        EXPECT_NE (usage.find ("--realtime"), std::string::npos) << usage;
        // The name of the command that was not used must not slip into the text.
        EXPECT_EQ (usage.find (c.wrapped ? "peln_host" : "run.sh"), std::string::npos) << usage;
    }
}

TEST_P (RefusedCommandLine, SaysWhy)
{
    try
    {
        parse (GetParam().args);
        // Reached just when the parser returned, which means that it took arguments it should have
        // refused.
        FAIL() << "accepted";
    }
    catch (const UsageError& e)
    {
        // Looks for a fragment, so the wording around it can change without breaking the case.
        EXPECT_NE (std::string (e.what()).find (GetParam().reason), std::string::npos) << e.what();
    }
}

// One file and three files give the same message, since the files must come as a pair or not at
// all. The block sizes 0 and 65537 lie one step outside the limits on either side. Where a case
// repeats the offending text in its reason, the message has to quote it whole, as with "-3--".
INSTANTIATE_TEST_SUITE_P (
    CommandLine, RefusedCommandLine,
    testing::Values (RefusedCase { { "in.wav", "out.wav" }, "no --plugin" },
                     RefusedCase { { "--plugin", "P", "in.wav" }, "both an input and an output" },
                     RefusedCase { { "--plugin", "P", "a.wav", "b.wav", "c.wav" }, "both an input and an output" },
                     RefusedCase { { "--plugin", "P", "--threshold", "e" }, "not a number for --threshold: e" },
                     RefusedCase { { "--plugin", "P", "--threshold", "-" }, "not a number for --threshold: -" },
                     RefusedCase { { "--plugin", "P", "--threshold", "-3--" }, "not a number for --threshold: -3--" },
                     RefusedCase { { "--plugin", "P", "--pregain", "1e" }, "not a number for --pregain" },
                     RefusedCase { { "--plugin", "P", "--release-ms", "fast" }, "not a number for --release-ms" },
                     RefusedCase { { "--plugin", "P", "--threshold", "-61" }, "must lie between" },
                     RefusedCase { { "--plugin", "P", "--threshold", "1" }, "must lie between" },
                     RefusedCase { { "--plugin", "P", "--pregain", "20.5" }, "must lie between" },
                     RefusedCase { { "--plugin", "P", "--release-ms", "0" }, "must lie between" },
                     RefusedCase { { "--plugin", "P", "--block", "3.5" }, "not a whole number for --block" },
                     RefusedCase { { "--plugin", "P", "--block", "1e3" }, "not a whole number for --block" },
                     RefusedCase { { "--plugin", "P", "--block", "+512" }, "not a whole number for --block: +512" },
                     RefusedCase { { "--plugin", "P", "--threshold", "1e-1" }, "not a number for --threshold: 1e-1" },
                     RefusedCase { { "--plugin", "P", "--threshold", "-1e0" }, "not a number for --threshold: -1e0" },
                     RefusedCase { { "--plugin", "P", "--pregain", "+2" }, "not a number for --pregain: +2" },
                     RefusedCase { { "--plugin", "P", "--block", "0" }, "--block must lie between 1 and 65536" },
                     RefusedCase { { "--plugin", "P", "--block", "65537" }, "--block must lie between 1 and 65536" },
                     RefusedCase { { "--plugin", "P", "--curve", "Loud" }, "unknown curve Loud" },
                     RefusedCase { { "--plugin", "P", "--release-ms", "5", "--auto-release" }, "exclude each other" },
                     RefusedCase { { "--plugin", "P", "--threshold" }, "missing value for --threshold" },
                     RefusedCase { { "--plugin", "P", "--fast" }, "unknown option --fast" },
                     RefusedCase { { "--plugin", "P", "-x" }, "unknown option -x" }));
