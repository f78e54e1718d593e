/*
 * Turns argv into HostOptions in one pass, then checks the rules that span several options.
 * Numeric values pass through the strict parsers here, and those for plug-in parameters also
 * through a range check against ParameterTable. The first error throws UsageError, so a caller
 * gets either a complete set of options or none. Asking for help returns early, before the checks
 * for required options.
 */
#include "CommandLine.h"

#include "ParameterTable.h"
#include "UsageError.h"

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
// Accepts ASCII digits only, whatever the locale, and is well defined for negative char values,
// which std::isdigit is not.
bool isDigit (char c) { return c >= '0' && c <= '9'; }

// Throws unless the text is a number within [lowest, highest]: a value outside the parameter's range would be
// clamped by the plug-in, and the figures printed would be those of another setting than the one asked for.
double numberWithin (const std::string& text, const std::string& option, const ParameterSpec& parameter)
{
    const auto lowest = parameter.minimum, highest = parameter.maximum;
    const auto number = CommandLine::parseDecimal (text);
    if (! number)
        throw UsageError ("not a number for " + option + ": " + text);
    // Both ends of the range are allowed.
    if (! (*number >= lowest && *number <= highest))
        throw UsageError (option + " must lie between " + juce::String (lowest).toStdString() + " and "
                          + juce::String (highest).toStdString() + ": " + text);
    return *number;
}

// "A, B or C".
std::string curveList()
{
    const auto& names = ParameterTable::releaseCurveNames;
    std::string list;
    // The test for the first name comes first, so a list of one gets no separator. Two names give
    // "A or B", three give "A, B or C".
    for (size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string (names[i]);
    return list;
}
} // namespace

// The whole text is matched by hand before strtod sees it, because strtod alone would skip leading
// space, accept "+1", "1e3", "0x10" and "inf", and ignore trailing characters.
std::optional<double> CommandLine::parseDecimal (const std::string& text)
{
    // -? (digits [. digits?] | . digits)
    size_t i = 0;
    const auto n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "", "-" and "." do
    // not.
    size_t digits = 0;
    while (i < n && isDigit (text[i]))
        ++i, ++digits;
    if (i < n && text[i] == '.')
    {
        ++i;
        while (i < n && isDigit (text[i]))
            ++i, ++digits;
    }
    // Stopping short of the end means a character outside the grammar: "1.2.3" stops at its second
    // point, with i at 3 of 5.
    if (digits == 0 || i != n)
        return std::nullopt;

    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const double value = std::strtod (text.c_str(), nullptr);
    if (errno == ERANGE || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<int> CommandLine::parseInteger (const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    // Refuses "" and "-", for which strtoll would return 0 without an error.
    if (i == text.size())
        return std::nullopt;
    for (size_t j = i; j < text.size(); ++j)
        if (! isDigit (text[j]))
            return std::nullopt;
    errno = 0;
    const long long value = std::strtoll (text.c_str(), nullptr, 10);
    // Parsed as long long first, so that 3000000000 is seen to exceed int and is refused instead
    // of being cut down by the cast.
    if (errno == ERANGE || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return (int) value;
}

std::string CommandLine::usage (const CommandName& command)
{
    const auto& name = command.name;
    const std::string plugin = command.wrapped ? "" : " --plugin BUNDLE";
    // The 8 stands for "usage: " and the space after the command, so that continuation lines start
    // under the first option. For "peln_host" with " --plugin BUNDLE" it makes 9 + 16 + 8 = 33
    // columns.
    const std::string indent (name.size() + plugin.size() + 8, ' ');
    return "usage: " + name + plugin + " [in.wav out.wav] [--threshold dB] [--pregain dB]\n"
           + indent + "[--release-ms N | --auto-release] [--curve NAME] [--block N] [--vary-blocks]\n"
           + indent + "[--realtime]\n"
           + "       " + name + plugin + " --screenshot FILE.png [options]\n"
           + "       " + name + " --help\n"
           + "Limits a mono or stereo WAV file (PCM 8, 16, 24 or 32-bit, float 32 or 64-bit; RIFF or RF64; 1 to 1536 kHz)\n"
             "into a 32-bit float WAV (RF64 past 4 GiB), rendered as a host exports; --realtime plays it at real time.\n"
             "Numbers are plain decimals such as -3, 0.5 or .5 (no exponent, no plus sign).\n";
}

HostOptions CommandLine::parse (int argc, const char* const* argv)
{
    HostOptions options;
    // Collects the arguments that are not options. A lone "-" counts as one of them, since an
    // option needs at least one more character.
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        // Steps the loop's own index, so the value is not read again as an argument. It is taken
        // as it stands, even with a leading minus, which is what lets "--threshold -6" work.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError ("missing value for " + arg);
            return argv[++i];
        };

        if (arg == "--help" || arg == "-h")
        {
            // Later arguments are not looked at, but an error before this one has already thrown.
            options.help = true;
            return options;
        }
        if (arg == "--plugin")
            options.plugin = value();
        else if (arg == "--threshold")
            options.parameterTexts[ParameterTable::threshold.id] = juce::String (numberWithin (value(), arg, ParameterTable::threshold));
        else if (arg == "--pregain")
        {
            // Kept in two forms: the text in dB for the parameter, and the linear factor, about
            // 1.995 for 6 dB.
            const auto db = numberWithin (value(), arg, ParameterTable::preGain);
            options.parameterTexts[ParameterTable::preGain.id] = juce::String (db);
            options.preGain = std::pow (10.0, db / 20.0);
        }
        else if (arg == "--release-ms")
            options.releaseMs = juce::String (numberWithin (value(), arg, ParameterTable::releaseTime));
        else if (arg == "--auto-release")
            options.autoRelease = ParameterTable::autoReleaseOn;
        else if (arg == "--curve")
        {
            options.curve = value();
            const auto& names = ParameterTable::releaseCurveNames;
            // The name has to match exactly, including case.
            if (std::none_of (names.begin(), names.end(), [&] (const char* name) { return options.curve == name; }))
                throw UsageError ("unknown curve " + options.curve.toStdString() + " (" + curveList() + ")");
        }
        else if (arg == "--block")
        {
            const auto text = value();
            const auto block = parseInteger (text);
            if (! block)
                throw UsageError ("not a whole number for --block: " + text);
            if (*block < 1 || *block > 65536)
                throw UsageError ("--block must lie between 1 and 65536: " + text);
            options.block = *block;
        }
        else if (arg == "--vary-blocks")
            options.varyBlocks = true;
        else if (arg == "--realtime")
            options.realtime = true;
        else if (arg == "--screenshot")
            options.screenshot = value();
        else if (arg.size() > 1 && arg[0] == '-')
            throw UsageError ("unknown option " + arg);
        else
            files.push_back (arg);
    }

    // These checks wait until all arguments are read, so the order of the options does not matter.
    // A repeated option that takes a value keeps its last one.
    if (options.plugin.isEmpty())
        throw UsageError ("no --plugin given");
    if (files.size() == 2)
    {
        options.input = files[0];
        options.output = files[1];
    }
    else if (! files.empty())
        throw UsageError ("give both an input and an output file, or neither");
    if (options.releaseMs.isNotEmpty() && options.autoRelease.isNotEmpty())
        throw UsageError ("--release-ms and --auto-release exclude each other");
    if (options.screenshot.isNotEmpty() && ! files.empty())
        throw UsageError ("--screenshot takes no audio files");
    return options;
}
