#include "foundation/ks_translate.h"

#include <QFile>

#include <atomic>
#include <libintl.h>
#include <string>

namespace {
std::atomic<bool> g_installed{false};
std::string g_domain;
}  // namespace

void ksInstallTranslation(const QString &domain, const QString &localeDir) {
    g_domain = domain.toStdString();
    bindtextdomain(g_domain.c_str(), QFile::encodeName(localeDir).constData());
    bind_textdomain_codeset(g_domain.c_str(), "UTF-8");
    g_installed = true;
}

QString T_(const char *text) {
    if (!g_installed || !text || !*text)
        return QString::fromUtf8(text);
    return QString::fromUtf8(dgettext(g_domain.c_str(), text));
}

QString T_(const QString &text) {
    if (!g_installed || text.isEmpty())
        return text;
    const QByteArray utf8 = text.toUtf8();
    const char *out = dgettext(g_domain.c_str(), utf8.constData());
    return out == utf8.constData() ? text : QString::fromUtf8(out);
}

QString S_(const char *singular, const char *plural, long count) {
    if (!g_installed)
        return QString::fromUtf8(count == 1 ? singular : plural);
    return QString::fromUtf8(dngettext(g_domain.c_str(), singular, plural, static_cast<unsigned long>(count)));
}
