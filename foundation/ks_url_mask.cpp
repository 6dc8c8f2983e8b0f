#include "foundation/ks_url_mask.h"

#include <QRegularExpression>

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

// The user information of every "scheme://" URL in the text, in order:
// fn(start, at) for text[start, at), at being its "@".
template <typename Fn>
void forEachUserInfo(const QString &text, Fn fn) {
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
        fn(start, at);
        from = at + 1;
    }
}

// A hex digit of a percent-encoding in either case.
QString hexEitherCase(QChar digit) {
    return digit.isLetter() ? QStringLiteral("[%1%2]").arg(digit.toUpper(), digit.toLower()) : QString(digit);
}

}  // namespace

QString ksMaskedUserInfo() { return QStringLiteral("********"); }

QString ksMaskUrls(const QString &text) {
    QString out;
    qsizetype done = 0;  // text[0, done) has been copied to out
    forEachUserInfo(text, [&](qsizetype start, qsizetype at) {
        out += QStringView(text).mid(done, start - done);
        out += ksMaskedUserInfo();
        done = at;
    });
    out += QStringView(text).mid(done);
    return out;
}

QStringList ksUrlPasswords(const QStringList &texts) {
    QStringList passwords;
    for (const QString &text : texts)
        forEachUserInfo(text, [&](qsizetype start, qsizetype at) {
            const QString info = text.mid(start, at - start);
            const qsizetype colon = info.indexOf(u':');
            if (colon >= 0 && colon + 1 < info.size() && !passwords.contains(info.mid(colon + 1)))
                passwords.append(info.mid(colon + 1));
        });
    return passwords;
}

QString ksMaskPasswords(const QString &text, const QStringList &passwords) {
    QString out = text;
    for (const QString &password : passwords) {
        if (password.isEmpty())
            continue;
        QString pattern;
        for (qsizetype i = 0; i < password.size();) {
            const qsizetype n = password[i].isHighSurrogate() && i + 1 < password.size() ? 2 : 1;
            const QString ch = password.mid(i, n);
            QString encoded;
            for (const char byte : ch.toUtf8()) {
                const QString hex = QStringLiteral("%1").arg(uchar(byte), 2, 16, QChar(u'0'));
                encoded += u'%' + hexEitherCase(hex[0]) + hexEitherCase(hex[1]);
            }
            pattern += QStringLiteral("(?:%1|%2)").arg(QRegularExpression::escape(ch), encoded);
            i += n;
        }
        // Only where it stands as a password: after a URL's "scheme://user:"
        // and before its "@", which hg may write as "%40". A short password
        // is also an ordinary word elsewhere.
        const QRegularExpression as_password(QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://[^\\s/?#:'\"<>`]*:)(?:") +
                                             pattern + QStringLiteral(")(?=@|%40)"));
        out.replace(as_password, QStringLiteral("\\1") + ksMaskedUserInfo());
    }
    return out;
}
