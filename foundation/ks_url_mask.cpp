#include "foundation/ks_url_mask.h"

#include <algorithm>

namespace {

bool isSchemeChar(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' ||
           c == u'-';
}

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Where the authority of a URL ends: its path, query or fragment begins,
// or the text around it goes on.
bool endsAuthority(QChar c) {
    return c == u'/' || c == u'?' || c == u'#' || c.isSpace() || c == u'\'' || c == u'"' || c == u'<' || c == u'>' ||
           c == u'`';
}

// The start of the scheme of the "://" at sep, or sep when no scheme
// (a letter, then letters, digits, "+", "." or "-") stands before it.
qsizetype schemeStart(const QString &text, qsizetype sep) {
    qsizetype scheme = sep;
    while (scheme > 0 && isSchemeChar(text[scheme - 1]))
        --scheme;
    while (scheme < sep && !isAsciiLetter(text[scheme]))
        ++scheme;
    return scheme;
}

// Whether the "@" at text[at] begins a peg revision of a path: digits,
// HEAD, BASE, COMMITTED, PREV or a {date}, then the end, a blank, a quote
// or "/".
bool isPegRevision(QStringView text, qsizetype at) {
    qsizetype i = at + 1;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'{') {
        ++i;
        while (i < n && text[i] != u'}' && text[i] != u'{' && text[i] != u'@')
            ++i;
        if (i == n || text[i] != u'}')
            return false;
        ++i;
    } else if (i < n && text[i] >= u'0' && text[i] <= u'9') {
        while (i < n && text[i] >= u'0' && text[i] <= u'9')
            ++i;
    } else {
        static const QString words[] = {QStringLiteral("HEAD"), QStringLiteral("BASE"), QStringLiteral("COMMITTED"),
                                        QStringLiteral("PREV")};
        qsizetype word_end = i;
        for (const QString &word : words)
            if (text.mid(i).startsWith(word))
                word_end = i + word.size();
        if (word_end == i)
            return false;
        i = word_end;
    }
    return i == n || text[i].isSpace() || text[i] == u'/' || text[i] == u'\'' || text[i] == u'"';
}

}  // namespace

QString ksMaskedUserInfo() { return QStringLiteral("********"); }

QString ksMaskUrls(const QString &text) {
    QString out;
    qsizetype done = 0;  // text[0, done) has been copied to out
    qsizetype from = 0;
    while (true) {
        const qsizetype sep = text.indexOf(QLatin1String("://"), from);
        if (sep < 0)
            break;
        const qsizetype start = sep + 3;
        from = start;
        if (schemeStart(text, sep) == sep)
            continue;
        qsizetype line_end = text.indexOf(u'\n', start);
        if (line_end < 0)
            line_end = text.size();
        // The URL's part of the line ends where the next URL's scheme begins.
        qsizetype bound = line_end;
        for (qsizetype next = text.indexOf(QLatin1String("://"), start); next >= 0 && next < line_end;
             next = text.indexOf(QLatin1String("://"), next + 3)) {
            const qsizetype scheme = schemeStart(text, next);
            if (scheme < next) {
                bound = std::max(start, scheme);
                break;
            }
        }
        const QStringView rest = QStringView(text).mid(start, bound - start);
        qsizetype authority_end = 0;
        while (authority_end < rest.size() && !endsAuthority(rest[authority_end]))
            ++authority_end;
        // A password may hold "@", "/" or a blank: the user information runs
        // to the last "@" that is not a path's peg revision. An "@" of the
        // authority never is one.
        qsizetype at = -1;
        for (qsizetype i = rest.lastIndexOf(u'@'); i >= 0; i = i > 0 ? rest.lastIndexOf(u'@', i - 1) : -1) {
            if (i < authority_end || !isPegRevision(rest, i)) {
                at = start + i;
                break;
            }
        }
        if (at < 0)
            continue;
        out += QStringView(text).mid(done, start - done);
        out += ksMaskedUserInfo();
        done = at;
        from = at + 1;
    }
    out += QStringView(text).mid(done);
    return out;
}
