#include "textviews/ks_sequence_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace {

using Blocks = std::vector<KsMatchBlock>;

// Straight from the definition: the longest run of equal elements that are
// not popular in b, earliest in a then in b, extended over equal neighbours.
class BruteForce {
public:
    BruteForce(const std::vector<int> &a, const std::vector<int> &b) : m_a(a), m_b(b) {
        std::map<int, int> count;
        for (int x : b)
            ++count[x];
        for (auto [x, n] : count)
            if (b.size() >= 200 && n > int(b.size() / 100) + 1)
                m_popular.push_back(x);
    }
    bool popular(int x) const { return std::find(m_popular.begin(), m_popular.end(), x) != m_popular.end(); }

    KsMatchBlock longest(int alo, int ahi, int blo, int bhi) const {
        KsMatchBlock best{alo, blo, 0};
        for (int i = alo; i < ahi; ++i)
            for (int j = blo; j < bhi; ++j) {
                int k = 0;
                while (i + k < ahi && j + k < bhi && m_a[i + k] == m_b[j + k] && !popular(m_b[j + k]))
                    ++k;
                if (k > best.size)
                    best = {i, j, k};
            }
        while (best.a > alo && best.b > blo && m_a[best.a - 1] == m_b[best.b - 1])
            best = {best.a - 1, best.b - 1, best.size + 1};
        while (best.a + best.size < ahi && best.b + best.size < bhi &&
               m_a[best.a + best.size] == m_b[best.b + best.size])
            ++best.size;
        return best;
    }

    Blocks blocks() const {
        Blocks out;
        collect(0, int(m_a.size()), 0, int(m_b.size()), out);
        std::sort(out.begin(), out.end(), [](auto &x, auto &y) { return x.a < y.a; });
        Blocks joined;
        for (const auto &x : out) {
            if (!joined.empty() && joined.back().a + joined.back().size == x.a &&
                joined.back().b + joined.back().size == x.b)
                joined.back().size += x.size;
            else
                joined.push_back(x);
        }
        return joined;
    }

private:
    void collect(int alo, int ahi, int blo, int bhi, Blocks &out) const {
        const KsMatchBlock x = longest(alo, ahi, blo, bhi);
        if (x.size == 0)
            return;
        if (alo < x.a && blo < x.b)
            collect(alo, x.a, blo, x.b, out);
        out.push_back(x);
        if (x.a + x.size < ahi && x.b + x.size < bhi)
            collect(x.a + x.size, ahi, x.b + x.size, bhi, out);
    }

    const std::vector<int> &m_a;
    const std::vector<int> &m_b;
    std::vector<int> m_popular;
};

std::string show(const Blocks &blocks) {
    std::string out;
    for (const auto &x : blocks)
        out += "(" + std::to_string(x.a) + "," + std::to_string(x.b) + "," + std::to_string(x.size) + ")";
    return out;
}

std::vector<int> randomSequence(std::mt19937 &rng, int length, int alphabet, bool skewed) {
    std::vector<int> out(length);
    std::geometric_distribution<int> geometric(0.3);
    std::uniform_int_distribution<int> uniform(0, alphabet - 1);
    for (int &x : out)
        x = skewed ? std::min(geometric(rng), alphabet - 1) : uniform(rng);
    return out;
}

// Sequences that share stretches, so that blocks of several elements occur.
std::vector<int> mutated(std::mt19937 &rng, const std::vector<int> &from, int alphabet) {
    std::vector<int> out;
    std::uniform_int_distribution<int> action(0, 9);
    std::uniform_int_distribution<int> element(0, alphabet - 1);
    for (int x : from) {
        const int what = action(rng);
        if (what == 0)
            continue;
        if (what == 1)
            out.push_back(element(rng));
        out.push_back(what == 2 ? element(rng) : x);
    }
    return out;
}

TEST(KsSequenceMatcher, BlocksAgreeWithBruteForce) {
    std::mt19937 rng(20240611);
    struct Shape {
        int max_len;
        int alphabet;
        bool skewed;
        int rounds;
    };
    // Small alphabets give many ties; the long skewed ones have popular
    // elements (right sequence of 200 or more).
    const Shape shapes[] = {
        {12, 2, false, 400}, {30, 4, false, 300}, {40, 12, false, 200}, {260, 40, true, 12}, {260, 400, false, 12}};
    for (const Shape &shape : shapes) {
        for (int round = 0; round < shape.rounds; ++round) {
            std::uniform_int_distribution<int> len(shape.max_len > 200 ? 190 : 0, shape.max_len);
            std::vector<int> a = randomSequence(rng, len(rng), shape.alphabet, shape.skewed);
            std::vector<int> b = round % 2 ? mutated(rng, a, shape.alphabet)
                                           : randomSequence(rng, len(rng), shape.alphabet, shape.skewed);
            if (round % 3 == 0)
                std::swap(a, b);
            const Blocks expected = BruteForce(a, b).blocks();
            for (auto strategy : {KsSequenceMatcher::Strategy::Nested, KsSequenceMatcher::Strategy::Runs}) {
                KsSequenceMatcher matcher;
                matcher.setStrategy(strategy);
                matcher.setSeqs(a, b, shape.alphabet);
                ASSERT_EQ(show(matcher.matchingBlocks()), show(expected))
                    << "alphabet " << shape.alphabet << " round " << round << " runs "
                    << (strategy == KsSequenceMatcher::Strategy::Runs);
            }
        }
    }
}

// Long sequences like the lines of two versions of a file: stretches in
// common between edits, elements repeated all over (some popular), and
// blocks copied elsewhere. The nested search over long ranges looks at
// rows spaced apart first; it must find what the run table and the
// definition find.
TEST(KsSequenceMatcher, LongSequencesAgreeWithBruteForce) {
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        const bool brute = round % 3 == 0;
        std::uniform_int_distribution<int> len(256, brute ? 600 : 3000);
        const int alphabet = std::vector<int>{3, 20, 300, 5000}[round % 4];
        std::vector<int> a = randomSequence(rng, len(rng), alphabet, round % 2 == 0);
        std::vector<int> b = mutated(rng, a, alphabet);
        // A stretch of the first sequence copied into the second again.
        if (round % 5 < 2 && a.size() > 100) {
            const std::size_t from = rng() % (a.size() - 100);
            const std::size_t at = rng() % b.size();
            b.insert(b.begin() + at, a.begin() + from, a.begin() + from + 20 + rng() % 80);
        }
        if (round % 7 == 0)
            std::swap(a, b);
        KsSequenceMatcher nested;
        nested.setStrategy(KsSequenceMatcher::Strategy::Nested);
        nested.setSeqs(a, b, alphabet);
        KsSequenceMatcher runs;
        runs.setStrategy(KsSequenceMatcher::Strategy::Runs);
        runs.setSeqs(a, b, alphabet);
        const std::string got = show(nested.matchingBlocks());
        ASSERT_EQ(got, show(runs.matchingBlocks())) << "round " << round;
        if (brute) {
            ASSERT_EQ(got, show(BruteForce(a, b).blocks())) << "round " << round;
        }
    }
}

// The early-stopping count answers as the whole count would, for every
// threshold around it, on the same kinds of random input.
TEST(KsSequenceMatcher, MatchCountAtLeastAgreesWithTheCount) {
    std::mt19937 rng(5150);
    const int alphabets[] = {2, 4, 12, 40};
    for (int round = 0; round < 600; ++round) {
        const int alphabet = alphabets[round % 4];
        std::uniform_int_distribution<int> len(0, round % 10 == 0 ? 260 : 40);
        std::vector<int> a = randomSequence(rng, len(rng), alphabet, round % 3 == 0);
        std::vector<int> b = round % 2 ? mutated(rng, a, alphabet) : randomSequence(rng, len(rng), alphabet, false);
        KsSequenceMatcher whole;
        whole.setSeqs(a, b, alphabet);
        const int count = whole.matchCount();
        for (int need : {0, 1, count - 1, count, count + 1, count / 2, int(std::min(a.size(), b.size()))}) {
            KsSequenceMatcher early;
            early.setSeqs(a, b, alphabet);
            ASSERT_EQ(early.matchCountAtLeast(need), count >= need) << "round " << round << " need " << need;
        }
    }
}

// The bit-mask search of short second sequences finds the same longest
// block as the run table, on whole sequences and on sub-ranges, with
// second sequences around the edges of its 64-bit words and long runs.
TEST(KsSequenceMatcher, BitMasksAgreeWithTheRunTable) {
    std::mt19937 rng(99);
    const int lengths[] = {1, 2, 5, 63, 64, 65, 127, 128, 129, 190, 199};
    const int alphabets[] = {1, 2, 3, 5, 30};
    for (int round = 0; round < 400; ++round) {
        const int alphabet = alphabets[round % 5];
        const int nb = lengths[(round / 5) % std::size(lengths)];
        std::vector<int> b = randomSequence(rng, nb, alphabet, round % 3 == 0);
        std::uniform_int_distribution<int> len(0, round % 20 == 0 ? 1100 : 2 * nb);
        std::vector<int> a = round % 2 ? mutated(rng, b, alphabet) : randomSequence(rng, len(rng), alphabet, false);
        KsSequenceMatcher bits;
        KsSequenceMatcher scan;
        scan.setBitParallel(false);
        bits.setSeqs(a, b, alphabet);
        scan.setSeqs(a, b, alphabet);
        const int na = int(a.size());
        for (int range = 0; range < 12; ++range) {
            int alo = 0, ahi = na, blo = 0, bhi = nb;
            if (range > 0) {
                alo = int(rng() % (na + 1));
                ahi = alo + int(rng() % (na - alo + 1));
                blo = int(rng() % (nb + 1));
                bhi = blo + int(rng() % (nb - blo + 1));
            }
            ASSERT_EQ(bits.findLongestMatch(alo, ahi, blo, bhi), scan.findLongestMatch(alo, ahi, blo, bhi))
                << "round " << round << " range " << alo << "-" << ahi << " x " << blo << "-" << bhi;
        }
        ASSERT_EQ(show(bits.matchingBlocks()), show(scan.matchingBlocks())) << "round " << round;
        const int count = scan.matchCount();
        KsSequenceMatcher early;
        early.setSeqs(a, b, alphabet);
        EXPECT_TRUE(early.matchCountAtLeast(count)) << "round " << round;
        EXPECT_FALSE(early.matchCountAtLeast(count + 1)) << "round " << round;
    }
}

// The bound that dismisses pairs before any block is searched is the
// longest common subsequence, carried across the words of the masks, and
// never below the matches found.
TEST(KsSequenceMatcher, CommonSubsequenceBound) {
    std::mt19937 rng(2718);
    const int lengths[] = {0, 1, 63, 64, 65, 128, 150, 199};
    for (int round = 0; round < 300; ++round) {
        const int alphabet = 1 + round % 6;
        std::vector<int> b = randomSequence(rng, lengths[round % std::size(lengths)], alphabet, round % 3 == 0);
        std::uniform_int_distribution<int> len(0, 250);
        std::vector<int> a = round % 2 ? mutated(rng, b, alphabet) : randomSequence(rng, len(rng), alphabet, false);
        std::vector<std::vector<int>> table(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j)
                table[i][j] =
                    a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);
        KsSequenceMatcher matcher;
        matcher.setSeqs(a, b, alphabet);
        ASSERT_EQ(matcher.commonSubsequenceBound(), table[a.size()][b.size()]) << "round " << round;
        ASSERT_LE(matcher.matchCount(), matcher.commonSubsequenceBound()) << "round " << round;
    }
}

TEST(KsSequenceMatcher, ReusedSecondSequence) {
    // The index of the second sequence serves many first sequences, and the
    // search state of one must not leak into the next.
    std::mt19937 rng(7);
    const std::vector<int> b = randomSequence(rng, 60, 3, false);
    KsSequenceMatcher matcher;
    matcher.setSeq2(b, 3);
    for (int round = 0; round < 100; ++round) {
        const std::vector<int> a = randomSequence(rng, round % 50, 3, false);
        matcher.setSeq1(a);
        ASSERT_EQ(show(matcher.matchingBlocks()), show(BruteForce(a, b).blocks())) << round;
    }
}

TEST(KsSequenceMatcher, PopularRule) {
    // One element placed `occurrences` times among n - occurrences distinct
    // others: it can anchor a block only while it is not popular.
    struct Case {
        int n;
        int occurrences;
        bool popular;
    };
    const Case cases[] = {{199, 4, false}, {199, 10, false}, {200, 3, false},   {200, 4, true},
                          {300, 4, false}, {300, 5, true},   {1000, 11, false}, {1000, 12, true}};
    for (const Case &c : cases) {
        std::vector<int> b;
        int next = 1;
        for (int k = 0; k < c.n; ++k)
            b.push_back(k % 10 == 5 && k / 10 < c.occurrences ? 0 : next++);
        const std::vector<int> a{0};
        KsSequenceMatcher matcher;
        matcher.setSeqs(a, b, next);
        EXPECT_EQ(matcher.isPopular(0), c.popular) << c.n << " " << c.occurrences;
        const Blocks expected = c.popular ? Blocks{} : Blocks{{0, 5, 1}};
        EXPECT_EQ(show(matcher.matchingBlocks()), show(expected)) << c.n << " " << c.occurrences;
    }
}

TEST(KsSequenceMatcher, PopularElementsJoinBlocksAndTheStart) {
    // b = 0 2 3 0 5 6 0 8 9 0 ...: 0 occurs 100 times in 300, so it is
    // popular. The block 5 6 is found among the others and then grows over
    // the popular 0s on both sides, picking up 3 and 8 on the way.
    std::vector<int> b;
    for (int k = 0; k < 300; ++k)
        b.push_back(k % 3 == 0 ? 0 : k + 1);
    const std::vector<int> a{7, 3, 0, 5, 6, 0, 8, 7};
    KsSequenceMatcher matcher;
    matcher.setSeqs(a, b, 400);
    ASSERT_TRUE(matcher.isPopular(0));
    EXPECT_EQ(show(matcher.matchingBlocks()), show(Blocks{{1, 2, 6}}));

    // Nothing but popular elements: equal elements at the start still match.
    const std::vector<int> blank(300, 0);
    matcher.setSeqs(blank, blank, 1);
    EXPECT_EQ(show(matcher.matchingBlocks()), show(Blocks{{0, 0, 300}}));
}

TEST(KsSequenceMatcher, OpcodesRatioAndBounds) {
    KsTextIds ids;
    auto chars = [&](const char *text) {
        std::vector<int> out;
        for (const char *p = text; *p; ++p)
            out.push_back(ids.id(QString(QLatin1Char(*p))));
        return out;
    };
    const std::vector<int> a = chars("qabxcd");
    const std::vector<int> b = chars("abycdf");
    KsSequenceMatcher matcher;
    matcher.setSeqs(a, b, ids.size());
    const std::vector<KsOpcode> expected{
        {KsOpTag::Delete, 0, 1, 0, 0}, {KsOpTag::Equal, 1, 3, 0, 2},  {KsOpTag::Replace, 3, 4, 2, 3},
        {KsOpTag::Equal, 4, 6, 3, 5},  {KsOpTag::Insert, 6, 6, 5, 6},
    };
    EXPECT_EQ(matcher.opcodes(), expected);
    EXPECT_DOUBLE_EQ(matcher.ratio(), 8.0 / 12.0);
    EXPECT_DOUBLE_EQ(matcher.quickRatio(), 8.0 / 12.0);
    EXPECT_DOUBLE_EQ(matcher.realQuickRatio(), 1.0);

    // Same elements in another order: the common-elements bound stays high.
    matcher.setSeqs(chars("abcd"), chars("dcba"), ids.size());
    EXPECT_DOUBLE_EQ(matcher.ratio(), 2.0 / 8.0);
    EXPECT_DOUBLE_EQ(matcher.quickRatio(), 1.0);
    matcher.setSeqs(chars("ab"), chars("abcdef"), ids.size());
    EXPECT_DOUBLE_EQ(matcher.realQuickRatio(), 4.0 / 8.0);

    matcher.setSeqs({}, {}, 0);
    EXPECT_TRUE(matcher.opcodes().empty());
    EXPECT_DOUBLE_EQ(matcher.ratio(), 1.0);
}

TEST(KsSequenceMatcher, CodePoints) {
    const QString text = QString::fromUtf8("a\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(ksCodePoints(text), (std::vector<char32_t>{U'a', U'\u00e9', U'\U0001F600'}));
    const QString lone = QString(QChar(0xd800)) + u'x';
    EXPECT_EQ(ksCodePoints(lone), (std::vector<char32_t>{0xd800, U'x'}));
}

}  // namespace
