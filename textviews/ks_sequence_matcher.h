#pragma once
// Longest-matching-block sequence matcher (gestalt pattern matching) over
// sequences of dense element ids. Nothing is junk; in a second sequence of
// 200 or more elements, an element occurring more than n / 100 + 1 times is
// popular: it never anchors a block, but blocks found among the other
// elements are extended over equal neighbours, popular ones included.
// Needs Qt Core only, so any program can drive it.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <span>
#include <vector>

struct KsMatchBlock {
    int a = 0;
    int b = 0;
    int size = 0;
    bool operator==(const KsMatchBlock &) const = default;
};

enum class KsOpTag { Equal, Replace, Delete, Insert };

struct KsOpcode {
    KsOpTag tag = KsOpTag::Equal;
    int a1 = 0;
    int a2 = 0;
    int b1 = 0;
    int b2 = 0;
    bool operator==(const KsOpcode &) const = default;
};

// Marked rows of a table, with the next and the previous marked row found
// in a few word operations: a bit per row, and above each level a bit per
// word of it that holds any.
class KsRowMarks {
public:
    // Rows [0, rows), none marked.
    void reset(int rows);
    void mark(int row);
    // The first marked row >= row, or -1.
    int next(int row) const;
    // The last marked row <= row, or -1.
    int prev(int row) const;

private:
    int m_rows = 0;
    std::vector<std::vector<std::uint64_t>> m_levels;
};

class KsSequenceMatcher {
public:
    // How the matching blocks are found; both give the same blocks. Nested
    // searches each range anew (cheap for short sequences); Runs collects
    // the runs of equal elements once and hands them out longest first
    // (robust for long sequences with many blocks).
    enum class Strategy { Automatic, Nested, Runs };

    KsSequenceMatcher() = default;

    // Element ids must lie in [0, alphabet). The second sequence carries the
    // index of element positions; set it once and vary the first one.
    void setSeq2(std::span<const int> b, int alphabet);
    void setSeq1(std::span<const int> a);
    void setSeqs(std::span<const int> a, std::span<const int> b, int alphabet) {
        setSeq2(b, alphabet);
        setSeq1(a);
    }
    void setStrategy(Strategy strategy);
    // Second sequences shorter than 200 (nothing popular) find the longest block with
    // bit masks of positions instead of the run table; both give the same
    // block. On by default.
    void setBitParallel(bool on);

    const std::vector<int> &seq1() const { return m_a; }
    const std::vector<int> &seq2() const { return m_b; }
    bool isPopular(int element) const;

    // Longest block of the first sequence's [alo, ahi) and the second's
    // [blo, bhi): earliest in the first sequence, then in the second;
    // extended over equal neighbours. Size 0 when there is none.
    KsMatchBlock findLongestMatch(int alo, int ahi, int blo, int bhi);
    // All blocks in increasing order, adjacent ones joined; no end marker.
    const std::vector<KsMatchBlock> &matchingBlocks();
    std::vector<KsOpcode> opcodes();
    // The same into `codes`, whose room is kept.
    void opcodes(std::vector<KsOpcode> &codes);
    // Elements in all matching blocks.
    int matchCount();
    // matchCount() >= need, found without the whole search where the blocks
    // found so far, or all that are still possible, settle it.
    bool matchCountAtLeast(int need);

    // An upper bound of matchCount(): the longest common subsequence when
    // the second sequence is shorter than 200, else the shorter length.
    int commonSubsequenceBound() const;

    // 2 M / T; two equal empty sequences give 1.
    double ratio();
    // Upper bounds of ratio(): common elements regardless of order, and the
    // lengths alone.
    double quickRatio() const;
    double realQuickRatio() const;

private:
    struct Range {
        int alo, ahi, blo, bhi;
    };
    void nestedBlocks(std::vector<KsMatchBlock> &out);
    void runBlocks(std::vector<KsMatchBlock> &out);
    bool useRuns() const;
    KsMatchBlock longestByBits(int alo, int ahi, int blo, int bhi);
    KsMatchBlock steppedLongest(int alo, int ahi, int blo, int bhi, int step) const;
    void scanLongest(int alo, int ahi, int blo, int bhi, int &besti, int &bestj, int &bestsize);
    long long nonPopularPairs() const;
    void resetSeq2Index();

    std::vector<int> m_a;
    std::vector<int> m_b;
    int m_alphabet = 0;
    Strategy m_strategy = Strategy::Automatic;

    // Per element of the second sequence: occurrences, and where its
    // non-popular positions start in m_positions (ascending).
    std::vector<int> m_count;
    std::vector<int> m_start;
    std::vector<int> m_indexed;  // number of indexed positions (0 when popular)
    std::vector<int> m_touched;
    std::vector<int> m_positions;

    // Row-stamped run lengths for the longest-match search, indexed by
    // position in the second sequence plus one.
    std::vector<int> m_len;
    std::vector<std::uint64_t> m_stamp;
    std::uint64_t m_row = 0;

    // Per element of a second sequence shorter than 200: where its position
    // mask of m_words words lies in m_masks; m_levels holds the masks of
    // runs of 1, 2, 4, ... equal elements ending at each row.
    bool m_bit_parallel = true;
    int m_words = 0;
    std::vector<int> m_mask_at;
    std::vector<std::uint64_t> m_masks;
    std::vector<std::uint64_t> m_levels;

    // The runs strategy's tables, kept from one search to the next.
    std::vector<KsMatchBlock> m_runs;
    std::vector<KsMatchBlock> m_ordered_runs;
    std::vector<KsMatchBlock> m_cut_runs;
    std::vector<int> m_run_slots;
    std::vector<int> m_chosen_b;
    std::vector<int> m_chosen_size;
    KsRowMarks m_chosen;

    bool m_blocks_valid = false;
    std::vector<KsMatchBlock> m_blocks;
    std::vector<Range> m_todo;
};

// A fast hash of a text's code units, seeded once per process so that no
// file can choose its own collisions.
std::uint64_t ksTextHash(QStringView text);

// Dense ids for equal elements (lines, words): equal texts get equal ids.
class KsTextIds {
public:
    int id(const QString &text);
    std::vector<int> ids(const QStringList &texts);
    int size() const { return int(m_texts.size()); }
    void reserve(qsizetype n);

private:
    void rehash(std::size_t capacity);

    std::vector<QString> m_texts;  // by id
    std::vector<std::size_t> m_hashes;
    std::vector<int> m_slots;  // open addressing; -1 is free
};

// The same over views: the caller keeps the texts alive while ids are
// handed out.
class KsTextViewIds {
public:
    int id(QStringView text);
    int size() const { return int(m_texts.size()); }
    void reserve(std::size_t n);
    void clear();

private:
    // A slot holds the hash's upper half beside the id, so that a probe
    // reads the text only when the hashes agree.
    struct Slot {
        std::uint32_t check;
        int id;  // -1 is free
    };
    void rehash(std::size_t capacity);

    std::vector<QStringView> m_texts;  // by id
    std::vector<std::uint64_t> m_hashes;
    std::vector<Slot> m_slots;  // open addressing
};

// The code points of a text; a lone surrogate stays one element.
std::vector<char32_t> ksCodePoints(const QString &text);
