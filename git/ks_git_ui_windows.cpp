// The git windows that this build does not have yet answer "missing".
#include "git/ks_git_ui_windows.h"

// The signature matches the maker in ks_git_window_makers.cpp, so a program links one of the two
// files, not both. The hooks are dropped unconnected.
KsGitCommitWindow *ksGitMakeCommitDialog(KsScmApp *, std::shared_ptr<GitProject>, KsGitCommitWindowHooks) {
    return nullptr;
}

KsGitDialogResult ksGitRunStashSaveDialog(KsScmApp *, QWidget *, const QString &, QString &) {
    // Missing, unlike Cancelled, tells the caller that no dialog ran; message keeps whatever the
    // caller had put there.
    return KsGitDialogResult::Missing;
}

KsGitDialogResult ksGitRunStashPickDialog(KsScmApp *, QWidget *, const std::vector<KsGitStashInfo> &, QString &) {
    return KsGitDialogResult::Missing;
}

QWidget *ksGitShowStatusView(KsScmApp *, const QString &, const std::vector<KsGitCommit> &,
                             const KsGitReportStagedFiles &, const KsGitReportUntrackedFiles &) {
    return nullptr;
}

KsMainWindow *ksGitMakeLogHistoryView(KsScmApp *, const QString &) { return nullptr; }

QWidget *ksGitShowAnnotateView(KsScmApp *, const QString &, const std::vector<AnnotateNode> &,
                               const QHash<QString, GitCommitLogNodePtr> &) {
    return nullptr;
}
