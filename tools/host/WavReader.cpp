/*
 * Opens a WAV file, walks its chunks up to the audio and then serves that audio as floats. The
 * constructor does the checking: it rules out anything but a regular file, and parseHeader calls
 * parseFormat and stops with the file positioned on the first audio byte. From there read moves
 * forward only, using the frame size and the count of frames left that parsing set. Failures while
 * opening are thrown as Error with a kind, a later read failure as a plain runtime error.
 */
#include "WavReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace
{
using Kind = WavReader::Error::Kind;

// Assembled byte by byte, so neither alignment nor the host's byte order matters: 10 00 01 00
// gives 65552. The casts come before the shifts because a byte promoted to int and shifted by 24
// could overflow.
std::uint32_t le32 (const unsigned char* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

std::uint16_t le16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

std::uint64_t le64 (const unsigned char* p) { return (std::uint64_t) le32 (p) | ((std::uint64_t) le32 (p + 4) << 32); }

bool is (const unsigned char* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

constexpr std::uint16_t formatPcm = 1, formatFloat = 3, formatExtensible = 0xfffe;

// The part of the extensible format's sub-format GUID after its leading format code.
constexpr unsigned char guidTail[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
} // namespace

WavReader::WavReader (const std::string& p) : path (p)
{
    // Looked at before opening, since fopen on a pipe would wait for something to write to it.
    struct stat info {};
    if (::stat (path.c_str(), &info) != 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error (Kind::notFound, "cannot read " + path + ": no such file");
        throw Error (Kind::notReadable, "cannot read " + path + ": " + std::strerror (errno));
    }
    if (S_ISDIR (info.st_mode))
        throw Error (Kind::notReadable, "cannot read " + path + ": it is a folder");
    // The reader seeks past chunks and takes what the audio holds from the file's size: a stream has neither.
    if (! S_ISREG (info.st_mode))
        throw Error (Kind::notAFile, "cannot read " + path + ": it is "
                                         + (S_ISFIFO (info.st_mode)  ? "a pipe"
                                            : S_ISCHR (info.st_mode) ? "a character device"
                                            : S_ISBLK (info.st_mode) ? "a block device"
                                                                     : "a socket")
                                         + ", not a file; save the audio to a file and give that");
    file = std::fopen (path.c_str(), "rb");
    if (file == nullptr)
        throw Error (Kind::notReadable, "cannot read " + path + ": " + std::strerror (errno));
    try
    {
        parseHeader (path, (std::int64_t) info.st_size);
    }
    catch (...)
    {
        // The destructor does not run for an object whose constructor throws, so the file is
        // closed here.
        std::fclose (file);
        throw;
    }
}

WavReader::~WavReader()
{
    if (file != nullptr)
        std::fclose (file);
}

// Reads chunk headers in turn until data, keeping position in step with the file by hand. position
// tells how many bytes are left for the audio and whether a skipped chunk ran past the end.
void WavReader::parseHeader (const std::string& name, std::int64_t fileSize)
{
    unsigned char head[12];
    const auto got = std::fread (head, 1, sizeof (head), file);
    if (got == 0)
        throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (it is empty)");
    if (got < sizeof (head) || ! (is (head, "RIFF") || is (head, "RF64") || is (head, "BW64")) || ! is (head + 8, "WAVE"))
        throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file");
    const bool sizesIn64Bits = ! is (head, "RIFF");

    std::uint64_t dataSize64 = 0;
    bool haveFormat = false;
    std::int64_t position = 12;
    for (;;)
    {
        unsigned char chunk[8];
        if (std::fread (chunk, 1, 8, file) != 8)
            throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (no audio data)");
        position += 8;
        const auto size = le32 (chunk + 4);

        if (is (chunk, "data"))
        {
            if (! haveFormat)
                throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (no format before the audio)");
            // A 64-bit file can put 0xffffffff here and the real size in ds64; a smaller value is
            // used as it stands.
            const std::uint64_t declared = sizesIn64Bits && size == 0xffffffffu ? dataSize64 : size;
            const auto held = (std::uint64_t) std::max<std::int64_t> (0, fileSize - position);
            // Both counts are in whole frames: 1000 bytes declared and 803 held at 4 bytes a frame
            // give 250 declared and 200 to read. The divisor is not zero, because haveFormat shows
            // that parseFormat ran, and that accepts no frame of 0 bytes.
            const auto frameBytes = (std::uint64_t) bytesPerFrame;
            declaredFrames = (std::int64_t) std::min<std::uint64_t> (declared / frameBytes, (std::uint64_t) INT64_MAX);
            lengthInFrames = (std::int64_t) (std::min (declared, held) / frameBytes);
            framesLeft = lengthInFrames;
            return;
        }

        // Other chunks are read whole only when small; the rest are skipped.
        const std::uint64_t padded = (std::uint64_t) size + (size & 1u);
        // padded counts the byte that keeps chunks on even offsets: a size of 5 takes up 6.
        if (is (chunk, "fmt ") || (is (chunk, "ds64") && sizesIn64Bits))
        {
            if (size > 4096)
                throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (a header chunk of " + std::to_string (size) + " bytes)");
            std::vector<unsigned char> body (padded);
            const auto read = std::fread (body.data(), 1, body.size(), file);
            if (read < size)
                throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (its header is cut short)");
            if (is (chunk, "fmt "))
            {
                parseFormat (body, name);
                haveFormat = true;
            }
            else if (size >= 16)
                dataSize64 = le64 (body.data() + 8);
        }
        else if (fseeko (file, (off_t) padded, SEEK_CUR) != 0)
            throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (no audio data)");
        position += (std::int64_t) padded;
        // Seeking past the end of a file succeeds, so a chunk reaching beyond it is caught here.
        if (position > fileSize)
            throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (no audio data)");
    }
}

void WavReader::parseFormat (const std::vector<unsigned char>& chunk, const std::string& name)
{
    if (chunk.size() < 16)
        throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (its format chunk is too short)");
    auto tag = le16 (chunk.data());
    numChannels = le16 (chunk.data() + 2);
    const auto rate = le32 (chunk.data() + 4);
    const auto blockAlign = le16 (chunk.data() + 12);
    bitsPerSample = le16 (chunk.data() + 14);

    if (tag == formatExtensible)
    {
        // The extensible form needs 40 bytes: the real format code at 24 and the 14 fixed bytes of
        // the GUID at 26. That code then replaces tag, so the checks below treat both forms alike.
        if (chunk.size() < 40 || std::memcmp (chunk.data() + 26, guidTail, sizeof (guidTail)) != 0)
            throw Error (Kind::unsupportedEncoding, "cannot read " + name + ": unsupported encoding (an unknown extensible format)");
        tag = le16 (chunk.data() + 24);
    }

    const auto describe = [&] {
        return "unsupported encoding (format " + std::to_string (tag) + ", " + std::to_string (bitsPerSample)
               + " bits; reads PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits)";
    };
    floatingPoint = tag == formatFloat;
    const bool pcmBits = bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    const bool floatBits = bitsPerSample == 32 || bitsPerSample == 64;
    if (! ((tag == formatPcm && pcmBits) || (tag == formatFloat && floatBits)))
        throw Error (Kind::unsupportedEncoding, "cannot read " + name + ": " + describe());
    if (numChannels < 1)
        throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (no channels)");
    // read finds samples by bytesPerFrame and the sample size, so frames with padding would be
    // misread. Stereo at 24 bits must say 2 * 24 / 8 = 6.
    if (blockAlign != numChannels * bitsPerSample / 8)
        throw Error (Kind::unsupportedEncoding, "cannot read " + name + ": unsupported encoding (frames of "
                                                    + std::to_string (blockAlign) + " bytes for "
                                                    + std::to_string (numChannels) + " channels of "
                                                    + std::to_string (bitsPerSample) + " bits)");
    if (rate == 0)
        throw Error (Kind::notWav, "cannot read " + name + ": not a WAV file (a sample rate of 0)");
    sampleRate = rate;
    bytesPerFrame = blockAlign;
}

int WavReader::read (float* const* channels, int numFrames)
{
    // framesLeft keeps chunks that follow the audio from being read as samples.
    const auto n = (int) std::min<std::int64_t> (numFrames, framesLeft);
    if (n <= 0)
        return 0;
    bytes.resize ((size_t) n * (size_t) bytesPerFrame);
    const auto got = std::fread (bytes.data(), 1, bytes.size(), file);
    // A short count alone can just be the end of the file; ferror tells a real failure from it.
    if (std::ferror (file))
        throw std::runtime_error ("cannot read " + path + ": " + std::strerror (errno));
    // Rounds down, so a partial frame at a cut is dropped; framesLeft then becomes 0 and later
    // calls return 0.
    const auto frames = (int) (got / (size_t) bytesPerFrame);
    // A file cut short while it is read ends there.
    cutShort = cutShort || frames < n;
    framesLeft = frames < n ? 0 : framesLeft - frames;

    const auto bytesPerSample = bitsPerSample / 8;
    for (int c = 0; c < numChannels; ++c)
    {
        // Each channel is gathered in its own pass: p starts at its first sample and jumps a whole
        // frame, so in 16-bit stereo channel 1 starts at bytes 2, 6, 10. Integers are scaled by
        // their negative full scale, so the lowest value gives -1; 8-bit samples are unsigned,
        // with 128 as zero.
        const unsigned char* p = bytes.data() + c * bytesPerSample;
        float* out = channels[c];
        const auto stride = (size_t) bytesPerFrame;
        if (floatingPoint && bitsPerSample == 32)
            for (int i = 0; i < frames; ++i, p += stride)
            {
                float v;
                std::memcpy (&v, p, 4);
                out[i] = v;
            }
        else if (floatingPoint)
            for (int i = 0; i < frames; ++i, p += stride)
            {
                double v;
                std::memcpy (&v, p, 8);
                out[i] = (float) v;
            }
        else if (bitsPerSample == 8)
            for (int i = 0; i < frames; ++i, p += stride)
                out[i] = (float) ((int) p[0] - 128) * (1.0f / 128.0f);
        else if (bitsPerSample == 16)
            for (int i = 0; i < frames; ++i, p += stride)
                out[i] = (float) (std::int16_t) le16 (p) * (1.0f / 32768.0f);
        else if (bitsPerSample == 24)
            for (int i = 0; i < frames; ++i, p += stride)
            {
                // The three bytes go to the top of the word so that the shift down by 8 carries
                // the sign: ff ff ff becomes 0xffffff00, then -1.
                const auto v = (std::int32_t) (((std::uint32_t) p[0] << 8) | ((std::uint32_t) p[1] << 16) | ((std::uint32_t) p[2] << 24)) >> 8;
                out[i] = (float) v * (1.0f / 8388608.0f);
            }
        else
            for (int i = 0; i < frames; ++i, p += stride)
                out[i] = (float) ((double) (std::int32_t) le32 (p) * (1.0 / 2147483648.0));
    }
    return frames;
}
