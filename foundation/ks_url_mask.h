#pragma once
// The one masker of the user information (a user, a password, a token) of
// URLs, for everything that reaches a log, a dialog or a trace.

#include <QString>
#include <QStringList>

// The text with the user information of every "scheme://" URL in it
// replaced by asterisks. A password may hold "@", "/" or a blank: the user
// information runs to the last "@" of the line before the next URL, unless
// that "@" stands in the path and begins a peg revision (digits, HEAD, BASE,
// COMMITTED, PREV or a {date}, then the end, a blank, a quote or "/").
// Masking a little too much is better than a leak.
QString ksMaskUrls(const QString &text);

// What stands for masked user information.
QString ksMaskedUserInfo();

// The passwords of the URLs in the texts (the user information after its
// first ":"), for a tool that rewrites a URL it names: its lines are masked
// with ksMaskPasswords besides ksMaskUrls.
QStringList ksUrlPasswords(const QStringList &texts);

// The text with every password of the list replaced by asterisks where it
// stands as a URL's password (after "scheme://user:", before "@" or "%40"),
// in its plain form and in every percent-encoded form (each character as
// itself or as its UTF-8 bytes in %XX, either case). Elsewhere the same
// letters are left alone.
QString ksMaskPasswords(const QString &text, const QStringList &passwords);
