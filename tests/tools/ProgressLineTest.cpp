/*
 * Checks the text ProgressLine formats and what it writes to a stream, using a temporary file in
 * place of the terminal. The file is read back only after the ProgressLine's scope has closed, so
 * whatever its destructor writes is included.
 */
#include "ProgressLine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{
std::string written (std::FILE* file)
{
    // Pending output must be flushed and the position reset before a stream that was written to
    // can be read.
    std::fflush (file);
    std::rewind (file);
    std::string text;
    for (int c; (c = std::fgetc (file)) != EOF;)
        text += (char) c;
    return text;
}
} // namespace

TEST (ProgressLine, SaysPercentAudioTimeAndSpeed)
{
    char text[128];
    // 1:15.6 of 3:00 done in 2 s.
    ProgressLine::format (text, sizeof (text), 3628800, 8640000, 48000.0, 2.0);
    EXPECT_STREQ (text, " 42%  1:15.6 of 3:00.0  38x real time");
    // No audio and no elapsed time: both ratios would divide by zero, and the expected text is
    // 100% and 0x.
    ProgressLine::format (text, sizeof (text), 0, 0, 44100.0, 0.0);
    EXPECT_STREQ (text, "100%  0:00.0 of 0:00.0  0x real time");
}

TEST (ProgressLine, WritesNothingWhenNotOnATerminal)
{
    std::FILE* file = std::tmpfile();
    {
        ProgressLine progress (48000 * 60, 48000.0, file, false);
        for (int i = 0; i < 10; ++i)
        {
            progress.update (i * 48000);
            std::this_thread::sleep_for (std::chrono::milliseconds (30));
        }
    }
    EXPECT_EQ (written (file), "");
    std::fclose (file);
}

TEST (ProgressLine, RedrawsOneLineAndClearsIt)
{
    std::FILE* file = std::tmpfile();
    {
        ProgressLine progress (48000 * 60, 48000.0, file, true);
        progress.update (0); // too soon after the start
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        progress.update (48000 * 30);
        progress.update (48000 * 31); // too soon after the last
    }
    const auto text = written (file);
    EXPECT_EQ (text.find ('\n'), std::string::npos) << text;
    EXPECT_NE (text.find (" 50%  0:30.0 of 1:00.0"), std::string::npos) << text;
    EXPECT_EQ (text.find ("51%"), std::string::npos) << text;
    // The last four characters, carriage return and the erase-to-end-of-line sequence, leave the
    // terminal line blank.
    EXPECT_EQ (text.substr (text.size() - 4), "\r\033[K");
}
