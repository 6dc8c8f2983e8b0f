/*
 * Puts gettext behind QString markers and separately works out which compiled catalogue fits the
 * environment. The markers return the source text until ksInstallTranslation() has bound the
 * domain, and look it up on each call after that. The language list built from the environment
 * variables leads to the first catalogue file present, whose binary tables can be read to find the
 * header and split it into keys and values. The two halves share no state: finding or reading a
 * catalogue does not install it.
 */
#include "foundation/ks_translate.h"

#include "foundation/ks_format.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <string>

namespace {
std::atomic<bool> g_installed{false};
std::string g_domain;

// Most specific first: lang_TERR.codeset@mod ... lang.
QStringList expandLanguage(const QString &name) {
    QString rest = name;
    QString modifier, codeset, territory;
    if (const qsizetype at = rest.indexOf(u'@'); at >= 0) {
        modifier = rest.mid(at);
        rest.truncate(at);
    }
    if (const qsizetype dot = rest.indexOf(u'.'); dot >= 0) {
        codeset = rest.mid(dot);
        rest.truncate(dot);
    }
    if (const qsizetype us = rest.indexOf(u'_'); us >= 0) {
        territory = rest.mid(us);
        rest.truncate(us);
    }
    QStringList out;
    // Bit 4 adds the territory, 2 the codeset and 1 the modifier; masks that name an absent part
    // are skipped. "de_DE.UTF-8" passes with 6, 4, 2 and 0, giving de_DE.UTF-8, de_DE, de.UTF-8
    // and de. Mask 0 always passes, so the list is never empty and ends in the bare language,
    // which ksCatalogueLanguages() relies on.
    for (int mask = 7; mask >= 0; --mask) {
        if ((mask & 4 && territory.isEmpty()) || (mask & 2 && codeset.isEmpty()) || (mask & 1 && modifier.isEmpty()))
            continue;
        QString candidate = rest;
        if (mask & 4)
            candidate += territory;
        if (mask & 2)
            candidate += codeset;
        if (mask & 1)
            candidate += modifier;
        out << candidate;
    }
    return out;
}
}  // namespace

void ksInstallTranslation(const QString &domain, const QString &localeDir) {
    // gettext picks the language from the locale categories.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    g_domain = domain.toStdString();
    bindtextdomain(g_domain.c_str(), QFile::encodeName(localeDir).constData());
    // Results then arrive in UTF-8 whatever the locale's charset, as fromUtf8() in the markers
    // needs.
    bind_textdomain_codeset(g_domain.c_str(), "UTF-8");
    // Set last, so that a thread that sees true also sees the finished g_domain, which the markers
    // read without a lock.
    g_installed = true;
}

QString T_(const char *text) {
    // gettext answers an empty msgid with the catalogue's header, so empty text must not reach it.
    if (!g_installed || !text || !*text)
        return QString::fromUtf8(text);
    return QString::fromUtf8(dgettext(g_domain.c_str(), text));
}

QString T_(const QString &text) {
    if (!g_installed || text.isEmpty())
        return text;
    const QByteArray utf8 = text.toUtf8();
    const char *out = dgettext(g_domain.c_str(), utf8.constData());
    // dgettext() hands back its argument pointer when it finds no translation, so the original
    // string can be returned without a conversion.
    return out == utf8.constData() ? text : QString::fromUtf8(out);
}

QString S_(const char *singular, const char *plural, long count) {
    if (!g_installed)
        return QString::fromUtf8(count == 1 ? singular : plural);
    return QString::fromUtf8(dngettext(g_domain.c_str(), singular, plural, static_cast<unsigned long>(count)));
}

QStringList ksCatalogueLanguages() {
    QStringList requested;
    for (const char *var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(var);
        if (value && *value) {
            requested = QString::fromLocal8Bit(value).split(u':');
            break;
        }
    }
    QStringList out;
    for (const QString &lang : requested) {
        if (lang.isEmpty())
            continue;
        const QStringList expanded = expandLanguage(lang);
        const QString base = expanded.last();
        // The bare language is compared, so "C.UTF-8" ends the list too.
        if (base == u"C" || base == u"POSIX")
            break;
        // "de_AT:de_DE" gives de_AT, de, de_DE: the second de is dropped.
        for (const QString &candidate : expanded)
            if (!out.contains(candidate))
                out << candidate;
    }
    return out;
}

std::optional<QString> ksFindCatalogue(const QString &domain, const QString &localeDir) {
    for (const QString &lang : ksCatalogueLanguages()) {
        const QString path = localeDir + u'/' + lang + QStringLiteral("/LC_MESSAGES/") + domain + QStringLiteral(".mo");
        if (QFileInfo::exists(path))
            return path;
    }
    return std::nullopt;
}

KsCatalogueInfo ksParseCatalogueHeader(const QString &header) {
    KsCatalogueInfo info;
    qsizetype last = -1;
    for (const QString &raw : header.split(u'\n')) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            continue;
        // Lines that msgcat puts between merged headers.
        if (item.startsWith(QStringLiteral("#-#-#-#-#")) && item.endsWith(QStringLiteral("#-#-#-#-#")))
            continue;
        const qsizetype colon = item.indexOf(u':');
        if (colon >= 0) {
            const QString key = item.left(colon).trimmed().toLower();
            const QString value = item.mid(colon + 1).trimmed();
            // A repeated key keeps its first place but takes the later value. A line without a
            // colon continues the entry touched last, or is dropped if there is none yet.
            last = -1;
            for (qsizetype i = 0; i < qsizetype(info.size()); ++i)
                if (info[size_t(i)].first == key)
                    last = i;
            if (last < 0) {
                info.emplace_back(key, value);
                last = qsizetype(info.size()) - 1;
            } else {
                info[size_t(last)].second = value;
            }
        } else if (last >= 0) {
            info[size_t(last)].second += u'\n' + item;
        }
    }
    return info;
}

KsCatalogueInfo ksCatalogueInfo(const QString &moFile) {
    QFile file(moFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    const auto size = quint64(data.size());
    if (size < 20)
        return {};
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const quint32 magic = qFromLittleEndian<quint32>(bytes);
    bool little;
    // The second constant is the first with its bytes reversed, so it marks a file written in
    // big-endian order.
    if (magic == 0x950412deU)
        little = true;
    else if (magic == 0xde120495U)
        little = false;
    else
        return {};
    // Offsets are 64-bit, so adding to a 32-bit value from the file cannot wrap past the size
    // check.
    auto word = [&](quint64 offset) -> std::optional<quint32> {
        if (offset + 4 > size)
            return std::nullopt;
        return little ? qFromLittleEndian<quint32>(bytes + offset) : qFromBigEndian<quint32>(bytes + offset);
    };
    const auto count = word(8), originals = word(12), translations = word(16);
    if (!count || !originals || !translations)
        return {};
    for (quint64 i = 0; i < *count; ++i) {
        // Each table entry is 8 bytes, length then offset: with the table at 28, entry 2 has its
        // length at 44 and its offset at 48.
        const auto olen = word(*originals + i * 8), ooff = word(*originals + i * 8 + 4);
        if (!olen || !ooff || quint64(*ooff) + *olen > size)
            return {};
        if (*olen != 0)
            continue;
        // The entry with the empty original is the header.
        const auto tlen = word(*translations + i * 8), toff = word(*translations + i * 8 + 4);
        if (!tlen || !toff || quint64(*toff) + *tlen > size)
            return {};
        return ksParseCatalogueHeader(QString::fromUtf8(data.constData() + *toff, qsizetype(*tlen)));
    }
    return {};
}

QString ksRepr(const KsCatalogueInfo &info) {
    QStringList items;
    for (const auto &[key, value] : info)
        items << ksRepr(key) + QStringLiteral(": ") + ksRepr(value);
    return u'{' + items.join(QStringLiteral(", ")) + u'}';
}
