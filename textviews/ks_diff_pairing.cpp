#include "textviews/ks_diff_pairing.h"

#include "textviews/ks_sequence_matcher.h"

#include <algorithm>
#include <queue>
#include <utility>

// The fancy replace scans a rectangle of the block (right lines outer, left
// lines inner), keeps the first pair with the highest ratio, and splits the
// rectangle around it into the part above-left and the part below-right.
// A pair's ratio does not depend on the rectangle, so the pick of every
// rectangle is its highest-ratio pair, ties to the lowest right line, then
// the lowest left line; and only pairs of 0.52 or more can be picked as
// similar. The rectangles still open always form a chain between the pairs
// picked so far, so all of them can be served from one ordering: each right
// line keeps its candidates in a heap, and the right lines' current bests
// compete in a second heap. Each ratio is computed at most once, and only
// for pairs whose cheap bounds reach the best still possible. Rectangles
// left without a similar pair are then paired by identical lines.

namespace {

constexpr std::uint32_t kExactBit = 0x80000000u;

struct Candidate {
    std::uint32_t i_flags;  // left line, kExactBit once num is the match count
    std::uint32_t num;      // match count, or an upper bound of it
    int i() const { return int(i_flags & ~kExactBit); }
    bool exact() const { return (i_flags & kExactBit) != 0; }
};

bool atLeastCutoff(long long num, long long total) {
    return 2.0 * double(num) / double(total) >= ksPairingCutoff;
}

// Common characters regardless of order, with the right line's counts
// scattered into `count`.
class CharCounts {
public:
    explicit CharCounts(int alphabet) : m_count(alphabet, 0) {}
    void scatter(const std::vector<int> &chars) {
        for (int c : chars)
            ++m_count[c];
        m_current = &chars;
    }
    void clear() {
        if (m_current)
            for (int c : *m_current)
                m_count[c] = 0;
        m_current = nullptr;
    }
    // distinct: the left line's distinct characters with their counts.
    int common(const std::vector<std::pair<int, int>> &distinct) const {
        int n = 0;
        for (const auto &[c, k] : distinct)
            n += std::min(k, m_count[c]);
        return n;
    }

private:
    std::vector<int> m_count;
    const std::vector<int> *m_current = nullptr;
};

std::vector<std::vector<std::pair<int, int>>> distinctCounts(const std::vector<std::vector<int>> &lines) {
    std::vector<std::vector<std::pair<int, int>>> out(lines.size());
    std::vector<int> sorted;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        sorted = lines[k];
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t p = 0; p < sorted.size();) {
            std::size_t q = p;
            while (q < sorted.size() && sorted[q] == sorted[p])
                ++q;
            out[k].emplace_back(sorted[p], int(q - p));
            p = q;
        }
    }
    return out;
}

// Left lines by id, for finding the first identical line of a column.
class RowsById {
public:
    explicit RowsById(const std::vector<int> &ids) {
        m_rows.reserve(ids.size());
        for (int i = 0; i < int(ids.size()); ++i)
            m_rows.emplace_back(ids[i], i);
        std::sort(m_rows.begin(), m_rows.end());
    }
    // First row >= lo and < hi holding `id`, or -1.
    int first(int id, int lo, int hi) const {
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), std::make_pair(id, lo));
        if (it == m_rows.end() || it->first != id || it->second >= hi)
            return -1;
        return it->second;
    }

private:
    std::vector<std::pair<int, int>> m_rows;
};

// Pairs identical lines inside a rectangle without any similar pair: the
// first identical pair (right lines outer) splits it, and the part
// above-left of it holds no identical pair by construction.
void identicalChain(const KsPairingBlock &block, const RowsById &rows, int row_lo, int row_hi, int col_lo, int col_hi,
                    std::vector<KsSynchPair> &out) {
    int r = row_lo;
    for (int c = col_lo; c < col_hi && r < row_hi; ++c) {
        const int i = rows.first(block.right_ids[c], r, row_hi);
        if (i >= 0) {
            out.push_back({i, c, true});
            r = i + 1;
        }
    }
}

class Sweep {
public:
    explicit Sweep(const KsPairingBlock &block)
        : m_block(block), m_na(int(block.left_ids.size())), m_nb(int(block.right_ids.size())) {}

    std::vector<KsSynchPair> run();

private:
    long long total(int i, int j) const {
        return (long long)m_block.left_chars[i].size() + (long long)m_block.right_chars[j].size();
    }
    // x ranks below y in column j.
    bool below(int j, const Candidate &x, const Candidate &y) const {
        const long long lhs = (long long)x.num * total(y.i(), j);
        const long long rhs = (long long)y.num * total(x.i(), j);
        if (lhs != rhs)
            return lhs < rhs;
        return x.i() > y.i();
    }
    int exactMatches(int i, int j);
    void collectCandidates();
    bool settleColumn(int j);
    void offer(int j);

    struct Best {
        int j, i;
        std::uint32_t num;
    };
    bool bestBelow(const Best &x, const Best &y) const {
        const long long lhs = (long long)x.num * total(y.i, y.j);
        const long long rhs = (long long)y.num * total(x.i, x.j);
        if (lhs != rhs)
            return lhs < rhs;
        return x.j > y.j;
    }

    const KsPairingBlock &m_block;
    const int m_na;
    const int m_nb;
    KsSequenceMatcher m_matcher;
    int m_matcher_column = -1;

    std::vector<Candidate> m_candidates;
    std::vector<std::size_t> m_col_start;
    std::vector<std::size_t> m_col_size;
    std::vector<int> m_row_lo;
    std::vector<int> m_row_hi;
    std::vector<char> m_has_best;
    std::vector<int> m_synch_row;  // -1 unless the column is paired
    std::vector<Best> m_bests;     // heap
};

int Sweep::exactMatches(int i, int j) {
    if (m_matcher_column != j) {
        m_matcher.setSeq2(m_block.right_chars[j], m_block.alphabet);
        m_matcher_column = j;
    }
    m_matcher.setSeq1(m_block.left_chars[i]);
    return m_matcher.matchCount();
}

void Sweep::collectCandidates() {
    const auto left_distinct = distinctCounts(m_block.left_chars);
    CharCounts counts(m_block.alphabet);
    m_col_start.assign(m_nb, 0);
    m_col_size.assign(m_nb, 0);
    for (int j = 0; j < m_nb; ++j) {
        m_col_start[j] = m_candidates.size();
        const std::size_t lb = m_block.right_chars[j].size();
        counts.scatter(m_block.right_chars[j]);
        for (int i = 0; i < m_na; ++i) {
            if (m_block.left_ids[i] == m_block.right_ids[j])
                continue;
            const std::size_t la = m_block.left_chars[i].size();
            const long long t = (long long)(la + lb);
            if (!atLeastCutoff((long long)std::min(la, lb), t))
                continue;
            const int common = counts.common(left_distinct[i]);
            if (!atLeastCutoff(common, t))
                continue;
            m_candidates.push_back({std::uint32_t(i), std::uint32_t(common)});
        }
        counts.clear();
        m_col_size[j] = m_candidates.size() - m_col_start[j];
        auto *seg = m_candidates.data() + m_col_start[j];
        std::make_heap(seg, seg + m_col_size[j], [&](const Candidate &x, const Candidate &y) { return below(j, x, y); });
    }
}

// Brings column j's best candidate inside its rectangle to the top of its
// heap, computing ratios as far as needed. False when none is left.
bool Sweep::settleColumn(int j) {
    auto *seg = m_candidates.data() + m_col_start[j];
    std::size_t n = m_col_size[j];
    auto cmp = [&](const Candidate &x, const Candidate &y) { return below(j, x, y); };
    bool found = false;
    while (n > 0) {
        const Candidate top = seg[0];
        const int i = top.i();
        if (i < m_row_lo[j] || i >= m_row_hi[j]) {
            // Rectangles only shrink: a line outside now stays outside.
            std::pop_heap(seg, seg + n, cmp);
            --n;
            continue;
        }
        if (top.exact()) {
            found = true;
            break;
        }
        const int matches = exactMatches(i, j);
        std::pop_heap(seg, seg + n, cmp);
        --n;
        if (atLeastCutoff(matches, total(i, j))) {
            seg[n] = {std::uint32_t(i) | kExactBit, std::uint32_t(matches)};
            ++n;
            std::push_heap(seg, seg + n, cmp);
        }
    }
    m_col_size[j] = n;
    m_has_best[j] = found;
    return found;
}

void Sweep::offer(int j) {
    const Candidate &top = m_candidates[m_col_start[j]];
    m_bests.push_back({j, top.i(), top.num});
    std::push_heap(m_bests.begin(), m_bests.end(), [&](const Best &x, const Best &y) { return bestBelow(x, y); });
}

std::vector<KsSynchPair> Sweep::run() {
    collectCandidates();
    m_row_lo.assign(m_nb, 0);
    m_row_hi.assign(m_nb, m_na);
    m_has_best.assign(m_nb, 0);
    m_synch_row.assign(m_nb, -1);
    for (int j = 0; j < m_nb; ++j)
        if (settleColumn(j))
            offer(j);

    auto cmp = [&](const Best &x, const Best &y) { return bestBelow(x, y); };
    while (!m_bests.empty()) {
        std::pop_heap(m_bests.begin(), m_bests.end(), cmp);
        const Best best = m_bests.back();
        m_bests.pop_back();
        const int j = best.j;
        if (m_synch_row[j] >= 0 || !m_has_best[j])
            continue;
        const Candidate &top = m_candidates[m_col_start[j]];
        if (top.i() != best.i || top.num != best.num)
            continue;  // stale
        // The best of all open columns is the pick of its own rectangle.
        const int i = best.i;
        m_synch_row[j] = i;
        for (int c = j - 1; c >= 0 && m_synch_row[c] < 0; --c) {
            m_row_hi[c] = i;
            if (m_has_best[c] && m_candidates[m_col_start[c]].i() >= i && settleColumn(c))
                offer(c);
        }
        for (int c = j + 1; c < m_nb && m_synch_row[c] < 0; ++c) {
            m_row_lo[c] = i + 1;
            if (m_has_best[c] && m_candidates[m_col_start[c]].i() <= i && settleColumn(c))
                offer(c);
        }
    }

    std::vector<KsSynchPair> out;
    const RowsById rows(m_block.left_ids);
    int prev_i = -1;
    int prev_j = -1;
    for (int j = 0; j <= m_nb; ++j) {
        if (j < m_nb && m_synch_row[j] < 0)
            continue;
        const int i = j < m_nb ? m_synch_row[j] : m_na;
        identicalChain(m_block, rows, prev_i + 1, i, prev_j + 1, j, out);
        if (j < m_nb)
            out.push_back({i, j, false});
        prev_i = i;
        prev_j = j;
    }
    return out;
}

}  // namespace

std::vector<KsSynchPair> ksFindSynchPairs(const KsPairingBlock &block, long long pair_limit) {
    const long long pairs = (long long)block.left_ids.size() * (long long)block.right_ids.size();
    if (pairs == 0)
        return {};
    if (pairs > pair_limit)
        return ksFindSynchPairsByScan(block);
    return Sweep(block).run();
}

std::vector<KsSynchPair> ksFindSynchPairsByScan(const KsPairingBlock &block) {
    struct Rect {
        int alo, ahi, blo, bhi;
    };
    const auto left_distinct = distinctCounts(block.left_chars);
    CharCounts counts(block.alphabet);
    KsSequenceMatcher matcher;
    std::vector<KsSynchPair> out;
    std::vector<Rect> todo{{0, int(block.left_ids.size()), 0, int(block.right_ids.size())}};
    while (!todo.empty()) {
        const Rect r = todo.back();
        todo.pop_back();
        if (r.alo >= r.ahi || r.blo >= r.bhi)
            continue;
        double best_ratio = ksPairingStartScore;
        int best_i = -1;
        int best_j = -1;
        int same_i = -1;
        int same_j = -1;
        for (int j = r.blo; j < r.bhi; ++j) {
            const std::vector<int> &b = block.right_chars[j];
            counts.scatter(b);
            bool matcher_set = false;
            for (int i = r.alo; i < r.ahi; ++i) {
                if (block.left_ids[i] == block.right_ids[j]) {
                    if (same_i < 0) {
                        same_i = i;
                        same_j = j;
                    }
                    continue;
                }
                const std::vector<int> &a = block.left_chars[i];
                const double t = double(a.size() + b.size());
                if (2.0 * double(std::min(a.size(), b.size())) / t <= best_ratio)
                    continue;
                if (2.0 * counts.common(left_distinct[i]) / t <= best_ratio)
                    continue;
                if (!matcher_set) {
                    matcher.setSeq2(b, block.alphabet);
                    matcher_set = true;
                }
                matcher.setSeq1(a);
                const double ratio = 2.0 * matcher.matchCount() / t;
                if (ratio > best_ratio) {
                    best_ratio = ratio;
                    best_i = i;
                    best_j = j;
                }
            }
            counts.clear();
        }
        KsSynchPair synch;
        if (best_ratio < ksPairingCutoff) {
            if (same_i < 0)
                continue;
            synch = {same_i, same_j, true};
        } else {
            synch = {best_i, best_j, false};
        }
        out.push_back(synch);
        todo.push_back({r.alo, synch.i, r.blo, synch.j});
        todo.push_back({synch.i + 1, r.ahi, synch.j + 1, r.bhi});
    }
    std::sort(out.begin(), out.end(), [](const KsSynchPair &x, const KsSynchPair &y) { return x.i < y.i; });
    return out;
}
