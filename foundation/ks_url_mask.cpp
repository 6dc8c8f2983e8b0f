#include "foundation/ks_url_mask.h"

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

bool isHostChar(QChar c) {
    if (c.isLetterOrNumber())
        return true;
    static const QString other = QStringLiteral("-._~%!$&()*+,;=");
    return other.contains(c);
}

// host[:port], the host a name, an IPv4 address or a bracketed IPv6
// literal, the port digits.
bool isHostPort(QStringView text) {
    qsizetype i = 0;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        for (QChar c : text.mid(1, close - 1))
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u':' || c == u'.'))
                return false;
        i = close + 1;
    } else {
        while (i < text.size() && isHostChar(text[i]))
            ++i;
    }
    if (i == text.size())
        return true;
    if (text[i] != u':')
        return false;
    for (QChar c : text.mid(i + 1))
        if (!c.isDigit())
            return false;
    return true;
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
        qsizetype scheme = sep;
        while (scheme > 0 && isSchemeChar(text[scheme - 1]))
            --scheme;
        while (scheme < sep && !isAsciiLetter(text[scheme]))
            ++scheme;
        const qsizetype start = sep + 3;
        from = start;
        if (scheme == sep)
            continue;
        qsizetype line_end = text.indexOf(u'\n', start);
        if (line_end < 0)
            line_end = text.size();
        qsizetype authority_end = start;
        while (authority_end < line_end && !endsAuthority(text[authority_end]))
            ++authority_end;
        const QStringView authority = QStringView(text).mid(start, authority_end - start);
        qsizetype at = -1;
        const qsizetype last_at = authority.lastIndexOf(u'@');
        if (last_at >= 0 && isHostPort(authority.mid(last_at + 1))) {
            at = start + last_at;
        } else if (last_at >= 0 || !isHostPort(authority)) {
            // Unreadable: a password with a "/" or a blank in it, say.
            const qsizetype line_at = QStringView(text).mid(start, line_end - start).lastIndexOf(u'@');
            if (line_at >= 0)
                at = start + line_at;
        }
        if (at < 0) {
            from = authority_end;
            continue;
        }
        out += QStringView(text).mid(done, start - done);
        out += ksMaskedUserInfo();
        done = at;
        from = at + 1;
    }
    out += QStringView(text).mid(done);
    return out;
}
