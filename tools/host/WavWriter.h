#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes 32-bit float WAV audio in blocks to an open file descriptor, with a header that always agrees with
// the data: a RIFF WAV while the file fits its 32-bit sizes, else (from 4 GiB on) an RF64 file, whose header
// the same room holds (EBU Tech 3306: a JUNK chunk that becomes "ds64").
//
// sizeLimit is the largest size the 32-bit fields take (4 GiB - 1); tests lower it to reach the switch to
// RF64 with small files.
class WavWriter
{
public:
    static constexpr std::uint64_t riffSizeLimit = 0xffffffffu;
    static constexpr int headerBytes = 94;

    // Does not take over the descriptor: the caller closes it.
    WavWriter (int fileDescriptor, const std::string& name, double sampleRate, int numChannels,
               std::uint64_t sizeLimit = riffSizeLimit);

    // Throws std::runtime_error when the file cannot be written (a full disk, ...).
    void write (const float* const* channels, int numFrames);
    // Writes what is buffered and the final header. Throws std::runtime_error.
    void finish();

    std::uint64_t getFramesWritten() const noexcept { return frames; }
    // What a file of numFrames frames takes, header included.
    static std::uint64_t fileSizeFor (std::uint64_t numFrames, int numChannels);
    bool isRf64() const noexcept { return rf64; }

private:
    void writeHeader (bool final);
    void flush();
    void writeAll (const unsigned char* data, size_t size);

    int fd;
    std::string name;
    double sampleRate;
    int numChannels;
    std::uint64_t sizeLimit;
    std::uint64_t frames = 0;
    bool rf64 = false;
    std::vector<unsigned char> buffer;
    size_t used = 0;
};
