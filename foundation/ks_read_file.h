#pragma once
// Bytes of a file, or bytes a version-control library returned, as text: the
// encoding comes from a byte-order mark, else from the user's locale, and
// undecodable bytes become U+FFFD instead of failing.

#include "foundation/ks_error.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <map>
#include <optional>

KS_DECLARE_ERROR(KsUnknownEncodingError, KsError);
KS_DECLARE_ERROR(KsFileReadError, KsError);
// Contents that are no text: they have no lines to compare.
KS_DECLARE_ERROR(KsNotTextError, KsError);

namespace ks_read_file {

// The locale variables (LC_ALL, LC_CTYPE, LANG, LANGUAGE) by name; a
// variable that is missing or empty counts as not set.
using LocaleEnvironment = std::map<QString, QString>;
LocaleEnvironment processLocaleEnvironment();

// The encoding named by the first set locale variable (its encoding part, or
// the customary encoding of a locale named without one); none for "C",
// "POSIX", an unknown locale or no variable set. "mac-roman" gives "utf-8".
std::optional<QString> localeEncoding(const LocaleEnvironment &env);

// "utf-8", "utf-32" or "utf-16" when the contents start with that mark and
// at least one byte follows it; else the locale's encoding; else "iso8859-1".
// Without an environment: this system's locale (on Windows the ANSI code page).
QString encodingFromContents(const QByteArray &contents);
QString encodingFromContents(const QByteArray &contents, const LocaleEnvironment &env);

// Decodes with `encoding`, each undecodable sequence giving U+FFFD. A UTF-8
// mark stays as U+FEFF; a UTF-16 or UTF-32 mark is consumed and sets the byte
// order. Throws KsUnknownEncodingError for an encoding this system lacks.
QString decodeContents(const QByteArray &contents, const QString &encoding);

QString contentsAsUnicode(const QByteArray &contents);
QString contentsAsUnicode(const QByteArray &contents, const LocaleEnvironment &env);

// As many first bytes as decide whether contents are text, as git decides.
inline constexpr qsizetype text_decision_size = 8000;

// Whether the contents are no text: a NUL byte among their first
// text_decision_size, and no UTF-16 or UTF-32 mark begins them.
bool isNotText(const QByteArray &contents);
// The text of a side of a difference; throws KsNotTextError for contents
// that are no text. Unlike contentsAsUnicode, contents that are not valid in
// their encoding (UTF-16 and UTF-32 aside) are read as ISO-8859-1, a
// character for each byte: U+FFFD for every bad byte would show two
// different lines as equal.
QString textContentsAsUnicode(const QByteArray &contents);
QString textContentsAsUnicode(const QByteArray &contents, const LocaleEnvironment &env);
// textContentsAsUnicode of an open file. Its first bytes decide whether it
// is text: a file that is not is read no further. Throws KsNotTextError, or
// KsFileReadError naming `shown_name`.
QString readTextFileContentsAsUnicode(QFileDevice &file, const QString &shown_name);

// The whole file as text; throws KsFileReadError when it cannot be read.
QString readFileContentsAsUnicode(const QString &filename);

}  // namespace ks_read_file
