/*
 * Fills the toolbars and table menu of the Subversion commit window and keeps the set of paths
 * that will be committed. Menu and tool entries pair an action handler with a state handler on the
 * same SvnMainWindowActions object. Edits to the set go through the add and remove methods, which
 * both end in includedFilesChanged, so the table and the OK button follow the set. The window's
 * accept and close signals are passed on to callbacks of the same names.
 */
#include "svn/ks_svn_commit_dialog.h"

#include "svn/ks_svn_ui_actions.h"

#include "shell/ks_scm_table_model.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_translate.h"

#include <QMenu>
#include <QToolBar>

#include <algorithm>

namespace {

// Shared by the toolbar and the table menu, so an action shows the same picture in both places.
const QString icon_diff = QStringLiteral("toolbar_images/diff.png");
const QString icon_info = QStringLiteral("toolbar_images/info.png");
const QString icon_property = QStringLiteral("toolbar_images/property.png");
const QString icon_history = QStringLiteral("toolbar_images/history.png");

}  // namespace

SvnCommitWindowComponents::SvnCommitWindowComponents(KsScmFactoryABC *factory)
    : KsScmCommitWindowComponents(QStringLiteral("svn"), factory) {}

void SvnCommitWindowComponents::addToolBars(SvnMainWindowActions *a, const KsAddToolBar &addToolBar,
                                            const KsAddTool &addTool) {
    QToolBar *info = addToolBar(T_("svn info"));
    // Each bar is also recorded in the inherited all_toolbars list, so a new bar needs this step
    // too.
    all_toolbars.emplace_back(info);
    addTool(info, T_("Diff"), KS_ACTION_HANDLER(a, tableActionSvnDiffBaseVsWorking),
            KS_STATE_HANDLER(a, enablerTableSvnDiffBaseVsWorking), icon_diff);
    addTool(info, T_("Info"), KS_ACTION_HANDLER(a, tableActionSvnInfo_Bg), KS_STATE_HANDLER(a, enablerTableSvnInfo),
            icon_info);
    addTool(info, T_("Properties"), KS_ACTION_HANDLER(a, tableActionSvnProperties_Bg),
            KS_STATE_HANDLER(a, enablerTableSvnProperties), icon_property);
    addTool(info, T_("Commit History"), KS_ACTION_HANDLER(a, tableActionSvnLogHistory_Bg),
            KS_STATE_HANDLER(a, enablerTableSvnLogHistory), icon_history);

    QToolBar *state = addToolBar(T_("svn state"));
    all_toolbars.emplace_back(state);
    // Add and Revert alter the working copy, so their enablers are wrapped in
    // ksChangesWorkingCopy; the tools on the info bar pass theirs bare.
    addTool(state, T_("Add"), KS_ACTION_HANDLER(a, tableActionSvnAddAndInclude_Bg),
            ksChangesWorkingCopy(KS_STATE_HANDLER(a, enablerTableSvnAdd)), QStringLiteral("toolbar_images/add.png"));
    addTool(state, T_("Revert"), KS_ACTION_HANDLER(a, tableActionSvnRevertAndExclude_Bg),
            ksChangesWorkingCopy(KS_STATE_HANDLER(a, enablerTableSvnRevert)),
            QStringLiteral("toolbar_images/revert.png"));
    // Include is a toggle: its handler takes the new checked state, hence the hand-written lambda
    // with its name given as a string. The empty braces leave out the icon, and the last handler
    // supplies the checked state.
    addTool(state, T_("Include"),
            KsHandler<bool>([a](bool checked) { return a->tableActionCommitInclude_Bg(checked); },
                            QStringLiteral("tableActionCommitInclude_Bg")),
            KS_STATE_HANDLER(a, enablerSvnCommitInclude), {}, KS_STATE_HANDLER(a, checkerActionCommitInclude));
}

// Uses the same handlers as the info toolbar, so both routes enable and act alike; the comparison
// with HEAD is offered only here.
void SvnCommitWindowComponents::addTableMenuEntries(SvnMainWindowActions *a, QMenu *menu, const KsAddMenu &addMenu) {
    menu->addSection(T_("Diff"));
    addMenu(menu, T_("Diff Base vs. Working"), KS_ACTION_HANDLER(a, tableActionSvnDiffBaseVsWorking),
            KS_STATE_HANDLER(a, enablerTableSvnDiffBaseVsWorking), icon_diff);
    addMenu(menu, T_("Diff HEAD vs. Working"), KS_ACTION_HANDLER(a, tableActionSvnDiffHeadVsWorking),
            KS_STATE_HANDLER(a, enablerTableSvnDiffHeadVsWorking), icon_diff);
    menu->addSection(T_("Info"));
    addMenu(menu, T_("Information"), KS_ACTION_HANDLER(a, tableActionSvnInfo_Bg),
            KS_STATE_HANDLER(a, enablerTableSvnInfo), icon_info);
    addMenu(menu, T_("Properties"), KS_ACTION_HANDLER(a, tableActionSvnProperties_Bg),
            KS_STATE_HANDLER(a, enablerTableSvnProperties), icon_property);
    addMenu(menu, T_("Commit History"), KS_ACTION_HANDLER(a, tableActionSvnLogHistory_Bg),
            KS_STATE_HANDLER(a, enablerTableSvnLogHistory), icon_history);
}

KsSvnCommitDialog::KsSvnCommitDialog(KsScmApp *app, std::shared_ptr<SvnProject> project)
    : KsSvnCommitDialog(app, project,
                        std::make_unique<SvnCommitWindowComponents>(app->getScmFactory(QStringLiteral("svn")))) {}

// The project must not be null, because its name is read while the base class is being built. The
// list of columns sets what the table is given: include, status, name and date.
KsSvnCommitDialog::KsSvnCommitDialog(KsScmApp *app, std::shared_ptr<SvnProject> project,
                                     std::unique_ptr<KsMainWindowComponents> ui_component)
    : KsScmBackendCommitWindow(app, QStringLiteral("svn"), project->projectName(), std::move(ui_component),
                               {KsScmTableModel::col_include, KsScmTableModel::col_status, KsScmTableModel::col_name,
                                KsScmTableModel::col_date}) {
    // Moved only now, after the base initialiser has read the project name; svn_project is
    // inherited, so it cannot stand in the initialiser list.
    svn_project = std::move(project);
    // The actions only know their callbacks; the window's signals reach them.
    connect(this, &KsScmCommitWindow::commitAccepted, this, [this] {
        // The callback is tested when the signal arrives, so it may be set after construction, and
        // an unset one is skipped. The qualified name picks the callback rather than the signal of
        // the same name.
        if (KsSvnCommitWindow::commitAccepted)
            KsSvnCommitWindow::commitAccepted();
    });
    connect(this, &KsScmCommitWindow::commitClosed, this, [this] {
        if (KsSvnCommitWindow::commitClosed)
            KsSvnCommitWindow::commitClosed();
    });
}

ScmProjectTreeNodePtr KsSvnCommitDialog::commitTreeNode() const { return svn_project->svnFlatTree(); }

QStringList KsSvnCommitDialog::getAllCommitIncludedFiles() const {
    // The set gives no order to rely on, so a copy is sorted. QString compares by code unit, which
    // puts upper case first: b.c, a.c and Z.c come out as Z.c, a.c, b.c.
    QStringList paths(all_included_files->cbegin(), all_included_files->cend());
    std::sort(paths.begin(), paths.end());
    return paths;
}

const std::set<QString> &KsSvnCommitDialog::allIncludedFiles() const {
    // Rebuilt on each call, because the interface returns a reference to a std::set while the
    // window holds another container. A later call replaces the contents, so iterators from an
    // earlier one must not be kept, and edits show only after calling again.
    m_included_copy = std::set<QString>(all_included_files->cbegin(), all_included_files->cend());
    return m_included_copy;
}

void KsSvnCommitDialog::addCommitIncludedFile(const QString &path) {
    all_included_files->insert(path);
    includedFilesChanged();
}

void KsSvnCommitDialog::removeCommitIncludedFile(const QString &path) {
    all_included_files->remove(path);
    includedFilesChanged();
}

void KsSvnCommitDialog::includedFilesChanged() {
    // The Include column reads the set as it paints.
    if (table_view)
        table_view->viewport()->update();
    // Removing the last path or adding the first changes what hasFilesToCommit returns, so the
    // button has to be worked out again after each edit.
    enableOkButton();
}

void KsSvnCommitDialog::raiseWindow() {
    // Shown first, since a hidden window cannot be brought to the front; raise changes the
    // stacking and activateWindow asks for the keyboard focus.
    show();
    raise();
    activateWindow();
}
