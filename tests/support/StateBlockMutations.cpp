/*
 * Builds damaged or unusual state blocks in two ways. The corpus route reads files and wraps
 * sessions and history records in the layers a real block has: a record gets a session header, a
 * session becomes base-64 text in an XML attribute, and the XML gets a binary header. The mutation
 * route copies a valid block and applies a few random edits to its bytes, drawn from one seeded
 * generator.
 */
#include "StateBlockMutations.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace
{
std::vector<NamedBlock> filesIn (const std::filesystem::path& folder)
{
    std::vector<NamedBlock> files;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
    {
        std::ifstream in (entry.path(), std::ios::binary);
        files.emplace_back (entry.path().filename().string(),
                            std::vector<char> (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()));
    }
    // Directory order is unspecified; sorting by name keeps the corpus order the same from run to
    // run.
    std::sort (files.begin(), files.end());
    return files;
}

void appendLittleEndian (std::vector<char>& bytes, std::uint64_t value, int width)
{
    // The lowest byte goes first: 512 in four bytes is 00 02 00 00.
    for (int i = 0; i < width; ++i)
        bytes.push_back (static_cast<char> ((value >> (8 * i)) & 0xff));
}

void appendFloat (std::vector<char>& bytes, float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    appendLittleEndian (bytes, bits, 4);
}

// The framework's base-64 text of a memory block: the byte count, a full
// stop, then six bits a character, the lowest bits of the first byte first.
std::string frameworkBase64 (const std::vector<char>& bytes)
{
    static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto bit = [&] (std::size_t k) {
        // Bits past the end read as 0, which pads the last character.
        return k / 8 < bytes.size() ? (static_cast<unsigned char> (bytes[k / 8]) >> (k % 8)) & 1 : 0;
    };
    std::string text = std::to_string (bytes.size()) + ".";
    // The character count is rounded up: one byte has 8 bits and needs (8 + 5) / 6 = 2 characters.
    // The byte 0x41 gives 1 from its low six bits and 1 from the other two, so the text is "1.AA".
    for (std::size_t c = 0; c < (bytes.size() * 8 + 5) / 6; ++c)
    {
        int value = 0;
        for (int j = 0; j < 6; ++j)
            value |= bit (c * 6 + static_cast<std::size_t> (j)) << j;
        text += alphabet[value];
    }
    return text;
}

// A stereo state block carrying the bytes as its session.
std::vector<char> stateBlockWithSession (const std::vector<char>& session)
{
    // The base-64 alphabet has no quote, ampersand or angle bracket, so the text needs no escaping
    // in the attribute.
    const auto text = "<PelnLimiterState CachedLimitingSession=\"" + frameworkBase64 (session)
                      + "\" ThresholdInDb=\"-1.0\" IsSynchronisedToHost=\"1\"/>";
    std::vector<char> block { 'V', 'C', '2', '!' };
    // The length counts the XML text alone, without the zero byte that ends the block.
    appendLittleEndian (block, text.size(), 4);
    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}

// A session stream's header for a stereo limiter at 48 kHz, before its
// history records.
std::vector<char> sessionHeader()
{
    std::vector<char> bytes;
    appendLittleEndian (bytes, 0x05BFF210, 4);
    appendLittleEndian (bytes, 1, 4);
    appendFloat (bytes, 48000.0f); // sample rate
    appendLittleEndian (bytes, 512, 4); // largest block
    appendLittleEndian (bytes, 2, 4); // channels
    appendFloat (bytes, 8.0f); // look-ahead, ms
    appendFloat (bytes, 4.0f); // averaging window, ms
    appendLittleEndian (bytes, 48000 * 60, 8); // largest position
    return bytes;
}
} // namespace

std::vector<NamedBlock> stateBlockCorpus()
{
    const std::filesystem::path corpus (PELN_FUZZ_CORPUS);
    auto blocks = filesIn (corpus / "state_block");
    // The prefixes tell apart files of the same name from different folders.
    for (const auto& [name, session] : filesIn (corpus / "limiting_session"))
        blocks.emplace_back ("session " + name, stateBlockWithSession (session));
    for (const auto& [name, record] : filesIn (corpus / "history_record"))
    {
        auto session = sessionHeader();
        session.insert (session.end(), record.begin(), record.end());
        blocks.emplace_back ("history " + name, stateBlockWithSession (session));
    }
    return blocks;
}

std::vector<NamedBlock> stateBlockMutations (const std::vector<char>& valid, std::size_t count, std::uint32_t seed)
{
    // The backslash in "<?\?>" keeps two question marks and a bracket from forming a trigraph. The
    // zero byte is built with a count, since a string made from the literal "\0" would be empty.
    static const std::string fragments[] = { "<",    ">",  "/>", "</", "<?\?>", "<?",   "?>",  "<!--", "-->", "<![CDATA[",
                                             "]]>",  "&",  "&#", ";",  "\"",   "'",    "=",   "<a>",  "</a>", "<!DOCTYPE a [",
                                             "&#0;", std::string (1, '\0'), "\xff", "\xc3", " ", "&amp;", "<L><?\?>?" };
    std::mt19937 random (seed);
    // Gives 0 to n - 1. A plain remainder is used because the standard fixes mt19937's numbers but
    // not the results of its distributions, which may differ between libraries.
    const auto below = [&] (std::size_t n) { return n == 0 ? std::size_t (0) : static_cast<std::size_t> (random() % n); };

    std::vector<NamedBlock> blocks;
    blocks.reserve (count);
    for (std::size_t m = 0; m < count; ++m)
    {
        auto block = valid;
        // One to four edits fall on the same copy. An edit can empty the block, and the loop then
        // stops, as no valid index would be left.
        const auto operations = 1 + below (4);
        for (std::size_t k = 0; k < operations && ! block.empty(); ++k)
        {
            const auto at = below (block.size());
            switch (below (7))
            {
                case 0: block[at] = static_cast<char> (block[at] ^ (1 << below (8))); break;
                case 1:
                {
                    const auto& fragment = fragments[below (std::size(fragments))];
                    block.insert (block.begin() + static_cast<std::ptrdiff_t> (at), fragment.begin(), fragment.end());
                    break;
                }
                case 2:
                {
                    // Cut to what remains after the position, so the range never runs past the
                    // end.
                    const auto length = std::min (block.size() - at, 1 + below (64));
                    block.erase (block.begin() + static_cast<std::ptrdiff_t> (at),
                                 block.begin() + static_cast<std::ptrdiff_t> (at + length));
                    break;
                }
                case 3:
                {
                    const auto length = std::min (block.size() - at, 1 + below (256));
                    // Copied out first, because a vector must not insert a range of its own
                    // elements into itself.
                    const std::vector<char> copy (block.begin() + static_cast<std::ptrdiff_t> (at),
                                                  block.begin() + static_cast<std::ptrdiff_t> (at + length));
                    block.insert (block.begin() + static_cast<std::ptrdiff_t> (below (block.size())), copy.begin(), copy.end());
                    break;
                }
                // Keeps the bytes before the position; position 0 leaves an empty block.
                case 4: block.resize (at); break;
                case 5:
                    // The length field, whatever the text holds.
                    if (block.size() >= 8)
                        block[4 + below (4)] = static_cast<char> (random());
                    break;
                // Nine characters to choose from, so the literal's closing zero is never picked.
                default: block[at] = "<>?!/\"&;="[below (9)]; break;
            }
        }
        blocks.emplace_back ("mutation " + std::to_string (m), std::move (block));
    }
    return blocks;
}
