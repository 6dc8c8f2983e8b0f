// The Subversion actions that open the check-in, log-history and annotate
// windows, and the status.
#include "svn/ks_svn_ui_actions.h"

#include "svn/ks_svn_after_cancel.h"
#include "svn/ks_svn_annotate.h"
#include "svn/ks_svn_ui_actions_support.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QWidget>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <utility>

using namespace ks_svn_actions;

// Check-in.

KsTask<void> SvnMainWindowActions::treeActionSvnCheckin_Bg() {
    // The maker is a replaceable hook, so both it and the app are tested first: with either one
    // empty the action does nothing.
    auto &make = ksSvnWindows().commit_window;
    if (!app || !make)
        co_return;
    // At most one check-in window is registered under commit_key. A second request raises the
    // window that is there, and scans and opens nothing.
    if (app->hasSingleton(commit_key)) {
        if (auto *window = dynamic_cast<KsSvnCommitWindow *>(app->getSingleton(commit_key)))
            window->raiseWindow();
        co_return;
    }
    auto project = selectedSvnProject();
    if (!project)
        co_return;
    // Taken before the first co_await, because the window, and these actions with it, can go while
    // the scan runs. After the await only this local may be read until alive() has answered.
    const HostCheck host(hostWidget());
    {
        // The status of the whole working copy: marked busy like the commit.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Check in %s"), project->projectName()));
        // The lambda refers to locals of this coroutine. That holds because the frame stays
        // suspended in the co_await below until the worker is done with it.
        std::function<void()> scan = [&] { project->updateStateForCheckin(); };
        co_await ksScmOnWorker(operation.token(), scan);
    }
    if (!host.alive())
        co_return;
    KsSvnCommitWindow *window = make(app, project);
    if (!window)
        co_return;
    // commitAccepted is a plain callback that cannot await, so it starts the coroutine through the
    // app's thread switcher. Both callbacks are set before the window is shown, so that an OK or a
    // close finds them in place.
    KsScmApp *a = app;
    window->commitAccepted = [this, a] {
        a->wrapWithThreadSwitcher(KsHandler<>([this] { return commitAccepted_Bg(); }))();
    };
    window->commitClosed = [this] { commitClosed(); };
    window->showWindow();
    // commitAccepted_Bg finds the window again under this key and returns at once when it is
    // absent, so without the registration an OK would do nothing.
    app->addSingleton(commit_key, window);
    if (main_window)
        main_window->updateActionEnabledStates();
}

// Clearing m_committing tells a commit still running that its window is gone: commitAccepted_Bg
// then finds null at its end and touches no window. The key may already be free here, since a
// successful commit pops it before it closes the window.
void SvnMainWindowActions::commitClosed() {
    m_committing = nullptr;
    if (app && app->hasSingleton(commit_key))
        app->popSingleton(commit_key);
}

// Runs the commit on the worker and sorts its end into three results: failure holds text for the
// window, unexpected a fault to rethrow, cancelled a cancel to rethrow. Status, progress and
// window are put right first, and the exceptions leave only at the very end.
KsTask<void> SvnMainWindowActions::commitAccepted_Bg() {
    // A set m_committing means that a commit is running, so a second OK meanwhile is ignored.
    if (!app || !app->hasSingleton(commit_key) || m_committing)
        co_return;
    auto *window = dynamic_cast<KsSvnCommitWindow *>(app->getSingleton(commit_key));
    if (!window)
        co_return;
    // Everything the worker needs is copied out of the window here, as the user may close it while
    // the commit runs.
    auto project = window->svn_project;
    const QString message = window->getMessage();
    const QStringList paths = window->getAllCommitIncludedFiles();
    // The window stays until the commit is in: a refusal keeps the message
    // and the choices for another OK.
    m_committing = window;
    // Clears the text that an earlier refusal left in the window.
    window->showFeedback({});
    window->setCommitRunning(true);
    const QString header = ksFormat(T_("Check in %s"), project->projectName());
    ksLog().infoheader(header);
    setStatusAction(header);
    if (progress)
        progress->start(T_("Sent %(count)d"), 0);
    std::optional<QString> failure;
    std::exception_ptr unexpected;  // a fault of the program, not a refusal
    std::exception_ptr cancelled;
    bool made_nothing = false;  // the library answered with no revision
    // The revision of a commit that the cancel came too late for.
    const auto landed = std::make_shared<std::optional<long>>();
    // The status bar's Cancel ends a commit that waits on the server.
    KsScmOperation operation(*this, project, header, dynamic_cast<QWidget *>(window));
    {
        std::function<void()> call = [&] {
            try {
                // What the repository had, to tell afterwards whether a
                // cancelled commit made its revision.
                long youngest = -1;
                // When this question fails, youngest stays at -1 and the commit is still tried.
                try {
                    youngest = ks_svn_after_cancel::youngestRevision(*project);
                } catch (const KsSvnError &) {
                    // The commit tells what fails; the check then says it cannot tell.
                }
                // Set before cmdCommit starts, since a cancel can come at any moment during it,
                // and after youngest is known, since the check is given that number.
                operation.setAfterCancel(ks_svn_after_cancel::commitCheck(project, header, youngest, message, paths,
                                                                          landed, operation.token()));
                // Only the first line of the message is logged: "Fix crash", a blank line and
                // "Details" give the headline "Fix crash".
                if (auto commit_id = project->cmdCommit(message, paths))
                    ksLog().info(named(T_("Committed \"%(headline)s\" as %(commit_id)s"),
                                       {{"headline", ksFmtValue(message.section(u'\n', 0, 0))},
                                        {"commit_id", ksFmtValue(*commit_id)}}));
                else
                    made_nothing = true;
            } catch (const KsCancelledError &) {
                // Passed on ahead of the handlers below; otherwise catch (...) would take a cancel
                // for a fault of the program and show it as a failure.
                throw;
            } catch (const KsSvnError &e) {
                // The error goes to two places: the log, under this heading, and the window, as
                // the joined lines in failure.
                project->logClientError(e, ksFormat("Cannot Check in %s", project->projectName()));
                failure = SvnProject::clientErrorToStrList(e).join(u'\n');
                ks_svn_after_cancel::releaseWorkingCopy(*project, header);
            } catch (...) {
                // Held rather than thrown, so that the steps after the worker still end the
                // progress and make the window usable again.
                unexpected = std::current_exception();
                failure = ksFailureSummary(unexpected);
            }
        };
        try {
            co_await ksScmOnWorker(operation.token(), call);
        } catch (const KsCancelledError &) {
            // Kept in a variable because C++ allows no co_await inside a catch handler, and end_Bg
            // has to be awaited with it further down.
            cancelled = std::current_exception();
        }
    }
    // Paths with no change of their own (say, the old children of a replaced
    // folder without the folder): the window stays for another choice.
    if (!cancelled && !failure && made_nothing) {
        // Filling failure sends this case down the path of a refusal: the window stays open and
        // shows the text.
        failure = ksFormat(T_("Nothing was checked in: %s"), T_("none of the chosen paths has a change of its own"));
        ksLog().warning(*failure);
    }
    // The cancel came too late: the revision is in, as after a success.
    if (!cancelled && !failure && *landed)
        ksLog().info(named(T_("Committed \"%(headline)s\" as %(commit_id)s"),
                           {{"headline", ksFmtValue(message.section(u'\n', 0, 0))},
                            {"commit_id", ksFmtValue(QStringLiteral("r%1").arg(**landed))}}));
    setStatusAction();
    if (progress)
        progress->end();
    // A window that closes once the commit is in is no singleton for the
    // rescan to refresh.
    if (!cancelled && !failure && m_committing && app->hasSingleton(commit_key) &&
        app->getSingleton(commit_key) == m_committing)
        app->popSingleton(commit_key);
    // Its lines, then the working copy as it is now, then what the window
    // says.
    cancelled = co_await operation.end_Bg(cancelled);
    // Null when the user closed the window meanwhile.
    // A cancelled commit keeps the window, as a refusal does.
    if (KsSvnCommitWindow *still = std::exchange(m_committing, nullptr)) {
        // Undoes setCommitRunning(true) for every outcome; without it a window kept after a
        // refusal or a cancel would still count as running.
        still->setCommitRunning(false);
        if (failure)
            still->showFeedback(*failure);
        else if (!cancelled)
            still->closeWindow();
    }
    // Rethrown only now, when the window and the operation are settled. A program fault goes
    // before a cancel if both are set.
    if (unexpected)
        std::rethrow_exception(unexpected);
    if (cancelled)
        std::rethrow_exception(cancelled);
}

// History.

KsTask<void> SvnMainWindowActions::treeActionSvnLogHistory_Bg() {
    auto node = selectedSvnProjectTreeNode();
    auto project = selectedSvnProject();
    if (!node || !project)
        co_return;
    co_await actionSvnLogHistory_Bg(project, node->relativePath());
}

// svnOf yields null for a project of another kind, and actionSvnLogHistory_Bg returns at once on
// null, so such a row is passed over.
KsTask<void> SvnMainWindowActions::tableActionSvnLogHistory_Bg() {
    if (!table_view)
        co_return;
    co_await table_view->tableActionViewRepo_Bg(
        Exec([this](ScmProjectPtr p, QString path) { return actionSvnLogHistory_Bg(svnOf(p), path); }));
}

// Makes two trips to the worker with a modal dialog between them: first the file's tags, which
// fill the dialog, then the log that the chosen options ask for. After each trip the host is
// checked before a member is used.
KsTask<void> SvnMainWindowActions::actionSvnLogHistory_Bg(SvnProjectPtr project, QString path) {
    auto &make = ksSvnWindows().log_history_view;
    if (!project || !make)
        co_return;
    if (progress)
        progress->start(T_("Finding Tags"));
    const HostCheck host(hostWidget());
    const QString what = ksFormat(T_("History %s"), project->projectName());
    std::vector<KsSvnLogEntry> tags;
    {
        // The tags may come from the server; the operation ends before the
        // options dialog opens.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project, what);
        // A failed tag lookup does not end the action: it is logged, and the dialog opens with an
        // empty list of tags.
        std::function<void()> find = [&] {
            if (!logClientFailure(
                    *project, [&] { tags = project->cmdTagsForFile(path); },
                    ksFormat("Cannot get tags for %s:%s", project->projectName(), path)))
                tags.clear();
        };
        try {
            co_await ksScmOnWorker(operation.token(), find);
        } catch (const KsCancelledError &) {
            // progress is a member, so it may be read only while the host is alive. The cancel is
            // passed on either way.
            if (host.alive() && progress)
                progress->end();
            throw;
        }
    }
    if (!host.alive())
        co_return;
    if (progress)
        progress->end();
    QStringList tag_names;
    for (const auto &t : tags)
        tag_names << t.tag_name;
    KsScmLogHistoryOptions options(app, tag_names, hostWidget());
    // Leaving here needs no tidying: the progress has ended and the status is not set until the
    // options are accepted.
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    const auto tag = options.getTag();
    const auto limit = options.getLimit();
    const auto since = options.getSince();
    const auto until = options.getUntil();
    setStatusAction(named(T_("Log for %(filename)s"), {{"filename", ksFmtValue(path)}}));
    if (progress)
        progress->start(T_("Logs %(count)d"));
    // No value means that the read failed; an empty list means that it succeeded and found
    // nothing. Only the first stops the window from opening.
    std::optional<std::vector<KsSvnLogEntry>> entries;
    std::optional<KsSvnRevision> oldest;
    if (tag) {
        auto it = std::find_if(tags.begin(), tags.end(), [&](const KsSvnLogEntry &t) { return t.tag_name == *tag; });
        if (it != tags.end()) {
            // Copied out before tags is replaced, which invalidates the iterator. From here on
            // tags holds just the chosen one, so no other tag is merged into the history.
            KsSvnLogEntry chosen = *it;
            tags = {chosen};
            oldest = KsSvnRevision::ofNumber(chosen.revision);
        }
    }
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project, what);
        std::function<void()> read = [&] {
            logClientFailure(
                *project,
                [&] {
                    // A chosen tag takes the place of the other options. With a tag at revision
                    // 120 and a limit of 50, the call gets no limit, no dates and 120 as oldest;
                    // without a tag it gets the limit and dates, and oldest is empty.
                    entries = project->cmdCommitLogForFile(path, tag ? std::nullopt : limit, tag ? std::nullopt : since,
                                                           tag ? std::nullopt : until, oldest);
                },
                ksFormat("Cannot get commit logs for %s:%s", project->projectName(), path));
        };
        try {
            co_await ksScmOnWorker(operation.token(), read);
        } catch (const KsCancelledError &) {
            if (host.alive()) {
                if (progress)
                    progress->end();
                setStatusAction();
            }
            throw;
        }
    }
    if (!host.alive())
        co_return;
    // The failure is already in the log, so only progress and status are reset.
    if (!entries) {
        if (progress)
            progress->end();
        setStatusAction();
        co_return;
    }
    if (!entries->empty()) {
        // Tags are appended after the commits and the sort is stable, so at equal revisions the
        // commit stays ahead of its tag: commits 9 and 5 with a tag at 5 give 9, 5, tag 5. With no
        // commits the tags are left out as well.
        entries->insert(entries->end(), tags.begin(), tags.end());
        std::stable_sort(entries->begin(), entries->end(),
                         [](const KsSvnLogEntry &a, const KsSvnLogEntry &b) { return a.revision > b.revision; });
    }
    if (progress)
        progress->end();
    setStatusAction();
    KsSvnLogHistoryWindow *window =
        make(app, named(T_("Commit Log for %(project)s:%(path)s"),
                        {{"project", ksFmtValue(project->projectName())}, {"path", ksFmtValue(path)}}));
    if (!window)
        co_return;
    window->showCommitLogForFile(project, path, std::move(*entries));
    if (window->window())
        window->window()->show();
}

// Annotation.

KsTask<void> SvnMainWindowActions::tableActionSvnAnnotate_Bg() {
    if (!table_view)
        co_return;
    // One operation for the whole selection: the library asks the server.
    std::optional<KsScmOperation> operation;
    if (const SvnProjectPtr project = selectedSvnProject())
        operation.emplace(KsScmOperation::ReadsOnly{}, *this, project,
                          ksFormat(T_("Annotate %s"), project->projectName()));
    co_await table_view->tableActionViewRepo_Bg(
        Exec([this](ScmProjectPtr p, QString path) { return actionSvnAnnotate_Bg(svnOf(p), path); }));
}

// Fetches the annotated lines first and then the logs of the revisions they name, and opens the
// view only after both. Failed annotations open no view; failed logs still open one, without log
// details.
KsTask<void> SvnMainWindowActions::actionSvnAnnotate_Bg(SvnProjectPtr project, QString path) {
    if (!project)
        co_return;
    const HostCheck host(hostWidget());
    // No operation is opened here, as the table action holds one for the whole selection. Both
    // worker trips use the token that is current at this point.
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    setStatusAction(ksFormat(T_("Annotate %s"), path));
    if (progress)
        progress->start(T_("Annotate %(count)d"), 0);
    std::optional<std::vector<AnnotateNode>> nodes;
    // The set drops duplicates and keeps order, so its ends give the range to fetch: lines from
    // revisions 7, 12 and 7 make {7, 12}, and the log is asked for with 12 and 7.
    std::set<long> revisions;
    std::function<void()> annotate = [&] {
        logClientFailure(
            *project,
            [&] {
                nodes = project->cmdAnnotationForFile(path);
                // A line changed in the working copy has no revision, and no log.
                for (const auto &node : *nodes)
                    if (const std::optional<long> rev = ksParseDecimal<long>(node.log_id))
                        revisions.insert(*rev);
            },
            ksFormat("Cannot get annotations for %s:%s", project->projectPath(), path));
    };
    ScmCommitLogMap commits;
    std::function<void()> logs = [&] {
        // An empty file has no lines and so no revisions to fetch.
        if (revisions.empty())
            return;
        const bool fetched = logClientFailure(
            *project,
            [&] {
                // One call covers the whole span of revisions. The map is keyed by the number as
                // decimal text, such as "12".
                for (const auto &[rev, node] :
                     project->cmdCommitLogForAnnotateFile(path, *revisions.rbegin(), *revisions.begin()))
                    commits.insert(QString::number(rev), node);
            },
            ksFormat("Cannot get commit logs for %s:%s", project->projectPath(), path));
        if (!fetched)
            commits.clear();
    };
    try {
        co_await ksScmOnWorker(token, annotate);
        // The early return leaves progress and status alone, since they belong to actions that are
        // gone with the window.
        if (!host.alive())
            co_return;
        if (!nodes) {
            if (progress)
                progress->end();
            setStatusAction();
            co_return;
        }
        // Ended and started again so that the second trip has its own text and counts from 0.
        if (progress) {
            progress->end();
            progress->start(T_("Annotate Commit Logs %(count)d"), 0);
        }
        co_await ksScmOnWorker(token, logs);
    } catch (const KsCancelledError &) {
        if (host.alive()) {
            if (progress)
                progress->end();
            setStatusAction();
        }
        // Rethrown so that the caller learns of the cancel, whereas a client failure ends this
        // file with a normal return.
        throw;
    }
    if (!host.alive())
        co_return;
    setStatusAction();
    if (progress)
        progress->end();
    // nodes surely has a value here, because the case without one returned after the first trip.
    auto *view = new KsSvnAnnotateView(app, ksFormat(T_("Annotation of %s"), path));
    view->showAnnotationForFile(*nodes, commits);
    view->show();
}

void SvnMainWindowActions::treeActionSvnStatus() { ksLog().info(QStringLiteral("Not implemented yet")); }
