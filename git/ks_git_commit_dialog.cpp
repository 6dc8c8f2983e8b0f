#include "git/ks_git_commit_dialog.h"

#include "shell/ks_scm_table_model.h"

#include <QMenu>

GitCommitWindowComponents::GitCommitWindowComponents(KsScmFactoryABC *factory)
    : KsMainWindowComponents(QStringLiteral("git"), factory) {}

void GitCommitWindowComponents::setupToolBarAtRight(const KsAddToolBar &, const KsAddTool &) {}

void GitCommitWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
}

KsGitCommitDialog::KsGitCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> project)
    : KsGitCommitDialog(app, std::move(project),
                        std::make_unique<GitCommitWindowComponents>(app->getScmFactory(QStringLiteral("git")))) {}

KsGitCommitDialog::KsGitCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> project,
                                     std::unique_ptr<KsMainWindowComponents> ui_component)
    : KsScmCommitWindow(app, QStringLiteral("git"), project->projectName(), std::move(ui_component),
                        {KsScmTableModel::col_staged, KsScmTableModel::col_status, KsScmTableModel::col_name,
                         KsScmTableModel::col_date}),
      git_project(std::move(project)) {}
