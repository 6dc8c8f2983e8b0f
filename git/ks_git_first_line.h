#pragma once
// First lines: of a commit message, for the log and the status bar, and of
// a git command's output, which names one ref, id or remote.

#include <QByteArray>
#include <QString>

inline QString ksGitFirstLine(const QString &text) {
    const qsizetype nl = text.indexOf(u'\n');
    return nl < 0 ? text : text.left(nl);
}

// Trimmed: git ends such a line with its line end.
inline QString ksGitFirstOutputLine(const QByteArray &output) {
    return ksGitFirstLine(QString::fromUtf8(output)).trimmed();
}
