/*
 * Builds small WAV files byte by byte, opens each with a WavReader and compares the reported
 * length, rate and samples with what was put in. Intact, truncated, overdeclared, unsupported and
 * randomly damaged files are covered. Files that should open are drained through readAll, which
 * gathers the blocks into one vector per channel. Files that should be refused go through
 * errorKind, which turns the constructor's exception into a kind and a message to compare.
 */
#include "TemporaryFolder.h"
#include "WavBytes.h"
#include "WavReader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

namespace
{
// Four frames of a stereo ramp, as each encoding stores it.
struct EncodingCase
{
    const char* name;
    std::uint16_t tag;
    int bits;
    // When set, the header is written by fmtExtensible and tag becomes the sub-format code instead
    // of the main format tag.
    bool extensible;
    // Interleaved as in the file, left then right for each frame, while the expected values below
    // are separated by channel.
    std::vector<unsigned char> data;
    std::vector<float> left, right;
};

// Copies the values' bytes as they lie in memory, which matches the little-endian order of a WAV
// file on a little-endian machine.
std::vector<unsigned char> floats (const std::vector<float>& values)
{
    std::vector<unsigned char> out (values.size() * 4);
    std::memcpy (out.data(), values.data(), out.size());
    return out;
}

std::vector<unsigned char> doubles (const std::vector<double>& values)
{
    std::vector<unsigned char> out (values.size() * 8);
    std::memcpy (out.data(), values.data(), out.size());
    return out;
}

std::vector<EncodingCase> encodingCases()
{
    // 8-bit samples are unsigned around 0x80: 0xc0 gives (192 - 128) / 128 = 0.5 and 0x00 gives
    // -1. The wider integers are signed and little-endian, so the 16-bit bytes 0x00 0x80 are
    // -32768, or -1. The float rows go beyond 1 on purpose: 1.5 and -2.0 must come back unclipped.
    return {
        { "pcm8", 1, 8, false, { 0x80, 0x00, 0xc0, 0xff }, { 0.0f, 0.5f }, { -1.0f, 127.0f / 128.0f } },
        { "pcm16", 1, 16, false, { 0x00, 0x00, 0x00, 0x80, 0x00, 0x40, 0xff, 0x7f }, { 0.0f, 0.5f }, { -1.0f, 32767.0f / 32768.0f } },
        { "pcm24", 1, 24, false, { 0, 0, 0, 0, 0, 0x80, 0, 0, 0x40, 0xff, 0xff, 0xff }, { 0.0f, 0.5f }, { -1.0f, -1.0f / 8388608.0f } },
        { "pcm32", 1, 32, false, { 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0, 0, 0xc0 }, { 0.0f, 0.5f }, { -1.0f, -0.5f } },
        { "float32", 3, 32, false, floats ({ 0.25f, -0.75f, 1.5f, -2.0f }), { 0.25f, 1.5f }, { -0.75f, -2.0f } },
        { "float64", 3, 64, false, doubles ({ 0.25, -0.75, 1.5, -2.0 }), { 0.25f, 1.5f }, { -0.75f, -2.0f } },
        { "extensible_pcm24", 1, 24, true, { 0, 0, 0, 0, 0, 0x80, 0, 0, 0x40, 0xff, 0xff, 0xff }, { 0.0f, 0.5f }, { -1.0f, -1.0f / 8388608.0f } },
        { "extensible_float64", 3, 64, true, doubles ({ 0.25, -0.75, 1.5, -2.0 }), { 0.25f, 1.5f }, { -0.75f, -2.0f } },
    };
}

class WavReaderEncoding : public testing::TestWithParam<EncodingCase>
{
};

// Reads until a call returns no frames and appends just the n frames that call delivered, since
// the last block can be short and the rest of the buffer is then stale. The small default block
// makes even the tiny files here take several reads. A reader with zero channels yields an empty
// outer vector, so callers that may meet one must check before indexing.
std::vector<std::vector<float>> readAll (WavReader& reader, int block = 3)
{
    std::vector<std::vector<float>> all ((size_t) reader.getNumChannels());
    std::vector<std::vector<float>> buffer ((size_t) reader.getNumChannels(), std::vector<float> ((size_t) block));
    std::vector<float*> pointers;
    for (auto& b : buffer)
        pointers.push_back (b.data());
    for (int n; (n = reader.read (pointers.data(), block)) > 0;)
        for (size_t c = 0; c < all.size(); ++c)
            all[c].insert (all[c].end(), buffer[c].begin(), buffer[c].begin() + n);
    return all;
}

// Writes frames of audio but declares declaredFrames in the data chunk, so the two can be made to
// disagree. Each sample is 0x1000, which reads as 0.125.
WavBytes pcm16Stereo (std::uint32_t frames, std::uint32_t declaredFrames)
{
    WavBytes format;
    format.fmt (1, 2, 48000, 16);
    std::vector<unsigned char> data (frames * 4);
    for (size_t i = 0; i < data.size(); i += 2)
        data[i + 1] = 0x10; // 4096 / 32768
    return WavBytes::riff (format, data, declaredFrames * 4);
}

// Expects the constructor to throw. If it doesn't, the failure is recorded without ending the
// test, and the returned kind merely gives the function a value.
WavReader::Error::Kind errorKind (const std::string& path, std::string& message)
{
    try
    {
        WavReader reader (path);
    }
    catch (const WavReader::Error& e)
    {
        message = e.what();
        return e.kind;
    }
    ADD_FAILURE() << path << " was read";
    return WavReader::Error::Kind::notReadable;
}
} // namespace

TEST_P (WavReaderEncoding, ReadsTheSamplesAsFloats)
{
    const auto& c = GetParam();
    WavBytes format;
    if (c.extensible)
        format.fmtExtensible (c.tag, 2, 44100, c.bits);
    else
        format.fmt (c.tag, 2, 44100, c.bits);
    TemporaryFolder folder;
    WavBytes::riff (format, c.data, (std::uint32_t) c.data.size()).save (folder.path ("in.wav"));

    WavReader reader (folder.path ("in.wav"));
    EXPECT_EQ (reader.getNumChannels(), 2);
    EXPECT_EQ (reader.getSampleRate(), 44100.0);
    EXPECT_EQ (reader.getLengthInFrames(), 2);
    EXPECT_FALSE (reader.claimsMoreThanItHolds());
    // Blocks of one frame make the reader carry its position from call to call. The comparisons
    // can be exact because each expected value is representable as a float.
    const auto all = readAll (reader, 1);
    EXPECT_EQ (all[0], c.left);
    EXPECT_EQ (all[1], c.right);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P (WavReader, WavReaderEncoding, testing::ValuesIn (encodingCases()),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (WavReader, TrustsTheFileOverAHeaderThatClaimsMore)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* name;
        std::uint32_t frames, declared;
    };
    // A file cut to a third; a data chunk declared 100 times too big; 0xFFFFFFFF bytes declared.
    for (auto c : { Case { "third", 1000, 3000 }, Case { "hundredfold", 1000, 100000 }, Case { "all", 48000, 0x3fffffff } })
    {
        auto bytes = pcm16Stereo (c.frames, c.declared);
        // 0xFFFFFFFF is no multiple of the four-byte frame, so pcm16Stereo can only get to
        // 0xFFFFFFFC and the low byte is patched afterwards. The size field sits just before the
        // audio: 192044 - 192000 - 4 = offset 40.
        if (c.declared == 0x3fffffff)
            bytes.bytes[bytes.bytes.size() - c.frames * 4 - 4] = 0xff; // the size's low byte: 0xFFFFFFFF
        bytes.save (folder.path (c.name));
        WavReader reader (folder.path (c.name));
        EXPECT_EQ (reader.getLengthInFrames(), c.frames) << c.name;
        EXPECT_TRUE (reader.claimsMoreThanItHolds()) << c.name;
        EXPECT_GT (reader.getDeclaredFrames(), reader.getLengthInFrames()) << c.name;
        const auto all = readAll (reader, 4096);
        // Stops the test on a wrong count, because back() on an empty vector below would be
        // undefined.
        ASSERT_EQ (all[0].size(), c.frames) << c.name;
        EXPECT_EQ (all[1].back(), 0.125f) << c.name;
    }
}

TEST (WavReader, TrailingBytesOfAPartFrameAreNoFrame)
{
    TemporaryFolder folder;
    auto bytes = pcm16Stereo (10, 10);
    // Ten frames are 40 bytes; 37 remain, which is nine whole frames and one stray byte, while the
    // header still declares 40.
    bytes.bytes.resize (bytes.bytes.size() - 3);
    bytes.save (folder.path ("cut.wav"));
    WavReader reader (folder.path ("cut.wav"));
    EXPECT_EQ (reader.getLengthInFrames(), 9);
    EXPECT_EQ (readAll (reader)[0].size(), 9u);
}

TEST (WavReader, SkipsOtherChunksAndReadsRf64Sizes)
{
    TemporaryFolder folder;
    // A LIST chunk of odd size (padded) before the format, and an RF64 header whose data size is in ds64.
    WavBytes file;
    file.id ("RF64");
    // In RF64 this value says that the real size is in the ds64 chunk; the data chunk below uses
    // it the same way.
    file.u32 (0xffffffff);
    file.id ("WAVE");
    file.id ("ds64");
    // Three 64-bit fields (RIFF size, data size, frame count) and a 32-bit table length: 3 * 8 + 4
    // = 28.
    file.u32 (28);
    file.u64 (0);
    // Five frames of two 4-byte floats, 40 bytes. This is the size that must decide where the
    // audio ends.
    file.u64 (5 * 8);
    file.u64 (5);
    file.u32 (0);
    file.id ("LIST");
    file.u32 (3);
    // The declared size of 3 leaves out the padding byte; a reader that forgot it would look for
    // the next chunk one byte too early.
    file.raw ({ 'a', 'b', 'c', 0 });
    file.fmt (3, 2, 96000, 32);
    file.id ("data");
    file.u32 (0xffffffff);
    file.raw (floats ({ 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f }));
    // Eight bytes are exactly one frame here, so a reader that ran on to the end of the file would
    // report 6 frames instead of 5.
    file.raw ({ 1, 2, 3, 4, 5, 6, 7, 8 }); // a chunk after the audio, beyond what ds64 declares
    file.save (folder.path ("rf64.wav"));

    WavReader reader (folder.path ("rf64.wav"));
    EXPECT_EQ (reader.getSampleRate(), 96000.0);
    EXPECT_EQ (reader.getLengthInFrames(), 5);
    EXPECT_FALSE (reader.claimsMoreThanItHolds());
    EXPECT_EQ (readAll (reader)[1], (std::vector<float> { 0.2f, 0.4f, 0.6f, 0.8f, 1.0f }));
}

TEST (WavReader, SaysWhyAFileCannotBeRead)
{
    TemporaryFolder folder;
    using Kind = WavReader::Error::Kind;
    std::ofstream (folder.path ("empty.wav")).close();
    std::ofstream (folder.path ("text.wav")) << "not audio at all, just some words\n";
    WavBytes alaw;
    alaw.fmt (6, 1, 8000, 8);
    WavBytes::riff (alaw, { 1, 2, 3, 4 }, 4).save (folder.path ("alaw.wav"));
    WavBytes twelve;
    twelve.fmt (1, 1, 8000, 12);
    WavBytes::riff (twelve, { 1, 2, 3, 4 }, 4).save (folder.path ("twelve.wav"));
    WavBytes unknownExtensible;
    unknownExtensible.fmtExtensible (0x55, 2, 44100, 16);
    WavBytes::riff (unknownExtensible, { 1, 2, 3, 4 }, 4).save (folder.path ("mp3.wav"));
    WavBytes noData;
    noData.id ("RIFF");
    // Four bytes for the WAVE id and 24 for the format chunk with its header; the file ends there.
    noData.u32 (4 + 24);
    noData.id ("WAVE");
    noData.fmt (1, 2, 44100, 16);
    noData.save (folder.path ("nodata.wav"));
    // The audio comes with no format before it, so its four bytes cannot be divided into frames.
    WavBytes dataFirst;
    dataFirst.id ("RIFF");
    dataFirst.u32 (16);
    dataFirst.id ("WAVE");
    dataFirst.id ("data");
    dataFirst.u32 (4);
    dataFirst.raw ({ 0, 0, 0, 0 });
    dataFirst.save (folder.path ("datafirst.wav"));
    folder.folder.getChildFile ("folder.wav").createDirectory();
    // Streams: what "cat in.wav | peln_host /dev/stdin ..." and a device give.
    ASSERT_EQ (::mkfifo (folder.path ("pipe.wav").c_str(), 0600), 0);
    // Reached through a symbolic link, so the type named in the message has to be that of the
    // link's target.
    ASSERT_EQ (::symlink ("/dev/null", folder.path ("device.wav").c_str()), 0);

    struct Case
    {
        const char* name;
        Kind kind;
        const char* says;
    };
    for (auto c : { Case { "missing.wav", Kind::notFound, "no such file" },
                    Case { "folder.wav", Kind::notReadable, "folder" },
                    Case { "empty.wav", Kind::notWav, "not a WAV file (it is empty)" },
                    Case { "text.wav", Kind::notWav, "not a WAV file" },
                    Case { "nodata.wav", Kind::notWav, "no audio data" },
                    Case { "datafirst.wav", Kind::notWav, "no format" },
                    Case { "alaw.wav", Kind::unsupportedEncoding, "unsupported encoding" },
                    Case { "twelve.wav", Kind::unsupportedEncoding, "unsupported encoding" },
                    Case { "mp3.wav", Kind::unsupportedEncoding, "unsupported encoding" },
                    Case { "pipe.wav", Kind::notAFile, "it is a pipe, not a file" },
                    Case { "device.wav", Kind::notAFile, "it is a character device, not a file" } })
    {
        std::string message;
        // Nothing ever writes to pipe.wav, so an ordinary blocking open for reading would wait
        // forever; the reader has to recognise the pipe without one.
        EXPECT_EQ (errorKind (folder.path (c.name), message), c.kind) << c.name << ": " << message;
        EXPECT_NE (message.find (c.says), std::string::npos) << message;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix check.
        EXPECT_EQ (message.rfind ("cannot read " + folder.path (c.name), 0), 0u) << message;
        EXPECT_EQ (message.find ('\n'), std::string::npos) << message;
    }
}

TEST (WavReader, DamagedHeadersAreRefusedOrReadWithinTheFile)
{
    TemporaryFolder folder;
    const auto good = pcm16Stereo (500, 500);
    // The fixed seed repeats the same damage on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random (5);
    // The header takes 44 bytes (12 + 24 + 8), so offsets 0 to 47 cover all of it and the first
    // frame.
    std::uniform_int_distribution<size_t> where (0, 47);
    std::uniform_int_distribution<int> byte (0, 255);
    int read = 0;
    for (int i = 0; i < 500; ++i)
    {
        auto damaged = good;
        for (int j = 0; j < 3; ++j)
            damaged.bytes[where (random)] = (unsigned char) byte (random);
        damaged.save (folder.path ("damaged.wav"));
        // Only WavReader::Error counts as a refusal; an exception of another type escapes the loop
        // and fails the test.
        try
        {
            WavReader reader (folder.path ("damaged.wav"));
            const auto all = readAll (reader, 256);
            // Damage to the channel count may leave no channels to index.
            const auto frames = all.empty() ? 0 : all[0].size();
            EXPECT_EQ ((std::int64_t) frames, reader.getLengthInFrames());
            // A sample takes at least one byte, so more samples than file bytes would mean the
            // reader had gone past the end.
            EXPECT_LE (frames * (size_t) reader.getNumChannels(), damaged.bytes.size());
            ++read;
        }
        catch (const WavReader::Error&)
        {
        }
    }
    // If each damaged file were refused, the checks inside the loop would never have run.
    EXPECT_GT (read, 0);
}
