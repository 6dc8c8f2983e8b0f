/*
 * Shows a Mercurial history in a window and loads it without blocking the GUI thread. Both public
 * show methods lead to one coroutine, which notes the subject, reads the history on the worker,
 * and then fills the commit table. Selecting a commit fills the details and the changed-files
 * table from the record already loaded.
 */
#include "hg/ks_hg_log_history_view.h"

#include "hg/ks_hg_project.h"

#include "shell/ks_scm_on_worker.h"

#include "foundation/ks_translate.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolBar>

#include <exception>

// Components.

HgLogHistoryWindowComponents::HgLogHistoryWindowComponents(KsScmFactoryABC *factory)
    : KsScmLogHistoryComponents(
          QStringLiteral("hg"), factory,
          KS_LOG_HISTORY_DIFF(HgMainWindowActions, tableActionHgDiffLogHistory, enablerTableHgDiffLogHistory)) {}

void HgLogHistoryWindowComponents::setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    addDiffToolBar(T_("hg info"), addToolBar, addTool);
}

void HgLogHistoryWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
    // Without actions there is nothing to run a difference, so the menu keeps only what the base
    // class put there.
    if (scmActions())
        addDiffSection(menu, addMenu);
}

// The window.

KsHgLogHistoryView::KsHgLogHistoryView(KsScmApp *app_, const QString &title, KsScmFactoryABC *factory)
    : KsScmLogHistoryViewOf(app_, QStringLiteral("hg"), title) {
    file_selection_after_base = true;
    // Made before the calls below that go through it: binding, the tool bar and both context
    // menus.
    ui_component = std::make_unique<HgLogHistoryWindowComponents>(factory);
    buildModelsAndPanes({16, 20, 5, 40, 20}, {6, 60, 60});
    commit_id_label->setText(T_("Changeset"));
    // A reset leaves the commit table with no selection and does not say
    // so: no saved row may outlive it (the changed files' rows go with
    // every reset already).
    connect(log_model, &QAbstractItemModel::modelReset, this, [this] { current_commit_selections.clear(); });
    // The size follows the default font: with an em of 10 and an ex of 18 the window is 700 by
    // 720.
    const auto [em, ex] = scm_app->defaultFontEmEx(u'm');
    resize(70 * em, 40 * ex);

    bindComponents(*ui_component);
    setupToolBar();
    // Both tables offer the one entry of the tool bar on a right click.
    ui_component->setupTableContextMenu(log_context_menu, KsAddMenu(this));
    ui_component->setupTableContextMenu(changes_context_menu, KsAddMenu(this));
}

KsHgLogHistoryView::~KsHgLogHistoryView() = default;

void KsHgLogHistoryView::setupToolBar() { ui_component->setupToolBarAtRight(KsAddToolBar(this), KsAddTool(this)); }

KsTask<void> KsHgLogHistoryView::showCommitLogForRepository_Bg(std::shared_ptr<HgProject> project,
                                                               KsHgLogHistoryRequest options) {
    return load_Bg(std::move(project), std::nullopt, options);
}

KsTask<void> KsHgLogHistoryView::showCommitLogForFile_Bg(std::shared_ptr<HgProject> project, QString file,
                                                         KsHgLogHistoryRequest options) {
    return load_Bg(std::move(project), std::move(file), options);
}

KsTask<void> KsHgLogHistoryView::load_Bg(std::shared_ptr<HgProject> project, std::optional<QString> file,
                                         KsHgLogHistoryRequest options) {
    // Set before the read starts, so the difference actions already see the new subject while it
    // runs. The name is copied, since the read below still needs its own.
    filename = file;
    hg_project = project;
    // The window may be destroyed while the worker reads; the guarded pointer is then null.
    QPointer<KsHgLogHistoryView> self(this);

    KsHgLogHistoryContents contents;
    // A cancel (or a failure) reaches the routine's end on the GUI thread.
    std::exception_ptr failure;
    try {
        // What the lambda refers to lives in the coroutine's frame, not in the window, so the read
        // may outlast the window.
        const auto read = [&] {
            contents = file ? KsHgLogHistoryModel::loadCommitLogForFile(*project, *file, options.limit,
                                                                        options.since, options.until)
                            : KsHgLogHistoryModel::loadCommitLogForRepository(*project, options.limit,
                                                                              options.since, options.until);
        };
        co_await ksScmOnWorker(read);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the clean-up needs the window; the failure goes on to the caller either way.
    if (failure) {
        if (self)
            dropFailedLoad();
        std::rethrow_exception(failure);
    }

    if (!self)
        co_return;
    // The reset also clears the saved commit selection through the constructor's connection, so no
    // row of the old history is left when the new one is shown.
    log_model->setContents(std::move(contents));
    showLoadedHistory();
}

void KsHgLogHistoryView::showCommitDetails(int row) {
    const KsHgLogFullPtr &node = log_model->commitNode(row);
    commit_id->setText(node->commitIdString());
    // The whole message, where the table has only its first line; set as plain text, so markup in
    // it is not interpreted.
    commit_message->setPlainText(node->message);
    changes_model->loadChanges(node->all_changed_files);
}
