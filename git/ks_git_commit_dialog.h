#pragma once
// The git commit window: the shared commit frame over one git project's flat
// tree; OK needs a message and at least one staged file.

#include "git/ks_git_project.h"
#include "git/ks_git_rebase.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_commit_window.h"

#include <memory>

class GitCommitWindowComponents : public KsScmCommitWindowComponents<GitMainWindowActions> {
public:
    explicit GitCommitWindowComponents(KsScmFactoryABC *factory);

protected:
    void addToolBars(GitMainWindowActions *a, const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void addTableMenuEntries(GitMainWindowActions *a, QMenu *menu, const KsAddMenu &addMenu) override;
};

class KsGitCommitDialog : public KsScmBackendCommitWindow<KsGitCommitWindow>, public KsGitIncludedFilesHost {
    Q_OBJECT
public:
    // With the application's git factory.
    KsGitCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> git_project);
    KsGitCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> git_project,
                      std::unique_ptr<KsMainWindowComponents> ui_component);

    const std::shared_ptr<GitProject> git_project;
    std::shared_ptr<GitProject> getGitProject() const override { return git_project; }
    QWidget *window() override { return this; }
    QSet<QString> &allIncludedFiles() override { return *all_included_files; }
    QStringList shownStagedPaths() const override { return m_shown_staged; }
    void showCommitFeedback(const QString &text) override { showFeedback(text); }
    void showCommitRunning(bool running) override { setCommitRunning(running); }

protected:
    // The table's work follows what it may show, not the size of the
    // working copy: only the files git's status names, and the unchanged or
    // ignored ones only while the table shows them.
    ScmProjectTreeNodePtr commitTreeNode() const override;
    ScmProjectPtr commitProject() const override { return git_project; }
    void showSwitchesChanged() override { updateTableView(); }
    // No commit while a rebase rewrites the branch.
    bool hasFilesToCommit() const override {
        return git_project->numStagedFiles() != 0 && !ksGitRebaseRunning(git_project->projectPath());
    }
    // What OK commits is checked against what the table is given here.
    void updateIncludedFiles(const ScmProjectTreeNode &node) override;

private:
    QStringList m_shown_staged;
};
