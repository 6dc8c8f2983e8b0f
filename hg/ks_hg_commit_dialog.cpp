/*
 * Fits the shared commit window to Mercurial. HgCommitWindowComponents fills the toolbars and the
 * table's menu, pairing each entry's action with a handler for its state, while KsHgCommitDialog
 * passes those components and the column list to the base window. The dialog shares ownership of
 * the project, whose flat tree and modified count feed the base. From a tree node,
 * updateIncludedFiles works out which names are marked for the commit.
 */
#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_translate.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

// The entries are the window's own Mercurial actions.

HgCommitWindowComponents::HgCommitWindowComponents(KsScmFactoryABC *factory)
    : KsScmCommitWindowComponents(QStringLiteral("hg"), factory) {}

void HgCommitWindowComponents::addToolBars(HgMainWindowActions *a, const KsAddToolBar &addToolBar,
                                           const KsAddTool &addTool) {
    QToolBar *info = addToolBar(T_("hg info"));
    all_toolbars.emplace_back(info);
    addTool(info, T_("Diff"), KS_ACTION_HANDLER(a, tableActionHgDiffSmart), KS_STATE_HANDLER(a, enablerHgDiffSmart),
            QStringLiteral("toolbar_images/diff.png"));
    addTool(info, T_("Commit History"), KS_ACTION_HANDLER(a, tableActionHgLogHistory_Bg),
            KS_STATE_HANDLER(a, enablerHgLogHistory), QStringLiteral("toolbar_images/history.png"));
    QToolBar *state = addToolBar(T_("hg state"));
    all_toolbars.emplace_back(state);
    addTool(state, T_("Add"), KS_ACTION_HANDLER(a, tableActionHgAdd_Bg), KS_STATE_HANDLER(a, enablerHgFilesAdd),
            QStringLiteral("toolbar_images/include.png"));
    addTool(state, T_("Revert"), KS_ACTION_HANDLER(a, tableActionHgRevert_Bg),
            KS_STATE_HANDLER(a, enablerHgFilesRevert), QStringLiteral("toolbar_images/revert.png"));
}

void HgCommitWindowComponents::addTableMenuEntries(HgMainWindowActions *a, QMenu *menu, const KsAddMenu &addMenu) {
    menu->addSection(T_("Diff"));
    addMenu(menu, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(a, tableActionHgDiffHeadVsWorking),
            KS_STATE_HANDLER(a, enablerHgDiffHeadVsWorking), QStringLiteral("toolbar_images/diff.png"));
    menu->addSection(T_("Hg Actions"));
    addMenu(menu, T_("Add"), KS_ACTION_HANDLER(a, tableActionHgAdd_Bg), KS_STATE_HANDLER(a, enablerHgFilesAdd),
            QStringLiteral("toolbar_images/include.png"));
    menu->addSeparator();
    addMenu(menu, T_("Revert"), KS_ACTION_HANDLER(a, tableActionHgRevert_Bg), KS_STATE_HANDLER(a, enablerHgFilesRevert),
            QStringLiteral("toolbar_images/revert.png"));
    // Delete is the one entry whose state comes from the table view instead of the actions object.
    // The view may be null here, and then an empty handler is passed, since there is no object to
    // bind to.
    KsScmTableView *table = table_view;
    addMenu(menu, T_("Delete…"), KS_ACTION_HANDLER(a, tableActionHgDelete_Bg),
            table ? KS_STATE_HANDLER(table, enablerTableFilesExists) : KsStateHandler());
}

// Delegates with components built on the application's "hg" factory; the other constructor lets a
// caller supply its own.
KsHgCommitDialog::KsHgCommitDialog(KsScmApp *app, std::shared_ptr<HgProject> project)
    : KsHgCommitDialog(app, std::move(project),
                       std::make_unique<HgCommitWindowComponents>(app->getScmFactory(QStringLiteral("hg")))) {}

// The base is initialised before hg_project, so projectName() is read while the parameter still
// holds the project; the move empties it only afterwards. The project must not be null.
KsHgCommitDialog::KsHgCommitDialog(KsScmApp *app, std::shared_ptr<HgProject> project,
                                   std::unique_ptr<KsMainWindowComponents> ui_component)
    : KsScmBackendCommitWindow(app, QStringLiteral("hg"), project->projectName(), std::move(ui_component),
                               {KsScmTableModel::col_include, KsScmTableModel::col_staged, KsScmTableModel::col_status,
                                KsScmTableModel::col_name, KsScmTableModel::col_date, KsScmTableModel::col_type}),
      hg_project(std::move(project)) {}

// Rebuilds the marks from the node alone, so names included earlier but no longer committable drop
// out, and a node without files leaves the set empty.
void KsHgCommitDialog::updateIncludedFiles(const ScmProjectTreeNode &node) {
    // The set is the one the table shows: filled anew, never replaced.
    QSet<QString> &included = *all_included_files;
    included.clear();
    for (const QString &name : node.getAllFileNames())
        if (const KsScmFileStatePtr state = node.getStatusEntry(name); state && state->canCommit())
            included.insert(name);
}

void KsHgCommitDialog::showRefusal(const QString &text) { showFeedback(text); }
