/*
 * Exercises the output file on real files in temporary folders: which paths it refuses, when the
 * result appears and what it cleans up. Data goes to a hidden temporary file beside the target,
 * which takes the final name on commit and disappears if the object is destroyed without one. An
 * exclusive lock marks a temporary file as in use, and the tests take such locks themselves to
 * play a second render.
 */
#include "OutputFile.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace
{
// Opens the output and drops it at once. Returns the message of the refusal, or an empty string if
// the path was accepted.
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
    // The stream is a temporary, so it is closed and its text written out by the end of the
    // statement.
    std::ofstream (input) << "audio";
    // Both links lead to the input under another name, so comparing path texts would not find them
    // out.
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
    // None of the refused attempts may have touched the input.
    std::ifstream in (input);
    std::string text;
    in >> text;
    EXPECT_EQ (text, "audio");
    // The ending is accepted in capitals too.
    EXPECT_TRUE (refusal (folder.path ("OUT.WAV"), input).empty());
}

TEST (OutputFile, AppearsOnlyWhenCommitted)
{
    TemporaryFolder folder;
    const auto path = folder.path ("out.wav");
    std::ofstream (path) << "old";
    {
        OutputFile out (path, {});
        // Written through the bare descriptor, so no stream buffer can hide whether the data is in
        // the file.
        ASSERT_EQ (::write (out.getFileDescriptor(), "new", 3), 3);
        EXPECT_TRUE (juce::File (out.getTemporaryPath()).existsAsFile());
        EXPECT_EQ (juce::File (path).loadFileAsString(), "old");
        // Not committed: as when a render fails.
    }
    EXPECT_EQ (juce::File (path).loadFileAsString(), "old");
    // Just the old output is left: the temporary file went with the object.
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
    // The mask can be read only by setting it, so it is set to 0 and put back at once.
    const auto mask = ::umask (0);
    ::umask (mask);
    // The result must have the permissions of an ordinarily created file, not the private ones
    // temporary files often get: a mask of 022 gives 0644.
    EXPECT_EQ (info.st_mode & 0777, 0666u & ~mask);
}

TEST (OutputFile, MakesMissingFolders)
{
    TemporaryFolder folder;
    // Two levels are missing here, "a" and "b" inside it.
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
    // 2 ^ 62 bytes is four exbibytes, more than a disk offers; 1000 bytes must pass.
    EXPECT_THROW (out.checkRoomFor (std::uint64_t (1) << 62), std::runtime_error);
    EXPECT_NO_THROW (out.checkRoomFor (1000));
}

// A killed render's temporary file goes with the next render of the same output; what a live render holds, other
// outputs' temporary files and names outside the pattern stay.
TEST (OutputFile, RemovesOnlyLeftoversThatNoRenderHolds)
{
    TemporaryFolder folder;
    const auto path = folder.path ("out.wav");
    // `held` says whether the test locks the file, `removed` whether opening the output must
    // delete it.
    struct Case
    {
        const char* name;
        bool held;
        bool removed;
    };
    // A leftover's name is a dot, the output's name, ".partial-" and exactly six letters or
    // digits. The names that must stay break one part each: three or seven characters, a dot among
    // the six, another output, no leading dot, or something after the six.
    const Case cases[] = { { ".out.wav.partial-a1B2c3", false, true },
                           { ".out.wav.partial-ZZZZZZ", false, true },
                           { ".out.wav.partial-h3ld00", true, false },
                           { ".out.wav.partial-abc", false, false },
                           { ".out.wav.partial-abcdefg", false, false },
                           { ".out.wav.partial-ab.def", false, false },
                           { ".other.wav.partial-a1B2c3", false, false },
                           { "out.wav.partial-a1B2c3", false, false },
                           { ".out.wav.partial-a1B2c3.keep", false, false } };
    // The locks last as long as their descriptors are open, so these are kept until the checks are
    // done.
    std::vector<int> holders;
    for (auto& c : cases)
    {
        std::ofstream (folder.path (c.name)) << "audio";
        if (c.held)
        {
            // Held as a render holds its own: an exclusive lock on an open file.
            const int fd = ::open (folder.path (c.name).c_str(), O_RDONLY);
            // Locks of this kind belong to the open file, not to the process, so one taken here
            // does block another opening in the same process.
            ASSERT_EQ (::flock (fd, LOCK_EX | LOCK_NB), 0);
            holders.push_back (fd);
        }
    }
    // The name fits the pattern, but it is a folder and must stay.
    folder.folder.getChildFile (".out.wav.partial-f0lder").createDirectory();

    {
        // The clean-up takes place on construction, so the leftovers are already judged here.
        OutputFile live (path, {});
        // A second render of the same output while the first writes leaves the first's file alone.
        OutputFile second (path, {});
        EXPECT_TRUE (juce::File (live.getTemporaryPath()).existsAsFile());
        EXPECT_TRUE (juce::File (second.getTemporaryPath()).existsAsFile());
        for (auto& c : cases)
            EXPECT_EQ (juce::File (folder.path (c.name)).exists(), ! c.removed) << c.name;
        EXPECT_TRUE (folder.folder.getChildFile (".out.wav.partial-f0lder").isDirectory());
        // Only the second is committed. The first is dropped at the end of the block, which must
        // not take the finished output with it.
        second.commit();
    }
    for (auto fd : holders)
        ::close (fd);
    EXPECT_TRUE (juce::File (path).existsAsFile());

    // Released, the held one is a leftover like the others.
    OutputFile after (path, {});
    EXPECT_FALSE (juce::File (folder.path (".out.wav.partial-h3ld00")).exists());
}

// The temporary file is locked for as long as it is written and until it has its name.
TEST (OutputFile, HoldsItsTemporaryFileUntilItIsNamed)
{
    TemporaryFolder folder;
    OutputFile out (folder.path ("out.wav"), {});
    const int other = ::open (out.getTemporaryPath().c_str(), O_RDONLY);
    ASSERT_GE (other, 0);
    // A second opening of the file cannot get the lock while the output holds it.
    EXPECT_NE (::flock (other, LOCK_EX | LOCK_NB), 0);
    out.commit();
    // The descriptor still refers to the same file after its renaming, and the lock is now free.
    EXPECT_EQ (::flock (other, LOCK_EX | LOCK_NB), 0);
    ::close (other);
}
