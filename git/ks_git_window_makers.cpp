/*
 * Builds the git windows and dialogs behind plain functions, so that callers need no concrete
 * window class. The two stash dialogs live on the stack, run modally and hand their answer back
 * through a reference. The other makers allocate a window with new and return the pointer; status
 * and annotate windows are filled before they are shown, while the commit and log-history windows
 * are returned without a show() here.
 */
#include "git/ks_git_window_makers.h"

#include "git/ks_git_annotate.h"
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_stash_dialogs.h"
#include "git/ks_git_status_view.h"

KsGitCommitWindow *ksGitMakeCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> project,
                                         KsGitCommitWindowHooks hooks) {
    auto *window = new KsGitCommitDialog(app, std::move(project));
    ksScmConnectCommitHooks(window, hooks);
    return window;
}

KsGitDialogResult ksGitRunStashSaveDialog(KsScmApp *app, QWidget *parent, const QString &default_message,
                                          QString &message) {
    KsGitStashSave dialog(app, parent, default_message);
    if (!dialog.exec())
        return KsGitDialogResult::Cancelled;
    // An accepted dialog that holds no message gives an empty string; after a cancel, message
    // stays unchanged.
    message = dialog.getMessage().value_or(QString());
    return KsGitDialogResult::Accepted;
}

KsGitDialogResult ksGitRunStashPickDialog(KsScmApp *app, QWidget *parent,
                                          const std::vector<KsGitStashInfo> &all_stashes, QString &stash_id) {
    KsGitStashPick dialog(app, parent, all_stashes);
    // Accepting with no stash picked counts as Cancelled too, so the dereference below has a value
    // and Accepted comes with a stash_id.
    if (!dialog.exec() || !dialog.getStashId())
        return KsGitDialogResult::Cancelled;
    stash_id = *dialog.getStashId();
    return KsGitDialogResult::Accepted;
}

QWidget *ksGitShowStatusView(KsScmApp *app, const QString &title, const std::vector<KsGitCommit> &unpushed,
                             const KsGitReportStagedFiles &staged, const KsGitReportUntrackedFiles &untracked) {
    auto *window = new KsGitStatusView(app, title);
    window->setStatus(unpushed, staged, untracked);
    window->show();
    return window;
}

KsMainWindow *ksGitMakeLogHistoryView(KsScmApp *app, const QString &title) {
    return new KsGitLogHistoryView(app, title, app->getScmFactory(QStringLiteral("git")));
}

QWidget *ksGitShowAnnotateView(KsScmApp *app, const QString &title, const std::vector<AnnotateNode> &nodes,
                               const QHash<QString, GitCommitLogNodePtr> &commit_logs) {
    auto *window = new KsGitAnnotateView(app, title);
    window->showAnnotationForFile(nodes, commit_logs);
    window->show();
    return window;
}
