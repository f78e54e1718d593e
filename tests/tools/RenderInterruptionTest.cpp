#include "OutputFile.h"
#include "ProgressLine.h"
#include "RenderInterruption.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

// A signal during a render: the progress line is ended, one line says the render was stopped and nothing was
// written, the temporary file is gone and the signal ends the process as it would have.
TEST (RenderInterruption, EndsTheLineSaysSoAndRemovesTheTemporaryFile)
{
    GTEST_FLAG_SET (death_test_style, "fast");
    TemporaryFolder folder;
    const auto path = folder.path ("out.wav");
    for (int signalNumber : { SIGINT, SIGTERM })
    {
        const std::string name = signalNumber == SIGINT ? "SIGINT" : "SIGTERM";
        EXPECT_EXIT (
            {
                RenderInterruption::setCommandName ("./run.sh");
                OutputFile out (path, {});
                ProgressLine progress (48000 * 60, 48000.0, stderr, true);
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                progress.update (48000 * 30);
                std::raise (signalNumber);
            },
            testing::KilledBySignal (signalNumber),
            "^\r 50%  0:30\\.0 of 1:00\\.0 [^\n]*\n\\./run\\.sh: stopped by " + name + "; nothing was written to " + path + "\n$");
        EXPECT_TRUE (std::filesystem::is_empty (folder.folder.getFullPathName().toStdString())) << name;
    }
}
