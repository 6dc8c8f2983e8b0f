#pragma once
// The git log-history window: the history of a project or of one file, with
// differences, a tag on one commit, and the interactive rebase of unpushed
// commits (reword, squash, drop).

#include "git/ks_git_log_history_models.h"
#include "git/ks_git_log_history_rebase.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_log_history_components.h"
#include "shell/ks_scm_log_history_window.h"

#include "foundation/ks_dialog.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GitProject;
class KsGitLogHistoryView;
class QPlainTextEdit;

class GitLogHistoryWindowComponents : public KsScmLogHistoryComponents<GitMainWindowActions> {
public:
    GitLogHistoryWindowComponents(KsScmFactoryABC *factory, KsGitLogHistoryView *view);

    KsGitLogHistoryView *view;
    QPointer<QMenu> changed_files_context_menu;

    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;
    void setupChangedFilesContextMenu(QMenu *menu, const KsAddMenu &addMenu);
    QMenu *getChangedFilesContextMenu() const { return changed_files_context_menu; }
    std::function<void(int, int)> deferedLogHistoryProgress();
};

class KsTagNameDialog : public KsDialog {
    Q_OBJECT
public:
    // existing_tags: the names of the project's tags, read on the worker
    // before the dialog opens, so that no keystroke waits on git.
    KsTagNameDialog(KsApp *app, QWidget *parent, std::shared_ptr<GitProject> git_project, QSet<QString> existing_tags);
    KsApp *app;
    std::shared_ptr<GitProject> git_project;
    QSet<QString> existing_tags;
    KsLineEdit *tag_name;
    QString getTagName() const { return tag_name->text().trimmed(); }

private:
    void nameTextChanged();
};

class KsRebaseConfirmDialog : public KsDialog {
    Q_OBJECT
public:
    KsRebaseConfirmDialog(KsApp *app, QWidget *parent, const QString &title,
                          const std::vector<QStringList> &all_rebase_commands,
                          const std::optional<QString> &commit_message = std::nullopt);
    KsApp *app;
    QPlainTextEdit *rebase_details;
    QPlainTextEdit *new_commit_message = nullptr;
    QString commitMessage() const;

private:
    void messageChanged();
};

class KsGitLogHistoryView
    : public KsScmLogHistoryViewOf<KsGitLogHistoryModel, KsGitChangedFilesModel, GitLogHistoryWindowComponents>,
      public KsGitLogHistoryHost,
      public KsGitLogHistoryWindow {
    Q_OBJECT
public:
    // factory: the git factory, whose actions give the differences; null
    // makes a window without them.
    KsGitLogHistoryView(KsScmApp *app, const QString &title, KsScmFactoryABC *factory);
    ~KsGitLogHistoryView() override;

    std::optional<QString> filename;
    std::shared_ptr<GitProject> git_project;
    std::optional<KsScmLogHistoryChoice> reload_commit_log_options;

    KsTask<void> showCommitLogForRepository_Bg(std::shared_ptr<GitProject> git_project,
                                               KsScmLogHistoryChoice options) override;
    KsTask<void> showCommitLogForFile_Bg(std::shared_ptr<GitProject> git_project, QString filename,
                                         KsScmLogHistoryChoice options) override;

    // What the git actions' differences read.
    std::optional<QString> historyFilename() const override { return filename; }
    std::shared_ptr<GitProject> historyGitProject() const override { return git_project; }
    QString commitForRow(int row) const override { return log_model->commitForRow(row); }
    ChangesNode changesNode(int row) const override;

    void setupMenuBar(QMenuBar *menu_bar) override;
    void setupToolBar() override;

    bool enablerTableGitTag() const;
    KsTask<void> tableActionGitTag();

    KsGitRebaseState rebaseState() const;
    bool isRebasePossible() const { return ksGitIsRebasePossible(rebaseState()); }
    bool areSelectionsConsecutive() const { return ksGitAreSelectionsConsecutive(current_commit_selections); }
    bool enablerTableGitRebaseReword() const;
    bool enablerTableGitRebaseSquash() const;
    bool enablerTableGitRebaseDrop() const;
    KsTask<void> tableActionGitRebaseReword();
    KsTask<void> tableActionGitRebaseSquash();
    KsTask<void> tableActionGitRebaseDrop();
    KsTask<void> finaliseRebase_Bg(int rc, QStringList stderr_lines, int row_to_select);

    // True while a rebase runs on the worker.
    bool rebaseRunning() const { return m_rebase_running; }

protected:
    void showCommitDetails(int row) override;

private:
    KsTask<void> runRebase(std::optional<KsGitRebasePlan> plan);
    // Loads on the worker, as a cancellable operation, and shows the window.
    KsTask<void> loadAndShow_Bg(std::shared_ptr<GitProject> project, std::function<KsGitLogHistoryContents()> load);
    // Writes git's lines of a rebase to the log; the error lines as shown.
    static QStringList logRebaseOutcome(ThreadSafeLogFacade *log, int rc, const QStringList &stdout_lines,
                                        QStringList stderr_lines);
    // Worker: a project history as the options say.
    static KsGitLogHistoryContents loadRepositoryHistory(const std::function<void(int, int)> &progress,
                                                         const GitProject &project,
                                                         const KsScmLogHistoryChoice &options);
    bool m_rebase_running = false;
};
