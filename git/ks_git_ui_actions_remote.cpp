// The git actions' push, pull, stash, status, commit, history, annotate and
// log-history diffs.
#include "git/ks_git_gui_prompts.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_progress.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_translate.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

namespace {

QString firstLineOf(const QString &text) {
    const qsizetype nl = text.indexOf(u'\n');
    return nl < 0 ? text : text.left(nl);
}

// The status-bar progress shows its format filled in; git's own text must
// come through unchanged.
QString literalFormat(const QString &text) {
    QString out = text;
    out.replace(u'%', QStringLiteral("%%"));
    return out;
}

QString progressText(const QString &verb, const QString &stage_name, std::optional<double> cur_count,
                     std::optional<double> max_count) {
    // The counts are a double each; one that no integer holds is left out.
    const std::optional<qint64> cur = cur_count ? ksCheckedCast<qint64>(*cur_count) : std::nullopt;
    const std::optional<qint64> max = max_count ? ksCheckedCast<qint64>(*max_count) : std::nullopt;
    if (cur && max)
        return ksFormat("%s %s %d/%d", verb, stage_name, *cur, *max);
    if (cur)
        return ksFormat("%s %s %d", verb, stage_name, *cur);
    return ksFormat("%s %s", verb, stage_name);
}

void reportCommandError(ThreadSafeLogFacade *log, const KsGitCommandError &error) {
    ksScmLogErrorReport(*log,
                        {{},
                         ksFormat("'%s' returned with exit code %i", error.commandLine().join(u' '), error.exitCode()),
                         ksScmOutputLines(error.errorOutput())});
}

QStringList tagNames(const GitProject &project) {
    QStringList names;
    const QHash<QString, QString> tags = project.cmdTagsForRepository();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        names.append(it.value());
    return names;
}

// "%a %d %b %H:%M:%S %z %Y" in the date's own offset.
QString stashDate(const QDateTime &when) {
    const int offset = when.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(QChar(offset < 0 ? u'-' : u'+'))
                             .arg(minutes / 60, 2, 10, QChar(u'0'))
                             .arg(minutes % 60, 2, 10, QChar(u'0'));
    const QLocale c = QLocale::c();
    return c.toString(when, QStringLiteral("ddd dd MMM HH:mm:ss ")) + zone + c.toString(when, QStringLiteral(" yyyy"));
}

KsGitLogHistoryRequest requestFrom(const KsLogHistoryOptions &options) {
    return KsGitLogHistoryRequest{options.getTag(), options.getLimit(), options.getSince(), options.getUntil()};
}

}  // namespace

void GitMainWindowActions::reportGitCommandError(const KsGitCommandError &error) const {
    reportCommandError(log, error);
}

void GitMainWindowActions::missingWindow(const QString &window) const {
    log->info(ksFormat(T_("The %s window is not part of this build"), window));
}

// Push.

KsTask<void> GitMainWindowActions::treeActionGitPush_Bg() {
    const auto shown = selectedGitProject();
    if (!shown)
        co_return;
    const auto project = std::dynamic_pointer_cast<GitProject>(shown->newInstance());
    setStatusAction(ksFormat(T_("Push %s"), project->projectName()));
    log->infoheader(
        ksFormatNamed(T_("Push %(project_name)s %(branch)s"),
                      {{QStringLiteral("project_name"), ksFmtValue(project->projectName())},
                       {QStringLiteral("branch"), ksFmtValue(project->getTrackingBranchName().value_or(QString()))}}));
    const KsScmRoutineGuard guard(*this);
    ThreadSafeLogFacade *const log_ = log;
    const QPointer<QObject> window = main_window->hostMainWindow();
    const KsGitRemoteProgressCallback progress_cb = ksGitPostedProgress(
        app, window,
        [this](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
               const QString &msg) { pushProgressHandler(b, e, stage, cur, max, msg); });
    const auto info_cb =
        ksGitPostedInfo<KsGitPushInfo>(app, window, [this](const KsGitPushInfo &info) { pushInfoHandler(info); });

    co_await switchToBackground();
    for (const KsGitCommit &commit : project->getUnpushedCommits())
        log_->info(ksFormat("pushing \"%s\" id %s", firstLineOf(commit.message), commit.id));
    try {
        project->cmdPush(progress_cb, info_cb);
    } catch (const KsGitCommandError &error) {
        reportCommandError(log_, error);
    } catch (const KsGitLoginCancelled &) {
        ksScmLogLoginCancelled(*log_, ksFormat(T_("Push %s"), project->projectName()));
    }
    // No rescan follows: what is left to push is read again.
    project->refreshHeadState();
    co_await switchToForeground();
    if (!guard.check(QStringLiteral("treeActionGitPush_Bg")))
        co_return;
    endRemoteOperation();
}

void GitMainWindowActions::pushProgressHandler(bool, bool is_end, const QString &stage_name,
                                               std::optional<double> cur_count, std::optional<double> max_count,
                                               const QString &message) {
    const QString status = progressText(QStringLiteral("Push"), stage_name, cur_count, max_count);
    if (!message.isEmpty())
        log->info(message);
    progress->start(literalFormat(status));
    if (is_end)
        log->info(status);
}

void GitMainWindowActions::pushInfoHandler(const KsGitPushInfo &info) {
    log->info(ksFormat("Push summary: %s", info.summary));
}

// Pull.

KsTask<void> GitMainWindowActions::treeActionGitPull_Bg() {
    const auto shown = selectedGitProject();
    if (!shown)
        co_return;
    if (refusedWhileRebasing(shown))
        co_return;
    const bool stash = shown->numModifiedFiles() > 0;
    const auto project = std::dynamic_pointer_cast<GitProject>(shown->newInstance());
    setStatusAction(ksFormat(T_("Pull %s"), project->projectName()));
    log->infoheader(
        ksFormatNamed(T_("Pull %(project_name)s %(branch)s"),
                      {{QStringLiteral("project_name"), ksFmtValue(project->projectName())},
                       {QStringLiteral("branch"), ksFmtValue(project->getTrackingBranchName().value_or(QString()))}}));
    QString since;
    if (auto tracking = project->getTrackingBranchCommit())
        since = tracking->id;
    else if (project->hasCommits())
        since = project->getHeadCommit().id;
    const size_t unpushed = project->getUnpushedCommits().size();

    const KsScmRoutineGuard guard(*this);
    ThreadSafeLogFacade *const log_ = log;
    const QPointer<QObject> window = main_window->hostMainWindow();
    const KsGitRemoteProgressCallback progress_cb = ksGitPostedProgress(
        app, window,
        [this](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
               const QString &msg) { pullProgressHandler(b, e, stage, cur, max, msg); });
    const auto info_cb =
        ksGitPostedInfo<KsGitFetchInfo>(app, window, [this](const KsGitFetchInfo &info) { pullInfoHandler(info); });

    co_await switchToBackground();
    try {
        project->pullWithStash(stash, progress_cb, info_cb, [&] {
            const std::vector<GitCommitLogNodePtr> pulled = project->cmdCommitLogAfterCommitId(since);
            // The newest ones are the local commits, rebased on top.
            const size_t skip = std::min(unpushed, pulled.size());
            for (size_t i = skip; i < pulled.size(); ++i)
                log_->info(
                    ksFormat("pulled \"%s\" id %s", pulled[i]->commitMessageHeadline(), pulled[i]->commitIdString()));
        });
    } catch (const KsGitCommandError &error) {
        reportCommandError(log_, error);
    } catch (const KsGitLoginCancelled &) {
        ksScmLogLoginCancelled(*log_, ksFormat(T_("Pull %s"), project->projectName()));
    }
    project->refreshHeadState();
    co_await switchToForeground();
    if (!guard.check(QStringLiteral("treeActionGitPull_Bg")))
        co_return;
    endRemoteOperation();
    // Failed or not, the pull may have moved the files: the table must not
    // show states that are no longer true.
    KsScmTopWindow *top = top_window;
    co_await top->updateTableView_Bg(std::nullopt);
    if (guard.check(QStringLiteral("treeActionGitPull_Bg")))
        main_window->updateActionEnabledStates();
}

void GitMainWindowActions::pullProgressHandler(bool, bool is_end, const QString &stage_name,
                                               std::optional<double> cur_count, std::optional<double> max_count,
                                               const QString &message) {
    QString status = progressText(QStringLiteral("Pull"), stage_name, cur_count, max_count);
    if (!message.isEmpty())
        status += u' ' + message;
    progress->start(literalFormat(status));
    if (is_end)
        log->info(status);
}

void GitMainWindowActions::pullInfoHandler(const KsGitFetchInfo &info) {
    if (!info.note.isEmpty())
        log->info(ksFormat("Pull Note: %s", info.note));
    static const std::vector<std::pair<KsGitFetchInfo::Flag, const char *>> states{
        {KsGitFetchInfo::NEW_TAG, "New tag"},
        {KsGitFetchInfo::NEW_HEAD, "New head"},
        {KsGitFetchInfo::HEAD_UPTODATE, "Head up to date"},
        {KsGitFetchInfo::TAG_UPDATE, "Tag update"},
        {KsGitFetchInfo::FORCED_UPDATE, "Forced update"},
        {KsGitFetchInfo::FAST_FORWARD, "Fast forward"}};
    for (const auto &[flag, name] : states)
        if (info.has(flag))
            log->info(ksFormatNamed(T_("Pull status: %(state_name)s for %(name)s"),
                                    {{QStringLiteral("state_name"), ksFmtValue(T_(name))},
                                     {QStringLiteral("name"), ksFmtValue(info.name)}}));
    static const std::vector<std::pair<KsGitFetchInfo::Flag, const char *>> failures{
        {KsGitFetchInfo::REJECTED, "Rejected"}, {KsGitFetchInfo::ERROR, "Error"}};
    for (const auto &[flag, name] : failures)
        if (info.has(flag))
            log->error(ksFormatNamed(T_("Pull status: %(state_name)s"),
                                     {{QStringLiteral("state_name"), ksFmtValue(T_(name))}}));
}

// Stash.

KsTask<void> GitMainWindowActions::treeActionGitStashSave_Bg() {
    const auto project = selectedGitProject();
    if (!project || refusedWhileRebasing(project))
        co_return;
    const KsGitCommit head = project->getHeadCommit();
    const QString date = stashDate(head.commit_time);
    const QString default_message =
        ksFormatNamed(T_("%(commit_id)s change at %(date)s"),
                      {{QStringLiteral("commit_id"), ksFmtValue(project->getShortCommitId(head.id))},
                       {QStringLiteral("date"), ksFmtValue(date)}});
    QString message;
    switch (ksGitRunStashSaveDialog(app, hostWidget(), default_message, message)) {
    case KsGitDialogResult::Missing:
        missingWindow(QStringLiteral("stash save"));
        co_return;
    case KsGitDialogResult::Cancelled:
        co_return;
    case KsGitDialogResult::Accepted:
        break;
    }
    project->cmdStashSave(message);
    KsScmTopWindow *top = top_window;
    const KsScmRoutineGuard guard(*this);
    co_await top->updateTableView_Bg(std::nullopt);
    if (guard.check(QStringLiteral("treeActionGitStashSave_Bg")))
        main_window->updateActionEnabledStates();
}

KsTask<void> GitMainWindowActions::treeActionGitStashPop_Bg() {
    const auto project = selectedGitProject();
    if (!project || refusedWhileRebasing(project))
        co_return;
    const std::vector<KsGitStashInfo> stashes = project->cmdStashList();
    QString stash_id;
    switch (ksGitRunStashPickDialog(app, hostWidget(), stashes, stash_id)) {
    case KsGitDialogResult::Missing:
        missingWindow(QStringLiteral("stash pick"));
        co_return;
    case KsGitDialogResult::Cancelled:
        co_return;
    case KsGitDialogResult::Accepted:
        break;
    }
    log->infoheader(ksFormat("Git stash apply %s", stash_id));
    // The pick names a place in the list as it was shown; a pull may have
    // stashed meanwhile, so the entry is popped by its commit.
    const auto picked = std::find_if(stashes.begin(), stashes.end(),
                                     [&](const KsGitStashInfo &info) { return info.stash_id == stash_id; });
    if (picked != stashes.end() && !picked->stash_commit.isEmpty())
        project->cmdStashPopCommit(picked->stash_commit);
    else
        log->error(ksFormat(T_("The stash %s is no longer on the stash list"), stash_id));
    KsScmTopWindow *top = top_window;
    const KsScmRoutineGuard guard(*this);
    co_await top->updateTableView_Bg(std::nullopt);
    if (guard.check(QStringLiteral("treeActionGitStashPop_Bg")))
        main_window->updateActionEnabledStates();
}

// Status.

void GitMainWindowActions::treeActionGitStatus() {
    const auto project = selectedGitProject();
    if (!project)
        return;
    QWidget *window =
        ksGitShowStatusView(app, ksFormat(T_("Status for %s"), project->projectName()), project->getUnpushedCommits(),
                            project->getReportStagedFiles(), project->getReportUntrackedFiles());
    if (!window)
        missingWindow(QStringLiteral("status"));
}

// Commit.

void GitMainWindowActions::treeActionGitCommit() {
    if (app->hasSingleton(commit_key)) {
        if (auto *open = dynamic_cast<KsGitCommitWindow *>(app->getSingleton(commit_key))) {
            open->window()->raise();
            open->window()->activateWindow();
        }
        return;
    }
    const auto project = selectedGitProject();
    if (!project)
        return;
    // The window reports back through these; it may outlive nothing here
    // but this object, which lives as long as the main window.
    auto holder = std::make_shared<KsGitCommitWindow *>(nullptr);
    KsGitCommitWindowHooks hooks;
    hooks.commit_accepted = [this, holder] {
        if (*holder)
            app->wrapWithThreadSwitcher(KsHandler<>([this, holder] { return commitAccepted_Bg(*holder); }),
                                        QStringLiteral("commitAccepted_Bg"))();
    };
    hooks.commit_closed = [this] { commitClosed(); };
    KsGitCommitWindow *window = ksGitMakeCommitDialog(app, project, std::move(hooks));
    if (!window) {
        missingWindow(QStringLiteral("commit"));
        return;
    }
    *holder = window;
    window->window()->show();
    app->addSingleton(commit_key, window);
    main_window->updateActionEnabledStates();
}

KsTask<void> GitMainWindowActions::commitAccepted_Bg(KsGitCommitWindow *window) {
    // The window stays open for a commit after the rebase.
    if (refusedWhileRebasing(window->getGitProject()))
        co_return;
    if (app->hasSingleton(commit_key))
        app->popSingleton(commit_key);
    const auto project = window->getGitProject();
    const QString message = window->getMessage();
    const KsGitCommit commit = project->cmdCommit(message);
    log->infoheader(ksFormat(T_("Committed \"%s\" as %s"), firstLineOf(message), commit.id));
    window->window()->close();
    KsScmTopWindow *top = top_window;
    co_await top->updateTableView_Bg(std::nullopt);
}

void GitMainWindowActions::commitClosed() {
    if (app->hasSingleton(commit_key))
        app->popSingleton(commit_key);
}

// Commit history.

KsTask<void> GitMainWindowActions::treeTableActionGitLogHistory_Bg() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionGitLogHistory_Bg(); }),
                            KsHandler<>([this] { return tableActionGitLogHistory_Bg(); }));
}

KsTask<void> GitMainWindowActions::treeActionGitLogHistory_Bg() {
    const auto project = selectedGitProject();
    if (!project)
        co_return;
    QStringList all_tags = tagNames(*project);
    std::sort(all_tags.begin(), all_tags.end(), std::greater<>());
    KsScmLogHistoryOptions options(app, all_tags, hostWidget());
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    KsMainWindow *made = factory->logHistoryView(app, ksFormat(T_("Commit Log for %s"), project->projectName()));
    auto *view = dynamic_cast<KsGitLogHistoryWindow *>(made);
    if (!view) {
        missingWindow(QStringLiteral("commit history"));
        co_return;
    }
    co_await view->showCommitLogForRepository_Bg(project, requestFrom(options));
}

KsTask<void> GitMainWindowActions::tableActionGitLogHistory_Bg() {
    if (!table_view)
        co_return;
    co_await table_view->tableActionViewRepo_Bg(KsScmTableView::ExecuteHandler(
        [this](const ScmProjectPtr &project, const QString &path) { return actionGitLogHistory_Bg(project, path); }));
}

KsTask<void> GitMainWindowActions::actionGitLogHistory_Bg(ScmProjectPtr project, QString path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    KsScmLogHistoryOptions options(app, {}, hostWidget());
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    KsMainWindow *made = factory->logHistoryView(app, ksFormat(T_("Commit Log for %s"), path));
    auto *view = dynamic_cast<KsGitLogHistoryWindow *>(made);
    if (!view) {
        missingWindow(QStringLiteral("commit history"));
        co_return;
    }
    co_await view->showCommitLogForFile_Bg(git, path, requestFrom(options));
}

// Annotate.

KsTask<void> GitMainWindowActions::tableActionGitAnnotate_Bg() {
    if (!table_view)
        co_return;
    co_await table_view->tableActionViewRepo_Bg(KsScmTableView::ExecuteHandler(
        [this](const ScmProjectPtr &project, const QString &path) { return actionGitAnnotate_Bg(project, path); }));
}

KsTask<void> GitMainWindowActions::actionGitAnnotate_Bg(ScmProjectPtr project, QString path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    trace(ksFormat("actionGitAnnotate_Bg %r", path));
    const KsScmRoutineGuard guard(*this, project);
    setStatusAction(ksFormat(T_("Annotate %s"), path));
    progress->start(T_("Annotate %(count)d"), 0);
    co_await switchToBackground();
    const std::vector<AnnotateNode> nodes = git->cmdAnnotationForFile(path);
    QSet<QString> ids;
    for (const AnnotateNode &node : nodes)
        ids.insert(node.log_id);
    co_await switchToForeground();
    if (!guard.check(QStringLiteral("actionGitAnnotate_Bg")))
        co_return;
    progress->end();
    progress->start(T_("Annotate Commit Logs %(count)d"), 0);
    co_await switchToBackground();
    const QHash<QString, GitCommitLogNodePtr> logs = git->cmdCommitLogForAnnotateFile(path, ids);
    co_await switchToForeground();
    if (!guard.check(QStringLiteral("actionGitAnnotate_Bg")))
        co_return;
    setStatusAction();
    progress->end();
    if (!ksGitShowAnnotateView(app, ksFormat(T_("Annotation of %s"), path), nodes, logs))
        missingWindow(QStringLiteral("annotate"));
}

// Differences of the log-history window.

namespace {

KsScmLogHistorySelection historySelection(const KsGitLogHistoryHost &host, const QString &focus) {
    return {focus, host.currentCommitSelections(), host.currentFileSelection(),
            [&host](int row) { return host.changesNode(row).action; }};
}

}  // namespace

bool GitMainWindowActions::enablerTableGitDiffLogHistory() const {
    const KsGitLogHistoryHost *host = logHistoryHost();
    if (!host || !main_window)
        return false;
    return ksScmLogHistoryDiffTarget(historySelection(*host, main_window->focusIsIn())) != KsScmLogHistoryDiff::None;
}

void GitMainWindowActions::tableActionGitDiffLogHistory() {
    const KsGitLogHistoryHost *host = logHistoryHost();
    if (!host || !main_window)
        return;
    ksScmLogHistoryDiffDispatch(
        historySelection(*host, main_window->focusIsIn()), [this] { diffLogHistory(); }, [this] { diffFileChanges(); });
}

void GitMainWindowActions::diffLogHistory() {
    const KsGitLogHistoryHost *host = logHistoryHost();
    if (!host)
        return;
    const std::vector<int> rows = host->currentCommitSelections();
    const auto project = host->historyGitProject();
    if (rows.empty() || rows.size() > 2 || !project)
        return;
    const std::optional<QString> filename = host->historyFilename();
    const int old_row = rows.back();
    const QString commit_old = host->commitForRow(old_row);
    const QString heading_old =
        ksFormatNamed(T_("commit %(commit_old)s date %(date_old)s"),
                      {{QStringLiteral("commit_old"), ksFmtValue(commit_old)},
                       {QStringLiteral("date_old"), ksFmtValue(host->dateStringForRow(old_row))}});
    std::optional<QString> commit_new;
    QString heading_new;
    std::shared_ptr<const KsGitFileState> state = filename ? project->getGitFileState(*filename) : nullptr;
    if (rows.size() == 2) {
        commit_new = host->commitForRow(rows.front());
        heading_new = ksFormatNamed(T_("commit %(commit_new)s date %(date_new)s"),
                                    {{QStringLiteral("commit_new"), ksFmtValue(*commit_new)},
                                     {QStringLiteral("date_new"), ksFmtValue(host->dateStringForRow(rows.front()))}});
    } else if (state) {
        heading_new = state->isStagedModified()     ? QStringLiteral("Staged")
                      : state->isUnstagedModified() ? QStringLiteral("Working")
                                                    : QStringLiteral("HEAD");
    } else {
        heading_new = QStringLiteral("Working");
    }
    if (filename) {
        const QString title = ksFormat(T_("Diff File %s"), *filename);
        QStringList new_lines;
        if (commit_new)
            new_lines = state->getTextLinesForCommit(*commit_new);
        else if (state->isStagedModified())
            new_lines = state->getTextLinesStaged();
        else
            new_lines = state->getTextLinesWorking();
        diffTwoFiles(title, state->getTextLinesForCommit(commit_old), new_lines, heading_old, heading_new);
        return;
    }
    const QString title = ksFormat(T_("Diff Project %s"), project->projectName());
    const QString text = commit_new ? project->cmdDiffCommitVsCommit(QStringLiteral("."), commit_old, *commit_new)
                                    : project->cmdDiffWorkingVsCommit(QStringLiteral("."), commit_old);
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    showDiffText(title, lines);
}

void GitMainWindowActions::diffFileChanges() {
    const KsGitLogHistoryHost *host = logHistoryHost();
    if (!host)
        return;
    const std::vector<int> files = host->currentFileSelection();
    const std::vector<int> commits = host->currentCommitSelections();
    const auto project = host->historyGitProject();
    if (files.empty() || commits.empty() || !project)
        return;
    const QString path = host->changesNode(files.front()).path;
    const QString commit_new = host->commitForRow(commits.front());
    const QString commit_old = commit_new + QStringLiteral("^1");
    const QString heading_new =
        ksFormatNamed(T_("commit %(commit_new)s date %(date_new)s"),
                      {{QStringLiteral("commit_new"), ksFmtValue(commit_new)},
                       {QStringLiteral("date_new"), ksFmtValue(host->dateStringForRow(commits.front()))}});
    const QString heading_old =
        ksFormatNamed(T_("commit %(commit_old)s"), {{QStringLiteral("commit_old"), ksFmtValue(commit_old)}});
    diffTwoFiles(ksFormat(T_("Diff %s"), path), project->getTextLinesForCommit(path, commit_old),
                 project->getTextLinesForCommit(path, commit_new), heading_old, heading_new);
}
