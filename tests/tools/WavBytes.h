#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// WAV files built byte by byte in the tests, from the format's description, to feed the reader what real
// writers (and broken ones) produce.
struct WavBytes
{
    std::vector<unsigned char> bytes;

    void id (const char* four) { bytes.insert (bytes.end(), four, four + 4); }
    void u16 (std::uint32_t v)
    {
        bytes.push_back ((unsigned char) v);
        bytes.push_back ((unsigned char) (v >> 8));
    }
    void u32 (std::uint32_t v)
    {
        u16 (v & 0xffff);
        u16 (v >> 16);
    }
    void u64 (std::uint64_t v)
    {
        u32 ((std::uint32_t) v);
        u32 ((std::uint32_t) (v >> 32));
    }
    void raw (const std::vector<unsigned char>& b) { bytes.insert (bytes.end(), b.begin(), b.end()); }

    // A plain format chunk.
    void fmt (std::uint16_t tag, int channels, std::uint32_t rate, int bits)
    {
        id ("fmt ");
        u32 (16);
        u16 (tag);
        u16 ((std::uint32_t) channels);
        u32 (rate);
        u32 (rate * (std::uint32_t) (channels * bits / 8));
        u16 ((std::uint32_t) (channels * bits / 8));
        u16 ((std::uint32_t) bits);
    }

    // The extensible format chunk with the sub-format code of a standard GUID.
    void fmtExtensible (std::uint16_t subFormat, int channels, std::uint32_t rate, int bits)
    {
        id ("fmt ");
        u32 (40);
        u16 (0xfffe);
        u16 ((std::uint32_t) channels);
        u32 (rate);
        u32 (rate * (std::uint32_t) (channels * bits / 8));
        u16 ((std::uint32_t) (channels * bits / 8));
        u16 ((std::uint32_t) bits);
        u16 (22);
        u16 ((std::uint32_t) bits);
        u32 (channels == 1 ? 4 : 3);
        u16 (subFormat);
        raw ({ 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 });
    }

    // A whole RIFF file: format, then a data chunk declaring declaredBytes and holding data.
    static WavBytes riff (const WavBytes& format, const std::vector<unsigned char>& data, std::uint32_t declaredBytes)
    {
        WavBytes file;
        file.id ("RIFF");
        file.u32 ((std::uint32_t) (4 + format.bytes.size() + 8 + data.size()));
        file.id ("WAVE");
        file.raw (format.bytes);
        file.id ("data");
        file.u32 (declaredBytes);
        file.raw (data);
        return file;
    }

    void save (const std::string& path) const
    {
        std::ofstream out (path, std::ios::binary);
        out.write ((const char*) bytes.data(), (std::streamsize) bytes.size());
    }
};
