/*
 * Turns a log-history window's focus and selected rows into one choice of what Diff works on. The
 * selection is gathered from the host and judged by ksScmLogHistoryDiffTarget, and the dispatch
 * runs at most one of its two callbacks on that verdict.
 */
#include "shell/ks_scm_log_history_diff.h"

KsScmLogHistorySelection ksScmLogHistorySelectionOf(const KsScmLogHistoryHost &host, const QString &focus) {
    // The rows are copied now, but file_action asks the host when it is called, so the selection
    // must not outlive the host.
    return {focus, host.currentCommitSelections(), host.currentFileSelection(),
            [&host](int row) { return host.changedFileAction(row); }};
}

KsScmLogHistoryDiff ksScmLogHistoryDiffTarget(const KsScmLogHistorySelection &selection) {
    if (selection.focus == u"commits") {
        const std::size_t n = selection.commits.size();
        // Rows {4} or {2, 7} give Commits; no row, or three and more, give None.
        return n == 1 || n == 2 ? KsScmLogHistoryDiff::Commits : KsScmLogHistoryDiff::None;
    }
    if (selection.focus == u"changes") {
        // The changed files are those of the first selected commit: with
        // that selection cleared there is no commit to diff the file in.
        if (selection.files.empty() || selection.commits.empty() || !selection.file_action)
            return KsScmLogHistoryDiff::None;
        return selection.file_action(selection.files.front()) == u"M" ? KsScmLogHistoryDiff::ChangedFile
                                                                      : KsScmLogHistoryDiff::None;
    }
    return KsScmLogHistoryDiff::None;
}

void ksScmLogHistoryDiffDispatch(const KsScmLogHistorySelection &selection, const std::function<void()> &diff_commits,
                                 const std::function<void()> &diff_file) {
    switch (ksScmLogHistoryDiffTarget(selection)) {
    case KsScmLogHistoryDiff::Commits:
        diff_commits();
        break;
    case KsScmLogHistoryDiff::ChangedFile:
        diff_file();
        break;
    case KsScmLogHistoryDiff::None:
        break;
    }
}
