// The runs strategy of the sequence matcher, and the row index it places
// the chosen blocks in.
#include "textviews/ks_sequence_matcher.h"

#include <algorithm>
#include <bit>

void KsRowMarks::reset(int rows) {
    m_rows = std::max(rows, 0);
    std::size_t levels = 0;
    std::size_t bits = std::size_t(std::max(rows, 1));
    do {
        const std::size_t words = (bits + 63) / 64;
        if (levels == m_levels.size())
            m_levels.emplace_back();
        m_levels[levels++].assign(words, 0);
        bits = words;
    } while (bits > 1);
    m_levels.resize(levels);
}

void KsRowMarks::mark(int row) {
    std::size_t pos = std::size_t(row);
    for (std::vector<std::uint64_t> &level : m_levels) {
        level[pos / 64] |= std::uint64_t(1) << (pos % 64);
        pos /= 64;
    }
}

int KsRowMarks::next(int row) const {
    if (row >= m_rows)
        return -1;
    std::size_t pos = std::size_t(std::max(row, 0));
    std::size_t lvl = 0;
    for (;; ++lvl) {
        if (lvl == m_levels.size() || pos / 64 >= m_levels[lvl].size())
            return -1;
        const std::uint64_t bits = m_levels[lvl][pos / 64] & (~std::uint64_t(0) << (pos % 64));
        if (bits != 0) {
            pos = pos / 64 * 64 + std::size_t(std::countr_zero(bits));
            break;
        }
        pos = pos / 64 + 1;
    }
    while (lvl-- > 0)
        pos = pos * 64 + std::size_t(std::countr_zero(m_levels[lvl][pos]));
    return int(pos);
}

int KsRowMarks::prev(int row) const {
    if (row < 0 || m_rows == 0)
        return -1;
    std::size_t pos = std::size_t(std::min(row, m_rows - 1));
    std::size_t lvl = 0;
    for (;; ++lvl) {
        if (lvl == m_levels.size())
            return -1;
        const std::uint64_t bits = m_levels[lvl][pos / 64] & (~std::uint64_t(0) >> (63 - pos % 64));
        if (bits != 0) {
            pos = pos / 64 * 64 + std::size_t(63 - std::countl_zero(bits));
            break;
        }
        if (pos / 64 == 0)
            return -1;
        pos = pos / 64 - 1;
    }
    while (lvl-- > 0)
        pos = pos * 64 + std::size_t(63 - std::countl_zero(m_levels[lvl][pos]));
    return int(pos);
}

// The nested search picks, in each range, the longest run of non-popular
// equal elements clipped to the range, and splits the range around it. The
// ranges left over always form a chain between the chosen blocks, so the
// same choice can be made by handing out all runs once, longest (then
// earliest) first: a run that now crosses chosen blocks is cut to its parts
// inside the ranges left and queued again. Runs of one element, most of
// them, are never listed: once the longer ones are placed, each range left
// takes, row by row, the first equal element it still holds.
void KsSequenceMatcher::runBlocks(std::vector<KsMatchBlock> &out) {
    const int la = int(m_a.size());
    const int lb = int(m_b.size());

    // Runs of two or more, made when they reach two. Positions of a row are
    // taken in increasing order, so a run is made before any that starts
    // later in the second sequence; the entry for position j + 1 is written
    // before position j + 1 reads the previous row's, so that one is kept
    // aside. An entry of -1 is a pair without a run yet.
    std::vector<KsMatchBlock> &runs = m_runs;
    runs.clear();
    const std::uint64_t base = m_row + 2;
    int longest = 0;
    for (int i = 0; i < la; ++i) {
        const int c = m_a[i];
        if (c < 0 || c >= m_alphabet || m_indexed[c] == 0)
            continue;
        const std::uint64_t row = base + std::uint64_t(i);
        const int *p = m_positions.data() + m_start[c];
        const int *const end = p + m_indexed[c];
        int last = -2;
        std::uint64_t kept_stamp = 0;
        int kept_len = 0;
        for (; p != end; ++p) {
            const int j = *p;
            const std::uint64_t stamp = last == j - 1 ? kept_stamp : m_stamp[j];
            const int len = last == j - 1 ? kept_len : m_len[j];
            kept_stamp = m_stamp[j + 1];
            kept_len = m_len[j + 1];
            int run = -1;
            if (stamp == row - 1) {
                if (len >= 0) {
                    run = len;
                    longest = std::max(longest, ++runs[std::size_t(run)].size);
                } else {
                    run = int(runs.size());
                    runs.push_back({i - 1, j - 1, 2});
                    longest = std::max(longest, 2);
                }
            }
            m_stamp[j + 1] = row;
            m_len[j + 1] = run;
            last = j;
        }
    }
    m_row = base + std::uint64_t(la);

    // Longest first; of equal length, in the order made.
    std::vector<int> &slot = m_run_slots;
    slot.assign(std::size_t(longest) + 2, 0);
    for (const KsMatchBlock &run : runs)
        ++slot[std::size_t(longest - run.size) + 1];
    for (std::size_t k = 1; k < slot.size(); ++k)
        slot[k] += slot[k - 1];
    std::vector<KsMatchBlock> &ordered = m_ordered_runs;
    ordered.resize(runs.size());
    for (const KsMatchBlock &run : runs)
        ordered[std::size_t(slot[std::size_t(longest - run.size)]++)] = run;

    auto later = [](const KsMatchBlock &x, const KsMatchBlock &y) {
        if (x.size != y.size)
            return x.size < y.size;
        if (x.a != y.a)
            return x.a > y.a;
        return x.b > y.b;
    };
    std::vector<KsMatchBlock> &cut = m_cut_runs;  // heap
    cut.clear();

    // Chosen blocks by their start in the first sequence.
    KsRowMarks &chosen = m_chosen;
    chosen.reset(la);
    std::vector<int> &chosen_b = m_chosen_b;
    std::vector<int> &chosen_size = m_chosen_size;
    chosen_b.resize(std::size_t(la));
    chosen_size.resize(std::size_t(la));
    auto choose = [&](const KsMatchBlock &x) {
        chosen.mark(x.a);
        chosen_b[std::size_t(x.a)] = x.b;
        chosen_size[std::size_t(x.a)] = x.size;
    };
    struct Leaf {
        int row_lo, row_hi, col_lo, col_hi;
    };
    // The range between the last chosen block starting at or before `row`
    // and the first starting after it.
    auto leafAt = [&](int row, int &next) {
        Leaf leaf{0, la, 0, lb};
        const int before = chosen.prev(row);
        if (before >= 0) {
            leaf.row_lo = before + chosen_size[std::size_t(before)];
            leaf.col_lo = chosen_b[std::size_t(before)] + chosen_size[std::size_t(before)];
        }
        next = chosen.next(row + 1);
        if (next >= 0) {
            leaf.row_hi = next;
            leaf.col_hi = chosen_b[std::size_t(next)];
        }
        return leaf;
    };
    // The block grown over equal neighbours inside its range.
    auto grow = [&](KsMatchBlock x, int row_lo, int row_hi, int col_lo, int col_hi) {
        while (x.a > row_lo && x.b > col_lo && m_a[x.a - 1] == m_b[x.b - 1]) {
            --x.a;
            --x.b;
            ++x.size;
        }
        while (x.a + x.size < row_hi && x.b + x.size < col_hi && m_a[x.a + x.size] == m_b[x.b + x.size])
            ++x.size;
        return x;
    };

    std::vector<KsMatchBlock> pieces;
    std::size_t front = 0;
    while (front < ordered.size() || !cut.empty()) {
        KsMatchBlock run;
        if (cut.empty() || (front < ordered.size() && later(cut.front(), ordered[front]))) {
            run = ordered[front++];
        } else {
            run = cut.front();
            std::pop_heap(cut.begin(), cut.end(), later);
            cut.pop_back();
        }
        pieces.clear();
        Leaf first_leaf{};
        for (int t = 0; t < run.size;) {
            int next;
            const Leaf leaf = leafAt(run.a + t, next);
            if (t == 0)
                first_leaf = leaf;
            const int t0 = std::max({t, leaf.row_lo - run.a, leaf.col_lo - run.b});
            const int t1 = std::min({run.size, leaf.row_hi - run.a, leaf.col_hi - run.b});
            if (t0 < t1)
                pieces.push_back({run.a + t0, run.b + t0, t1 - t0});
            if (next < 0)
                break;
            t = next + chosen_size[std::size_t(next)] - run.a;
        }
        if (pieces.size() == 1 && pieces.front() == run) {
            choose(grow(run, first_leaf.row_lo, first_leaf.row_hi, first_leaf.col_lo, first_leaf.col_hi));
        } else {
            for (const KsMatchBlock &piece : pieces) {
                if (piece.size < 2)
                    continue;
                cut.push_back(piece);
                std::push_heap(cut.begin(), cut.end(), later);
            }
        }
    }

    // Every equal pair still inside a range is a run of one now; in the
    // order of the runs (first sequence, then second) each range takes its
    // first pair, and the rest of the range goes on after it.
    for (int row_lo = 0, col_lo = 0, at = la > 0 ? chosen.next(0) : -1;;) {
        const int row_hi = at >= 0 ? at : la;
        const int col_hi = at >= 0 ? chosen_b[std::size_t(at)] : lb;
        for (int i = row_lo; i < row_hi && col_lo < col_hi;) {
            const int c = m_a[i];
            if (c < 0 || c >= m_alphabet || m_indexed[c] == 0) {
                ++i;
                continue;
            }
            const int *first = m_positions.data() + m_start[c];
            const int *last = first + m_indexed[c];
            const int *p = col_lo > *first ? std::lower_bound(first, last, col_lo) : first;
            if (p == last || *p >= col_hi) {
                ++i;
                continue;
            }
            const KsMatchBlock x = grow({i, *p, 1}, row_lo, row_hi, col_lo, col_hi);
            choose(x);
            row_lo = x.a + x.size;
            col_lo = x.b + x.size;
            i = row_lo;
        }
        if (at < 0)
            break;
        row_lo = at + chosen_size[std::size_t(at)];
        col_lo = chosen_b[std::size_t(at)] + chosen_size[std::size_t(at)];
        at = chosen.next(at + 1);
    }

    // A range without any run still matches equal elements at its very
    // start, as the nested search extends its empty block from there.
    int row_lo = 0;
    int col_lo = 0;
    for (int at = la > 0 ? chosen.next(0) : -1;; at = chosen.next(at + 1)) {
        const int row_hi = at >= 0 ? at : la;
        const int col_hi = at >= 0 ? chosen_b[std::size_t(at)] : lb;
        int size = 0;
        while (row_lo + size < row_hi && col_lo + size < col_hi && m_a[row_lo + size] == m_b[col_lo + size])
            ++size;
        if (size > 0)
            out.push_back({row_lo, col_lo, size});
        if (at < 0)
            break;
        out.push_back({at, chosen_b[std::size_t(at)], chosen_size[std::size_t(at)]});
        row_lo = at + chosen_size[std::size_t(at)];
        col_lo = chosen_b[std::size_t(at)] + chosen_size[std::size_t(at)];
    }
}
