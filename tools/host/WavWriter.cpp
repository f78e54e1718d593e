/*
 * Streams interleaved 32-bit float audio to a descriptor, behind a header whose sizes are known
 * only at the end. The constructor writes a provisional header, write gathers frames in a buffer
 * that flush empties, and finish goes back to the start to write the header again with the real
 * counts. finish must be the last call, since it leaves the descriptor just after the header.
 */
#include "WavWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace
{
void put16 (unsigned char*& p, std::uint32_t v)
{
    *p++ = (unsigned char) v;
    *p++ = (unsigned char) (v >> 8);
}

void put32 (unsigned char*& p, std::uint32_t v)
{
    put16 (p, v & 0xffffu);
    put16 (p, v >> 16);
}

void put64 (unsigned char*& p, std::uint64_t v)
{
    put32 (p, (std::uint32_t) v);
    put32 (p, (std::uint32_t) (v >> 32));
}

void putId (unsigned char*& p, const char* id)
{
    std::memcpy (p, id, 4);
    p += 4;
}

std::uint32_t clamp32 (std::uint64_t v) { return v > 0xffffffffu ? 0xffffffffu : (std::uint32_t) v; }
} // namespace

WavWriter::WavWriter (int fileDescriptor, const std::string& n, double rate, int channels, std::uint64_t limit)
    : fd (fileDescriptor), name (n), sampleRate (rate), numChannels (channels), sizeLimit (limit),
      buffer ((size_t) 1 << 20)
{
    writeHeader (false);
}

std::uint64_t WavWriter::fileSizeFor (std::uint64_t numFrames, int channels)
{
    return (std::uint64_t) headerBytes + numFrames * 4u * (std::uint64_t) channels;
}

void WavWriter::writeHeader (bool final)
{
    const std::uint64_t dataBytes = frames * 4u * (std::uint64_t) numChannels;
    const std::uint64_t riffSize = fileSizeFor (frames, numChannels) - 8;
    // Both headers have to be the same length, or the rewrite would run into the audio; the fields
    // below add up to 94 bytes in either form. RF64 is chosen only in the final one, when the
    // sizes are known.
    rf64 = final && (riffSize > sizeLimit || dataBytes > sizeLimit);

    unsigned char header[headerBytes];
    unsigned char* p = header;
    putId (p, rf64 ? "RF64" : "RIFF");
    put32 (p, rf64 ? 0xffffffffu : (std::uint32_t) riffSize);
    putId (p, "WAVE");
    // The room of the 64-bit sizes, kept as JUNK in a RIFF file.
    putId (p, rf64 ? "ds64" : "JUNK");
    put32 (p, 28);
    put64 (p, rf64 ? riffSize : 0);
    put64 (p, rf64 ? dataBytes : 0);
    put64 (p, rf64 ? frames : 0);
    put32 (p, 0);
    putId (p, "fmt ");
    put32 (p, 18);
    put16 (p, 3); // IEEE float
    put16 (p, (std::uint32_t) numChannels);
    put32 (p, (std::uint32_t) sampleRate);
    put32 (p, (std::uint32_t) sampleRate * 4u * (std::uint32_t) numChannels);
    put16 (p, 4u * (std::uint32_t) numChannels);
    put16 (p, 32);
    put16 (p, 0);
    putId (p, "fact");
    put32 (p, 4);
    put32 (p, rf64 ? 0xffffffffu : clamp32 (frames));
    putId (p, "data");
    put32 (p, rf64 ? 0xffffffffu : (std::uint32_t) dataBytes);

    if (final && ::lseek (fd, 0, SEEK_SET) != 0)
        throw std::runtime_error ("cannot write " + name + ": " + std::strerror (errno));
    writeAll (header, sizeof (header));
}

void WavWriter::write (const float* const* channels, int numFrames)
{
    const size_t frameBytes = 4u * (size_t) numChannels;
    for (int i = 0; i < numFrames; ++i)
    {
        // A frame is not split across flushes: with 6 channels, 43690 frames of 24 bytes fill the
        // 1048576-byte buffer but for 16 bytes.
        if (used + frameBytes > buffer.size())
            flush();
        for (int c = 0; c < numChannels; ++c)
        {
            std::memcpy (buffer.data() + used, channels[c] + i, 4);
            used += 4;
        }
    }
    frames += (std::uint64_t) std::max (0, numFrames);
}

void WavWriter::flush()
{
    writeAll (buffer.data(), used);
    used = 0;
}

void WavWriter::finish()
{
    // Comes before the header, whose seek to the start would send buffered audio to the wrong
    // place.
    flush();
    writeHeader (true);
}

void WavWriter::writeAll (const unsigned char* data, size_t size)
{
    while (size > 0)
    {
        const auto n = ::write (fd, data, size);
        // write may take only part of the data, and the loop goes on with the rest; an
        // interrupting signal is no failure. A return of 0 sets no errno, so it is reported as a
        // full disk.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error ("cannot write " + name + ": " + std::strerror (n < 0 ? errno : ENOSPC));
        data += n;
        size -= (size_t) n;
    }
}
