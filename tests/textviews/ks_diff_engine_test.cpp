/*
 * Tests the line and word comparison, first with small tables of exact expected events, then with
 * random and edited texts. RecordingSink turns the events into strings, and compare runs one
 * comparison into a fresh sink. The generated texts are checked twice: checkStream rebuilds both
 * sides from the events, and ReferenceDifference, a more direct form of the same algorithm, must
 * give the same events. One level lower, the search for synch pairs is compared with a plain scan.
 * The generators start from fixed seeds, so adding or moving a draw changes the inputs that come
 * after it.
 */
#include "textviews/ks_diff_engine.h"
#include "textviews/ks_diff_pairing.h"
#include "textviews/ks_sequence_matcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace Qt::Literals::StringLiterals;

namespace {

QString u8(const char *text) { return QString::fromUtf8(text); }

QStringList lines(std::initializer_list<const char *> texts) {
    QStringList out;
    for (const char *t : texts)
        out.append(u8(t));
    return out;
}

// Events as short texts: "N:line", "D:", "I:", "B", "R:old|new", "d:", "i:",
// "e:", "E", "END".
class RecordingSink : public DiffEventSink {
public:
    QStringList events;
    void addNormalLine(const QString &line) override { events << u"N:"_s + line; }
    void addDeletedLine(const QString &line) override { events << u"D:"_s + line; }
    void addInsertedLine(const QString &line) override { events << u"I:"_s + line; }
    void addChangedLineBegin() override { events << QStringLiteral("B"); }
    void addChangedLineReplace(const QString &o, const QString &n) override { events << u"R:"_s + o + u'|' + n; }
    void addChangedLineDelete(const QString &o) override { events << u"d:"_s + o; }
    void addChangedLineInsert(const QString &n) override { events << u"i:"_s + n; }
    void addChangedLineEqual(const QString &t) override { events << u"e:"_s + t; }
    void addChangedLineEnd() override { events << QStringLiteral("E"); }
    void addEnd() override { events << QStringLiteral("END"); }
};

QStringList compare(const QStringList &left, const QStringList &right) {
    RecordingSink sink;
    Difference diff(sink);
    EXPECT_EQ(diff.filecompare(left, right), 1);
    return sink.events;
}

// A 200-character line of distinct characters; the first `shared` of them
// are common to both variants.
QString distinctLine(int shared, bool right) {
    // A shared position k gives 0x100 + 2k, so offsets stay within 0 to 204 for 103 shared
    // characters. The rest get offset 400 + k on the right and 800 + k on the left, 503 to 599 and
    // 903 to 999, so the three ranges never meet and the two lines agree in exactly the shared
    // characters.
    QString out;
    for (int k = 0; k < 200; ++k)
        out += QChar(char16_t(0x100 + (k < shared ? k : (right ? 400 : 800) + k)));
    return out;
}

TEST(Difference, EdgeCases) {
    struct Case {
        const char *name;
        QStringList left;
        QStringList right;
        QStringList expected;
    };
    // 25 + 25 characters with 13 in common: ratio exactly 0.52.
    const QString r52_left = u8("abcdefghijklmnopqrstuvwxy");
    const QString r52_right = u8("abcdefghijklmNOPQRSTUVWXY");
    // 200 + 200 characters with 103 in common: ratio 0.515.
    const QString r515_left = distinctLine(103, false);
    const QString r515_right = distinctLine(103, true);
    // In the first tie both candidate pairs share four of five characters, 2 * 4 / 10 = 0.8. The
    // pair with the lower right line wins, so abcd1 is left above it as deleted and abcd2 below it
    // as inserted. Where nothing is similar, the shorter side comes first, and the left side when
    // both are the same length.
    const Case cases[] = {
        {"empty", {}, {}, {u8("END")}},
        {"equal", lines({"a", "b"}), lines({"a", "b"}), lines({"N:a", "N:b", "END"})},
        {"line ends", lines({"line\r\n", "x\n\n"}), lines({"line", "x\r"}), lines({"N:line", "N:x", "END"})},
        {"only left", lines({"a", "b"}), {}, lines({"D:a", "D:b", "END"})},
        {"only right", {}, lines({"a"}), lines({"I:a", "END"})},
        {"dissimilar pair", lines({"abc"}), lines({"xyz"}), lines({"D:abc", "I:xyz", "END"})},
        {"shorter right first", lines({"aaa", "bbb", "ccc"}), lines({"xyz"}),
         lines({"I:xyz", "D:aaa", "D:bbb", "D:ccc", "END"})},
        {"shorter left first", lines({"xyz"}), lines({"aaa", "bbb"}), lines({"D:xyz", "I:aaa", "I:bbb", "END"})},
        {"ratio 0.52", {r52_left}, {r52_right}, {u8("B"), u"R:"_s + r52_left + u'|' + r52_right, u8("E"), u8("END")}},
        {"ratio 0.515", {r515_left}, {r515_right}, {u"D:"_s + r515_left, u"I:"_s + r515_right, u8("END")}},
        {"tie: lower right line", lines({"abcd1", "wxyz1"}), lines({"wxyz2", "abcd2"}),
         lines({"D:abcd1", "B", "e:wxyz", "R:1|2", "E", "I:abcd2", "END"})},
        {"tie: lower left line", lines({"abcd1", "abcd3"}), lines({"abcd2"}),
         lines({"B", "e:abcd", "R:1|2", "E", "D:abcd3", "END"})},
        {"case is one word", lines({"Value"}), lines({"value"}), lines({"B", "R:Value|value", "E", "END"})},
        {"trailing blanks", lines({"value = 1"}), lines({"value = 1  "}),
         lines({"B", "e:value = 1", "i:  ", "E", "END"})},
        {"words", lines({"int x = 1;"}), lines({"int y = 1;"}), lines({"B", "e:int ", "R:x|y", "e: = 1;", "E", "END"})},
        {"words deleted and inserted", lines({"call(a, b)"}), lines({"call(a, b, c)"}),
         lines({"B", "e:call(a, b", "i:, c", "e:)", "E", "END"})},
        {"context around a change", lines({"keep", "old line here", "tail"}), lines({"keep", "new line here", "tail"}),
         lines({"N:keep", "B", "R:old|new", "e: line here", "E", "N:tail", "END"})},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compare(c.left, c.right), c.expected) << c.name;
}

TEST(Difference, SimilarPairWinsOverIdenticalPair) {
    struct Case {
        QStringList a;
        QStringList b;
        QStringList expected;
    };
    // In the first case foo = 1 in row 1 pairs with foo = 2 in row 0. The left x lies above that
    // pair and the right x below it, so they can no longer meet and come out as a deletion and an
    // insertion.
    const Case cases[] = {
        // The identical lines "x" end up above and below the synch pair.
        {lines({"x", "foo = 1"}), lines({"foo = 2", "x"}), lines({"D:x", "B", "e:foo = ", "R:1|2", "E", "I:x"})},
        {lines({"foo = 1", "x"}), lines({"foo = 2", "x"}), lines({"B", "e:foo = ", "R:1|2", "E", "N:x"})},
        // Without a similar pair the identical one is the synch pair.
        {lines({"aaa", "x", "bbb"}), lines({"ccc", "x", "ddd"}), lines({"D:aaa", "I:ccc", "N:x", "D:bbb", "I:ddd"})},
    };
    for (const Case &c : cases) {
        RecordingSink sink;
        Difference diff(sink);
        // Called directly so that the block reaches it with its equal lines still inside. These
        // expected events have no END, unlike those of filecompare.
        diff.fancy_replace(c.a, 0, int(c.a.size()), c.b, 0, int(c.b.size()));
        EXPECT_EQ(sink.events, c.expected) << c.expected.join(u' ').toStdString();
    }
}

TEST(Difference, PopularLinesAnchorNothing) {
    // A right text of n lines holding "{" `occurrences` times, and "{;" at
    // the top. While "{" is not popular it matches the left "{" as an
    // equal line; once popular, the left "{" pairs with "{;" instead.
    struct Case {
        int n;
        int occurrences;
        bool popular;
    };
    const Case cases[] = {{199, 5, false}, {200, 3, false}, {200, 4, true}, {300, 4, false}, {300, 5, true}};
    for (const Case &c : cases) {
        QStringList right{u"{;"_s};
        // Puts the braces at 5, 15, 25 and so on until there are enough of them; the other lines
        // are numbered and so unique. The largest count, 5, needs only rows up to 45.
        for (int k = 1; k < c.n; ++k)
            right << (k % 10 == 5 && k / 10 < c.occurrences ? u"{"_s : u"r"_s + QString::number(k));
        const QStringList events = compare({u"{"_s}, right);
        EXPECT_EQ(events.contains(u"N:{"_s), !c.popular) << c.n << " " << c.occurrences;
        // The pair { and {; has the ratio 2 * 1 / 3, about 0.67, which is enough for a changed
        // line. It sits at the top of the right text, so its begin event comes first.
        EXPECT_EQ(events.first() == u"B"_s, c.popular) << c.n << " " << c.occurrences;
    }
}

TEST(Difference, LineEndsAndWords) {
    const std::pair<const char *, const char *> eols[] = {
        {"a\r\n", "a"}, {"a\n\n", "a"}, {"a\r", "a"}, {"a\n\r\n", "a"}, {"a\rb\n", "a\rb"}, {"\n", ""}, {"", ""},
    };
    for (auto [in, out] : eols)
        EXPECT_EQ(eolRemoval(u8(in)), u8(out)) << in;

    // Words break from lower to upper case but not within a run of capitals, and between letters,
    // digits and other characters. The words of each case joined give the input back, which the
    // changed-line events depend on, as they carry joined words.
    const std::pair<const char *, QStringList> words[] = {
        {"fooBar", lines({"foo", "Bar"})},
        {"HTMLParser", lines({"HTMLParser"})},
        {"ABc", lines({"ABc"})},
        {"x  = 10;", lines({"x", "  ", "=", " ", "10", ";"})},
        {"a_b", lines({"a", "_", "b"})},
        {"", {}},
        {"\xc3\x9c"
         "ber gr\xc3\xb6\xc3\x9f",
         lines({"\xc3\x9c"
                "ber",
                " ", "gr\xc3\xb6\xc3\x9f"})},
        // A letter outside the basic plane is one character, not two.
        {"a\xf0\x9d\x90\x80"
         "b",
         lines({"a",
                "\xf0\x9d\x90\x80"
                "b"})},
        {"1.5e3", lines({"1", ".", "5", "e", "3"})},
    };
    for (const auto &[in, out] : words)
        EXPECT_EQ(splitIntoWords(u8(in)), out) << in;
}

// The plain search of the matcher: nested ranges, each scanned row by row.
void plainSearch(KsSequenceMatcher &matcher) {
    matcher.setStrategy(KsSequenceMatcher::Strategy::Nested);
    matcher.setBitParallel(false);
}

// The direct way: every rectangle of a replaced block scanned anew, every
// pair scored by its whole ratio, with the matcher's plain search.
class ReferenceDifference {
public:
    explicit ReferenceDifference(RecordingSink &sink) : m_sink(sink) { plainSearch(m_matcher); }

    // Takes both lists by value, because line ends are stripped in place and the caller's texts
    // must stay as they were.
    void filecompare(QStringList a, QStringList b) {
        for (QString &line : a)
            line = eolRemoval(line);
        for (QString &line : b)
            line = eolRemoval(line);
        // One id table serves both sides, so equal lines get equal ids. Its size is read only
        // after both lists have been converted, when it covers all ids.
        KsTextIds ids;
        const std::vector<int> ia = ids.ids(a);
        const std::vector<int> ib = ids.ids(b);
        KsSequenceMatcher matcher;
        plainSearch(matcher);
        matcher.setSeqs(ia, ib, ids.size());
        // A deletion or insertion has one empty range, so helper just writes out the other. Only a
        // replaced block has lines on both sides and needs a search for the best pair.
        for (const KsOpcode &op : matcher.opcodes()) {
            if (op.tag == KsOpTag::Replace)
                fancyReplace(a, op.a1, op.a2, b, op.b1, op.b2);
            else if (op.tag == KsOpTag::Equal)
                for (int i = op.a1; i < op.a2; ++i)
                    m_sink.addNormalLine(a[i]);
            else
                helper(a, op.a1, op.a2, b, op.b1, op.b2);
        }
        m_sink.addEnd();
    }

private:
    // Works on code points, so a character of two code units counts once in the ratio. The id
    // table is a member and keeps growing, so a character has the same id in every line of the
    // run.
    std::vector<int> chars(const QString &line) {
        std::vector<int> out;
        for (char32_t c : ksCodePoints(line))
            out.push_back(m_char_ids.id(QString::number(uint(c))));
        return out;
    }

    // Finds the most similar pair of lines in the rectangle, writes out what lies above it, then
    // the pair, then what lies below. The parts above and below go through helper, which calls
    // back here, and each has at least one line less on both sides, so the recursion ends.
    void fancyReplace(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
        // Starts below the limit of 0.52 tested after the loops. A pair at 0.515 may become the
        // best for a while but is turned down in the end.
        double best_ratio = 0.51;
        int best_i = -1, best_j = -1, eq_i = -1, eq_j = -1;
        // The right line is the outer loop and only a strictly better ratio replaces the best, so
        // a tie goes to the lowest right line and then to the lowest left line.
        for (int j = blo; j < bhi; ++j) {
            const std::vector<int> bj = chars(b[j]);
            m_matcher.setSeq2(bj, m_char_ids.size());
            for (int i = alo; i < ahi; ++i) {
                // Identical lines are never scored. The first such pair is remembered and serves
                // only when no pair reaches the limit.
                if (a[i] == b[j]) {
                    if (eq_i < 0) {
                        eq_i = i;
                        eq_j = j;
                    }
                    continue;
                }
                m_matcher.setSeq1(chars(a[i]));
                // The quick figures come first, and ratio is worked out only when both are above
                // the best. This loses no pair as long as neither figure can be below the ratio
                // itself.
                if (m_matcher.realQuickRatio() > best_ratio && m_matcher.quickRatio() > best_ratio &&
                    m_matcher.ratio() > best_ratio) {
                    best_ratio = m_matcher.ratio();
                    best_i = i;
                    best_j = j;
                }
            }
        }
        // Without a similar pair an identical one takes over as the synch pair, and without that
        // the whole block is written out by plain_replace into the same sink.
        if (best_ratio < 0.52) {
            if (eq_i < 0) {
                Difference plain(m_sink);
                plain.plain_replace(a, alo, ahi, b, blo, bhi);
                return;
            }
            best_i = eq_i;
            best_j = eq_j;
        } else {
            // From here on eq_i tells the kind of the pair: not negative for identical lines,
            // negative for similar ones. Without the reset, an identical pair seen on the way
            // would have the similar pair written as a normal line.
            eq_i = -1;
        }
        helper(a, alo, best_i, b, blo, best_j);
        if (eq_i >= 0) {
            m_sink.addNormalLine(a[best_i]);
        } else {
            m_sink.addChangedLineBegin();
            const QStringList wa = splitIntoWords(a[best_i]);
            const QStringList wb = splitIntoWords(b[best_j]);
            KsTextIds ids;
            const std::vector<int> ia = ids.ids(wa);
            const std::vector<int> ib = ids.ids(wb);
            KsSequenceMatcher words;
            plainSearch(words);
            words.setSeqs(ia, ib, ids.size());
            auto join = [](const QStringList &w, int lo, int hi) { return w.mid(lo, hi - lo).join(QString()); };
            for (const KsOpcode &op : words.opcodes()) {
                switch (op.tag) {
                case KsOpTag::Replace:
                    m_sink.addChangedLineReplace(join(wa, op.a1, op.a2), join(wb, op.b1, op.b2));
                    break;
                case KsOpTag::Delete:
                    m_sink.addChangedLineDelete(join(wa, op.a1, op.a2));
                    break;
                case KsOpTag::Insert:
                    m_sink.addChangedLineInsert(join(wb, op.b1, op.b2));
                    break;
                case KsOpTag::Equal:
                    m_sink.addChangedLineEqual(join(wb, op.b1, op.b2));
                    break;
                }
            }
            m_sink.addChangedLineEnd();
        }
        helper(a, best_i + 1, ahi, b, best_j + 1, bhi);
    }

    // Searches only when both sides have lines. Otherwise at least one range is empty, so
    // deletions and insertions never both come from the loops here.
    void helper(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
        if (alo < ahi && blo < bhi) {
            fancyReplace(a, alo, ahi, b, blo, bhi);
        } else {
            for (int i = alo; i < ahi; ++i)
                m_sink.addDeletedLine(a[i]);
            for (int j = blo; j < bhi; ++j)
                m_sink.addInsertedLine(b[j]);
        }
    }

    RecordingSink &m_sink;
    KsSequenceMatcher m_matcher;
    KsTextIds m_char_ids;
};

QString randomLine(std::mt19937 &rng, const char *alphabet, int max_len) {
    std::uniform_int_distribution<int> len(0, max_len);
    std::uniform_int_distribution<int> pick(0, int(std::strlen(alphabet)) - 1);
    QString out;
    for (int n = len(rng); n > 0; --n)
        out += QLatin1Char(alphabet[pick(rng)]);
    return out;
}

// Rebuilds both sides from the events and checks the stream's shape.
void checkStream(const QStringList &events, const QStringList &left, const QStringList &right) {
    QStringList got_left, got_right;
    QString cur_left, cur_right;
    bool in_changed = false;
    ASSERT_FALSE(events.isEmpty());
    ASSERT_EQ(events.last(), u8("END"));
    // Stops before the last event, already known to be END. An END any earlier ends in a failure
    // branch.
    for (qsizetype k = 0; k + 1 < events.size(); ++k) {
        const QString &e = events[k];
        // Only the first colon parts tag and text, so a text may contain further ones. Events
        // without a colon, such as B, get an empty text.
        const QString tag = e.section(u':', 0, 0);
        const QString text = e.section(u':', 1);
        if (in_changed) {
            if (tag == u"E"_s) {
                got_left << cur_left;
                got_right << cur_right;
                in_changed = false;
            } else if (tag == u"R"_s) {
                ASSERT_EQ(text.count(u'|'), 1) << e.toStdString();
                cur_left += text.section(u'|', 0, 0);
                cur_right += text.section(u'|', 1);
            } else if (tag == u"d"_s) {
                cur_left += text;
            } else if (tag == u"i"_s) {
                cur_right += text;
            } else if (tag == u"e"_s) {
                cur_left += text;
                cur_right += text;
            } else {
                FAIL() << "inside a changed line: " << e.toStdString();
            }
            continue;
        }
        if (tag == u"N"_s) {
            got_left << text;
            got_right << text;
        } else if (tag == u"D"_s) {
            got_left << text;
        } else if (tag == u"I"_s) {
            got_right << text;
        } else if (tag == u"B"_s) {
            in_changed = true;
            cur_left.clear();
            cur_right.clear();
        } else {
            FAIL() << "outside a changed line: " << e.toStdString();
        }
    }
    ASSERT_FALSE(in_changed);
    QStringList want_left, want_right;
    for (const QString &l : left)
        want_left << eolRemoval(l);
    for (const QString &r : right)
        want_right << eolRemoval(r);
    EXPECT_EQ(got_left, want_left);
    EXPECT_EQ(got_right, want_right);
}

TEST(Difference, RandomInputsKeepTheStreamAndMatchTheReference) {
    std::mt19937 rng(42);
    // '|' and ':' never occur, so the recorded events split cleanly.
    const char *alphabets[] = {"ab", "ab ", "abc", "aB1 ", "xy =;"};
    for (int round = 0; round < 1500; ++round) {
        const char *alphabet = alphabets[round % 5];
        std::uniform_int_distribution<int> count(0, round % 7 == 0 ? 30 : 9);
        QStringList left, right;
        for (int n = count(rng); n > 0; --n)
            left << randomLine(rng, alphabet, 6) + (n % 4 == 0 ? u8("\r\n") : QString());
        // Every third right line is copied from a random left one if there is any, so equal lines
        // occur, also out of order. A copy may bring its CR LF with it.
        for (int n = count(rng); n > 0; --n)
            right << (n % 3 == 0 && !left.isEmpty() ? left[rng() % left.size()] : randomLine(rng, alphabet, 6));

        const QStringList events = compare(left, right);
        checkStream(events, left, right);
        RecordingSink reference;
        ReferenceDifference(reference).filecompare(left, right);
        ASSERT_EQ(events, reference.events) << "round " << round << "\nleft: " << left.join(u'/').toStdString()
                                            << "\nright: " << right.join(u'/').toStdString();
    }
}

// Changed lines of a few words up to hundreds of them (either side of
// where word ids move to the general table), word by word as the
// reference splits them.
TEST(Difference, LongChangedLinesMatchTheReference) {
    std::mt19937 rng(314);
    const char *vocabulary[] = {"ab", "cd", "x", "Ab", "ab1", "==", ";", "\u00e9t\u00e9"};
    // Tokens per line, each followed by a space: twice as many words.
    const int token_counts[] = {2, 30, 63, 64, 65, 100, 200};
    for (int round = 0; round < 70; ++round) {
        QStringList left, right;
        for (int line = 0; line < 3; ++line) {
            QString a, b;
            for (int w = token_counts[round % 7]; w > 0; --w) {
                const QString word = u8(vocabulary[rng() % std::size(vocabulary)]);
                a += word + u' ';
                // About one token in ten is drawn again, so the lines stay similar enough to be
                // paired and compared word by word.
                b += (rng() % 10 == 0 ? u8(vocabulary[rng() % std::size(vocabulary)]) : word) + u' ';
            }
            left << a;
            right << b;
        }
        const QStringList events = compare(left, right);
        checkStream(events, left, right);
        RecordingSink reference;
        ReferenceDifference(reference).filecompare(left, right);
        ASSERT_EQ(events, reference.events) << "round " << round;
    }
}

// Code-like lines and the small edits a hand makes in them, with letters
// outside ASCII, CJK, emoji (two code units each) and tabs; '|' and ':'
// never occur.
class SourceEdits {
public:
    explicit SourceEdits(unsigned seed) : m_rng(seed) {}

    QString line() {
        static const char *const tokens[] = {"def",
                                             "self",
                                             "return",
                                             "x",
                                             "value",
                                             "(",
                                             ")",
                                             " = ",
                                             " ",
                                             "    ",
                                             "\t",
                                             "\u00e9t\u00e9",
                                             "gr\u00f6\u00dfe",
                                             "\u5b57",
                                             "\U0001F600",
                                             "_",
                                             ".",
                                             ";",
                                             "1",
                                             "42",
                                             "None",
                                             "#",
                                             "[",
                                             "]",
                                             ", "};
        QString out;
        for (int n = pick(9); n > 0; --n)
            out += u8(tokens[pick(int(std::size(tokens)))]);
        return out;
    }

    QString edit(const QString &from) {
        // Edits work on UTF-32, so a character of two code units is changed as a whole and never
        // cut in half.
        std::u32string text = from.toStdU32String();
        for (int n = 1 + pick(3); n > 0; --n) {
            // The position may be just past the end. Erasing there removes nothing and inserting
            // appends, but overwriting needs the test in the last branch.
            const int at = pick(int(text.size()) + 1);
            switch (pick(3)) {
            case 0:
                text.erase(std::size_t(at), std::size_t(1 + pick(3)));
                break;
            case 1: {
                static const char32_t *const words[] = {U"tmp", U"not ", U"x", U"\u00e9", U"\U0001F600"};
                text.insert(std::size_t(at), words[pick(int(std::size(words)))]);
                break;
            }
            default: {
                static const char32_t by[] = {U'q', U'Z',      U'7',      U' ',          U'_', U'.',
                                              U';', U'\u00e9', U'\u5b57', U'\U0001F600', U'\t'};
                if (std::size_t(at) < text.size())
                    text[std::size_t(at)] = by[pick(int(std::size(by)))];
            }
            }
        }
        return QString::fromStdU32String(text);
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

private:
    std::mt19937 m_rng;
};

// Source edited by characters, as scattered edits and as whole blocks
// rewritten line by line, against the direct way.
TEST(Difference, EditedSourceMatchesTheReference) {
    SourceEdits gen(2025);
    for (int round = 0; round < 300; ++round) {
        // Every third round puts each line through edit, which leaves few equal lines to split the
        // text and so gives large blocks to pair.
        const bool rewrite = round % 3 == 0;
        QStringList left;
        for (int n = 1 + gen.pick(rewrite ? 40 : 30); n > 0; --n)
            left << gen.line() + (gen.pick(8) == 0 ? u8("\r\n") : QString());
        QStringList right;
        for (const QString &line : left) {
            // In the other rounds about three lines in ten are edited, one is dropped, one gets a
            // new line before it and five are copied with their line ends.
            const int what = rewrite ? 0 : gen.pick(10);
            if (what < 3)
                right << gen.edit(eolRemoval(line));
            else if (what == 3)
                continue;
            else if (what == 4)
                right << gen.line() << line;
            else
                right << line;
        }
        const QStringList events = compare(left, right);
        checkStream(events, left, right);
        RecordingSink reference;
        ReferenceDifference(reference).filecompare(left, right);
        ASSERT_EQ(events, reference.events) << "round " << round << "\nleft: " << left.join(u'/').toStdString()
                                            << "\nright: " << right.join(u'/').toStdString();
    }
}

KsPairingBlock randomBlock(std::mt19937 &rng, int na, int nb, const char *alphabet, int max_len) {
    KsPairingBlock block;
    KsTextIds line_ids;
    auto add = [&](std::vector<int> &ids, std::vector<std::vector<int>> &chars, const QString &line) {
        ids.push_back(line_ids.id(line));
        std::vector<int> cs;
        // The letters a to h become 33 to 40 here, so different letters stay different and every
        // value lies below the alphabet size of 64.
        for (QChar ch : line)
            cs.push_back(ch.unicode() % 64);
        chars.push_back(cs);
    };
    QStringList left;
    for (int i = 0; i < na; ++i) {
        left << randomLine(rng, alphabet, max_len);
        add(block.left_ids, block.left_chars, left.last());
    }
    for (int j = 0; j < nb; ++j)
        add(block.right_ids, block.right_chars,
            j % 4 == 0 && na > 0 ? left[rng() % na] : randomLine(rng, alphabet, max_len));
    block.alphabet = 64;
    return block;
}

TEST(KsPairing, SweepAgreesWithScan) {
    std::mt19937 rng(99);
    struct Shape {
        int max_lines;
        const char *alphabet;
        int max_len;
        int rounds;
    };
    // Short lines over two letters give many equal ratios and identical lines, which tests the
    // choice among ties. The larger the shape, the fewer rounds it gets.
    const Shape shapes[] = {{6, "ab", 3, 800}, {25, "ab", 5, 300}, {40, "abc", 8, 100}, {80, "abcdefgh", 12, 20}};
    for (const Shape &shape : shapes) {
        std::uniform_int_distribution<int> count(1, shape.max_lines);
        for (int round = 0; round < shape.rounds; ++round) {
            const KsPairingBlock block = randomBlock(rng, count(rng), count(rng), shape.alphabet, shape.max_len);
            const auto scanned = ksFindSynchPairsByScan(block);
            ASSERT_EQ(ksFindSynchPairs(block), scanned) << shape.max_lines << " " << round;
            // The result must not depend on the second argument, so 0 has to give the same pairs
            // as the default.
            ASSERT_EQ(ksFindSynchPairs(block, 0), scanned);
        }
    }
}

// Whole blocks of source rewritten by characters, with their real
// characters: the ordering agrees with the rectangle scan, also when it
// has to fall back to the scan itself.
TEST(KsPairing, RewrittenSourceAgreesWithScan) {
    SourceEdits gen(31);
    for (int round = 0; round < 60; ++round) {
        QStringList left;
        QStringList right;
        for (int n = 20 + gen.pick(60); n > 0; --n) {
            left << gen.line();
            right << (gen.pick(6) == 0 ? gen.line() : gen.edit(left.last()));
        }
        // In odd rounds the edited text is on the left, since the two sides do not play the same
        // part in a tie.
        if (round % 2)
            std::swap(left, right);
        const KsPairingBlock block = ksMakePairingBlock(left, 0, int(left.size()), right, 0, int(right.size()));
        const auto scanned = ksFindSynchPairsByScan(block);
        ASSERT_EQ(ksFindSynchPairs(block), scanned) << "round " << round;
        ASSERT_EQ(ksFindSynchPairs(block, 0), scanned) << "round " << round;
    }
}

TEST(KsPairing, BlockOfEqualRatiosPairsLineByLine) {
    // Every pair has the same ratio: each rectangle takes its top-left pair,
    // so line k pairs with line k.
    KsPairingBlock block;
    const int n = 300;
    for (int k = 0; k < n; ++k) {
        block.left_ids.push_back(2 * k);
        block.right_ids.push_back(2 * k + 1);
        // Four of five characters agree, so each pair has the ratio 2 * 4 / 10 = 0.8, above the
        // limit of 0.52.
        block.left_chars.push_back({0, 1, 2, 3, 4});
        block.right_chars.push_back({0, 1, 2, 3, 5});
    }
    block.alphabet = 6;
    // Taking the top-left pair leaves nothing above it and one line less on each side below, so
    // the block takes 300 steps to use up.
    const auto pairs = ksFindSynchPairs(block);
    ASSERT_EQ(pairs.size(), std::size_t(n));
    for (int k = 0; k < n; ++k)
        EXPECT_EQ(pairs[k], (KsSynchPair{k, k, false}));
}

}  // namespace
