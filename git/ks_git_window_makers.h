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
};

// What the commit window reports: OK pressed (the commit is for the actions
// to make), and the window closed.
struct KsGitCommitWindowHooks {
    std::function<void()> commit_accepted;
    std::function<void()> commit_closed;
};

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
struct KsGitLogHistoryRequest {
    std::optional<QString> tag;
    std::optional<int> limit;
    std::optional<double> since;
    std::optional<double> until;
};

// The log-history window as the actions drive it.
class KsGitLogHistoryWindow {
public:
    virtual ~KsGitLogHistoryWindow() = default;
    // Load on the worker, then show the window.
    virtual KsTask<void> showCommitLogForRepository_Bg(std::shared_ptr<GitProject> project,
                                                       KsGitLogHistoryRequest options) = 0;
    virtual KsTask<void> showCommitLogForFile_Bg(std::shared_ptr<GitProject> project, QString filename,
                                                 KsGitLogHistoryRequest options) = 0;
};

// A new log-history window titled title, not yet shown, that is also a
// KsGitLogHistoryWindow; null when missing.
KsMainWindow *ksGitMakeLogHistoryView(KsScmApp *app, const QString &title);

// A new annotate window titled title with the lines and their commits,
// shown; null when missing.
QWidget *ksGitShowAnnotateView(KsScmApp *app, const QString &title, const std::vector<AnnotateNode> &nodes,
                               const QHash<QString, GitCommitLogNodePtr> &commit_logs);
