#pragma once
// The one masker of the user information (a user, a password, a token) of
// URLs, for everything that reaches a log, a dialog or a trace.

#include <QString>

// The text with the user information of every "scheme://" URL in it
// replaced by asterisks. A password may hold "@", "/" or a blank: the user
// information runs to the last "@" before the host part; when the URL's
// authority cannot be read, everything from "://" to the last "@" of the
// line is masked.
QString ksMaskUrls(const QString &text);

// What stands for masked user information.
QString ksMaskedUserInfo();
