#pragma once
// Which lines of a replaced block are shown side by side: the synch pairs
// that the fancy replace picks, rectangle by rectangle, computed without
// rescanning the rectangles. Internal to the difference engine; Qt-free.

#include <cstdint>
#include <vector>

// One replaced block: left lines [0, na) and right lines [0, nb). Ids tell
// equal lines; characters are dense ids in [0, alphabet).
struct KsPairingBlock {
    std::vector<int> left_ids;
    std::vector<int> right_ids;
    std::vector<std::vector<int>> left_chars;
    std::vector<std::vector<int>> right_chars;
    int alphabet = 0;
};

struct KsSynchPair {
    int i = 0;  // left line
    int j = 0;  // right line
    bool identical = false;
    bool operator==(const KsSynchPair &) const = default;
};

// A pair is paired when its ratio is at least this; the search starts just
// below it, so a pair between the two raises the score but is not used.
inline constexpr double ksPairingStartScore = 0.51;
inline constexpr double ksPairingCutoff = 0.52;

// Blocks of more pairs than this are scanned rectangle by rectangle instead
// (same result, little memory, much slower).
inline constexpr long long ksPairingMemoryLimit = 25'000'000;

// The synch pairs of the whole block, in increasing order of both lines.
// Between two consecutive pairs (and before the first, after the last) no
// line is paired: such a stretch is a plain replace.
std::vector<KsSynchPair> ksFindSynchPairs(const KsPairingBlock &block, long long pair_limit = ksPairingMemoryLimit);
// The rectangle-by-rectangle scan itself.
std::vector<KsSynchPair> ksFindSynchPairsByScan(const KsPairingBlock &block);
