#include "CommandLine.h"
#include "UsageError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
HostOptions parse (std::vector<std::string> args)
{
    args.insert (args.begin(), "peln_host");
    std::vector<const char*> argv;
    for (auto& a : args)
        argv.push_back (a.c_str());
    return CommandLine::parse ((int) argv.size(), argv.data());
}

struct RefusedCase
{
    std::vector<std::string> args;
    std::string reason;
};

class RefusedCommandLine : public testing::TestWithParam<RefusedCase>
{
};
} // namespace

TEST (CommandLine, DecimalNumbersAreWholeDecimalNumbers)
{
    const std::vector<std::pair<std::string, double>> accepted { { "-3", -3.0 }, { "0", 0.0 }, { "+2", 2.0 },
                                                                 { "0.5", 0.5 }, { ".5", 0.5 }, { "5.", 5.0 },
                                                                 { "-1.5e1", -15.0 }, { "1E-1", 0.1 } };
    for (auto& [text, value] : accepted)
    {
        const auto parsed = CommandLine::parseDecimal (text);
        ASSERT_TRUE (parsed.has_value()) << text;
        EXPECT_DOUBLE_EQ (*parsed, value) << text;
    }
    for (const char* text : { "", "e", "-", "+", ".", "-3--", "3-", "1e", "1e+", "--3", "0x10", "inf", "nan", " 1",
                              "1 ", "1,5", "1.2.3", "e5", "1e999" })
        EXPECT_FALSE (CommandLine::parseDecimal (text).has_value()) << "'" << text << "'";
}

TEST (CommandLine, IntegersHaveDigitsOnly)
{
    EXPECT_EQ (CommandLine::parseInteger ("512"), 512);
    EXPECT_EQ (CommandLine::parseInteger ("-4"), -4);
    for (const char* text : { "", "3.5", "1e3", "-", "12a", " 1", "99999999999" })
        EXPECT_FALSE (CommandLine::parseInteger (text).has_value()) << "'" << text << "'";
}

TEST (CommandLine, ReadsEveryOption)
{
    const auto options = parse ({ "--plugin", "P.vst3", "in.wav", "out.wav", "--threshold", "-3", "--pregain", "-6",
                                  "--release-ms", "20", "--curve", "Pumping", "--block", "300", "--vary-blocks", "--realtime" });
    EXPECT_EQ (options.plugin, "P.vst3");
    EXPECT_EQ (options.input, "in.wav");
    EXPECT_EQ (options.output, "out.wav");
    EXPECT_FLOAT_EQ (options.parameterTexts.at ("Threshold").getFloatValue(), -3.0f);
    EXPECT_FLOAT_EQ (options.parameterTexts.at ("PreGain").getFloatValue(), -6.0f);
    EXPECT_NEAR (options.preGain, 0.501187, 1e-6);
    EXPECT_EQ (options.releaseMs.getIntValue(), 20);
    EXPECT_EQ (options.curve, "Pumping");
    EXPECT_EQ (options.block, 300);
    EXPECT_TRUE (options.varyBlocks);
    EXPECT_TRUE (options.realtime);

    const auto defaults = parse ({ "--plugin", "P.vst3" });
    EXPECT_FALSE (defaults.realtime);
    EXPECT_EQ (defaults.block, 512);
    EXPECT_TRUE (defaults.input.isEmpty());
}

TEST (CommandLine, HelpNeedsNothingElse)
{
    EXPECT_TRUE (parse ({ "--help" }).help);
    EXPECT_TRUE (parse ({ "--plugin", "P", "--help", "--threshold", "e" }).help);
    EXPECT_NE (CommandLine::usage().find ("--realtime"), std::string::npos);
}

TEST_P (RefusedCommandLine, SaysWhy)
{
    try
    {
        parse (GetParam().args);
        FAIL() << "accepted";
    }
    catch (const UsageError& e)
    {
        EXPECT_NE (std::string (e.what()).find (GetParam().reason), std::string::npos) << e.what();
    }
}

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
                     RefusedCase { { "--plugin", "P", "--block", "0" }, "--block must lie between 1 and 65536" },
                     RefusedCase { { "--plugin", "P", "--block", "65537" }, "--block must lie between 1 and 65536" },
                     RefusedCase { { "--plugin", "P", "--curve", "Loud" }, "unknown curve Loud" },
                     RefusedCase { { "--plugin", "P", "--release-ms", "5", "--auto-release" }, "exclude each other" },
                     RefusedCase { { "--plugin", "P", "--threshold" }, "missing value for --threshold" },
                     RefusedCase { { "--plugin", "P", "--fast" }, "unknown option --fast" },
                     RefusedCase { { "--plugin", "P", "-x" }, "unknown option -x" }));
