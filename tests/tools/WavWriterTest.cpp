/*
 * Writes a stereo ramp through a WavWriter and checks the finished file three ways: by its raw
 * header fields, through JUCE's reader and through WavReader. A lowered size limit moves the
 * switch from RIFF to RF64 to between 10 and 11 frames, so both sides of it are tested with tiny
 * files. The real limit is checked by arithmetic alone, and a device that is always full stands
 * for failing writes.
 */
#include "TemporaryFolder.h"
#include "WavReader.h"
#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
std::vector<unsigned char> contents (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Assembles little-endian bytes whatever the machine's own order. Each is widened before the
// shift, since a high byte shifted by 24 as an int could reach the sign bit. The caller must make
// sure that four bytes exist at the offset.
std::uint32_t u32At (const std::vector<unsigned char>& b, size_t at)
{
    return (std::uint32_t) b[at] | ((std::uint32_t) b[at + 1] << 8) | ((std::uint32_t) b[at + 2] << 16) | ((std::uint32_t) b[at + 3] << 24);
}

std::uint64_t u64At (const std::vector<unsigned char>& b, size_t at) { return u32At (b, at) | ((std::uint64_t) u32At (b, at + 4) << 32); }

std::string idAt (const std::vector<unsigned char>& b, size_t at) { return std::string (b.begin() + (long) at, b.begin() + (long) at + 4); }

// Where a chunk starts, found by walking the chunks from the start as a reader does.
size_t findChunk (const std::vector<unsigned char>& b, const char* id)
{
    // Chunks begin after the 12 bytes of file id, size and WAVE, and a header needs 8 bytes to be
    // read.
    for (size_t at = 12; at + 8 <= b.size();)
    {
        if (idAt (b, at) == id)
            return at;
        // No padding byte is added, so the walk relies on even sizes for the chunks it steps over.
        at += 8 + u32At (b, at + 4);
    }
    return std::string::npos;
}

// Stereo frames of a ramp, written in uneven blocks.
std::string writeRamp (const TemporaryFolder& folder, int frames, std::uint64_t sizeLimit, bool& rf64)
{
    const auto path = folder.path ("out.wav");
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WavWriter writer (fd, path, 48000.0, 2, sizeLimit);
    std::vector<float> left ((size_t) frames), right ((size_t) frames);
    for (int i = 0; i < frames; ++i)
    {
        left[(size_t) i] = (float) i / 1000.0f;
        right[(size_t) i] = -(float) i / 1000.0f;
    }
    for (int start = 0; start < frames;)
    {
        // Ten frames go out as 3, 3, 3 and 1. With zero frames the loop is skipped and the file is
        // finished without a single write.
        const int n = std::min (3, frames - start);
        const float* channels[] = { left.data() + start, right.data() + start };
        writer.write (channels, n);
        start += n;
    }
    // The format is asked for, and the descriptor closed, only once finish has run. The descriptor
    // is opened and closed here, outside the writer.
    writer.finish();
    rf64 = writer.isRf64();
    ::close (fd);
    return path;
}

struct BoundaryCase
{
    const char* name;
    int frames;
    bool rf64;
};

class WavWriterBoundary : public testing::TestWithParam<BoundaryCase>
{
};

// The 32-bit limit lowered to the RIFF size of a stereo float file of 10 frames (86 bytes of header after the
// size field, 8 bytes a frame).
constexpr std::uint64_t tenFrameLimit = 86 + 8 * 10;
} // namespace

TEST_P (WavWriterBoundary, HeaderAgreesWithTheData)
{
    const auto& c = GetParam();
    TemporaryFolder folder;
    bool rf64 = false;
    const auto path = writeRamp (folder, c.frames, tenFrameLimit, rf64);
    // Ten frames give 86 + 80 = 166, equal to the limit and still RIFF; eleven give 174 and must
    // be RF64.
    EXPECT_EQ (rf64, c.rf64);

    const auto b = contents (path);
    const auto data = findChunk (b, "data");
    ASSERT_NE (data, std::string::npos);
    // Counts everything up to the end of the file, so a chunk or stray bytes after the audio would
    // fail the next check.
    const auto dataBytes = b.size() - (data + 8);
    EXPECT_EQ (dataBytes, (size_t) c.frames * 8u);
    const auto fact = findChunk (b, "fact");
    ASSERT_NE (fact, std::string::npos);
    if (c.rf64)
    {
        EXPECT_EQ (idAt (b, 0), "RF64");
        EXPECT_EQ (u32At (b, 4), 0xffffffffu);
        EXPECT_EQ (idAt (b, 12), "ds64");
        // The ds64 body starts at 12 + 8 = 20 and holds the RIFF size, data size and frame count,
        // 8 bytes each.
        EXPECT_EQ (u64At (b, 20), b.size() - 8);
        EXPECT_EQ (u64At (b, 28), dataBytes);
        EXPECT_EQ (u64At (b, 36), (std::uint64_t) c.frames);
        EXPECT_EQ (u32At (b, data + 4), 0xffffffffu);
        EXPECT_EQ (u32At (b, fact + 8), 0xffffffffu);
    }
    else
    {
        EXPECT_EQ (idAt (b, 0), "RIFF");
        EXPECT_EQ (u32At (b, 4), b.size() - 8);
        // In a plain RIFF file a JUNK chunk, which readers skip, stands where RF64 has its ds64.
        EXPECT_EQ (idAt (b, 12), "JUNK");
        EXPECT_EQ (u32At (b, data + 4), dataBytes);
        EXPECT_EQ (u32At (b, fact + 8), (std::uint32_t) c.frames);
    }
    const auto format = findChunk (b, "fmt ");
    ASSERT_NE (format, std::string::npos);
    EXPECT_EQ (b[format + 8], 3); // IEEE float
    EXPECT_EQ (u32At (b, format + 12), 48000u);

    // Read back by JUCE's own WAV reader, which knows RF64 too.
    juce::WavAudioFormat wav;
    // The true argument makes JUCE delete the stream if no reader can be made; otherwise the
    // reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, c.frames);
    EXPECT_EQ (reader->numChannels, 2u);
    // An empty file has no last sample: the index below would be -1.
    if (c.frames > 0)
    {
        juce::AudioBuffer<float> audio (2, c.frames);
        reader->read (&audio, 0, c.frames, 0, true, true);
        EXPECT_EQ (audio.getSample (0, c.frames - 1), (float) (c.frames - 1) / 1000.0f);
        EXPECT_EQ (audio.getSample (1, c.frames - 1), -(float) (c.frames - 1) / 1000.0f);
    }

    WavReader ours (path);
    EXPECT_EQ (ours.getLengthInFrames(), c.frames);
    EXPECT_FALSE (ours.claimsMoreThanItHolds());
}

INSTANTIATE_TEST_SUITE_P (WavWriter, WavWriterBoundary,
                          testing::Values (BoundaryCase { "empty", 0, false }, BoundaryCase { "under", 9, false },
                                           BoundaryCase { "at_limit", 10, false }, BoundaryCase { "past_limit", 11, true },
                                           BoundaryCase { "far_past", 1000, true }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (WavWriter, ProperLimitIsTheRiffSizeField)
{
    EXPECT_EQ (WavWriter::riffSizeLimit, 0xffffffffu);
    // A 2-hour stereo 48 kHz float file fits RIFF (2.76 GB); 3.2 hours does not.
    EXPECT_LE (WavWriter::fileSizeFor (7200ull * 48000, 2) - 8, WavWriter::riffSizeLimit);
    // The audio alone is 11600 * 48000 * 8 = 4,454,400,000 bytes, above 4,294,967,295. The 8
    // subtracted are the file id and the size field, which a RIFF size leaves out.
    EXPECT_GT (WavWriter::fileSizeFor (11600ull * 48000, 2) - 8, WavWriter::riffSizeLimit);
}

TEST (WavWriter, AFullDiskIsAnError)
{
    const int fd = ::open ("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    const float samples[4096] {};
    const float* channels[] = { samples, samples };
    // The error may surface in a write or only in finish, so the writer's whole life is inside the
    // check.
    EXPECT_THROW (
        {
            WavWriter writer (fd, "/dev/full", 48000.0, 2);
            for (int i = 0; i < 1000; ++i)
                writer.write (channels, 4096);
            writer.finish();
        },
        std::runtime_error);
    ::close (fd);
}
