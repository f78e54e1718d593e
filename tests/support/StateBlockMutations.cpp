#include "StateBlockMutations.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

std::vector<NamedBlock> stateBlockCorpus()
{
    std::vector<NamedBlock> blocks;
    for (const auto& entry : std::filesystem::directory_iterator (PELN_STATE_BLOCK_CORPUS))
    {
        std::ifstream in (entry.path(), std::ios::binary);
        blocks.emplace_back (entry.path().filename().string(),
                             std::vector<char> (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>()));
    }
    std::sort (blocks.begin(), blocks.end());
    return blocks;
}

std::vector<NamedBlock> stateBlockMutations (const std::vector<char>& valid, std::size_t count, std::uint32_t seed)
{
    static const std::string fragments[] = { "<",    ">",  "/>", "</", "<?\?>", "<?",   "?>",  "<!--", "-->", "<![CDATA[",
                                             "]]>",  "&",  "&#", ";",  "\"",   "'",    "=",   "<a>",  "</a>", "<!DOCTYPE a [",
                                             "&#0;", std::string (1, '\0'), "\xff", "\xc3", " ", "&amp;", "<L><?\?>?" };
    std::mt19937 random (seed);
    const auto below = [&] (std::size_t n) { return n == 0 ? std::size_t (0) : static_cast<std::size_t> (random() % n); };

    std::vector<NamedBlock> blocks;
    blocks.reserve (count);
    for (std::size_t m = 0; m < count; ++m)
    {
        auto block = valid;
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
                    const auto length = std::min (block.size() - at, 1 + below (64));
                    block.erase (block.begin() + static_cast<std::ptrdiff_t> (at),
                                 block.begin() + static_cast<std::ptrdiff_t> (at + length));
                    break;
                }
                case 3:
                {
                    const auto length = std::min (block.size() - at, 1 + below (256));
                    const std::vector<char> copy (block.begin() + static_cast<std::ptrdiff_t> (at),
                                                  block.begin() + static_cast<std::ptrdiff_t> (at + length));
                    block.insert (block.begin() + static_cast<std::ptrdiff_t> (below (block.size())), copy.begin(), copy.end());
                    break;
                }
                case 4: block.resize (at); break;
                case 5:
                    // The length field, whatever the text holds.
                    if (block.size() >= 8)
                        block[4 + below (4)] = static_cast<char> (random());
                    break;
                default: block[at] = "<>?!/\"&;="[below (9)]; break;
            }
        }
        blocks.emplace_back ("mutation " + std::to_string (m), std::move (block));
    }
    return blocks;
}
