/*
 * Fills the shared commit window with git's own toolbars, table menu and file list. The components
 * class attaches the entries to handlers of the git actions object; the dialog supplies the tree
 * node the table shows, cut down by the view's two switches. When it is given a node, the dialog
 * also collects the staged paths found there, which it later reports through shownStagedPaths.
 */
#include "git/ks_git_commit_dialog.h"

#include "git/ks_git_file_state.h"
#include "git/ks_git_tree_node.h"

#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_translate.h"

#include <QMenu>
#include <QToolBar>

// The entries are the window's own git actions.

// Off while an operation of the project runs.
#define GIT_CHANGES(name) ksChangesWorkingCopy(KS_STATE_HANDLER(a, name))

GitCommitWindowComponents::GitCommitWindowComponents(KsScmFactoryABC *factory)
    : KsScmCommitWindowComponents(QStringLiteral("git"), factory) {}

// The action and state macros are given the parameter a, and GIT_CHANGES uses that name without
// taking it as an argument, so the parameter cannot be renamed alone. Only the entries that alter
// the index or the working files go through GIT_CHANGES; the diff and history tools stay usable
// while an operation runs.
void GitCommitWindowComponents::addToolBars(GitMainWindowActions *a, const KsAddToolBar &addToolBar,
                                            const KsAddTool &addTool) {
    QToolBar *info = addToolBar(T_("git info"));
    // Each toolbar is also recorded in all_toolbars, so a new one needs the same step.
    all_toolbars.emplace_back(info);
    addTool(info, T_("Diff"), KS_ACTION_HANDLER(a, tableActionGitDiffSmart), KS_STATE_HANDLER(a, enablerGitDiffSmart),
            QStringLiteral("toolbar_images/diff.png"));
    addTool(info, T_("Commit History"), KS_ACTION_HANDLER(a, tableActionGitLogHistory_Bg),
            KS_STATE_HANDLER(a, enablerGitLogHistory), QStringLiteral("toolbar_images/history.png"));
    QToolBar *state = addToolBar(T_("git state"));
    all_toolbars.emplace_back(state);
    addTool(state, T_("Stage"), KS_ACTION_HANDLER(a, tableActionGitStageAndInclude_Bg),
            GIT_CHANGES(enablerGitFilesStage), QStringLiteral("toolbar_images/include.png"));
    addTool(state, T_("Unstage"), KS_ACTION_HANDLER(a, tableActionGitUnstageAndExclude_Bg),
            GIT_CHANGES(enablerGitFilesUnstage), QStringLiteral("toolbar_images/exclude.png"));
    addTool(state, T_("Revert"), KS_ACTION_HANDLER(a, tableActionGitRevertAndExclude_Bg),
            GIT_CHANGES(enablerGitFilesRevert), QStringLiteral("toolbar_images/revert.png"));
}

// Offers the same stage, unstage and revert handlers as the toolbar, so a change to one of those
// entries has to be made in both places. The three diffs are listed separately here, where the
// toolbar has a single smart one.
void GitCommitWindowComponents::addTableMenuEntries(GitMainWindowActions *a, QMenu *menu, const KsAddMenu &addMenu) {
    const QString diff = QStringLiteral("toolbar_images/diff.png");
    menu->addSection(T_("Diff"));
    addMenu(menu, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(a, tableActionGitDiffHeadVsWorking),
            KS_STATE_HANDLER(a, enablerGitDiffHeadVsWorking), diff);
    addMenu(menu, T_("Diff HEAD vs. Staged"), KS_ACTION_HANDLER(a, tableActionGitDiffHeadVsStaged),
            KS_STATE_HANDLER(a, enablerGitDiffHeadVsStaged), diff);
    addMenu(menu, T_("Diff Staged vs. Working"), KS_ACTION_HANDLER(a, tableActionGitDiffStagedVsWorking),
            KS_STATE_HANDLER(a, enablerGitDiffStagedVsWorking), diff);
    menu->addSection(T_("Git Actions"));
    addMenu(menu, T_("Stage"), KS_ACTION_HANDLER(a, tableActionGitStageAndInclude_Bg),
            GIT_CHANGES(enablerGitFilesStage), QStringLiteral("toolbar_images/include.png"));
    addMenu(menu, T_("Unstage"), KS_ACTION_HANDLER(a, tableActionGitUnstageAndExclude_Bg),
            GIT_CHANGES(enablerGitFilesUnstage), QStringLiteral("toolbar_images/exclude.png"));
    addMenu(menu, T_("Revert"), KS_ACTION_HANDLER(a, tableActionGitRevertAndExclude_Bg),
            GIT_CHANGES(enablerGitFilesRevert), QStringLiteral("toolbar_images/revert.png"));
    menu->addSeparator();
    addMenu(menu, T_("Delete\u2026"), KS_ACTION_HANDLER(a, tableActionGitDelete_Bg), GIT_CHANGES(enablerGitFilesExist));
}

KsGitCommitDialog::KsGitCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> project)
    : KsGitCommitDialog(app, std::move(project),
                        std::make_unique<GitCommitWindowComponents>(app->getScmFactory(QStringLiteral("git")))) {}

// Reading projectName() before the pointer is moved is sound because the base class is initialised
// ahead of the git_project member, whatever order the list is written in.
KsGitCommitDialog::KsGitCommitDialog(KsScmApp *app, std::shared_ptr<GitProject> project,
                                     std::unique_ptr<KsMainWindowComponents> ui_component)
    : KsScmBackendCommitWindow(app, QStringLiteral("git"), project->projectName(), std::move(ui_component),
                               {KsScmTableModel::col_staged, KsScmTableModel::col_status, KsScmTableModel::col_name,
                                KsScmTableModel::col_date}),
      git_project(std::move(project)) {}

// Gives null when the project has no flat tree yet, so the caller has to cope with having nothing
// to show.
ScmProjectTreeNodePtr KsGitCommitDialog::commitTreeNode() const {
    const std::shared_ptr<const GitProjectTreeNode> flat = git_project->gitFlatTree();
    if (!flat)
        return nullptr;
    return flat->changesPart(table_view->checkerShowControlledAndNotChangedFiles(),
                             table_view->checkerShowIgnoredFiles());
}

// Rebuilds the list from nothing on each call, so paths unstaged since the last call drop out. A
// staged rename of old.txt to new.txt adds both names, because the commit touches both paths.
void KsGitCommitDialog::updateIncludedFiles(const ScmProjectTreeNode &node) {
    QStringList staged;
    // Every staged file is named by git's status, so in the node whatever
    // the switches.
    const auto *git_node = dynamic_cast<const GitProjectTreeNode *>(&node);
    // A node of another type leaves the list empty instead of keeping the previous one.
    if (git_node)
        git_node->forEachFileState([&staged](const KsGitFileState &state) {
            if (state.getStagedAbbreviatedStatus().isEmpty())
                return;
            staged.append(state.relativePath());
            // The check must come first: renamedFromFilename() throws for a state that is not a
            // staged rename.
            if (state.isStagedRenamed())
                staged.append(state.renamedFromFilename());
        });
    // Sorting makes the result independent of the order in which the tree is walked.
    staged.sort();
    m_shown_staged = std::move(staged);
}
