#pragma once
// The first line of a commit message, for the log and the status bar.

#include <QString>

inline QString ksGitFirstLine(const QString &text) {
    const qsizetype nl = text.indexOf(u'\n');
    return nl < 0 ? text : text.left(nl);
}
