#pragma once
// Translation markers over gettext, domain "scm-kestrum".

#include <QString>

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
