#pragma once
// The one masker of the user information (a user, a password, a token) of
// URLs, for everything that reaches a log, a dialog or a trace.

#include <QString>

// The text with the user information of every "scheme://" URL in it
// replaced by asterisks. A password may hold "@", "/" or a blank: the user
// information runs to the last "@" of the line before the next URL, unless
// that "@" stands in the path and begins a peg revision (digits, HEAD, BASE,
// COMMITTED, PREV or a {date}, then the end, a blank, a quote or "/").
// Masking a little too much is better than a leak.
QString ksMaskUrls(const QString &text);

// What stands for masked user information.
QString ksMaskedUserInfo();
