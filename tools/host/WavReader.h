#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// Reads the audio of a RIFF or RF64 WAV file in blocks, as floats: PCM of 8, 16, 24 or 32 bits and IEEE float
// of 32 or 64 bits, plain or in the extensible format, any number of channels.
//
// The file is trusted over its header: the audio is what the data chunk really holds, up to the end of the
// file, and a header that claims more is reported by claimsMoreThanItHolds() instead of being padded out.
// Memory stays that of one block, whatever the header says.
class WavReader
{
public:
    // Why a file cannot be read; the message says it in words.
    class Error : public std::runtime_error
    {
    public:
        enum class Kind
        {
            notFound,
            notReadable,
            // A pipe or a device: a stream, not a file.
            notAFile,
            notWav,
            unsupportedEncoding
        };
        Error (Kind k, const std::string& message) : std::runtime_error (message), kind (k) {}
        Kind kind;
    };

    // Throws Error.
    explicit WavReader (const std::string& path);
    ~WavReader();
    WavReader (const WavReader&) = delete;
    WavReader& operator= (const WavReader&) = delete;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    int getBitsPerSample() const noexcept { return bitsPerSample; }
    bool isFloat() const noexcept { return floatingPoint; }

    // Whole frames the file holds after the data chunk's start, at most what the header declares.
    std::int64_t getLengthInFrames() const noexcept { return lengthInFrames; }
    // Frames the header declares.
    std::int64_t getDeclaredFrames() const noexcept { return declaredFrames; }
    bool claimsMoreThanItHolds() const noexcept { return declaredFrames > lengthInFrames; }
    // Whether the file ended before getLengthInFrames() while it was read (it shrank meanwhile).
    bool endedEarly() const noexcept { return cutShort; }

    // Reads up to numFrames into channels[0 .. getNumChannels()-1]; returns the frames read, 0 at the end.
    // Throws std::runtime_error when the file cannot be read any further.
    int read (float* const* channels, int numFrames);

private:
    void parseHeader (const std::string& path, std::int64_t fileSize);
    void parseFormat (const std::vector<unsigned char>& chunk, const std::string& path);

    std::FILE* file = nullptr;
    std::string path;
    double sampleRate = 0.0;
    int numChannels = 0;
    int bitsPerSample = 0;
    int bytesPerFrame = 0;
    bool floatingPoint = false;
    std::int64_t lengthInFrames = 0;
    std::int64_t declaredFrames = 0;
    std::int64_t framesLeft = 0;
    bool cutShort = false;
    std::vector<unsigned char> bytes;
};
