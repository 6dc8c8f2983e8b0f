#pragma once
// Unified-diff text of two line lists, on the difference engine's matcher:
// "--- " and "+++ " header lines, then hunks "@@ -a,b +c,d @@" of context,
// removed and added lines. Needs Qt Core only.

#include <QString>
#include <QStringList>

struct KsUnifiedDiffOptions {
    QString from_file;  // after "--- "
    QString to_file;    // after "+++ "
    int context = 3;
    // The side's last line has no line end: it differs from the same text
    // with one, and is followed by "\ No newline at end of file".
    bool old_missing_newline = false;
    bool new_missing_newline = false;
};

// One entry per output line, without line ends; empty when the lists are
// equal (no header without a hunk).
QStringList ksUnifiedDiff(const QStringList &old_lines, const QStringList &new_lines,
                          const KsUnifiedDiffOptions &options = {});
// The texts split at LF; a text that does not end in LF has its last line
// marked as missing the line end.
QStringList ksUnifiedDiffTexts(const QString &old_text, const QString &new_text, KsUnifiedDiffOptions options = {});
