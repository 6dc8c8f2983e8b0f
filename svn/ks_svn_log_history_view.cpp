/*
 * Builds the log-history window and feeds it. The constructor creates the components from the
 * factory, builds the models and panes, then binds the components and fills the menu bar, tool bar
 * and context menu. showCommitLogForFile stores the project and path and hands the entries to the
 * log model; showCommitDetails fills the message and the changed paths from one row of that model.
 */
#include "svn/ks_svn_log_history_view.h"

#include "svn/ks_svn_project.h"
#include "svn/ks_svn_ui_actions.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_factory.h"

#include "foundation/ks_translate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>

namespace {

// Null when the backend is not registered (a window made on its own).
KsScmFactoryABC *registeredSvnFactory(const KsScmApp *app) {
    // The factory stays owned by the app's list, so the pointer returned is good only while the
    // app keeps it there.
    for (const auto &factory : app->all_factories)
        if (factory->scmName() == u"svn")
            return factory.get();
    return nullptr;
}

}  // namespace

SvnLogHistoryWindowComponents::SvnLogHistoryWindowComponents(KsScmFactoryABC *factory_, KsSvnLogHistoryView *view_)
    : KsScmLogHistoryComponents(
          QStringLiteral("svn"), factory_,
          KS_LOG_HISTORY_DIFF(SvnMainWindowActions, tableActionSvnDiffLogHistory, enablerTableSvnDiffLogHistory)),
      view(view_) {}

void SvnLogHistoryWindowComponents::setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    // The bar stays even without a Diff.
    QToolBar *info = addToolBar(T_("svn info"));
    all_toolbars.emplace_back(info);
    addDiffTool(info, addTool);
}

void SvnLogHistoryWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
    addDiffSection(menu, addMenu);
}

KsSvnLogHistoryView::KsSvnLogHistoryView(KsScmApp *app_, const QString &title)
    : KsSvnLogHistoryView(app_, title, registeredSvnFactory(app_)) {}

KsSvnLogHistoryView::KsSvnLogHistoryView(KsScmApp *app_, const QString &title, KsScmFactoryABC *factory)
    : KsScmLogHistoryViewOf(app_, QStringLiteral("svn"), title) {
    // The components get this view while it is still under construction; bindComponents and the
    // three setup calls below need them to exist.
    ui_component = std::make_unique<SvnLogHistoryWindowComponents>(factory, this);
    buildModelsAndPanes({16, 20, 5, 40, 4}, {6, 60, 60});
    // A revision is all that names a commit here, and the table shows it.
    commit_id_label->hide();
    commit_id->hide();
    // Only the commit table has a context menu.
    changes_table->setContextMenuPolicy(Qt::NoContextMenu);
    bindComponents(*ui_component);
    ui_component->setupMenuBar(menuBar(), KsAddMenu(this));
    ui_component->setupToolBarAtRight(KsAddToolBar(this), KsAddTool(this));
    ui_component->setupTableContextMenu(log_context_menu, KsAddMenu(this));
}

KsSvnLogHistoryView::~KsSvnLogHistoryView() = default;

void KsSvnLogHistoryView::showCommitLogForFile(std::shared_ptr<SvnProject> project, const QString &path,
                                               std::vector<KsSvnLogEntry> entries) {
    // Project and path are set before the rows, and the enable states are refreshed last, so that
    // what reads historySvnProject, historyFilename or revForRow at that point finds the new
    // history and not the one shown before.
    svn_project = std::move(project);
    filename = path;
    log_model->loadCommitLogForFile(std::move(entries));
    fitDateColumn();
    updateEnableStates();
}

void KsSvnLogHistoryView::showCommitDetails(int row) {
    const KsSvnLogEntry &entry = log_model->commitNode(row);
    // insertPlainText adds at the cursor, so without the clear this message would be mixed with
    // the previous one.
    commit_message->clear();
    commit_message->insertPlainText(entry.message);
    changes_model->loadChanges(entry.changed_paths);
}

KsSvnLogHistoryWindow *ksNewSvnLogHistoryView(KsScmApp *app, const QString &title) {
    return new KsSvnLogHistoryView(app, title);
}
