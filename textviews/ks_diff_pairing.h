#pragma once
// Which lines of a replaced block are shown side by side: the synch pairs
// that the fancy replace picks, rectangle by rectangle, computed without
// rescanning the rectangles. Internal to the difference engine.

#include <QStringList>

#include <cstdint>
#include <span>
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

// The block of left lines a[alo, ahi) and right lines b[blo, bhi).
KsPairingBlock ksMakePairingBlock(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi);
// The same from lines whose ids (equal for equal lines) are known.
KsPairingBlock ksMakePairingBlock(std::span<const QString *const> a, std::span<const int> a_ids,
                                  std::span<const QString *const> b, std::span<const int> b_ids);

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

// Most candidate pairs kept at once (8 bytes each). A block that needs more
// is scanned rectangle by rectangle instead: the same result with little
// memory, but much slower.
inline constexpr long long ksPairingCandidateBudget = 16'000'000;

// The synch pairs of the whole block, in increasing order of both lines.
// Between two consecutive pairs (and before the first, after the last) no
// line is paired: such a stretch is a plain replace.
std::vector<KsSynchPair> ksFindSynchPairs(const KsPairingBlock &block, long long budget = ksPairingCandidateBudget);
// The rectangle-by-rectangle scan itself.
std::vector<KsSynchPair> ksFindSynchPairsByScan(const KsPairingBlock &block);
