/*
 * Finds the matching blocks of two integer sequences and derives opcodes, match counts and ratios
 * from them. setSeq2 builds the position index, and for short sequences the bit masks, that the
 * searches read; setSeq1 replaces only the other side, so one index can serve many first
 * sequences. matchingBlocks picks a strategy, sorts and joins what it finds, and caches the result
 * until a setter clears m_blocks_valid. For each range, findLongestMatch chooses between bit
 * masks, spaced rows and a full scan. The searches write shared scratch members such as m_todo,
 * m_levels and the row stamps, so one object cannot run two searches at once.
 */
#include "textviews/ks_sequence_matcher.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace {

// Sequences this long or longer use the runs strategy unless their runs
// would be too many to keep.
constexpr int kRunsMinTotal = 1000;
// Ranges this long on both sides look for their longest block at rows
// spaced apart first.
constexpr int kSteppedMinRange = 256;

// The highest count that is still indexed: with 200 elements it is 3, so an element occurring 4
// times is popular. Below 200 the limit is INT_MAX and nothing is.
int popularLimit(std::size_t n) { return n >= 200 ? int(n / 100) + 1 : INT_MAX; }

// Sorts the blocks and merges in place; out never passes the block being read, so no unread block
// is overwritten. {0,0,2} and {2,2,3} become {0,0,5}, while {0,0,2} and {2,3,1} stay apart because
// b leaves a gap.
void joinAdjacent(std::vector<KsMatchBlock> &blocks) {
    std::sort(blocks.begin(), blocks.end(),
              [](const KsMatchBlock &x, const KsMatchBlock &y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
    std::size_t out = 0;
    for (const KsMatchBlock &block : blocks) {
        if (out > 0) {
            KsMatchBlock &last = blocks[out - 1];
            if (last.a + last.size == block.a && last.b + last.size == block.b) {
                last.size += block.size;
                continue;
            }
        }
        blocks[out++] = block;
    }
    blocks.resize(out);
}

}  // namespace

// Clears only the entries the previous second sequence used, so the cost follows its distinct
// elements and not the alphabet. m_start may stay stale, since it is read only where m_indexed is
// above zero.
void KsSequenceMatcher::resetSeq2Index() {
    for (int c : m_touched) {
        m_count[c] = 0;
        m_indexed[c] = 0;
    }
    m_touched.clear();
}

void KsSequenceMatcher::setSeq2(std::span<const int> b, int alphabet) {
    // Must come before m_touched is refilled below, as that list is the only record of which
    // counts are not zero.
    resetSeq2Index();
    if (std::size_t(alphabet) > m_count.size()) {
        m_count.resize(alphabet, 0);
        m_start.resize(alphabet, 0);
        m_indexed.resize(alphabet, 0);
    }
    m_alphabet = alphabet;
    m_b.assign(b.begin(), b.end());
    m_blocks_valid = false;

    // Ids outside the alphabet stay in m_b but are neither counted nor indexed, so the tables are
    // not accessed out of bounds.
    for (int c : m_b) {
        if (c < 0 || c >= alphabet)
            continue;
        if (m_count[c]++ == 0)
            m_touched.push_back(c);
    }
    const int limit = popularLimit(m_b.size());
    int running = 0;
    // A counting sort: each element gets a slice of m_positions, and popular ones take no room.
    // For b = {5, 7, 5} the slices start at 0 for 5 and at 2 for 7, and m_positions becomes {0, 2,
    // 1}.
    for (int c : m_touched) {
        m_start[c] = running;
        if (m_count[c] <= limit)
            running += m_count[c];
    }
    m_positions.resize(running);
    // Going through j upwards leaves each slice ascending, which the binary searches in
    // scanLongest and steppedLongest rely on. m_indexed serves as the fill cursor and ends as the
    // slice's length.
    for (int j = 0; j < int(m_b.size()); ++j) {
        const int c = m_b[j];
        if (c < 0 || c >= alphabet || m_count[c] > limit)
            continue;
        m_positions[m_start[c] + m_indexed[c]++] = j;
    }
    m_words = 0;
    if (m_bit_parallel && !m_b.empty() && m_b.size() < 200) {
        // Nothing is popular in a sequence this short; a few words of
        // positions per element.
        m_words = int((m_b.size() + 63) / 64);
        // Entries of elements absent from this sequence are left stale; readers check m_count
        // before they use m_mask_at.
        if (m_mask_at.size() < std::size_t(alphabet))
            m_mask_at.resize(std::size_t(alphabet), 0);
        m_masks.assign(m_touched.size() * std::size_t(m_words), 0);
        for (std::size_t t = 0; t < m_touched.size(); ++t)
            m_mask_at[m_touched[t]] = int(t);
        for (int j = 0; j < int(m_b.size()); ++j) {
            const int c = m_b[j];
            if (c >= 0 && c < alphabet)
                m_masks[std::size_t(m_mask_at[c]) * std::size_t(m_words) + std::size_t(j / 64)] |= std::uint64_t(1)
                                                                                                   << (j % 64);
        }
    }
    // One slot more than positions, because the run ending at j is kept at j + 1. New stamps are
    // 0, which no search takes for a previous row, as its rows start at 2 or higher.
    if (m_len.size() < m_b.size() + 1) {
        m_len.resize(m_b.size() + 1, 0);
        m_stamp.resize(m_b.size() + 1, 0);
    }
}

void KsSequenceMatcher::setSeq1(std::span<const int> a) {
    m_a.assign(a.begin(), a.end());
    m_blocks_valid = false;
}

void KsSequenceMatcher::setStrategy(Strategy strategy) {
    m_strategy = strategy;
    m_blocks_valid = false;
}

// Rebuilds the index because the masks are made or dropped there. The temporary copy is needed:
// setSeq2 assigns to m_b, which must not be given a range of its own elements.
void KsSequenceMatcher::setBitParallel(bool on) {
    m_bit_parallel = on;
    setSeq2(std::vector<int>(m_b), m_alphabet);
}

bool KsSequenceMatcher::isPopular(int element) const {
    return element >= 0 && element < m_alphabet && m_count[element] > popularLimit(m_b.size());
}

namespace {

// Positions of one row as a bit set of W words, position 0 the lowest bit.
template <int W>
struct Bits {
    std::uint64_t w[W];

    bool any() const {
        std::uint64_t x = 0;
        for (int k = 0; k < W; ++k)
            x |= w[k];
        return x != 0;
    }
    // Bit j moves to j + by.
    Bits up(int by) const {
        Bits out;
        const int q = by / 64;
        const int r = by % 64;
        for (int k = W - 1; k >= 0; --k) {
            std::uint64_t v = 0;
            if (k - q >= 0) {
                v = w[k - q] << r;
                if (r > 0 && k - q - 1 >= 0)
                    v |= w[k - q - 1] >> (64 - r);
            }
            out.w[k] = v;
        }
        return out;
    }
    Bits operator&(const Bits &o) const {
        Bits out;
        for (int k = 0; k < W; ++k)
            out.w[k] = w[k] & o.w[k];
        return out;
    }
    int lowest() const {
        for (int k = 0; k < W; ++k)
            if (w[k] != 0)
                return k * 64 + std::countr_zero(w[k]);
        return -1;
    }
};

// A row's set at level m holds position j when the 2^m elements ending at
// that row and at j are all equal: the level below, and the level below
// moved up by its length, taken that many rows before. The longest length
// is then built from the levels down; the first row with a position, at
// its lowest one, ends the block that the scan finds first.
template <int W>
KsMatchBlock longestInBits(const int *a, int alo, int ahi, int blo, int bhi, const std::uint64_t *masks,
                           const int *mask_at, const int *count, int alphabet, std::vector<std::uint64_t> &store) {
    using Set = Bits<W>;
    const int rows = ahi - alo;
    // No run can be longer than the shorter side, so this bounds both the levels built and the
    // lengths tried.
    const int most = std::min(rows, bhi - blo);
    Set range{};
    for (int j = blo; j < bhi; ++j)
        range.w[j / 64] |= std::uint64_t(1) << (j % 64);
    const std::size_t size = std::size_t(rows);
    // Levels 0..8 (runs up to 256 long), then the two sets of the descent.
    const std::size_t need = size * 11 * W;
    if (store.size() < need)
        store.resize(need);
    Set *levels = reinterpret_cast<Set *>(store.data());
    bool any = false;
    for (int r = 0; r < rows; ++r) {
        const int c = a[alo + r];
        Set bits{};
        // The mask covers the whole second sequence, so it is cut down to [blo, bhi). Elements
        // that do not occur there keep an empty set, which breaks each run passing through their
        // row.
        if (c >= 0 && c < alphabet && count[c] > 0) {
            std::memcpy(bits.w, masks + std::size_t(mask_at[c]) * W, sizeof bits.w);
            bits = bits & range;
        }
        levels[r] = bits;
        any = any || bits.any();
    }
    if (!any)
        return {alo, blo, 0};

    int top = 0;
    // Doubles the run length until a level is empty. top stays at the last level that holds a
    // position, so the longest run has at least 2^top and fewer than 2^(top + 1) elements.
    for (int len = 1; 2 * len <= most; len *= 2) {
        const Set *below = levels + std::size_t(top) * size;
        Set *next = levels + std::size_t(top + 1) * size;
        bool nonempty = false;
        // The first len rows have no row len before them. They must be cleared, as the buffer
        // still holds sets of earlier calls.
        for (int r = 0; r < len; ++r)
            next[r] = Set{};
        for (int r = len; r < rows; ++r) {
            next[r] = below[r] & below[r - len].up(len);
            nonempty = nonempty || next[r].any();
        }
        if (!nonempty)
            break;
        ++top;
    }

    int length = 1 << top;
    Set *found = levels + 9 * size;
    Set *attempt = levels + 10 * size;
    std::copy_n(levels + std::size_t(top) * size, size, found);
    // Adds the smaller powers of two from the largest down, keeping each one that leaves a
    // position. For a longest run of 5, length starts at 4, 6 fails and 5 succeeds. A failed
    // attempt must not harm found, hence two buffers that are swapped.
    for (int m = top - 1; m >= 0; --m) {
        const int step = 1 << m;
        if (length + step > most)
            continue;
        const Set *lower = levels + std::size_t(m) * size;
        bool nonempty = false;
        for (int r = 0; r < length; ++r)
            attempt[r] = Set{};
        for (int r = length; r < rows; ++r) {
            attempt[r] = found[r] & lower[r - length].up(length);
            nonempty = nonempty || attempt[r].any();
        }
        if (nonempty) {
            std::swap(found, attempt);
            length += step;
        }
    }
    // All runs left have the same length, so the first row to end one also starts the earliest
    // one. Row and position are ends; going back length - 1 gives the starts.
    for (int r = 0; r < rows; ++r) {
        const int j = found[r].lowest();
        if (j >= 0)
            return {alo + r - length + 1, j - length + 1, length};
    }
    return {alo, blo, 0};
}

}  // namespace

// The set's width is a template argument, so the runtime word count is mapped to it here. It must
// equal m_words, the stride of m_masks. Call this only with m_words above 0; sequences under 200
// need at most 4 words.
KsMatchBlock KsSequenceMatcher::longestByBits(int alo, int ahi, int blo, int bhi) {
    const int *a = m_a.data();
    switch (m_words) {
    case 1:
        return longestInBits<1>(a, alo, ahi, blo, bhi, m_masks.data(), m_mask_at.data(), m_count.data(), m_alphabet,
                                m_levels);
    case 2:
        return longestInBits<2>(a, alo, ahi, blo, bhi, m_masks.data(), m_mask_at.data(), m_count.data(), m_alphabet,
                                m_levels);
    case 3:
        return longestInBits<3>(a, alo, ahi, blo, bhi, m_masks.data(), m_mask_at.data(), m_count.data(), m_alphabet,
                                m_levels);
    default:
        return longestInBits<4>(a, alo, ahi, blo, bhi, m_masks.data(), m_mask_at.data(), m_count.data(), m_alphabet,
                                m_levels);
    }
}

// Keeps, for each position, the length of the run ending there and extends it by one from the row
// before. Stamps mark which lengths belong to that row, so nothing is cleared between rows or
// calls. A row with a popular or absent element writes no stamps and thereby ends all runs.
void KsSequenceMatcher::scanLongest(int alo, int ahi, int blo, int bhi, int &besti, int &bestj, int &bestsize) {
    int best_row = -1;
    // Rows are stamped; skipping one stamp keeps the previous call's last
    // row from looking like this call's row before the first.
    const std::uint64_t base = m_row + 2;
    for (int i = alo; i < ahi; ++i) {
        const int c = m_a[i];
        if (c < 0 || c >= m_alphabet || m_indexed[c] == 0)
            continue;
        const std::uint64_t row = base + std::uint64_t(i - alo);
        const int *first = m_positions.data() + m_start[c];
        const int *last = first + m_indexed[c];
        // The binary searches are skipped where the range already covers that end of the slice.
        // last[-1] exists because empty slices were passed over above.
        const int *lo = blo > *first ? std::lower_bound(first, last, blo) : first;
        const int *hi = bhi > last[-1] ? last : std::lower_bound(lo, last, bhi);
        // Downwards, so that the previous row's entry at j - 1 is read
        // before this row overwrites it.
        for (const int *p = hi; p != lo;) {
            const int j = *--p;
            const int k = (m_stamp[j] == row - 1 ? m_len[j] : 0) + 1;
            m_stamp[j + 1] = row;
            m_len[j + 1] = k;
            // On a tie an earlier row's run stays, as it starts earlier in the first sequence.
            // Within one row j falls, so an equal run found later has the smaller j and replaces
            // the former.
            if (k > bestsize || (k == bestsize && best_row == i)) {
                besti = i - k + 1;
                bestj = j - k + 1;
                bestsize = k;
                best_row = i;
            }
        }
    }
    m_row = base + std::uint64_t(ahi - alo);
}

// A run of `step` or more equal elements passes through a row that is a
// multiple of `step`, so looking at those rows alone finds every such run;
// each is measured from the first of them on it. The longest run found,
// earliest first, is the longest of all when it is `step` long or more.
KsMatchBlock KsSequenceMatcher::steppedLongest(int alo, int ahi, int blo, int bhi, int step) const {
    auto same = [this](int i, int j) {
        const int c = m_a[i];
        return c == m_b[j] && c >= 0 && c < m_alphabet && m_indexed[c] > 0;
    };
    KsMatchBlock best{alo, blo, 0};
    // Starts at the first multiple of step that is not below alo: for alo = 10 and step = 8 that
    // is row 16.
    for (int i = (alo + step - 1) / step * step; i < ahi; i += step) {
        const int c = m_a[i];
        if (c < 0 || c >= m_alphabet || m_indexed[c] == 0)
            continue;
        const int *first = m_positions.data() + m_start[c];
        const int *last = first + m_indexed[c];
        const int *lo = blo > *first ? std::lower_bound(first, last, blo) : first;
        for (const int *p = lo; p != last && *p < bhi; ++p) {
            const int j = *p;
            int back = 0;
            while (back < step && i - back > alo && j - back > blo && same(i - back - 1, j - back - 1))
                ++back;
            // Going back a full step means that row i - step lies on the same run and has already
            // measured it.
            if (back == step)
                continue;
            int size = back + 1;
            while (i - back + size < ahi && j - back + size < bhi && same(i - back + size, j - back + size))
                ++size;
            // Rows are visited by their sampled position, not by where their runs start, so ties
            // are settled explicitly: smaller a, then smaller b.
            if (size > best.size ||
                (size == best.size && (i - back < best.a || (i - back == best.a && j - back < best.b))))
                best = {i - back, j - back, size};
        }
    }
    return best;
}

KsMatchBlock KsSequenceMatcher::findLongestMatch(int alo, int ahi, int blo, int bhi) {
    int besti = alo;
    int bestj = blo;
    int bestsize = 0;
    // The row limit also bounds the scratch sets, which take 11 * m_words words per row.
    if (m_words > 0 && ahi - alo <= 1024) {
        if (alo < ahi && blo < bhi) {
            const KsMatchBlock x = longestByBits(alo, ahi, blo, bhi);
            besti = x.a;
            bestj = x.b;
            bestsize = x.size;
        }
    } else if (std::min(ahi - alo, bhi - blo) >= kSteppedMinRange) {
        // Long ranges of lines hold long runs: rows far apart find one,
        // and its length tells how far apart rows may be to find them all.
        // Without one that long, closer rows are tried.
        KsMatchBlock x{alo, blo, 0};
        // The shorter side has at least 256 elements here, so the first step is at least 32, and
        // the loop ends at a step of 4 or less, before it could reach 0.
        for (int step = std::min(ahi - alo, bhi - blo) / 8;; step /= 4) {
            x = steppedLongest(alo, ahi, blo, bhi, step);
            if (x.size >= step)
                break;
            // A run of x.size is known to exist, so searching again with that as the step is
            // certain to be exact. With step 32 and a run of 10, step 10 is next; a run of 5 is
            // too short for that, and step 8 is tried. For sizes up to 2 the full scan visits
            // nearly the same rows.
            if (4 * x.size >= step || step <= 4) {
                if (x.size > 2) {
                    x = steppedLongest(alo, ahi, blo, bhi, x.size);
                } else {
                    x = {alo, blo, 0};
                    scanLongest(alo, ahi, blo, bhi, x.a, x.b, x.size);
                }
                break;
            }
        }
        besti = x.a;
        bestj = x.b;
        bestsize = x.size;
    } else {
        scanLongest(alo, ahi, blo, bhi, besti, bestj, bestsize);
    }

    // Compares the elements directly instead of through the index, so popular ones can join the
    // block on both sides.
    while (besti > alo && bestj > blo && m_a[besti - 1] == m_b[bestj - 1]) {
        --besti;
        --bestj;
        ++bestsize;
    }
    // This also runs when no block was found: besti and bestj are then alo and blo, so equal
    // popular elements at the very start of the range still form a block.
    while (besti + bestsize < ahi && bestj + bestsize < bhi && m_a[besti + bestsize] == m_b[bestj + bestsize])
        ++bestsize;
    return {besti, bestj, bestsize};
}

// Works through a stack of ranges instead of recursing, so many blocks cannot exhaust the call
// stack. The part after a block is searched before the part in front of it, so out is unsorted
// until joinAdjacent runs.
void KsSequenceMatcher::nestedBlocks(std::vector<KsMatchBlock> &out) {
    std::vector<Range> &todo = m_todo;
    todo.assign(1, {0, int(m_a.size()), 0, int(m_b.size())});
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        const KsMatchBlock x = findLongestMatch(r.alo, r.ahi, r.blo, r.bhi);
        if (x.size == 0)
            continue;
        out.push_back(x);
        if (r.alo < x.a && r.blo < x.b)
            todo.push_back({r.alo, x.a, r.blo, x.b});
        if (x.a + x.size < r.ahi && x.b + x.size < r.bhi)
            todo.push_back({x.a + x.size, r.ahi, x.b + x.size, r.bhi});
    }
}

// Counts the pairs (i, j) of equal, indexed elements. The sum is a long long because it can grow
// with the product of both lengths.
long long KsSequenceMatcher::nonPopularPairs() const {
    long long pairs = 0;
    for (int c : m_a)
        if (c >= 0 && c < m_alphabet)
            pairs += m_indexed[c];
    return pairs;
}

bool KsSequenceMatcher::useRuns() const {
    switch (m_strategy) {
    case Strategy::Nested:
        return false;
    case Strategy::Runs:
        return true;
    case Strategy::Automatic:
        break;
    }
    const long long total = (long long)m_a.size() + (long long)m_b.size();
    // The length is tested first, so short inputs never pay for counting pairs. With 2000 elements
    // in total, up to 1016000 pairs still select the runs.
    return total >= kRunsMinTotal && nonPopularPairs() <= 8 * total + 1000000;
}

// The reference is to the cache itself: after a setter, the next call refills the same vector, so
// copy the blocks to keep them.
const std::vector<KsMatchBlock> &KsSequenceMatcher::matchingBlocks() {
    if (!m_blocks_valid) {
        m_blocks.clear();
        if (useRuns())
            runBlocks(m_blocks);
        else
            nestedBlocks(m_blocks);
        joinAdjacent(m_blocks);
        m_blocks_valid = true;
    }
    return m_blocks;
}

std::vector<KsOpcode> KsSequenceMatcher::opcodes() {
    std::vector<KsOpcode> codes;
    opcodes(codes);
    return codes;
}

void KsSequenceMatcher::opcodes(std::vector<KsOpcode> &codes) {
    codes.clear();
    int i = 0;
    int j = 0;
    // i and j are the ends of the previous block. Each call first emits the gap before the new
    // block, then the block. With lengths 4 and 5 and the block {1, 2, 3}, this gives Replace [0,
    // 1) by [0, 2), then Equal [1, 4) with [2, 5). It depends on the blocks being in increasing
    // order.
    auto step = [&](int ai, int bj, int size) {
        if (i < ai && j < bj)
            codes.push_back({KsOpTag::Replace, i, ai, j, bj});
        else if (i < ai)
            codes.push_back({KsOpTag::Delete, i, ai, j, bj});
        else if (j < bj)
            codes.push_back({KsOpTag::Insert, i, ai, j, bj});
        i = ai + size;
        j = bj + size;
        if (size > 0)
            codes.push_back({KsOpTag::Equal, ai, i, bj, j});
    };
    for (const KsMatchBlock &block : matchingBlocks())
        step(block.a, block.b, block.size);
    // An empty block at both ends emits whatever follows the last real block.
    step(int(m_a.size()), int(m_b.size()), 0);
}

// The blocks form a common subsequence, so their matches are at most its
// longest length, which bit masks of positions give in one pass (a bit of
// v is cleared for each element of the longest common subsequence so far).
int KsSequenceMatcher::commonSubsequenceBound() const {
    const int lb = int(m_b.size());
    if (m_words == 0)
        return std::min(int(m_a.size()), lb);
    std::uint64_t v[4];
    std::fill_n(v, m_words, ~std::uint64_t(0));
    for (int c : m_a) {
        if (c < 0 || c >= m_alphabet || m_count[c] == 0)
            continue;
        const std::uint64_t *mask = m_masks.data() + std::size_t(m_mask_at[c]) * std::size_t(m_words);
        std::uint64_t carry = 0;
        // Adds across the words as one long number, handing the carry upwards. For b = {x, y} and
        // a = {y, x}, y clears bit 1; x then clears bit 0 and sets bit 1 again, so one bit is
        // clear and the common length is 1.
        for (int k = 0; k < m_words; ++k) {
            const std::uint64_t u = v[k] & mask[k];
            const std::uint64_t sum = v[k] + u;
            const std::uint64_t with_carry = sum + carry;
            carry = std::uint64_t(sum < v[k]) | std::uint64_t(with_carry < sum);
            v[k] = with_carry | (v[k] & ~u);
        }
    }
    int cleared = 0;
    for (int k = 0; k < m_words; ++k) {
        // The last word may be partly used: with 70 elements the second word counts only 6 bits. A
        // full word is handled apart because shifting by 64 is undefined.
        const int bits = std::min(64, lb - 64 * k);
        const std::uint64_t low = bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
        cleared += bits - std::popcount(v[k] & low);
    }
    return cleared;
}

// Uses the cached blocks when they exist, and the full search when the runs strategy applies.
// Otherwise it searches range by range and stops early, without filling the cache.
bool KsSequenceMatcher::matchCountAtLeast(int need) {
    if (m_blocks_valid || useRuns())
        return matchCount() >= need;
    if (need > 0 && commonSubsequenceBound() < need)
        return false;
    // The nested search, with the count found and an upper bound of what
    // the ranges still open can add.
    const int la = int(m_a.size());
    const int lb = int(m_b.size());
    int found = 0;
    int possible = std::min(la, lb);
    std::vector<Range> &todo = m_todo;
    todo.assign(1, {0, la, 0, lb});
    while (!todo.empty()) {
        if (found >= need)
            return true;
        if (found + possible < need)
            return false;
        const Range r = todo.back();
        todo.pop_back();
        // possible is the sum, over the open ranges, of each one's shorter side: a range's share
        // leaves with it, and its parts add theirs. Take lengths 10 and 10, need 8, and a first
        // block {5, 0, 2}: only [7, 10) against [2, 10) remains, so 2 + 3 is below 8 and the
        // answer is false.
        possible -= std::min(r.ahi - r.alo, r.bhi - r.blo);
        const KsMatchBlock x = findLongestMatch(r.alo, r.ahi, r.blo, r.bhi);
        if (x.size == 0)
            continue;
        found += x.size;
        if (r.alo < x.a && r.blo < x.b) {
            todo.push_back({r.alo, x.a, r.blo, x.b});
            possible += std::min(x.a - r.alo, x.b - r.blo);
        }
        if (x.a + x.size < r.ahi && x.b + x.size < r.bhi) {
            todo.push_back({x.a + x.size, r.ahi, x.b + x.size, r.bhi});
            possible += std::min(r.ahi - x.a - x.size, r.bhi - x.b - x.size);
        }
    }
    return found >= need;
}

int KsSequenceMatcher::matchCount() {
    int matches = 0;
    for (const KsMatchBlock &block : matchingBlocks())
        matches += block.size;
    return matches;
}

// 6 matched elements in two sequences of 8 give 12 / 16 = 0.75. The search runs only if the blocks
// are not cached.
double KsSequenceMatcher::ratio() {
    const std::size_t total = m_a.size() + m_b.size();
    if (total == 0)
        return 1.0;
    return 2.0 * matchCount() / double(total);
}

double KsSequenceMatcher::quickRatio() const {
    const std::size_t total = m_a.size() + m_b.size();
    if (total == 0)
        return 1.0;
    // Counts how often each element was matched, so that none matches more often than it occurs in
    // the second sequence. {1, 1, 2} against {1, 2, 2} gives 2 matches and a ratio of 4 / 6.
    // m_count includes popular elements, so they count here too.
    QHash<int, int> used;
    int matches = 0;
    for (int c : m_a) {
        if (c < 0 || c >= m_alphabet)
            continue;
        int &n = used[c];
        if (n < m_count[c]) {
            ++n;
            ++matches;
        }
    }
    return 2.0 * matches / double(total);
}

// Assumes the whole shorter sequence matches: lengths 2 and 6 give 4 / 8 = 0.5. It reads no
// elements, which makes it the cheapest test to try before the others.
double KsSequenceMatcher::realQuickRatio() const {
    const std::size_t total = m_a.size() + m_b.size();
    if (total == 0)
        return 1.0;
    return 2.0 * double(std::min(m_a.size(), m_b.size())) / double(total);
}
