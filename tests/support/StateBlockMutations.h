#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Hostile host state blocks for the tests of everything that restores one:
// the minimised fuzzing corpus kept in the repository (with the blocks that
// once hung the reader), and random mutations of a valid block of the kinds
// that damage its XML (flipped bits, syntax characters and fragments
// inserted, ranges cut or repeated, the length field changed).
using NamedBlock = std::pair<std::string, std::vector<char>>;

std::vector<NamedBlock> stateBlockCorpus();

// count mutations of valid, the same for the same seed on every machine.
std::vector<NamedBlock> stateBlockMutations (const std::vector<char>& valid, std::size_t count, std::uint32_t seed);
