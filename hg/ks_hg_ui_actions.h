#pragma once
// The handlers and enablers behind the Mercurial menus, tool bars and
// context menus of one hosting window: file operations, diffs, push, pull,
// the login prompts, status, history, annotate and commit.

#include "hg/ks_hg_credential_cache.h"
#include "hg/ks_hg_project.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class HgCommandError;
class KsHgCommitDialog;

// What the log-history window offers its actions for the diffs.
class KsHgLogHistoryHost : public virtual KsScmLogHistoryHost {
public:
    // The file whose history is shown, none for the repository's.
    virtual std::optional<QString> historyFilename() const = 0;
    virtual std::shared_ptr<HgProject> historyHgProject() const = 0;
    virtual int revisionForRow(int row) const = 0;
    // (action letter, path).
    virtual std::pair<QString, QString> changesNode(int row) const = 0;
    QString changedFileAction(int row) const override { return changesNode(row).first; }
};

class HgMainWindowActions : public KsMainWindowActions {
public:
    static inline const QString commit_key = QStringLiteral("hg-commit-dialog");

    explicit HgMainWindowActions(KsScmFactoryABC *factory);

    // Selection.
    std::shared_ptr<HgProject> selectedHgProject() const;
    ScmProjectTreeNodePtr selectedHgProjectTreeNode() const;

    // Enablers.
    bool enablerHgFilesAdd() const;
    bool enablerHgFilesRevert() const;
    bool enablerHgDiffHeadVsWorking() const;
    bool enablerHgDiffSmart() const;
    bool enablerHgCommit() const;
    bool enablerHgPush() const;
    bool enablerHgLogHistory() const { return true; }
    bool enablerTableHgAnnotate() const;
    bool enablerTableHgDiffLogHistory() const;

    // Diffs: hg on the worker, the window on the GUI thread.
    KsTask<void> treeTableActionHgDiffSmart();
    KsTask<void> treeTableActionHgDiffHeadVsWorking();
    void treeActionHgDiffSmart();
    KsTask<void> treeActionHgDiffHeadVsWorking();
    KsTask<void> tableActionHgDiffSmart();
    KsTask<void> tableActionHgDiffHeadVsWorking();
    // Starts the routine below (the history window's entry is plain).
    void tableActionHgDiffLogHistory();
    KsTask<void> tableActionHgDiffLogHistory_Bg();

    // File operations.
    KsTask<void> tableActionHgAdd_Bg();
    KsTask<void> tableActionHgRevert_Bg();
    KsTask<void> tableActionHgDelete_Bg();

    // Remote work and the windows.
    KsTask<void> treeActionHgPush_Bg();
    KsTask<void> treeActionHgPull_Bg();
    KsTask<void> treeActionHgStatus_Bg();
    KsTask<void> treeTableActionHgLogHistory_Bg();
    KsTask<void> treeActionHgLogHistory_Bg();
    KsTask<void> tableActionHgLogHistory_Bg();
    KsTask<void> tableActionHgAnnotate_Bg();
    void treeActionHgCommit();

    // The callbacks of the remote operations, the wizard's init and clone.
    void hgOutputHandler(const QString &line) const;
    void hgErrorHandler(const QString &line) const;
    std::optional<QString> hgCredentialsPrompt(const QString &url, const QString &realm, const QString &prompt);
    void hgAuthFailed(const QString &url);
    // All four, the line handlers posted to the GUI thread; out_handler
    // left empty when with_output is false.
    KsHgCallbacks callbacks(bool with_output = true);

    // The output, the command and its exit code, then the error output;
    // of the outputs, only what the line handlers have not logged already.
    void logHgCommandError(const HgCommandError &error) const;
    // One line for a login the user cancelled, naming the operation.
    void logLoginCancelled(const QString &operation) const;

    HgCredentialCache &credentialCache() { return m_credentials; }

private:
    bool enablerFiles(const std::function<bool(const KsHgFileState &)> &pred) const;
    bool enablerDiff(const std::function<bool(const KsHgFileState &)> &pred) const;
    KsHgLogHistoryHost *logHistoryHost() const;

    // operation_format: the operation's status text, %s the project's name.
    KsTask<void> tableActionChangeRepo_Bg(const QString &name, const QString &operation_format,
                                          KsScmTableView::ExecuteHandler step, KsScmConfirm confirm);
    // One file's step of a file operation that takes the repository's lock:
    // step runs on the worker under the routine's operation, a refusal is
    // logged on the GUI thread.
    KsScmTableView::ExecuteHandler lockingStep(std::function<void(HgProject &, const QString &)> step);
    KsTask<void> lockingStepOn(std::shared_ptr<HgProject> hg, QString path,
                               std::function<void(HgProject &, const QString &)> step, std::shared_ptr<bool> busy);

    KsTask<void> tableDiffs(bool only_modified);
    KsTask<void> diffHeadVsWorking(ScmProjectPtr project, QString path, bool only_modified, KsCancelTokenPtr token);
    KsTask<void> diffLogHistory();
    KsTask<void> diffFileChanges();

    KsTask<void> pushOrPull_Bg(bool push);
    KsTask<void> actionHgLogHistory_Bg(ScmProjectPtr project, QString path);
    KsTask<void> actionHgAnnotate_Bg(ScmProjectPtr project, QString path);
    KsTask<void> commitAccepted_Bg();
    void commitClosed();

    HgCredentialCache m_credentials;
    // The commit window whose OK hg is committing, if any.
    QPointer<QWidget> m_committing;
};
