#pragma once
// Line and word difference engine: compares two lists of lines and reports,
// from the top of both downwards, equal, deleted, inserted and changed lines
// to a sink; changed lines come word by word. Needs Qt Core only.

#include <QString>
#include <QStringList>

#include <memory>

class DiffEventSink {
public:
    virtual ~DiffEventSink() = default;
    virtual void addNormalLine(const QString &line) = 0;
    virtual void addDeletedLine(const QString &line) = 0;
    virtual void addInsertedLine(const QString &line) = 0;
    virtual void addChangedLineBegin() = 0;
    virtual void addChangedLineReplace(const QString &old_text, const QString &new_text) = 0;
    virtual void addChangedLineDelete(const QString &old_text) = 0;
    virtual void addChangedLineInsert(const QString &new_text) = 0;
    virtual void addChangedLineEqual(const QString &text) = 0;
    virtual void addChangedLineEnd() = 0;
    virtual void addEnd() = 0;
};

class Difference {
public:
    using SinkLineOperation = void (DiffEventSink::*)(const QString &);

    explicit Difference(DiffEventSink &text_body);
    ~Difference();
    Difference(const Difference &) = delete;
    Difference &operator=(const Difference &) = delete;

    // Sends every event, addEnd last, and returns 1. Line ends are removed
    // before comparing; the lists themselves are not changed.
    int filecompare(const QStringList &left, const QStringList &right);

    // Steps of a replaced block: left a[alo, ahi) against right b[blo, bhi).
    // Replaced blocks of any size are handled without deep recursion.
    void fancy_replace(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi);
    void plain_replace(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi);
    void fancy_helper(const QStringList &a, int alo, int ahi, const QStringList &b, int blo, int bhi);
    void dump(SinkLineOperation operation, const QStringList &lines, int lo, int hi);

    // Nothing is junk.
    static bool isLineJunk(const QString &) { return false; }
    static bool isCharacterJunk(char32_t) { return false; }

    DiffEventSink &text_body;

    // The buffers one comparison reuses from changed line to changed line.
    struct Work;

private:
    void replaceBlock(const QString *const *a, const int *a_ids, int na, const QString *const *b, const int *b_ids,
                      int nb);
    void plainReplace(const QString *const *a, int na, const QString *const *b, int nb);
    bool isSimilarPair(const QString &left, const QString &right);
    void changedLine(const QString &left, const QString &right);

    std::unique_ptr<Work> m_work;
};

// The line without every CR and LF at its end.
QString eolRemoval(const QString &line);
// Runs of characters of one Unicode general category; a lower-case letter
// also continues a word after an upper-case one ("Bar", "HTMLParser").
QStringList splitIntoWords(const QString &line);
