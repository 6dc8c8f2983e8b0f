/*
 * Runs the git log-history window: it loads histories, shows the details of a commit, and offers
 * tags and rebases. Git's work goes to a worker or follows a switch to the background, and the
 * results enter the models back on the GUI thread. The window may close during a wait, so the
 * coroutines keep their own reference to the project and test a QPointer before using members
 * again. A rebase passes from enabler to plan to confirmation to runRebase, which reloads the
 * history when git succeeds.
 */
#include "git/ks_git_log_history_view.h"

#include "git/ks_git_project.h"
#include "git/ks_git_rebase.h"

#include "shell/ks_scm_host.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

#include <exception>

namespace {

// Sizes counted in capital Ms follow the widget's font: at 12 pixels an M, 50 of them make 600.
int capitalEm(const QWidget *widget) { return widget->fontMetrics().horizontalAdvance(u'M'); }

QString appName(const KsApp *app) { return app->app_name_parts.join(u' '); }

// Every window's entries, after a rebase started or ended.
void refreshAllEnablers() {
    // Top-level widgets of other kinds, such as dialogs, match neither cast and are passed over. A
    // window that matches both is refreshed once, as a table host.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *host = dynamic_cast<KsScmTableHost *>(widget))
            host->updateActionEnabledStates();
        else if (auto *window = dynamic_cast<KsMainWindow *>(widget))
            window->updateEnableStates();
    }
}

}  // namespace

// Components.

GitLogHistoryWindowComponents::GitLogHistoryWindowComponents(KsScmFactoryABC *factory_, KsGitLogHistoryView *view_)
    : KsScmLogHistoryComponents(
          QStringLiteral("git"), factory_,
          KS_LOG_HISTORY_DIFF(GitMainWindowActions, tableActionGitDiffLogHistory, enablerTableGitDiffLogHistory)),
      view(view_) {}

void GitLogHistoryWindowComponents::setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) {
    addDiffToolBar(T_("git info"), addToolBar, addTool);
    QToolBar *actions = addToolBar(T_("git actions"));
    all_toolbars.emplace_back(actions);
    // The handlers capture this copy of the view pointer, so they do not go through the components
    // object when they run.
    KsGitLogHistoryView *v = view;
    addTool(actions, T_("Tag"),
            KsHandler<>([v]() -> KsTask<void> { return v->tableActionGitTag(); }, QStringLiteral("tableActionGitTag")),
            KS_STATE_HANDLER(v, enablerTableGitTag));
}

// The entries of the base class come first, then diff, tag and rebase. Each entry added here pairs
// an action with the enabler that the action itself asks again when it starts.
void GitLogHistoryWindowComponents::setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
    KsGitLogHistoryView *v = view;
    addDiffSection(menu, addMenu);
    addMenu(menu, T_("Tag"),
            KsHandler<>([v]() -> KsTask<void> { return v->tableActionGitTag(); }, QStringLiteral("tableActionGitTag")),
            KS_STATE_HANDLER(v, enablerTableGitTag));
    menu->addSection(T_("Rebase"));
    addMenu(menu, T_("Reword commit message"),
            KsHandler<>([v]() -> KsTask<void> { return v->tableActionGitRebaseReword(); },
                        QStringLiteral("tableActionGitRebaseReword")),
            KS_STATE_HANDLER(v, enablerTableGitRebaseReword));
    addMenu(menu, T_("Squash commits together"),
            KsHandler<>([v]() -> KsTask<void> { return v->tableActionGitRebaseSquash(); },
                        QStringLiteral("tableActionGitRebaseSquash")),
            KS_STATE_HANDLER(v, enablerTableGitRebaseSquash));
    addMenu(menu, T_("Drop commit"),
            KsHandler<>([v]() -> KsTask<void> { return v->tableActionGitRebaseDrop(); },
                        QStringLiteral("tableActionGitRebaseDrop")),
            KS_STATE_HANDLER(v, enablerTableGitRebaseDrop));
}

void GitLogHistoryWindowComponents::setupChangedFilesContextMenu(QMenu *menu, const KsAddMenu &addMenu) {
    changed_files_context_menu = menu;
    addDiffSection(menu, addMenu);
}

std::function<void(int, int)> GitLogHistoryWindowComponents::deferedLogHistoryProgress() {
    return view->deferedLogHistoryProgress();
}

// Tag name dialog.

KsTagNameDialog::KsTagNameDialog(KsApp *app_, QWidget *parent, std::shared_ptr<GitProject> project,
                                 QSet<QString> existing)
    : KsDialog(parent), app(app_), git_project(std::move(project)), existing_tags(std::move(existing)) {
    setWindowTitle(ksFormat(T_("Add Git Tag - %s"), appName(app)));
    tag_name = new KsLineEdit(QString());
    addRow(T_("Tag Name"), tag_name, 50 * capitalEm(this));
    addButtons();
    // The name starts empty and textChanged comes with an edit, so the button has to be turned off
    // here.
    ok_button->setEnabled(false);
    connect(tag_name, &QLineEdit::textChanged, this, &KsTagNameDialog::nameTextChanged);
}

// The comparison is exact and case-sensitive: with "v1" existing, an empty name and "v1" keep OK
// off while "V1" and "v2" turn it on. Git may still refuse a name that passes, which shows when
// the tag is created.
void KsTagNameDialog::nameTextChanged() {
    const QString name = getTagName();
    ok_button->setEnabled(!name.isEmpty() && git_project && !existing_tags.contains(name));
}

// Rebase confirmation.

KsRebaseConfirmDialog::KsRebaseConfirmDialog(KsApp *app_, QWidget *parent, const QString &title,
                                             const std::vector<QStringList> &all_rebase_commands,
                                             const std::optional<QString> &commit_message)
    : KsDialog(parent), app(app_) {
    setWindowTitle(title);
    const int min_width = 80 * capitalEm(this);
    QStringList lines;
    // These lines are for reading and keep the order of the table, newest first; git gets the
    // plan's own commands, reversed.
    for (const QStringList &command : all_rebase_commands)
        lines.append(command.join(u' '));
    rebase_details = new QPlainTextEdit;
    rebase_details->setReadOnly(true);
    rebase_details->setPlainText(lines.join(u'\n'));
    app->applyCodeFont(rebase_details);
    addNamedDivider(T_("Rebase Details"));
    addRow(nullptr, rebase_details, min_width);
    // A drop proposes no message and gets no editor, which is why commitMessage() tests the
    // pointer.
    if (commit_message) {
        new_commit_message = new QPlainTextEdit;
        app->applyCodeFont(new_commit_message);
        addNamedDivider(T_("New Commit Message"));
        addRow(nullptr, new_commit_message, min_width);
        connect(new_commit_message, &QPlainTextEdit::textChanged, this, &KsRebaseConfirmDialog::messageChanged);
        new_commit_message->setPlainText(*commit_message);
        messageChanged();
    }
    addButtons();
}

// Trimming makes a message of blanks and newlines count as empty, and takes blank lines off both
// ends of the text given to git.
QString KsRebaseConfirmDialog::commitMessage() const {
    return new_commit_message ? new_commit_message->toPlainText().trimmed() : QString();
}

void KsRebaseConfirmDialog::messageChanged() { ok_button->setEnabled(!commitMessage().isEmpty()); }

// The window.

KsGitLogHistoryView::KsGitLogHistoryView(KsScmApp *app_, const QString &title, KsScmFactoryABC *factory)
    : KsScmLogHistoryViewOf(app_, QStringLiteral("git"), title) {
    // Made before the steps below, which all reach the menus, toolbars and table columns through
    // it or bind it to the window.
    ui_component = std::make_unique<GitLogHistoryWindowComponents>(factory, this);
    buildModelsAndPanes({16, 20, 5, 40, 30}, {6, 60, 60});
    bindComponents(*ui_component);
    setupMenuBar(menuBar());
    setupToolBar();
    ui_component->setupTableContextMenu(log_context_menu, KsAddMenu(this));
    ui_component->setupChangedFilesContextMenu(changes_context_menu, KsAddMenu(this));
}

KsGitLogHistoryView::~KsGitLogHistoryView() = default;

void KsGitLogHistoryView::setupMenuBar(QMenuBar *menu_bar) { ui_component->setupMenuBar(menu_bar, KsAddMenu(this)); }

void KsGitLogHistoryView::setupToolBar() { ui_component->setupToolBarAtRight(KsAddToolBar(this), KsAddTool(this)); }

// Used for the first load and for the reload after a rebase, so both read the same range. It works
// from its arguments alone and can run on the worker.
KsGitLogHistoryContents KsGitLogHistoryView::loadRepositoryHistory(const std::function<void(int, int)> &progress,
                                                                   const GitProject &project,
                                                                   const KsScmLogHistoryChoice &options) {
    std::optional<QString> rev;
    // The parent of the tagged commit is left out, so the commit itself stays in: tag v1 gives
    // v1^..HEAD, which lists v1's commit and what came after it.
    if (options.tag)
        rev = ksFormat("%s^..HEAD", *options.tag);
    return KsGitLogHistoryModel::loadCommitLogForRepository(progress, project, options.limit, options.since,
                                                            options.until, rev, QString());
}

KsTask<void> KsGitLogHistoryView::showCommitLogForRepository_Bg(std::shared_ptr<GitProject> project,
                                                                KsScmLogHistoryChoice options) {
    // The file name and the reload options are set as a pair: here no file and kept options, for a
    // file history the reverse. rebaseState reads both to tell whether a rebase can be offered.
    filename.reset();
    reload_commit_log_options = options;
    git_project = project;
    const auto progress = deferedLogHistoryProgress();
    // The function owns copies of what it needs, the project's shared_ptr among them, so it does
    // not depend on the window while it runs.
    std::function<KsGitLogHistoryContents()> load = [progress, project, options] {
        return loadRepositoryHistory(progress, *project, options);
    };
    co_await loadAndShow_Bg(project, std::move(load));
}

KsTask<void> KsGitLogHistoryView::showCommitLogForFile_Bg(std::shared_ptr<GitProject> project, QString file,
                                                          KsScmLogHistoryChoice options) {
    filename = file;
    git_project = project;
    reload_commit_log_options.reset();
    const auto progress = deferedLogHistoryProgress();
    std::function<KsGitLogHistoryContents()> load = [progress, project, file, options] {
        return KsGitLogHistoryModel::loadCommitLogForFile(progress, *project, file, options.limit, options.since,
                                                          options.until);
    };
    co_await loadAndShow_Bg(project, std::move(load));
}

// The common end of both loads. The function is taken by value, so that it lives in the
// coroutine's frame for as long as the worker uses it.
KsTask<void> KsGitLogHistoryView::loadAndShow_Bg(std::shared_ptr<GitProject> project,
                                                 std::function<KsGitLogHistoryContents()> load) {
    QPointer<KsGitLogHistoryView> self(this);
    KsGitLogHistoryContents contents;
    std::exception_ptr failure;
    try {
        // The window is not shown yet: the main window's status bar offers
        // the Cancel.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *ui_component, project,
                                       ksFormat(T_("History %s"), project->projectName()));
        const auto read = [&] { contents = load(); };
        co_await ksScmOnWorker(read);
    } catch (...) {
        // Kept until the operation has ended with its block; the window is dealt with below, and
        // the caller still gets the exception.
        failure = std::current_exception();
    }
    if (failure) {
        if (self)
            dropFailedLoad();
        std::rethrow_exception(failure);
    }
    // Closed during the load: the contents are discarded without an error.
    if (!self)
        co_return;
    // The model must hold the new rows before the window shows them.
    log_model->setContents(std::move(contents));
    showLoadedHistory();
}

KsGitLogHistoryHost::ChangesNode KsGitLogHistoryView::changesNode(int row) const {
    const KsGitFileChange &change = changes_model->changesNode(row);
    return {change.action, change.path, change.old_path};
}

// Id, message and changed files are taken from one node, so the panes agree on the commit they
// describe.
void KsGitLogHistoryView::showCommitDetails(int row) {
    const GitCommitLogNodePtr &node = log_model->commitNode(row);
    commit_id->clear();
    commit_id->setText(node->commitIdString());
    commit_message->clear();
    commit_message->insertPlainText(node->commitMessage());
    changes_model->loadChanges(node->commitFileChanges());
}

// Tag.

bool KsGitLogHistoryView::enablerTableGitTag() const {
    return current_commit_selections.size() == 1 && git_project != nullptr && !m_rebase_running;
}

KsTask<void> KsGitLogHistoryView::tableActionGitTag() {
    if (!enablerTableGitTag())
        co_return;
    // The id is taken before the first wait, since the rows may change meanwhile and an id keeps
    // naming the same commit.
    const QString commit = log_model->commitForRow(current_commit_selections.front());
    // git runs on the worker; the window may close meanwhile.
    QPointer<KsGitLogHistoryView> self(this);
    const std::shared_ptr<GitProject> project = git_project;
    QSet<QString> existing;
    {
        // The block ends this operation before the name dialog opens, so it is not held while the
        // user types.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *ui_component, project,
                                       ksFormat(T_("History %s"), project->projectName()));
        const auto read_tags = [&] { existing = project->cmdTagNames(); };
        co_await ksScmOnWorker(read_tags);
    }
    if (!self)
        co_return;
    QString tag_name;
    {
        KsTagNameDialog dialog(scm_app, this, project, std::move(existing));
        if (!dialog.exec())
            co_return;
        tag_name = dialog.getTagName();
    }
    log->infoheader(ksFormat(T_("Create tag %s for %s"), tag_name, commit));
    QHash<QString, QString> tags;
    {
        // The reference-transaction hook may hold git.
        // A tag changes no working copy: the window shows the new tags.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *ui_component, project,
                                       ksFormat(T_("Tag %s"), project->projectName()));
        // Creating the tag and reading the map share one worker run, so the map already has the
        // new tag. If creation throws, the map is not read and the table keeps its old tags.
        const auto create = [&] {
            project->cmdCreateTag(tag_name, commit);
            tags = project->cmdTagsForRepository();
        };
        co_await ksScmOnWorker(create);
    }
    if (self)
        log_model->updateTags(std::move(tags));
}

// Rebase.

KsGitRebaseState KsGitLogHistoryView::rebaseState() const {
    KsGitRebaseState state;
    // Three things turn rebases off: no project, a rebase started from this window, and one
    // running on the same working copy from elsewhere.
    state.has_project = git_project != nullptr && !m_rebase_running && !ksGitRebaseRunning(git_project->projectPath());
    state.has_reload_options = reload_commit_log_options.has_value() && !filename;
    state.has_until = reload_commit_log_options && reload_commit_log_options->until.has_value();
    const int rows = log_model->rowCount();
    // Rows that the model no longer has are skipped. The order is kept as it comes, and the plans
    // refuse a selection that is not ascending.
    for (int row : current_commit_selections) {
        if (row < 0 || row >= rows)
            continue;
        state.selections.push_back(row);
        state.selected_unpushed.push_back(log_model->isCommitUnpushed(row));
    }
    return state;
}

bool KsGitLogHistoryView::enablerTableGitRebaseReword() const { return ksGitEnablerRebaseReword(rebaseState()); }
bool KsGitLogHistoryView::enablerTableGitRebaseSquash() const { return ksGitEnablerRebaseSquash(rebaseState()); }
bool KsGitLogHistoryView::enablerTableGitRebaseDrop() const { return ksGitEnablerRebaseDrop(rebaseState()); }

// Not a coroutine itself: it returns the task of runRebase, which ends at once when there is no
// plan. The plan copies its texts out of the rows, so a later reload does not affect it. Squash
// and drop work the same way.
KsTask<void> KsGitLogHistoryView::tableActionGitRebaseReword() {
    if (!enablerTableGitRebaseReword())
        return runRebase(std::nullopt);
    // The selection comes from rebaseState, not from the raw one, so that stale rows are already
    // gone.
    return runRebase(ksGitRebaseRewordPlan(log_model->contents().all_commit_nodes, rebaseState().selections));
}

KsTask<void> KsGitLogHistoryView::tableActionGitRebaseSquash() {
    if (!enablerTableGitRebaseSquash())
        return runRebase(std::nullopt);
    return runRebase(ksGitRebaseSquashPlan(log_model->contents().all_commit_nodes, rebaseState().selections));
}

KsTask<void> KsGitLogHistoryView::tableActionGitRebaseDrop() {
    if (!enablerTableGitRebaseDrop())
        return runRebase(std::nullopt);
    return runRebase(ksGitRebaseDropPlan(log_model->contents().all_commit_nodes, rebaseState().selections));
}

// The plan is taken by value because it is used after several waits, by which time the action that
// made it has returned.
KsTask<void> KsGitLogHistoryView::runRebase(std::optional<KsGitRebasePlan> plan) {
    if (!plan || !git_project)
        co_return;
    if (ksGitRebaseRunning(git_project->projectPath())) {
        log->error(ksFormat(T_("A rebase of %s is running: try again when it has ended"), git_project->projectName()));
        co_return;
    }
    // Stays unset for a drop, which tells cmdRebase that there is no message to write.
    std::optional<QString> message;
    {
        KsRebaseConfirmDialog dialog(scm_app, this, plan->dialog_title, plan->commands, plan->message);
        if (!dialog.exec())
            co_return;
        if (plan->message)
            message = dialog.commitMessage();
    }
    log->infoheader(plan->header);

    // git runs on the worker, so that the GUI thread stays free to answer
    // what git asks through the callback server meanwhile (a login for a
    // filter, say); every entry that changes this working copy stays off
    // until it ends, in every window.
    QPointer<KsGitLogHistoryView> self(this);
    // Copied out of the member, as the outcome is logged even when the window has closed.
    ThreadSafeLogFacade *const log_ = log;
    std::shared_ptr<GitProject> project = git_project;
    auto mark = std::make_unique<KsGitRebaseMark>(project->projectPath());
    // Set before the refresh, because the enablers read it: the other way round the entries would
    // stay on.
    m_rebase_running = true;
    refreshAllEnablers();
    // A hook of a step may hold git: Cancel ends git and undoes the rebase.
    auto operation =
        std::make_unique<KsScmOperation>(*ui_component, project, ksFormat(T_("Rebase %s"), project->projectName()));

    // Up to the switch back, the code uses locals and no widget or member of the window.
    co_await KsApp::switchToBackground();
    KsGitRebaseResult result;
    try {
        result = project->cmdRebase(plan->commit_id, plan->todoCommands(), message);
    } catch (const KsCancelledError &) {
        // The exception is held, not passed on, so that the head state is read again and the mark
        // and the flag are cleared before it goes further.
        result.exit_code = 1;
        result.cancelled = std::current_exception();
    } catch (const KsError &error) {
        // An error becomes a result with exit code 1 and the error's message, and is reported the
        // way a failure of git itself is.
        result = {1, {}, {error.message()}, {}};
    }
    // A rebase moves HEAD, and one that stops leaves it detached: read
    // again for this window's entries before the rescan.
    {
        // A Cancel meant for the rebase must not end this read as well.
        const KsCancelScope uncancelled(nullptr);
        project->refreshHeadState();
    }
    co_await KsApp::switchToForeground();

    // Released before the refresh below, so that the enablers find the rebase ended.
    mark.reset();
    if (self) {
        m_rebase_running = false;
        // A cancelled rebase does not reach finaliseRebase_Bg, which otherwise updates this
        // window's entries.
        if (result.cancelled)
            updateEnableStates();
    }
    refreshAllEnablers();
    // Its lines, then the rescan of the working copy it leaves (in the main
    // window, whether this window is still open or not), then its dialog.
    if (result.cancelled) {
        // What was kept of the user's changes is theirs to know.
        for (const QString &line : result.error_lines)
            log_->warning(line);
        const std::exception_ptr cancelled = co_await operation->end_Bg(result.cancelled);
        std::rethrow_exception(cancelled);
    }
    const QStringList stderr_lines =
        logRebaseOutcome(log_, result.exit_code, result.output_lines, result.error_lines);
    // The operation ends before the dialog or the reload; the reload starts an operation of its
    // own.
    co_await operation->end_Bg();
    if (self)
        co_await finaliseRebase_Bg(result.exit_code, stderr_lines, plan->row_to_select);
}

// Takes the log as a parameter and touches no member, as the window may be gone when it is called.
QStringList KsGitLogHistoryView::logRebaseOutcome(ThreadSafeLogFacade *log, int rc, const QStringList &stdout_lines,
                                                  QStringList stderr_lines) {
    for (const QString &line : stdout_lines)
        log->info(line);
    // A silent failure still gets a line: code 128 without output gives "rebase failed rc=128",
    // and the dialog has something to show.
    if (rc != 0 && stderr_lines.isEmpty())
        stderr_lines = QStringList{ksFormat(T_("rebase failed rc=%d"), rc)};
    for (const QString &line : stderr_lines) {
        // Git writes progress to its error stream even when all goes well, so the exit code
        // decides whether these lines are errors.
        if (rc == 0)
            log->info(line);
        else
            log->error(line);
    }
    return stderr_lines;
}

// Called on the GUI thread with the window still open. A failure shows its lines and leaves the
// rows as they are; a success reads the history again, as the rewritten commits have new ids.
KsTask<void> KsGitLogHistoryView::finaliseRebase_Bg(int rc, QStringList stderr_lines, int row_to_select) {
    if (rc != 0) {
        KsErrorDialog dialog(scm_app, this, T_("Rebase failed"), stderr_lines.join(u'\n'));
        dialog.exec();
        updateEnableStates();
        co_return;
    }

    // Only a project history offers a rebase.
    if (!git_project || !reload_commit_log_options)
        co_return;
    QPointer<KsGitLogHistoryView> self(this);
    const auto progress = deferedLogHistoryProgress();
    const std::shared_ptr<GitProject> project = git_project;
    // A copy, since the member may change or go with the window during the wait.
    const KsScmLogHistoryChoice options = *reload_commit_log_options;
    KsGitLogHistoryContents contents;
    std::exception_ptr failure;
    try {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *ui_component, project,
                                       ksFormat(T_("History %s"), project->projectName()));
        // The captured locals live in the coroutine's frame, which lasts until the worker has
        // finished.
        const auto read = [&] { contents = loadRepositoryHistory(progress, *project, options); };
        co_await ksScmOnWorker(read);
    } catch (...) {
        failure = std::current_exception();
    }
    // The progress display belongs to the window and is ended only if that is still there; the
    // exception goes on to the caller either way.
    if (failure) {
        if (self)
            endProgress();
        std::rethrow_exception(failure);
    }
    if (!self)
        co_return;
    log_model->setContents(std::move(contents));
    fitDateColumn();
    // Selected by row, not by id: a reworded commit keeps its row but gets a new id. The new
    // contents must already be in the model.
    selectCommitRow(row_to_select);
    endProgress();
    updateEnableStates();
    show();
}
