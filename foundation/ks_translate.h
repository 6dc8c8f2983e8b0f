#pragma once
// Translation markers over gettext, domain "scm-kestrum", and a small reader
// of compiled catalogues for the start-up lines that name the catalogue.

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The translation of text, or text itself when the catalogue has none.
QString T_(const char *text);
QString T_(const QString &text);
// The catalogue's form for count; without an entry, singular when count is 1.
QString S_(const char *singular, const char *plural, long count);
// Marks a text translated later, where it is used.
inline const char *U_(const char *text) { return text; }

// Opens the catalogue of the domain in the locale folder; until then the
// markers give the source texts.
void ksInstallTranslation(const QString &domain, const QString &localeDir);

// The languages asked for by LANGUAGE, LC_ALL, LC_MESSAGES and LANG (the
// first one set), each expanded from most to least specific; the list ends
// before "C" or "POSIX".
QStringList ksCatalogueLanguages();
// "<localeDir>/<lang>/LC_MESSAGES/<domain>.mo" of the first language that
// has one, or no value.
std::optional<QString> ksFindCatalogue(const QString &domain, const QString &localeDir);
// The header entry of a compiled catalogue as (lower-case key, value) in
// file order; empty when the file cannot be read or is not a catalogue.
using KsCatalogueInfo = std::vector<std::pair<QString, QString>>;
KsCatalogueInfo ksCatalogueInfo(const QString &moFile);
// The header parsed from its text ("Key: value" lines).
KsCatalogueInfo ksParseCatalogueHeader(const QString &header);
// Printable form: {'key': 'value', ...}
QString ksRepr(const KsCatalogueInfo &info);
