#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Hostile host state blocks for the tests of everything that restores one:
// the minimised fuzzing corpora kept in the repository (the state blocks,
// with the ones that once hung or tripped the reader, and the session
// streams and history records, each carried as the session of a state
// block), and random mutations of a valid block of the kinds that damage its
// XML (flipped bits, syntax characters and fragments inserted, ranges cut or
// repeated, the length field changed).
using NamedBlock = std::pair<std::string, std::vector<char>>;

std::vector<NamedBlock> stateBlockCorpus();

// count mutations of valid, the same for the same seed on every machine.
std::vector<NamedBlock> stateBlockMutations (const std::vector<char>& valid, std::size_t count, std::uint32_t seed);
