#include "textviews/ks_diff_engine.h"

#include "textviews/ks_diff_pairing.h"
#include "textviews/ks_sequence_matcher.h"

#include <QChar>

#include <array>
#include <unordered_map>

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

QString joined(const QStringList &words, int lo, int hi) {
    QString out;
    for (int k = lo; k < hi; ++k)
        out += words[k];
    return out;
}

}  // namespace

QString eolRemoval(const QString &line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == u'\n' || line[end - 1] == u'\r'))
        --end;
    return end == line.size() ? line : line.left(end);
}

QStringList splitIntoWords(const QString &line) {
    QStringList words;
    const qsizetype n = line.size();
    qsizetype start = 0;
    QChar::Category prev = QChar::Other_NotAssigned;
    for (qsizetype k = 0; k < n;) {
        char32_t c = line[k].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && k + 1 < n && line[k + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(line[k].unicode(), line[k + 1].unicode());
            width = 2;
        }
        const QChar::Category category = QChar::category(c);
        if (k > 0 && category != prev && !(prev == QChar::Letter_Uppercase && category == QChar::Letter_Lowercase)) {
            words.append(line.mid(start, k - start));
            start = k;
        }
        prev = category;
        k += width;
    }
    if (n > 0)
        words.append(line.mid(start));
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
    KsPairingBlock block;
    KsTextIds line_ids;
    CharIds char_ids;
    for (int i = alo; i < ahi; ++i) {
        block.left_ids.push_back(line_ids.id(a[i]));
        block.left_chars.push_back(char_ids.ids(a[i]));
    }
    for (int j = blo; j < bhi; ++j) {
        block.right_ids.push_back(line_ids.id(b[j]));
        block.right_chars.push_back(char_ids.ids(b[j]));
    }
    block.alphabet = char_ids.size();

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
    const QStringList a = splitIntoWords(left);
    const QStringList b = splitIntoWords(right);
    KsTextIds ids;
    const std::vector<int> ia = ids.ids(a);
    const std::vector<int> ib = ids.ids(b);
    KsSequenceMatcher matcher;
    matcher.setSeqs(ia, ib, ids.size());
    for (const KsOpcode &op : matcher.opcodes()) {
        switch (op.tag) {
        case KsOpTag::Replace:
            text_body.addChangedLineReplace(joined(a, op.a1, op.a2), joined(b, op.b1, op.b2));
            break;
        case KsOpTag::Delete:
            text_body.addChangedLineDelete(joined(a, op.a1, op.a2));
            break;
        case KsOpTag::Insert:
            text_body.addChangedLineInsert(joined(b, op.b1, op.b2));
            break;
        case KsOpTag::Equal:
            text_body.addChangedLineEqual(joined(b, op.b1, op.b2));
            break;
        }
    }
    text_body.addChangedLineEnd();
}
