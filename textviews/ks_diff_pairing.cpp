#include "textviews/ks_diff_pairing.h"

#include "textviews/ks_sequence_matcher.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

// The fancy replace scans a rectangle of the block (right lines outer, left
// lines inner), keeps the first pair with the highest ratio, and splits the
// rectangle around it into the part above-left and the part below-right.
// A pair's ratio does not depend on the rectangle, so the pick of every
// rectangle is its highest-ratio pair, ties to the lowest right line, then
// the lowest left line; and only pairs of 0.52 or more can be picked as
// similar. The rectangles still open always form a chain between the pairs
// picked so far, so all of them can be served from one ordering: each right
// line keeps its candidates in rank order, and the right lines' tops
// compete in a tournament; the leader is the pick of its own rectangle.
// Ratios are computed only for pairs whose cheap bounds lead, and each at
// most twice. Rectangles left without a similar pair are then paired by
// identical lines.

namespace {

constexpr std::uint32_t kExactBit = 0x80000000u;

struct Candidate {
    std::uint32_t i_flags;  // left line, kExactBit once num is the match count
    std::uint32_t num;      // match count, or an upper bound of it
    int i() const { return int(i_flags & ~kExactBit); }
    bool exact() const { return (i_flags & kExactBit) != 0; }
};

// 2 num / total >= 0.52, in whole numbers: the same answer as the
// floating-point test for any line shorter than many terabytes, and no
// division in the loop over all pairs.
bool atLeastCutoff(long long num, long long total) {
    static_assert(ksPairingCutoff == 0.52);
    return 50 * num >= 13 * total;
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

// One matcher per thread serves every block: most blocks are a line or
// two, and setting up a fresh matcher would cost more than comparing them.
KsSequenceMatcher &charMatcher() {
    thread_local KsSequenceMatcher matcher;
    return matcher;
}

class Sweep {
public:
    struct OverBudget {};

    Sweep(const KsPairingBlock &block, long long budget);

    std::vector<KsSynchPair> run();

private:
    // One right line: the rows of its rectangle, its top candidate there
    // (its best pair, or a bound no remaining pair exceeds) and, once it
    // needs them, its candidates in rank order, consumed from the front,
    // with the scored pairs that fell below their bound kept aside.
    struct Column {
        int row_lo = 0;
        int row_hi = 0;
        int synch_row = -1;
        bool has_top = false;
        Candidate top{0, 0};
        bool listed = false;
        std::vector<Candidate> ranked;
        std::size_t front = 0;
        std::vector<Candidate> demoted;  // heap
    };

    long long total(int i, int j) const { return m_left_len[i] + m_right_len[j]; }
    // Within right line j: x before y by a higher ratio (or bound), then by
    // the lower left line.
    bool ranksBefore(int j, const Candidate &x, const Candidate &y) const {
        const long long lhs = (long long)x.num * total(y.i(), j);
        const long long rhs = (long long)y.num * total(x.i(), j);
        if (lhs != rhs)
            return lhs > rhs;
        return x.i() < y.i();
    }
    // Right line x's top before y's: higher, or as high and further up.
    bool ahead(int x, int y) const {
        if (x < 0 || y < 0)
            return y < 0 && x >= 0;
        const Candidate &tx = m_columns[x].top;
        const Candidate &ty = m_columns[y].top;
        const long long lhs = (long long)tx.num * total(ty.i(), y);
        const long long rhs = (long long)ty.num * total(tx.i(), x);
        if (lhs != rhs)
            return lhs > rhs;
        return x < y;
    }
    bool inRows(const Column &c, const Candidate &x) const { return x.i() >= c.row_lo && x.i() < c.row_hi; }

    int exactMatches(int i, int j);
    int commonChars(int i, int j);
    bool matchesAtLeast(int i, int j, int need);
    void collect(int j, std::vector<Candidate> &out, long long floor_num, long long floor_total);
    void firstBest(int j, int guess);
    void list(int j);
    void findTop(int j);
    void scoreTop(int j);
    void settle(int j);
    void replay(int lo, int hi);

    const KsPairingBlock &m_block;
    const int m_na;
    const int m_nb;
    std::vector<long long> m_left_len;
    std::vector<std::pair<long long, int>> m_by_length;  // left lines by length
    std::vector<long long> m_right_len;
    const std::vector<std::vector<std::pair<int, int>>> m_left_distinct;
    CharCounts m_counts;
    int m_counts_column = -1;
    KsSequenceMatcher &m_matcher = charMatcher();
    int m_matcher_column = -1;
    std::vector<Column> m_columns;
    std::vector<Candidate> m_spare;
    long long m_budget;
    // Tournament over the right lines' tops: leaves from m_leaves on, each
    // node the leading right line below it, -1 for none.
    std::vector<int> m_tree;
    std::size_t m_leaves = 1;
};

Sweep::Sweep(const KsPairingBlock &block, long long budget)
    : m_block(block),
      m_na(int(block.left_ids.size())),
      m_nb(int(block.right_ids.size())),
      m_left_distinct(distinctCounts(block.left_chars)),
      m_counts(block.alphabet),
      m_budget(budget) {
    for (const auto &line : block.left_chars)
        m_left_len.push_back((long long)line.size());
    for (const auto &line : block.right_chars)
        m_right_len.push_back((long long)line.size());
    m_by_length.reserve(std::size_t(m_na));
    for (int i = 0; i < m_na; ++i)
        m_by_length.emplace_back(m_left_len[i], i);
    std::sort(m_by_length.begin(), m_by_length.end());
}

int Sweep::exactMatches(int i, int j) {
    if (m_matcher_column != j) {
        m_matcher.setSeq2(m_block.right_chars[j], m_block.alphabet);
        m_matcher_column = j;
    }
    m_matcher.setSeq1(m_block.left_chars[i]);
    return m_matcher.matchCount();
}

bool Sweep::matchesAtLeast(int i, int j, int need) {
    if (m_matcher_column != j) {
        m_matcher.setSeq2(m_block.right_chars[j], m_block.alphabet);
        m_matcher_column = j;
    }
    m_matcher.setSeq1(m_block.left_chars[i]);
    return m_matcher.matchCountAtLeast(need);
}

int Sweep::commonChars(int i, int j) {
    if (m_counts_column != j) {
        m_counts.clear();
        m_counts.scatter(m_block.right_chars[j]);
        m_counts_column = j;
    }
    return m_counts.common(m_left_distinct[i]);
}

// The candidates of right line j inside its rows, with the common
// characters as their bound. A list that serves only the line's first best
// may leave out pairs whose bounds stay below a ratio known to be reached
// (floor_num over floor_total).
void Sweep::collect(int j, std::vector<Candidate> &out, long long floor_num, long long floor_total) {
    const Column &c = m_columns[j];
    const long long lb = m_right_len[j];
    auto reaches = [&](long long num, long long t) {
        return atLeastCutoff(num, t) && num * floor_total >= floor_num * t;
    };
    auto consider = [&](int i) {
        if (m_block.left_ids[i] == m_block.right_ids[j])
            return;
        const long long t = m_left_len[i] + lb;
        if (!reaches(std::min(m_left_len[i], lb), t))
            return;
        const int common = commonChars(i, j);
        if (reaches(common, t))
            out.push_back({std::uint32_t(i), std::uint32_t(common)});
    };
    // Against a ratio already reached, the length bound holds only for the
    // left lines of lengths close to the right line's, up to where it fails
    // on either side.
    if (floor_num > 0) {
        auto fits = [&](const std::pair<long long, int> &row) {
            return reaches(std::min(row.first, lb), row.first + lb);
        };
        const auto middle = std::lower_bound(m_by_length.begin(), m_by_length.end(), std::make_pair(lb, 0));
        const auto first =
            std::partition_point(m_by_length.begin(), middle, [&](const auto &row) { return !fits(row); });
        const auto last = std::partition_point(middle, m_by_length.end(), fits);
        if (last - first < c.row_hi - c.row_lo) {
            for (auto row = first; row != last; ++row)
                if (row->second >= c.row_lo && row->second < c.row_hi)
                    consider(row->second);
            return;
        }
    }
    for (int i = c.row_lo; i < c.row_hi; ++i)
        consider(i);
}

// The best pair of right line j over all rows, found through a heap that
// is dropped again: most lines keep this best until they are paired. Lines
// rewritten one by one pair along a diagonal, so the guessed pair (the line
// after the previous line's best) gives a ratio that dismisses most pairs
// by their bounds alone. A pair taken from the heap only has to show that
// it beats the best so far, which its matching blocks mostly deny early.
void Sweep::firstBest(int j, int guess) {
    Column &c = m_columns[j];
    c.has_top = false;
    if (guess < m_na && m_block.left_ids[guess] != m_block.right_ids[j]) {
        const int matches = exactMatches(guess, j);
        if (atLeastCutoff(matches, total(guess, j))) {
            c.has_top = true;
            c.top = {std::uint32_t(guess) | kExactBit, std::uint32_t(matches)};
        }
    }
    std::vector<Candidate> &heap = m_spare;
    heap.clear();
    const int scored = c.has_top ? guess : -1;
    if (c.has_top)
        collect(j, heap, c.top.num, total(guess, j));
    else
        collect(j, heap, 0, 1);
    auto after = [&](const Candidate &x, const Candidate &y) { return ranksBefore(j, y, x); };
    std::make_heap(heap.begin(), heap.end(), after);
    while (!heap.empty()) {
        const Candidate top = heap.front();
        if (c.has_top && !ranksBefore(j, top, c.top))
            return;
        std::pop_heap(heap.begin(), heap.end(), after);
        heap.pop_back();
        const int i = top.i();
        if (i == scored)
            continue;
        const long long t = total(i, j);
        // Matches for the cut-off (50 m >= 13 t), and to rank before the best.
        long long need = (13 * t + 49) / 50;
        if (c.has_top) {
            const long long best_total = total(c.top.i(), j);
            const long long product = (long long)c.top.num * t;
            const long long level = product / best_total;
            need = std::max(need, level * best_total == product && i < c.top.i() ? level : level + 1);
        }
        if (need > (long long)top.num || !matchesAtLeast(i, j, int(need)))
            continue;
        // A bound just reached is the count itself.
        c.has_top = true;
        c.top = {std::uint32_t(i) | kExactBit, need == top.num ? top.num : std::uint32_t(exactMatches(i, j))};
    }
}

void Sweep::list(int j) {
    Column &c = m_columns[j];
    collect(j, c.ranked, 0, 1);
    m_budget -= (long long)c.ranked.size();
    if (m_budget < 0)
        throw OverBudget();
    std::sort(c.ranked.begin(), c.ranked.end(),
              [&](const Candidate &x, const Candidate &y) { return ranksBefore(j, x, y); });
    c.front = 0;
    c.listed = true;
}

// The first remaining candidate inside the rows; rows only shrink, so
// whatever is outside now is dropped for good.
void Sweep::findTop(int j) {
    Column &c = m_columns[j];
    while (c.front < c.ranked.size() && !inRows(c, c.ranked[c.front]))
        ++c.front;
    auto after = [&](const Candidate &x, const Candidate &y) { return ranksBefore(j, y, x); };
    while (!c.demoted.empty() && !inRows(c, c.demoted.front())) {
        std::pop_heap(c.demoted.begin(), c.demoted.end(), after);
        c.demoted.pop_back();
    }
    const bool has_ranked = c.front < c.ranked.size();
    const bool has_demoted = !c.demoted.empty();
    c.has_top = has_ranked || has_demoted;
    if (has_ranked && (!has_demoted || ranksBefore(j, c.ranked[c.front], c.demoted.front())))
        c.top = c.ranked[c.front];
    else if (has_demoted)
        c.top = c.demoted.front();
}

// The top is a bound (never a demoted pair): replace it by the ratio.
void Sweep::scoreTop(int j) {
    Column &c = m_columns[j];
    Candidate &bound = c.ranked[c.front];
    const int i = bound.i();
    const int matches = exactMatches(i, j);
    const Candidate scored{std::uint32_t(i) | kExactBit, std::uint32_t(matches)};
    if (std::uint32_t(matches) == bound.num) {
        bound = scored;  // same rank: stays in place
        return;
    }
    ++c.front;
    if (atLeastCutoff(matches, total(i, j))) {
        auto after = [&](const Candidate &x, const Candidate &y) { return ranksBefore(j, y, x); };
        c.demoted.push_back(scored);
        std::push_heap(c.demoted.begin(), c.demoted.end(), after);
    }
}

void Sweep::settle(int j) {
    if (!m_columns[j].listed)
        list(j);
    findTop(j);
}

// Right lines lo..hi changed their tops: replay their matches.
void Sweep::replay(int lo, int hi) {
    if (lo > hi)
        return;
    for (int j = lo; j <= hi; ++j) {
        const Column &c = m_columns[j];
        m_tree[m_leaves + std::size_t(j)] = c.has_top && c.synch_row < 0 ? j : -1;
    }
    for (std::size_t a = (m_leaves + std::size_t(lo)) / 2, b = (m_leaves + std::size_t(hi)) / 2; a >= 1;
         a /= 2, b /= 2) {
        for (std::size_t node = a; node <= b; ++node) {
            const int x = m_tree[2 * node];
            const int y = m_tree[2 * node + 1];
            m_tree[node] = ahead(x, y) ? x : y;
        }
    }
}

std::vector<KsSynchPair> Sweep::run() {
    m_columns.resize(m_nb);
    int guess = 0;
    for (int j = 0; j < m_nb; ++j) {
        m_columns[j].row_hi = m_na;
        firstBest(j, guess);
        const Column &c = m_columns[j];
        guess = c.has_top ? c.top.i() + 1 : std::min(m_na - 1, guess + 1);
    }
    while (m_leaves < std::size_t(m_nb))
        m_leaves *= 2;
    m_tree.assign(2 * m_leaves, -1);
    replay(0, m_nb - 1);

    for (int j; (j = m_tree[1]) >= 0;) {
        Column &col = m_columns[j];
        if (!col.top.exact()) {
            // Only a bound leads: score it and let the line compete again.
            scoreTop(j);
            settle(j);
            replay(j, j);
            continue;
        }
        // The best pair of all open right lines is the pick of its rectangle.
        const int i = col.top.i();
        col.synch_row = i;
        std::vector<Candidate>().swap(col.ranked);
        std::vector<Candidate>().swap(col.demoted);
        int lo = j;
        for (int c = j - 1; c >= 0 && m_columns[c].synch_row < 0; lo = c--) {
            Column &left = m_columns[c];
            left.row_hi = i;
            if (left.has_top && left.top.i() >= i)
                settle(c);
        }
        int hi = j;
        for (int c = j + 1; c < m_nb && m_columns[c].synch_row < 0; hi = c++) {
            Column &right = m_columns[c];
            right.row_lo = i + 1;
            if (right.has_top && right.top.i() <= i)
                settle(c);
        }
        replay(lo, hi);
    }

    std::vector<KsSynchPair> out;
    const RowsById rows(m_block.left_ids);
    int prev_i = -1;
    int prev_j = -1;
    for (int j = 0; j <= m_nb; ++j) {
        if (j < m_nb && m_columns[j].synch_row < 0)
            continue;
        const int i = j < m_nb ? m_columns[j].synch_row : m_na;
        identicalChain(m_block, rows, prev_i + 1, i, prev_j + 1, j, out);
        if (j < m_nb)
            out.push_back({i, j, false});
        prev_i = i;
        prev_j = j;
    }
    return out;
}

}  // namespace

namespace {

// Dense ids for the characters of one replaced block.
class CharIds {
public:
    CharIds() { m_ascii.fill(-1); }
    std::vector<int> ids(const QString &line) {
        std::vector<int> out;
        out.reserve(line.size());
        for (char32_t c : ksCodePoints(line)) {
            if (c < 128) {
                int &id = m_ascii[c];
                if (id < 0)
                    id = m_next++;
                out.push_back(id);
            } else {
                auto [it, inserted] = m_other.try_emplace(c, m_next);
                if (inserted)
                    ++m_next;
                out.push_back(it->second);
            }
        }
        return out;
    }
    int size() const { return m_next; }

private:
    std::array<int, 128> m_ascii;
    std::unordered_map<char32_t, int> m_other;
    int m_next = 0;
};

}  // namespace

KsPairingBlock ksMakePairingBlock(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
    KsTextViewIds line_ids;
    std::vector<const QString *> lines_a, lines_b;
    std::vector<int> ids_a, ids_b;
    for (int i = alo; i < ahi; ++i) {
        lines_a.push_back(&a[i]);
        ids_a.push_back(line_ids.id(a[i]));
    }
    for (int j = blo; j < bhi; ++j) {
        lines_b.push_back(&b[j]);
        ids_b.push_back(line_ids.id(b[j]));
    }
    return ksMakePairingBlock(lines_a, ids_a, lines_b, ids_b);
}

KsPairingBlock ksMakePairingBlock(std::span<const QString *const> a, std::span<const int> a_ids,
                                  std::span<const QString *const> b, std::span<const int> b_ids) {
    KsPairingBlock block;
    CharIds char_ids;
    block.left_ids.assign(a_ids.begin(), a_ids.end());
    block.right_ids.assign(b_ids.begin(), b_ids.end());
    block.left_chars.reserve(a.size());
    block.right_chars.reserve(b.size());
    for (const QString *line : a)
        block.left_chars.push_back(char_ids.ids(*line));
    for (const QString *line : b)
        block.right_chars.push_back(char_ids.ids(*line));
    block.alphabet = char_ids.size();
    return block;
}

std::vector<KsSynchPair> ksFindSynchPairs(const KsPairingBlock &block, long long budget) {
    if (block.left_ids.empty() || block.right_ids.empty())
        return {};
    try {
        return Sweep(block, budget).run();
    } catch (const Sweep::OverBudget &) {
        return ksFindSynchPairsByScan(block);
    }
}

std::vector<KsSynchPair> ksFindSynchPairsByScan(const KsPairingBlock &block) {
    struct Rect {
        int alo, ahi, blo, bhi;
    };
    const auto left_distinct = distinctCounts(block.left_chars);
    CharCounts counts(block.alphabet);
    KsSequenceMatcher &matcher = charMatcher();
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
