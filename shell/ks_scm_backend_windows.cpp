/*
 * Copies the history dialog's answers into a plain value and wires the commit window's two signals
 * to a backend's callbacks, which stay connected no longer than the window lives.
 */
#include "shell/ks_scm_backend_windows.h"

#include "shell/ks_scm_commit_window.h"

#include "textviews/ks_log_history_options_dialog.h"

KsScmLogHistoryChoice KsScmLogHistoryChoice::fromDialog(const KsLogHistoryOptions &options) {
    return {options.getTag(), options.getLimit(), options.getSince(), options.getUntil()};
}

void ksScmConnectCommitHooks(KsScmCommitWindow *window, const KsScmCommitWindowHooks &hooks) {
    // Calling an empty std::function throws, so an unset hook is not connected.
    if (hooks.commit_accepted)
        QObject::connect(window, &KsScmCommitWindow::commitAccepted, window, hooks.commit_accepted);
    if (hooks.commit_closed)
        QObject::connect(window, &KsScmCommitWindow::commitClosed, window, hooks.commit_closed);
}
