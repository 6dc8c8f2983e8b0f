#pragma once
// How the git actions make the git backend's own windows: the commit window,
// the stash save and pick dialogs, the status window, the log-history window
// and the annotate window. Each function makes one window; while a window is
// not part of the build its function answers "missing" (null, or
// KsGitDialogResult::Missing), and the action says so in the log.

#include "git/ks_git_commit_log_node.h"
#include "git/ks_git_project.h"

#include "shell/ks_scm_project.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_backend_windows.h"

#include "foundation/ks_task.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class KsMainWindow;

enum class KsGitDialogResult { Missing, Cancelled, Accepted };

// The commit window: a singleton of the application and a top-level window.
class KsGitCommitWindow : public KsScmSingleton {
public:
    virtual QWidget *window() = 0;
    virtual std::shared_ptr<GitProject> getGitProject() const = 0;
    // The message without surrounding white space.
    virtual QString getMessage() const = 0;
    // The paths the window shows as staged, sorted; a staged rename gives
    // both its names.
    virtual QStringList shownStagedPaths() const = 0;
    // Says in the window why OK did not commit; empty clears it.
    virtual void showCommitFeedback(const QString &text) = 0;
    // While a commit runs OK stays off.
    virtual void showCommitRunning(bool running) = 0;
};

using KsGitCommitWindowHooks = KsScmCommitWindowHooks;

// A new commit window for the project, not yet shown; null when missing.
KsGitCommitWindow *ksGitMakeCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> project,
                                         KsGitCommitWindowHooks hooks);

// The modal stash save dialog over parent with the default message; on
// Accepted, message holds the message the user chose.
KsGitDialogResult ksGitRunStashSaveDialog(KsScmApp *app, QWidget *parent, const QString &default_message,
                                          QString &message);

// The modal stash pick dialog over parent; on Accepted, stash_id holds the
// picked stash ("stash@{n}").
KsGitDialogResult ksGitRunStashPickDialog(KsScmApp *app, QWidget *parent,
                                          const std::vector<KsGitStashInfo> &all_stashes, QString &stash_id);

using KsGitReportStagedFiles = std::vector<std::tuple<QString, QString, std::optional<QString>>>;
using KsGitReportUntrackedFiles = std::vector<std::pair<QString, QString>>;
// A new status window, filled and shown; null when missing.
QWidget *ksGitShowStatusView(KsScmApp *app, const QString &title, const std::vector<KsGitCommit> &unpushed,
                             const KsGitReportStagedFiles &staged, const KsGitReportUntrackedFiles &untracked);

// The choices of the history options dialog.
using KsGitLogHistoryRequest = KsScmLogHistoryChoice;
using KsGitLogHistoryWindow = KsScmLogHistoryLoader<GitProject, KsGitLogHistoryRequest>;

// A new log-history window titled title, not yet shown, that is also a
// KsGitLogHistoryWindow; null when missing.
KsMainWindow *ksGitMakeLogHistoryView(KsScmApp *app, const QString &title);

// A new annotate window titled title with the lines and their commits,
// shown; null when missing.
QWidget *ksGitShowAnnotateView(KsScmApp *app, const QString &title, const std::vector<AnnotateNode> &nodes,
                               const QHash<QString, GitCommitLogNodePtr> &commit_logs);
