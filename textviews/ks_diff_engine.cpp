#include "textviews/ks_diff_engine.h"

#include "textviews/ks_diff_pairing.h"
#include "textviews/ks_sequence_matcher.h"

#include <QChar>
#include <QHash>
#include <QStringView>

namespace {

// Where each word of the line starts, and the line's length last.
std::vector<qsizetype> wordBounds(const QString &line) {
    std::vector<qsizetype> bounds;
    const qsizetype n = line.size();
    QChar::Category prev = QChar::Other_NotAssigned;
    for (qsizetype k = 0; k < n;) {
        char32_t c = line[k].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && k + 1 < n && line[k + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[k].unicode(), line[k + 1].unicode());
            width = 2;
        }
        const QChar::Category category = QChar::category(c);
        if (k == 0 || (category != prev && !(prev == QChar::Letter_Uppercase && category == QChar::Letter_Lowercase)))
            bounds.push_back(k);
        prev = category;
        k += width;
    }
    bounds.push_back(n);
    return bounds;
}

// Ids of the words of two lines, compared in place.
class WordIds {
public:
    explicit WordIds(std::size_t words) {
        std::size_t capacity = 16;
        while (capacity < words * 2)
            capacity *= 2;
        m_table.assign(capacity, -1);
    }
    std::vector<int> ids(const QString &line, const std::vector<qsizetype> &bounds) {
        std::vector<int> out;
        out.reserve(bounds.size() - 1);
        const std::size_t mask = m_table.size() - 1;
        for (std::size_t w = 0; w + 1 < bounds.size(); ++w) {
            const QStringView word = QStringView(line).sliced(bounds[w], bounds[w + 1] - bounds[w]);
            std::size_t pos = qHash(word, QHashSeed::globalSeed()) & mask;
            int id;
            while ((id = m_table[pos]) >= 0 && m_words[id] != word)
                pos = (pos + 1) & mask;
            if (id < 0) {
                id = int(m_words.size());
                m_table[pos] = id;
                m_words.push_back(word);
            }
            out.push_back(id);
        }
        return out;
    }
    int size() const { return int(m_words.size()); }

private:
    std::vector<int> m_table;
    std::vector<QStringView> m_words;
};

}  // namespace

QString eolRemoval(const QString &line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u'\n' || line[end - 1] == u'\r'))
        --end;
    return end == line.size() ? line : line.left(end);
}

QStringList splitIntoWords(const QString &line) {
    const std::vector<qsizetype> bounds = wordBounds(line);
    QStringList words;
    words.reserve(qsizetype(bounds.size()) - 1);
    for (std::size_t w = 0; w + 1 < bounds.size(); ++w)
        words.append(line.mid(bounds[w], bounds[w + 1] - bounds[w]));
    return words;
}

int Difference::filecompare(const QStringList &left, const QStringList &right) {
    QStringList a;
    QStringList b;
    a.reserve(left.size());
    b.reserve(right.size());
    for (const QString &line : left)
        a.append(eolRemoval(line));
    for (const QString &line : right)
        b.append(eolRemoval(line));

    KsTextIds ids;
    ids.reserve(a.size() + b.size());
    const std::vector<int> ia = ids.ids(a);
    const std::vector<int> ib = ids.ids(b);
    KsSequenceMatcher matcher;
    matcher.setSeqs(ia, ib, ids.size());
    for (const KsOpcode &op : matcher.opcodes()) {
        switch (op.tag) {
        case KsOpTag::Equal:
            dump(&DiffEventSink::addNormalLine, a, op.a1, op.a2);
            break;
        case KsOpTag::Delete:
            dump(&DiffEventSink::addDeletedLine, a, op.a1, op.a2);
            break;
        case KsOpTag::Insert:
            dump(&DiffEventSink::addInsertedLine, b, op.b1, op.b2);
            break;
        case KsOpTag::Replace:
            fancy_replace(a, op.a1, op.a2, b, op.b1, op.b2);
            break;
        }
    }
    text_body.addEnd();
    return 1;
}

void Difference::fancy_replace(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi) {
    const KsPairingBlock block = ksMakePairingBlock(a, alo, ahi, b, blo, bhi);
    // Every stretch between two synch pairs holds no pair worth showing
    // together, so the helper's recursion ends there in a plain replace.
    int ca = alo;
    int cb = blo;
    auto gap = [&](int a_end, int b_end) {
        if (ca < a_end && cb < b_end)
            plain_replace(a, ca, a_end, b, cb, b_end);
        else if (ca < a_end)
            dump(&DiffEventSink::addDeletedLine, a, ca, a_end);
        else if (cb < b_end)
            dump(&DiffEventSink::addInsertedLine, b, cb, b_end);
    };
    for (const KsSynchPair &pair : ksFindSynchPairs(block)) {
        const int i = alo + pair.i;
        const int j = blo + pair.j;
        gap(i, j);
        if (pair.identical)
            text_body.addNormalLine(a[i]);
        else
            changedLine(a[i], b[j]);
        ca = i + 1;
        cb = j + 1;
    }
    gap(ahi, bhi);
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
    const std::vector<qsizetype> a = wordBounds(left);
    const std::vector<qsizetype> b = wordBounds(right);
    WordIds ids(a.size() + b.size());
    const std::vector<int> ia = ids.ids(left, a);
    const std::vector<int> ib = ids.ids(right, b);
    thread_local KsSequenceMatcher matcher;
    matcher.setSeqs(ia, ib, ids.size());
    // Words lo..hi of a line, joined: the stretch of the line they cover.
    auto words = [](const QString &line, const std::vector<qsizetype> &bounds, int lo, int hi) {
        return line.mid(bounds[lo], bounds[hi] - bounds[lo]);
    };
    for (const KsOpcode &op : matcher.opcodes()) {
        switch (op.tag) {
        case KsOpTag::Replace:
            text_body.addChangedLineReplace(words(left, a, op.a1, op.a2), words(right, b, op.b1, op.b2));
            break;
        case KsOpTag::Delete:
            text_body.addChangedLineDelete(words(left, a, op.a1, op.a2));
            break;
        case KsOpTag::Insert:
            text_body.addChangedLineInsert(words(right, b, op.b1, op.b2));
            break;
        case KsOpTag::Equal:
            text_body.addChangedLineEqual(words(right, b, op.b1, op.b2));
            break;
        }
    }
    text_body.addChangedLineEnd();
}
