#include "textviews/ks_diff_engine.h"

#include "textviews/ks_diff_pairing.h"
#include "textviews/ks_sequence_matcher.h"

#include <QChar>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

namespace {

QChar::Category categoryOf(char32_t c) {
    static const auto ascii = [] {
        std::array<QChar::Category, 128> table{};
        for (char32_t k = 0; k < 128; ++k)
            table[k] = QChar::category(k);
        return table;
    }();
    return c < 128 ? ascii[c] : QChar::category(c);
}

// Where each word of the line starts, and the line's length last.
void wordBounds(const QString &line, std::vector<qsizetype> &bounds) {
    bounds.clear();
    const qsizetype n = line.size();
    const auto *units = reinterpret_cast<const char16_t *>(line.utf16());
    QChar::Category prev = QChar::Other_NotAssigned;
    for (qsizetype k = 0; k < n;) {
        char32_t c = units[k];
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && k + 1 < n && QChar::isLowSurrogate(units[k + 1])) {
            c = QChar::surrogateToUcs4(units[k], units[k + 1]);
            width = 2;
        }
        const QChar::Category category = categoryOf(c);
        if (k == 0 || (category != prev && !(prev == QChar::Letter_Uppercase && category == QChar::Letter_Lowercase)))
            bounds.push_back(k);
        prev = category;
        k += width;
    }
    bounds.push_back(n);
}

// The length of the line without its line end.
qsizetype keptLength(const QString &line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u'\n' || line[end - 1] == u'\r'))
        --end;
    return end;
}

bool sameText(QStringView x, QStringView y) {
    return x.size() == y.size() &&
           (x.isEmpty() || std::memcmp(x.utf16(), y.utf16(), std::size_t(x.size()) * sizeof(char16_t)) == 0);
}

// Both sides' lines, compared without their line ends but not copied for
// it, and their ids, each line's text fetched once. A right line is first
// compared with the left line where the previous one was found (the two
// files mostly run in step); only when that fails is it hashed and looked
// up.
void internLines(const QStringList &left, const QStringList &right, KsTextViewIds &ids, std::vector<QStringView> &a,
                 std::vector<int> &ia, std::vector<QStringView> &b, std::vector<int> &ib) {
    const std::size_t na = std::size_t(left.size());
    a.reserve(na);
    ia.reserve(na);
    std::vector<int> first_left;  // by id: the first left line holding it
    first_left.reserve(na);
    for (const QString &line : left) {
        const QStringView kept = QStringView(line).first(keptLength(line));
        const int id = ids.id(kept);
        if (std::size_t(id) == first_left.size())
            first_left.push_back(int(a.size()));
        a.push_back(kept);
        ia.push_back(id);
    }
    b.reserve(std::size_t(right.size()));
    ib.reserve(std::size_t(right.size()));
    std::ptrdiff_t guess = 0;  // left line expected for the next right line
    for (const QString &line : right) {
        const QStringView kept = QStringView(line).first(keptLength(line));
        int id;
        if (guess >= 0 && std::size_t(guess) < na && sameText(a[std::size_t(guess)], kept)) {
            id = ia[std::size_t(guess)];
            ++guess;
        } else {
            id = ids.id(kept);
            guess = std::size_t(id) < first_left.size() ? first_left[std::size_t(id)] + 1 : guess;
        }
        b.push_back(kept);
        ib.push_back(id);
    }
}

// The lines of one stretch as strings for the sink: the caller's own, or,
// for a line that had a line end, a copy without it.
class ShownLines {
public:
    ShownLines(const QStringList &lines, const std::vector<QStringView> &kept, int lo, int hi) {
        m_lines.reserve(std::size_t(hi - lo));
        std::size_t copies = 0;
        for (int k = lo; k < hi; ++k)
            copies += kept[std::size_t(k)].size() != lines[k].size();
        m_copies.reserve(copies);
        for (int k = lo; k < hi; ++k) {
            if (kept[std::size_t(k)].size() == lines[k].size()) {
                m_lines.push_back(&lines[k]);
            } else {
                m_copies.push_back(kept[std::size_t(k)].toString());
                m_lines.push_back(&m_copies.back());
            }
        }
    }
    const QString *const *data() const { return m_lines.data(); }

private:
    std::vector<QString> m_copies;
    std::vector<const QString *> m_lines;
};

// Word ids of one pair of lines: a few dozen short words, so a small
// table whose slots are stamped per pair (nothing to clear) and a hash
// taken unit by unit. Lines with many words use the general table, which
// no crafted line can flood.
class PairWordIds {
public:
    static constexpr std::size_t kMostWords = 256;

    void begin() {
        if (m_slots.empty())
            m_slots.assign(2 * kMostWords, Slot{0, 0, 0});
        if (++m_stamp == 0) {
            std::fill(m_slots.begin(), m_slots.end(), Slot{0, 0, 0});
            m_stamp = 1;
        }
        m_texts.clear();
    }

    int size() const { return int(m_texts.size()); }

    int id(QStringView word) {
        static const std::uint32_t seed = std::uint32_t(ksTextHash(u"words"));
        std::uint32_t h = seed;
        for (const QChar unit : word)
            h = (h ^ unit.unicode()) * 16777619u;
        h ^= h >> 15;
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t pos = h & mask;; pos = (pos + 1) & mask) {
            Slot &slot = m_slots[pos];
            if (slot.stamp != m_stamp) {
                slot = {m_stamp, h, int(m_texts.size())};
                m_texts.push_back(word);
                return slot.id;
            }
            if (slot.hash == h && m_texts[std::size_t(slot.id)] == word)
                return slot.id;
        }
    }

private:
    struct Slot {
        std::uint32_t stamp;
        std::uint32_t hash;
        int id;
    };
    std::vector<Slot> m_slots;
    std::vector<QStringView> m_texts;
    std::uint32_t m_stamp = 0;
};

}  // namespace

struct Difference::Work {
    // Dense character ids of one pair of lines; the ASCII ones are valid
    // while their stamp is the current one.
    std::array<std::uint32_t, 128> ascii_stamp{};
    std::array<int, 128> ascii_id{};
    std::uint32_t stamp = 0;
    std::unordered_map<char32_t, int> other_ids;
    int alphabet = 0;

    std::vector<int> chars_a;
    std::vector<int> chars_b;
    std::vector<int> counts;
    KsSequenceMatcher char_matcher;

    std::vector<qsizetype> bounds_a;
    std::vector<qsizetype> bounds_b;
    std::vector<int> words_a;
    std::vector<int> words_b;
    KsTextViewIds word_ids;
    PairWordIds pair_word_ids;
    KsSequenceMatcher word_matcher;
    std::vector<KsOpcode> word_codes;
    QString old_text;
    QString new_text;

    void beginChars() {
        if (++stamp == 0) {
            ascii_stamp.fill(0);
            stamp = 1;
        }
        other_ids.clear();
        alphabet = 0;
    }

    void charIds(const QString &line, std::vector<int> &out) {
        out.clear();
        const qsizetype n = line.size();
        const auto *units = reinterpret_cast<const char16_t *>(line.utf16());
        for (qsizetype k = 0; k < n; ++k) {
            char32_t c = units[k];
            if (c < 128) {
                if (ascii_stamp[c] != stamp) {
                    ascii_stamp[c] = stamp;
                    ascii_id[c] = alphabet++;
                }
                out.push_back(ascii_id[c]);
                continue;
            }
            if (QChar::isHighSurrogate(c) && k + 1 < n && QChar::isLowSurrogate(units[k + 1])) {
                c = QChar::surrogateToUcs4(units[k], units[k + 1]);
                ++k;
            }
            auto [it, inserted] = other_ids.try_emplace(c, alphabet);
            if (inserted)
                ++alphabet;
            out.push_back(it->second);
        }
    }

    template <typename Ids>
    static void wordIds(Ids &ids, const QString &line, const std::vector<qsizetype> &bounds, std::vector<int> &out) {
        out.clear();
        for (std::size_t w = 0; w + 1 < bounds.size(); ++w)
            out.push_back(ids.id(QStringView(line).sliced(bounds[w], bounds[w + 1] - bounds[w])));
    }
};

QString eolRemoval(const QString &line) {
    const qsizetype end = keptLength(line);
    return end == line.size() ? line : line.left(end);
}

QStringList splitIntoWords(const QString &line) {
    std::vector<qsizetype> bounds;
    wordBounds(line, bounds);
    QStringList words;
    words.reserve(qsizetype(bounds.size()) - 1);
    for (std::size_t w = 0; w + 1 < bounds.size(); ++w)
        words.append(line.mid(bounds[w], bounds[w + 1] - bounds[w]));
    return words;
}

Difference::Difference(DiffEventSink &text_body) : text_body(text_body), m_work(std::make_unique<Work>()) {}

Difference::~Difference() = default;

int Difference::filecompare(const QStringList &left, const QStringList &right) {
    // From here on lines compare as ids.
    KsTextViewIds ids;
    ids.reserve(std::size_t(left.size() + right.size() / 8));
    std::vector<QStringView> a;
    std::vector<QStringView> b;
    std::vector<int> ia;
    std::vector<int> ib;
    internLines(left, right, ids, a, ia, b, ib);

    // A line is sent as the caller's string unless it had a line end; then
    // it goes through one buffer, which keeps its room from line to line
    // unless the sink holds on to a line (the buffer then moves on).
    QString scratch;
    auto send = [this, &scratch](SinkLineOperation operation, const QString &line, QStringView kept) {
        if (kept.size() == line.size()) {
            (text_body.*operation)(line);
            return;
        }
        scratch.resize(0);
        scratch.append(kept);
        (text_body.*operation)(scratch);
    };
    KsSequenceMatcher matcher;
    matcher.setSeqs(ia, ib, ids.size());
    for (const KsOpcode &op : matcher.opcodes()) {
        switch (op.tag) {
        case KsOpTag::Equal:
            for (int k = op.a1; k < op.a2; ++k)
                send(&DiffEventSink::addNormalLine, left[k], a[std::size_t(k)]);
            break;
        case KsOpTag::Delete:
            for (int k = op.a1; k < op.a2; ++k)
                send(&DiffEventSink::addDeletedLine, left[k], a[std::size_t(k)]);
            break;
        case KsOpTag::Insert:
            for (int k = op.b1; k < op.b2; ++k)
                send(&DiffEventSink::addInsertedLine, right[k], b[std::size_t(k)]);
            break;
        case KsOpTag::Replace: {
            const ShownLines lines_a(left, a, op.a1, op.a2);
            const ShownLines lines_b(right, b, op.b1, op.b2);
            replaceBlock(lines_a.data(), ia.data() + op.a1, op.a2 - op.a1, lines_b.data(), ib.data() + op.b1,
                         op.b2 - op.b1);
            break;
        }
        }
    }
    text_body.addEnd();
    return 1;
}

void Difference::fancy_replace(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
    KsTextViewIds ids;
    std::vector<const QString *> lines_a;
    std::vector<const QString *> lines_b;
    std::vector<int> ia;
    std::vector<int> ib;
    for (int i = alo; i < ahi; ++i) {
        lines_a.push_back(&a[i]);
        ia.push_back(ids.id(a[i]));
    }
    for (int j = blo; j < bhi; ++j) {
        lines_b.push_back(&b[j]);
        ib.push_back(ids.id(b[j]));
    }
    replaceBlock(lines_a.data(), ia.data(), int(lines_a.size()), lines_b.data(), ib.data(), int(lines_b.size()));
}

// A replaced block of lines a[0, na) and b[0, nb), both non-empty.
void Difference::replaceBlock(const QString *const *a, const int *a_ids, int na, const QString *const *b,
                              const int *b_ids, int nb) {
    // Most blocks are one line against one: the pair is identical, similar
    // (a ratio of 0.52 or more clears the start score and both bounds), or
    // a plain replace.
    if (na == 1 && nb == 1) {
        if (a_ids[0] == b_ids[0])
            text_body.addNormalLine(*a[0]);
        else if (isSimilarPair(*a[0], *b[0]))
            changedLine(*a[0], *b[0]);
        else
            plainReplace(a, 1, b, 1);
        return;
    }
    const KsPairingBlock block = ksMakePairingBlock({a, std::size_t(na)}, {a_ids, std::size_t(na)},
                                                    {b, std::size_t(nb)}, {b_ids, std::size_t(nb)});
    // Every stretch between two synch pairs holds no pair worth showing
    // together, so the helper's recursion ends there in a plain replace.
    int ca = 0;
    int cb = 0;
    auto gap = [&](int a_end, int b_end) {
        if (ca < a_end && cb < b_end) {
            plainReplace(a + ca, a_end - ca, b + cb, b_end - cb);
        } else {
            for (int i = ca; i < a_end; ++i)
                text_body.addDeletedLine(*a[i]);
            for (int j = cb; j < b_end; ++j)
                text_body.addInsertedLine(*b[j]);
        }
    };
    for (const KsSynchPair &pair : ksFindSynchPairs(block)) {
        gap(pair.i, pair.j);
        if (pair.identical)
            text_body.addNormalLine(*a[pair.i]);
        else
            changedLine(*a[pair.i], *b[pair.j]);
        ca = pair.i + 1;
        cb = pair.j + 1;
    }
    gap(na, nb);
}

bool Difference::isSimilarPair(const QString &left, const QString &right) {
    Work &w = *m_work;
    w.beginChars();
    w.charIds(left, w.chars_a);
    w.charIds(right, w.chars_b);
    const long long na = (long long)w.chars_a.size();
    const long long nb = (long long)w.chars_b.size();
    const long long total = na + nb;
    // 2 M / total >= 0.52 in whole numbers, first for the lengths, then for
    // the characters in common.
    if (50 * std::min(na, nb) < 13 * total)
        return false;
    w.counts.assign(std::size_t(w.alphabet), 0);
    for (int c : w.chars_b)
        ++w.counts[c];
    long long common = 0;
    for (int c : w.chars_a)
        if (w.counts[c] > 0) {
            --w.counts[c];
            ++common;
        }
    if (50 * common < 13 * total)
        return false;
    w.char_matcher.setSeqs(w.chars_a, w.chars_b, w.alphabet);
    return w.char_matcher.matchCountAtLeast(int((13 * total + 49) / 50));
}

void Difference::plainReplace(const QString *const *a, int na, const QString *const *b, int nb) {
    if (nb < na) {
        for (int j = 0; j < nb; ++j)
            text_body.addInsertedLine(*b[j]);
        for (int i = 0; i < na; ++i)
            text_body.addDeletedLine(*a[i]);
    } else {
        for (int i = 0; i < na; ++i)
            text_body.addDeletedLine(*a[i]);
        for (int j = 0; j < nb; ++j)
            text_body.addInsertedLine(*b[j]);
    }
}

void Difference::plain_replace(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
    if (bhi - blo < ahi - alo) {
        dump(&DiffEventSink::addInsertedLine, b, blo, bhi);
        dump(&DiffEventSink::addDeletedLine, a, alo, ahi);
    } else {
        dump(&DiffEventSink::addDeletedLine, a, alo, ahi);
        dump(&DiffEventSink::addInsertedLine, b, blo, bhi);
    }
}

void Difference::fancy_helper(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
    if (alo < ahi && blo < bhi)
        fancy_replace(a, alo, ahi, b, blo, bhi);
    else if (alo < ahi)
        dump(&DiffEventSink::addDeletedLine, a, alo, ahi);
    else if (blo < bhi)
        dump(&DiffEventSink::addInsertedLine, b, blo, bhi);
}

void Difference::dump(SinkLineOperation operation, const QStringList &lines, int lo, int hi) {
    for (int k = lo; k < hi; ++k)
        (text_body.*operation)(lines[k]);
}

void Difference::changedLine(const QString &left, const QString &right) {
    text_body.addChangedLineBegin();
    Work &w = *m_work;
    wordBounds(left, w.bounds_a);
    wordBounds(right, w.bounds_b);
    const std::size_t word_count = w.bounds_a.size() + w.bounds_b.size() - 2;
    int alphabet;
    if (word_count <= PairWordIds::kMostWords) {
        w.pair_word_ids.begin();
        Work::wordIds(w.pair_word_ids, left, w.bounds_a, w.words_a);
        Work::wordIds(w.pair_word_ids, right, w.bounds_b, w.words_b);
        alphabet = w.pair_word_ids.size();
    } else {
        w.word_ids.clear();
        w.word_ids.reserve(word_count);
        Work::wordIds(w.word_ids, left, w.bounds_a, w.words_a);
        Work::wordIds(w.word_ids, right, w.bounds_b, w.words_b);
        alphabet = w.word_ids.size();
    }
    w.word_matcher.setSeqs(w.words_a, w.words_b, alphabet);
    // Words lo..hi of a line, joined: the stretch of the line they cover,
    // written into a buffer that keeps its room from fragment to fragment
    // unless the sink holds on to one.
    auto words = [](QString &into, const QString &line, const std::vector<qsizetype> &bounds, int lo,
                    int hi) -> const QString & {
        into.resize(0);
        into.append(QStringView(line).sliced(bounds[lo], bounds[hi] - bounds[lo]));
        return into;
    };
    w.word_matcher.opcodes(w.word_codes);
    for (const KsOpcode &op : w.word_codes) {
        switch (op.tag) {
        case KsOpTag::Replace:
            text_body.addChangedLineReplace(words(w.old_text, left, w.bounds_a, op.a1, op.a2),
                                            words(w.new_text, right, w.bounds_b, op.b1, op.b2));
            break;
        case KsOpTag::Delete:
            text_body.addChangedLineDelete(words(w.old_text, left, w.bounds_a, op.a1, op.a2));
            break;
        case KsOpTag::Insert:
            text_body.addChangedLineInsert(words(w.new_text, right, w.bounds_b, op.b1, op.b2));
            break;
        case KsOpTag::Equal:
            text_body.addChangedLineEqual(words(w.new_text, right, w.bounds_b, op.b1, op.b2));
            break;
        }
    }
    text_body.addChangedLineEnd();
}
