#include "OutputFile.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace
{
std::string refusal (const std::string& output, const std::string& input)
{
    try
    {
        OutputFile out (output, input);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}

// Hidden files (the temporary one) included.
int filesIn (const juce::File& folder)
{
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
        ++count;
    return count;
}
} // namespace

TEST (OutputFile, RefusesWhatCannotBeTheOutput)
{
    TemporaryFolder folder;
    const auto input = folder.path ("in.wav");
    std::ofstream (input) << "audio";
    ASSERT_EQ (::symlink (input.c_str(), folder.path ("link.wav").c_str()), 0);
    ASSERT_EQ (::link (input.c_str(), folder.path ("hard.wav").c_str()), 0);
    folder.folder.getChildFile ("folder.wav").createDirectory();
    folder.folder.getChildFile ("sub").createDirectory();

    struct Case
    {
        std::string output;
        const char* says;
    };
    for (const auto& c : { Case { input, "it is the input file" },
                           Case { folder.path ("link.wav"), "it is the input file" },
                           Case { folder.path ("hard.wav"), "it is the input file" },
                           Case { folder.path ("sub") + "/../in.wav", "it is the input file" },
                           Case { folder.path ("folder.wav"), "it is a folder" },
                           Case { folder.path ("sub") + "/", "folder" },
                           Case { folder.path ("out.flac"), "name ending in .wav" },
                           Case { folder.path ("out.wav.mp3"), "name ending in .wav" },
                           Case { folder.path ("wav"), "name ending in .wav" } })
    {
        const auto message = refusal (c.output, input);
        EXPECT_NE (message.find (c.says), std::string::npos) << c.output << ": " << message;
        EXPECT_EQ (message.rfind ("cannot write ", 0), 0u) << message;
    }
    std::ifstream in (input);
    std::string text;
    in >> text;
    EXPECT_EQ (text, "audio");
    EXPECT_TRUE (refusal (folder.path ("OUT.WAV"), input).empty());
}

TEST (OutputFile, AppearsOnlyWhenCommitted)
{
    TemporaryFolder folder;
    const auto path = folder.path ("out.wav");
    std::ofstream (path) << "old";
    {
        OutputFile out (path, {});
        ASSERT_EQ (::write (out.getFileDescriptor(), "new", 3), 3);
        EXPECT_TRUE (juce::File (out.getTemporaryPath()).existsAsFile());
        EXPECT_EQ (juce::File (path).loadFileAsString(), "old");
        // Not committed: as when a render fails.
    }
    EXPECT_EQ (juce::File (path).loadFileAsString(), "old");
    EXPECT_EQ (filesIn (folder.folder), 1);

    {
        OutputFile out (path, {});
        ASSERT_EQ (::write (out.getFileDescriptor(), "new", 3), 3);
        out.commit();
    }
    EXPECT_EQ (juce::File (path).loadFileAsString(), "new");
    EXPECT_EQ (filesIn (folder.folder), 1);
    struct stat info {};
    ASSERT_EQ (::stat (path.c_str(), &info), 0);
    const auto mask = ::umask (0);
    ::umask (mask);
    EXPECT_EQ (info.st_mode & 0777, 0666u & ~mask);
}

TEST (OutputFile, MakesMissingFolders)
{
    TemporaryFolder folder;
    const auto path = folder.path ("a") + "/b/out.wav";
    OutputFile out (path, {});
    out.commit();
    EXPECT_TRUE (juce::File (path).existsAsFile());
}

TEST (OutputFile, RefusesAFolderItCannotWriteTo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    TemporaryFolder folder;
    const auto locked = folder.folder.getChildFile ("locked");
    locked.createDirectory();
    ::chmod (locked.getFullPathName().toRawUTF8(), 0555);
    EXPECT_NE (refusal (locked.getChildFile ("out.wav").getFullPathName().toStdString(), {}).find ("cannot write"), std::string::npos);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
}

TEST (OutputFile, RefusesADiskWithoutRoom)
{
    TemporaryFolder folder;
    OutputFile out (folder.path ("out.wav"), {});
    EXPECT_THROW (out.checkRoomFor (std::uint64_t (1) << 62), std::runtime_error);
    EXPECT_NO_THROW (out.checkRoomFor (1000));
}
