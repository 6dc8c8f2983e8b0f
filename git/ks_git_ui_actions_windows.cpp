// The git actions that open the status, commit, log-history and annotate
// windows, and the diffs of the log-history window.
#include "git/ks_git_first_line.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_progress.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_translate.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace {

// Returns the hash's values, not its keys, in the hash's own unspecified order, so a caller that
// shows them has to sort them. It runs git and is therefore called from the worker.
QStringList tagNames(const GitProject &project) {
    QStringList names;
    const QHash<QString, QString> tags = project.cmdTagsForRepository();
    for (auto it = tags.begin(); it != tags.end(); ++it)
        names.append(it.value());
    return names;
}

// The request is filled by position: tag, limit, since, until. A change to the order of the
// struct's fields has to be repeated here.
KsGitLogHistoryRequest requestFrom(const KsLogHistoryOptions &options) {
    return KsGitLogHistoryRequest{options.getTag(), options.getLimit(), options.getSince(), options.getUntil()};
}

}  // namespace

// Status.

KsTask<void> GitMainWindowActions::treeActionGitStatus() {
    const auto project = selectedGitProject();
    if (!project)
        co_return;
    // Taken before the first suspension, so that the check after it can tell whether this object
    // may still be used.
    const KsScmRoutineGuard guard(*this);
    // Declared outside the operation's block, because the worker fills them by reference and the
    // window needs them after the operation has ended.
    std::vector<KsGitCommit> unpushed;
    std::vector<std::tuple<QString, QString, std::optional<QString>>> staged;
    std::vector<std::pair<QString, QString>> untracked;
    {
        // The inner block ends the operation as soon as git has been read, so the project is not
        // held by it while the status window opens.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Status %s"), project->projectName()));
        const auto read = [&] {
            unpushed = project->getUnpushedCommits();
            staged = project->getReportStagedFiles();
            untracked = project->getReportUntrackedFiles();
        };
        // The lambda captures this routine's locals by reference. That holds because the
        // coroutine's frame stays alive while it is suspended here.
        co_await ksScmOnWorker(read);
    }
    // From here on the code uses members such as app, so a failed check has to leave at once.
    if (!guard.check(QStringLiteral("treeActionGitStatus")))
        co_return;
    QWidget *window =
        ksGitShowStatusView(app, ksFormat(T_("Status for %s"), project->projectName()), unpushed, staged, untracked);
    if (!window)
        missingWindow(QStringLiteral("status"));
}

// Commit.

void GitMainWindowActions::treeActionGitCommit() {
    // One commit window at a time: a second call brings the registered one to the front and makes
    // no new one. If something else is registered under the key, the cast gives null and the call
    // just returns.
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
    // The hooks have to exist before the window does, yet one of them needs the window. They share
    // the holder, which is null until the window has been made, and an OK before that does
    // nothing.
    KsGitCommitWindowHooks hooks;
    // The hook is a plain function and the commit a coroutine, so the switcher wraps the routine
    // into a callable, and the trailing parentheses start it at once.
    hooks.commit_accepted = [this, holder] {
        if (*holder)
            app->wrapWithThreadSwitcher(KsHandler<>([this, holder] { return commitAccepted_Bg(*holder); }),
                                        QStringLiteral("commitAccepted_Bg"))();
    };
    hooks.commit_closed = [this] { commitClosed(); };
    KsGitCommitWindow *window = ksGitMakeCommitDialog(app, project, std::move(hooks));
    // Without a window nothing is registered, so the next call starts afresh and does not find a
    // dead entry.
    if (!window) {
        missingWindow(QStringLiteral("commit"));
        return;
    }
    *holder = window;
    window->window()->show();
    app->addSingleton(commit_key, window);
    main_window->updateActionEnabledStates();
}

// Checks the index and commits on the worker, then takes one of three ways: git or the worker
// failed, the staged files had changed, or the commit was made. Each way ends the operation before
// it has its last word with the window. The window is a raw pointer, so every use of it after the
// first suspension stands behind a test that it still exists.
KsTask<void> GitMainWindowActions::commitAccepted_Bg(KsGitCommitWindow *window) {
    // The window stays open for a commit after the rebase.
    if (refusedWhileRebasing(window->getGitProject()))
        co_return;
    // Project, message and shown paths are copied out now, because the window may be gone by the
    // time the worker needs them.
    const auto project = window->getGitProject();
    const QString message = window->getMessage();
    const QStringList shown = window->shownStagedPaths();
    // Takes away what an earlier refused attempt left in the window.
    window->showCommitFeedback({});
    window->showCommitRunning(true);
    // The user may close the window while git runs.
    const QPointer<QWidget> alive(window->window());
    bool changed = false;
    std::optional<KsGitCommit> commit;
    // An exception is stored here and dealt with after the try block, because C++ allows no
    // co_await inside a catch handler and ending the operation needs one.
    std::exception_ptr failure;
    // Not marked as reading only, since a commit changes the repository. It is ended by hand on
    // each way out below, so that the rescan comes before the final feedback or the closing.
    KsScmOperation operation(*this, project, ksFormat(T_("Commit %s"), project->projectName()), window->window());
    // A cancel once git had written the commit (a post-commit hook
    // held): the commit was done, and the window goes on as after it.
    std::optional<QString> head_before;
    // Without head_before the worker had not come as far as the commit, so nothing can have
    // changed. With it, the project compares against that revision and can fill in the commit that
    // git had already written.
    operation.setAfterCancel([&] {
        if (!head_before)
            return KsCancelToken::Outcome::Unchanged;
        return project->afterCancelledCommit(*head_before, commit);
    });
    try {
        const auto staged_then_commit = [&] {
            // git commits its whole index: staged from elsewhere since the
            // window last showed it, the commit would take files the user
            // never saw.
            if (project->cmdStagedPaths() != shown) {
                // The two lists are compared element by element, so the order counts too: a, b
                // against b, a is taken as a change. The flag carries the result back, and git
                // commit is not started.
                changed = true;
                return;
            }
            // Read after the index check and directly before the commit. A value here therefore
            // also tells the cancel callback that the commit may have begun.
            head_before = project->cmdRevision(QStringLiteral("HEAD"));
            commit = project->cmdCommit(message);
        };
        co_await ksScmOnWorker(staged_then_commit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        window->showCommitRunning(false);
    // Its lines first, then the rescan (a hook may have rewritten files
    // before it refused, a failed commit may have changed the index), then
    // what the window says.
    if (failure) {
        // The stored exception is thrown again just to learn its type. A git command error becomes
        // text for the window, and anything else stays in failure for the caller.
        std::optional<QString> feedback;
        try {
            std::rethrow_exception(failure);
        } catch (const KsGitCommandError &error) {
            // Refused (a hook, no identity): the window keeps the message and
            // its registration, ready for another OK.
            reportGitCommandError(error);
            // Git's own words come first. A hook that ends with code 1 and prints nothing gives
            // "git commit failed with exit code 1".
            const QString text = error.stdErrText();
            feedback = text.isEmpty() ? ksFormat(T_("git commit failed with exit code %d"), error.exitCode()) : text;
            // The refusal has been reported, so it must not also travel on as an exception.
            failure = nullptr;
        } catch (...) {
        }
        // What end_Bg hands back replaces the stored failure, and that result decides whether
        // anything is thrown below.
        failure = co_await operation.end_Bg(failure);
        if (feedback && alive)
            window->showCommitFeedback(*feedback);
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // The window keeps its registration and its message here, so the user can look at the new list
    // and press OK again.
    if (changed) {
        const QString text =
            T_("The staged files have changed since this window showed them: nothing was committed. "
               "Check the files shown now and press OK again");
        log->warning(text);
        // The window follows the project's new scan.
        co_await operation.end_Bg();
        if (alive)
            window->showCommitFeedback(text);
        co_return;
    }
    // While git ran the user may have closed this window and opened another one. Comparing the
    // pointers keeps the newer window's registration in place.
    if (alive && app->hasSingleton(commit_key) && app->getSingleton(commit_key) == window)
        app->popSingleton(commit_key);
    // Failure and changed have both returned above, so commit holds a value here, from cmdCommit
    // or from the callback after a cancel.
    log->infoheader(ksFormat(T_("Committed \"%s\" as %s"), ksGitFirstLine(message), commit->id));
    co_await operation.end_Bg();
    // Closed last, after the operation has ended. The registration is already gone, which
    // commitClosed allows for.
    if (alive)
        window->window()->close();
}

// After a successful commit the registration was removed before the window closed, so a missing
// entry is normal here and must not be popped a second time.
void GitMainWindowActions::commitClosed() {
    if (app->hasSingleton(commit_key))
        app->popSingleton(commit_key);
}

// Commit history.

KsTask<void> GitMainWindowActions::treeTableActionGitLogHistory_Bg() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionGitLogHistory_Bg(); }),
                            KsHandler<>([this] { return tableActionGitLogHistory_Bg(); }));
}

// The tags are read first because the options dialog offers them. The project's history window is
// made after the user has accepted.
KsTask<void> GitMainWindowActions::treeActionGitLogHistory_Bg() {
    const auto project = selectedGitProject();
    if (!project)
        co_return;
    const KsScmRoutineGuard guard(*this);
    QStringList all_tags;
    {
        // Ends before the dialog opens: only git is cancelled.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("History %s"), project->projectName()));
        const auto read_tags = [&] { all_tags = tagNames(*project); };
        co_await ksScmOnWorker(read_tags);
    }
    if (!guard.check(QStringLiteral("treeActionGitLogHistory_Bg")))
        co_return;
    // Descending by plain text comparison, not by version number: "v1.9" comes before "v1.10",
    // because "9" is greater than "1".
    std::sort(all_tags.begin(), all_tags.end(), std::greater<>());
    KsScmLogHistoryOptions options(app, all_tags, hostWidget());
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    KsMainWindow *made = factory->logHistoryView(app, ksFormat(T_("Commit Log for %s"), project->projectName()));
    // The factory returns the general window type. The cast gives null both for no window and for
    // a window of another kind, so one test covers the two.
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

// Project and path are taken by value, because a coroutine's reference parameters could dangle
// once it has been suspended.
KsTask<void> GitMainWindowActions::actionGitLogHistory_Bg(ScmProjectPtr project, QString path) {
    // A project of another backend gives null here and is passed over without a message.
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    // No tags are read for a single file, so the dialog gets an empty list and no git runs before
    // it opens.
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
    // One operation for the whole selection; a textconv may hold git.
    std::optional<KsScmOperation> operation;
    // With no project selected the optional stays empty and the annotation runs without an
    // operation. Otherwise the operation lasts until the whole selection has been handled.
    if (const auto project = selectedGitProject())
        operation.emplace(KsScmOperation::ReadsOnly{}, *this, project,
                          ksFormat(T_("Annotate %s"), project->projectName()));
    co_await table_view->tableActionViewRepo_Bg(KsScmTableView::ExecuteHandler(
        [this](const ScmProjectPtr &project, const QString &path) { return actionGitAnnotate_Bg(project, path); }));
}

// Reads in two steps on the worker: first the commit id of each line, then the log entries of
// those ids. After each step it returns to the foreground and checks the guard before it touches
// progress or status.
KsTask<void> GitMainWindowActions::actionGitAnnotate_Bg(ScmProjectPtr project, QString path) {
    auto git = std::dynamic_pointer_cast<GitProject>(project);
    if (!git)
        co_return;
    trace(ksFormat("actionGitAnnotate_Bg %r", path));
    const KsScmRoutineGuard guard(*this, project);
    setStatusAction(ksFormat(T_("Annotate %s"), path));
    progress->start(T_("Annotate %(count)d"), 0);
    std::vector<AnnotateNode> nodes;
    // A set, since many lines share a commit: three lines with the ids a, a, b ask for two log
    // entries.
    QSet<QString> ids;
    std::exception_ptr failure;
    // git's refusal (a path that HEAD does not have, a branch without a
    // commit) is its own line, not a failure of ours.
    std::optional<KsGitCommandError> refused;
    // The explicit switches stand outside the try blocks. Errors are stored in between, so the way
    // back to the foreground is taken after a failure as well.
    co_await switchToBackground();
    try {
        nodes = git->cmdAnnotationForFile(path);
        for (const AnnotateNode &node : nodes)
            ids.insert(node.log_id);
    } catch (const KsGitCommandError &error) {
        refused = error;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await switchToForeground();
    if (!guard.check(QStringLiteral("actionGitAnnotate_Bg")))
        co_return;
    // Closes the first progress before the second may start, so that starts and ends stay paired.
    progress->end();
    QHash<QString, GitCommitLogNodePtr> logs;
    // Without a complete annotation the set of ids is of no use, so the second read is skipped.
    if (!failure && !refused) {
        progress->start(T_("Annotate Commit Logs %(count)d"), 0);
        co_await switchToBackground();
        try {
            logs = git->cmdCommitLogForAnnotateFile(path, ids);
        } catch (const KsGitCommandError &error) {
            refused = error;
        } catch (...) {
            failure = std::current_exception();
        }
        co_await switchToForeground();
        if (!guard.check(QStringLiteral("actionGitAnnotate_Bg")))
            co_return;
        // Ends the second progress on the error ways. The good way ends it just before the window
        // opens, so each start gets one end.
        if (failure || refused)
            progress->end();
    }
    // A cancel, a refusal or a failure leaves no progress or status behind.
    setStatusAction();
    // A failure goes to the caller as an exception, while a refusal is logged in git's words. At
    // most one of the two is set, because the second step is skipped once the first has set
    // either.
    if (failure)
        std::rethrow_exception(failure);
    if (refused) {
        git->logCommandError(*refused);
        co_return;
    }
    progress->end();
    if (!ksGitShowAnnotateView(app, ksFormat(T_("Annotation of %s"), path), nodes, logs))
        missingWindow(QStringLiteral("annotate"));
}

// Differences of the log-history window.

bool GitMainWindowActions::enablerTableGitDiffLogHistory() const { return enablerLogHistoryDiff(); }

void GitMainWindowActions::tableActionGitDiffLogHistory() {
    // The history components call a plain function; the texts come from git,
    // on the worker.
    app->wrapWithThreadSwitcher(KsHandler<>([this] { return tableActionGitDiffLogHistory_Bg(); }),
                                QStringLiteral("tableActionGitDiffLogHistory"))();
}

// The callbacks are plain functions and cannot wait for a coroutine, so they just note the choice,
// and the matching routine is awaited afterwards. If neither is called, nothing happens.
KsTask<void> GitMainWindowActions::tableActionGitDiffLogHistory_Bg() {
    bool commits = false;
    bool file = false;
    logHistoryDiff([&] { commits = true; }, [&] { file = true; });
    if (commits)
        co_await diffLogHistory();
    else if (file)
        co_await diffFileChanges();
}

// Two selected rows compare two commits, and one row compares its commit with the present state. A
// window on a file shows both sides of that file, and one on the project streams git's own diff.
// Everything needed from the host is copied before the first suspension, because the host may
// close meanwhile.
KsTask<void> GitMainWindowActions::diffLogHistory() {
    const KsGitLogHistoryHost *host = logHistoryHost();
    if (!host)
        co_return;
    const std::vector<int> rows = host->currentCommitSelections();
    const auto project = host->historyGitProject();
    if (rows.empty() || rows.size() > 2 || !project)
        co_return;
    const std::optional<QString> filename = host->historyFilename();
    // The last selected row counts as the old side and the first as the new one: for the rows 2
    // and 5, row 5 is old and row 2 new. With a single row this is that row.
    const int old_row = rows.back();
    const QString commit_old = host->commitForRow(old_row);
    const QString heading_old =
        ksFormatNamed(T_("commit %(commit_old)s date %(date_old)s"),
                      {{QStringLiteral("commit_old"), ksFmtValue(commit_old)},
                       {QStringLiteral("date_old"), ksFmtValue(host->dateStringForRow(old_row))}});
    // Stays empty for a single row, which the reads below take as a comparison with the staged or
    // working text.
    std::optional<QString> commit_new;
    QString heading_new;
    std::shared_ptr<const KsGitFileState> state = filename ? project->getGitFileState(*filename) : nullptr;
    if (rows.size() == 2) {
        commit_new = host->commitForRow(rows.front());
        heading_new = ksFormatNamed(T_("commit %(commit_new)s date %(date_new)s"),
                                    {{QStringLiteral("commit_new"), ksFmtValue(*commit_new)},
                                     {QStringLiteral("date_new"), ksFmtValue(host->dateStringForRow(rows.front()))}});
    } else if (state) {
        // The heading has to agree with the text chosen further down: staged changes win over
        // unstaged ones. A file with neither is headed HEAD, while its lines are read from the
        // working copy.
        heading_new = state->isStagedModified()     ? QStringLiteral("Staged")
                      : state->isUnstagedModified() ? QStringLiteral("Working")
                                                    : QStringLiteral("HEAD");
    } else {
        heading_new = QStringLiteral("Working");
    }
    // The history window may close while git works: its actions go with it.
    const KsScmRoutineGuard guard(*this);
    if (!filename) {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
        // The window takes git's lines as git writes them; closed, it ends git.
        const auto feed = std::make_shared<KsDiffLineFeed>(operation.token());
        // The window opens before git has written anything. The worker then fills the same shared
        // feed, so lines can appear while git is still running.
        showDiffText(ksFormat(T_("Diff Project %s"), project->projectName()), feed);
        const auto read = [&] {
            feed->fill([&] {
                if (commit_new)
                    project->cmdDiffCommitVsCommit(QStringLiteral("."), commit_old, *commit_new, feed->outputSink());
                else
                    project->cmdDiffWorkingVsCommit(QStringLiteral("."), commit_old, feed->outputSink());
            });
        };
        co_await ksScmOnWorker(read);
        // The result is not needed, since nothing of this object is used afterwards.
        guard.check(QStringLiteral("diffLogHistory"));
        co_return;
    }
    QStringList old_lines;
    QStringList new_lines;
    // Stays false unless both sides were read, and then no diff window opens.
    bool read_them = false;
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
        const auto read = [&] {
            read_them = ksScmReadDiffSides(*filename, [&] {
                if (commit_new)
                    new_lines = state->getTextLinesForCommit(*commit_new);
                else if (state->isStagedModified())
                    new_lines = state->getTextLinesStaged();
                else
                    new_lines = state->getTextLinesWorking();
                old_lines = state->getTextLinesForCommit(commit_old);
            });
        };
        co_await ksScmOnWorker(read);
    }
    if (!guard.check(QStringLiteral("diffLogHistory")))
        co_return;
    if (read_them)
        diffTwoFiles(ksFormat(T_("Diff File %s"), *filename), old_lines, new_lines, heading_old, heading_new);
}

// Compares the first selected file of the first selected commit with the same path in that
// commit's parent. Further selected rows are ignored.
KsTask<void> GitMainWindowActions::diffFileChanges() {
    const KsGitLogHistoryHost *host = logHistoryHost();
    if (!host)
        co_return;
    const std::vector<int> files = host->currentFileSelection();
    const std::vector<int> commits = host->currentCommitSelections();
    const auto project = host->historyGitProject();
    if (files.empty() || commits.empty() || !project)
        co_return;
    const QString path = host->changesNode(files.front()).path;
    const QString commit_new = host->commitForRow(commits.front());
    // In git's notation "^1" is the first parent, so "abc^1" is the commit before "abc", and for a
    // merge it is the branch merged into.
    const QString commit_old = commit_new + QStringLiteral("^1");
    const QString heading_new =
        ksFormatNamed(T_("commit %(commit_new)s date %(date_new)s"),
                      {{QStringLiteral("commit_new"), ksFmtValue(commit_new)},
                       {QStringLiteral("date_new"), ksFmtValue(host->dateStringForRow(commits.front()))}});
    // The parent is derived from the commit's name and not from a row of the window, so there is
    // no row to take a date from.
    const QString heading_old =
        ksFormatNamed(T_("commit %(commit_old)s"), {{QStringLiteral("commit_old"), ksFmtValue(commit_old)}});
    const KsScmRoutineGuard guard(*this);
    QStringList old_lines;
    QStringList new_lines;
    bool read_them = false;
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
        const auto read = [&] {
            read_them = ksScmReadDiffSides(path, [&] {
                old_lines = project->getTextLinesForCommit(path, commit_old);
                new_lines = project->getTextLinesForCommit(path, commit_new);
            });
        };
        co_await ksScmOnWorker(read);
    }
    if (!guard.check(QStringLiteral("diffFileChanges")) || !read_them)
        co_return;
    diffTwoFiles(ksFormat(T_("Diff %s"), path), old_lines, new_lines, heading_old, heading_new);
}
