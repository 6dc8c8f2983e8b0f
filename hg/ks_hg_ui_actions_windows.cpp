// The Mercurial actions that open the status, log-history, annotate and
// commit windows.
#include "hg/ks_hg_ui_actions.h"
#include "hg/ks_hg_window_makers.h"

#include "hg/ks_hg_client.h"
#include "hg/ks_hg_project.h"
#include "hg/ks_hg_scan.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {

KsHgLogHistoryRequest requestFrom(const KsScmLogHistoryOptions &options) {
    return {options.getLimit(), options.getSince(), options.getUntil()};
}

// A name as one word of a POSIX shell's command line that gives hg its exact
// bytes: the bytes that are not UTF-8 cannot be typed, printf writes them.
QString shellWord(const QString &path) {
    static const QString plain = QStringLiteral("_./+-@%=:,");
    const bool as_is = !path.isEmpty() && std::all_of(path.begin(), path.end(), [](QChar c) {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || plain.contains(c);
    });
    if (as_is)
        return path;
    QString word, quoted, bytes;
    auto flush = [&] {
        if (!quoted.isEmpty())
            word += u'\'' + quoted.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
        if (!bytes.isEmpty())
            word += QStringLiteral("\"$(printf '") + bytes + QStringLiteral("')\"");
        quoted.clear();
        bytes.clear();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        const bool raw_byte = c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !path[i - 1].isHighSurrogate());
        if (raw_byte) {
            if (!quoted.isEmpty())
                flush();
            bytes += QStringLiteral("\\%1").arg(int(c - 0xDC00), 3, 8, QLatin1Char('0'));
        } else {
            if (!bytes.isEmpty())
                flush();
            quoted += QChar(c);
        }
    }
    flush();
    return path.isEmpty() ? QStringLiteral("''") : word;
}

// A file for hg's command line: a name that holds a colon could be read as
// one of hg's patterns ("re:", "glob:"), so it is given as a path.
QString hgFileWord(const QString &path) {
    return shellWord(path.contains(u':') ? QStringLiteral("path:") + path : path);
}

// After a refused commit: while hg lists files unresolved, the way on is
// hg's resolve, which the program does not offer. Empty otherwise, or when
// hg will not tell.
QString unresolvedWayOn(const HgProject &project) {
    QStringList files;
    try {
        files = project.cmdUnresolvedFiles();
    } catch (const HgCommandError &) {
        return {};
    } catch (const KsHgBusyError &) {
        return {};
    }
    if (files.isEmpty())
        return {};
    QStringList shown, words;
    for (const QString &file : files) {
        shown << ksHgShownPath(file);
        words << hgFileWord(file);
    }
    // A name that starts with "-" is no option of hg's.
    const bool dashed = std::any_of(files.begin(), files.end(), [](const QString &f) { return f.startsWith(u'-'); });
    return ksFormat(T_("To commit the merge: resolve the conflict in %s, run \"hg resolve --mark %s\" in the "
                       "project's folder, then Commit"),
                    shown.join(QStringLiteral(", ")), (dashed ? QStringLiteral("-- ") : QString()) + words.join(u' '));
}

}  // namespace

// Status.

KsTask<void> HgMainWindowActions::treeActionHgStatus_Bg() {
    const auto project = selectedHgProject();
    if (!project)
        co_return;
    const KsHgCallbacks cb = callbacks(false);
    const KsScmRoutineGuard guard(*this, project);
    const QString title = ksFormat(T_("Status for %s"), project->projectName());
    // A remote that stopped answering, or a hook, holds hg: Cancel ends it.
    std::optional<KsScmOperation> operation;
    operation.emplace(KsScmOperation::ReadsOnly{}, *this, project, ksFormat(T_("Status %s"), project->projectName()));
    co_await switchToBackground();
    std::vector<KsHgLogBasic> outgoing;
    std::vector<KsHgLogBasic> incoming;
    bool asked = false;
    std::exception_ptr cancelled;
    try {
        outgoing = project->cmdOutgoingCommits(cb);
        incoming = project->cmdIncomingCommits(cb);
        asked = true;
    } catch (const HgCommandError &error) {
        logHgCommandError(error);
    } catch (const KsHgLoginCancelled &) {
        logLoginCancelled(title);
    } catch (const KsCancelledError &) {
        cancelled = std::current_exception();
    }
    co_await switchToForeground();
    // The window that shows the answers is no part of the operation.
    operation.reset();
    if (cancelled)
        std::rethrow_exception(cancelled);
    if (!guard.check(QStringLiteral("treeActionHgStatus_Bg")) || !asked)
        co_return;
    ksHgShowStatusView(app, title, outgoing, incoming, project->getReportModifiedFiles(),
                       project->getReportUntrackedFiles());
}

// History.

KsTask<void> HgMainWindowActions::treeTableActionHgLogHistory_Bg() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionHgLogHistory_Bg(); }),
                            KsHandler<>([this] { return tableActionHgLogHistory_Bg(); }));
}

KsTask<void> HgMainWindowActions::treeActionHgLogHistory_Bg() {
    KsScmLogHistoryOptions options(app, {}, hostWidget());
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    const auto project = selectedHgProject();
    if (!project)
        co_return;
    KsMainWindow *made = factory->logHistoryView(app, ksFormat(T_("Commit Log for %s"), project->projectName()));
    auto *view = dynamic_cast<KsHgLogHistoryWindow *>(made);
    if (!view)
        co_return;
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("History %s"), project->projectName()));
    co_await view->showCommitLogForRepository_Bg(project, requestFrom(options));
}

KsTask<void> HgMainWindowActions::tableActionHgLogHistory_Bg() {
    if (!table_view)
        co_return;
    const ScmProjectPtr project = table_view->selectedScmProject();
    if (!project)
        co_return;
    // One operation for the whole selection: each file's history is read
    // under it.
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("History %s"), project->projectName()));
    co_await table_view->tableActionViewRepo_Bg(KsScmTableView::ExecuteHandler(
        [this](ScmProjectPtr project, QString path) { return actionHgLogHistory_Bg(project, path); }));
}

KsTask<void> HgMainWindowActions::actionHgLogHistory_Bg(ScmProjectPtr project, QString path) {
    auto hg = std::dynamic_pointer_cast<HgProject>(project);
    if (!hg)
        co_return;
    KsScmLogHistoryOptions options(app, {}, hostWidget());
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    KsMainWindow *made = factory->logHistoryView(app, ksFormat(T_("Commit Log for %s"), path));
    if (auto *view = dynamic_cast<KsHgLogHistoryWindow *>(made))
        co_await view->showCommitLogForFile_Bg(hg, path, requestFrom(options));
}

// Annotate.

KsTask<void> HgMainWindowActions::tableActionHgAnnotate_Bg() {
    if (!table_view)
        co_return;
    const ScmProjectPtr project = table_view->selectedScmProject();
    if (!project)
        co_return;
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("Annotate %s"), project->projectName()));
    co_await table_view->tableActionViewRepo_Bg(KsScmTableView::ExecuteHandler(
        [this](ScmProjectPtr project, QString path) { return actionHgAnnotate_Bg(project, path); }));
}

KsTask<void> HgMainWindowActions::actionHgAnnotate_Bg(ScmProjectPtr project, QString path) {
    auto hg = std::dynamic_pointer_cast<HgProject>(project);
    if (!hg)
        co_return;
    const KsScmRoutineGuard guard(*this);
    setStatusAction(ksFormat(T_("Annotate %s"), path));
    if (progress)
        progress->start(T_("Annotate %(count)d"), 0);
    // A cancel, or a command that failed, leaves no progress and no
    // status behind.
    auto tidy = [this] {
        setStatusAction();
        if (progress)
            progress->end();
    };
    // Named, not temporaries of the co_await.
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    std::vector<AnnotateNode> nodes;
    std::set<QString> revs;
    // hg's refusal (a file that the parent revision does not have) is its
    // own line, not a failure of ours.
    QString refusal;
    std::function<void()> annotate = [&] {
        try {
            nodes = hg->cmdAnnotationForFile(path);
        } catch (const HgCommandError &error) {
            refusal = ksHgRefusalText(error);
        }
        for (const AnnotateNode &node : nodes)
            revs.insert(node.log_id);
    };
    try {
        co_await ksScmOnWorker(token, annotate);
    } catch (...) {
        if (guard.alive())
            tidy();
        throw;
    }
    if (!guard.check(QStringLiteral("actionHgAnnotate_Bg")))
        co_return;
    if (!refusal.isEmpty()) {
        tidy();
        log->error(refusal);
        co_return;
    }
    if (progress) {
        progress->end();
        progress->start(T_("Annotate Commit Logs %(count)d"), 0);
    }
    std::map<QString, std::shared_ptr<const KsHgLogBasic>> logs;
    std::function<void()> read_logs = [&] { logs = hg->cmdCommitLogForAnnotateFile(path, revs); };
    try {
        co_await ksScmOnWorker(token, read_logs);
    } catch (...) {
        if (guard.alive())
            tidy();
        throw;
    }
    if (!guard.check(QStringLiteral("actionHgAnnotate_Bg")))
        co_return;
    tidy();
    ksHgShowAnnotation(app, ksFormat(T_("Annotation of %s"), path), nodes, logs);
}

// Commit.

void HgMainWindowActions::treeActionHgCommit() {
    auto *scm_app = app;
    if (scm_app->hasSingleton(commit_key)) {
        if (auto *open = dynamic_cast<KsHgCommitWindow *>(scm_app->getSingleton(commit_key))) {
            open->window()->raise();
            open->window()->activateWindow();
        }
        return;
    }
    const auto project = selectedHgProject();
    if (!project)
        return;
    KsHgCommitWindowHooks hooks;
    hooks.commit_accepted = app->wrapWithThreadSwitcher(KsHandler<>([this] { return commitAccepted_Bg(); }),
                                                        QStringLiteral("commitAccepted_Bg"));
    hooks.commit_closed = [this] { commitClosed(); };
    KsHgCommitWindow *window = ksHgMakeCommitDialog(app, project, std::move(hooks));
    if (!window)
        return;
    window->window()->show();
    scm_app->addSingleton(commit_key, window);
    if (main_window)
        main_window->updateActionEnabledStates();
}

KsTask<void> HgMainWindowActions::commitAccepted_Bg() {
    if (!app->hasSingleton(commit_key))
        co_return;
    auto *window = dynamic_cast<KsHgCommitWindow *>(app->getSingleton(commit_key));
    // A second OK while hg commits commits nothing more.
    if (!window || (m_committing && m_committing == window->window()))
        co_return;
    // The window stays registered while hg commits, so Commit… raises it;
    // it may be closed meanwhile, and so may the main window.
    const QPointer<QWidget> open(window->window());
    m_committing = window->window();
    const KsScmRoutineGuard guard(*this);
    ThreadSafeLogFacade *const log_ = log;
    const std::shared_ptr<HgProject> project = window->getHgProject();
    const QString message = window->getMessage();
    // A hook may take as long as it likes: Cancel ends it, and hg rolls
    // the commit back.
    std::optional<KsScmOperation> operation;
    operation.emplace(*this, project, ksFormat(T_("Commit %s"), project->projectName()), window->window());
    std::optional<KsHgCommitId> id;
    QString refusal;
    QString next_step;
    std::optional<KsHgCommitId> parent_before;
    // After a cancel: a new parent is the commit, done all the same.
    operation->setAfterCancel([&] {
        if (!parent_before)
            return KsCancelToken::Outcome::Unchanged;
        const KsHgCommitId now = project->workingParent();
        if (now.node == parent_before->node)
            return KsCancelToken::Outcome::Unchanged;
        id = now;
        return KsCancelToken::Outcome::Landed;
    });
    std::function<void()> call = [&] {
        try {
            parent_before = project->workingParent();
            id = project->cmdCommit(message);
        } catch (const KsHgBusyError &error) {
            refusal = error.message();
        } catch (const HgCommandError &error) {
            // A hook or a missing user name: hg's own words, once.
            refusal = ksHgRefusalText(error);
            next_step = unresolvedWayOn(*project);
        }
    };
    const KsCancelTokenPtr token = operation->token();
    std::exception_ptr failure;
    try {
        co_await ksScmOnWorker(token, call);
    } catch (...) {
        // A cancel, or a server that failed: the window stays for another OK.
        failure = std::current_exception();
    }
    if (!guard.check(QStringLiteral("commitAccepted_Bg")))
        co_return;
    m_committing.clear();
    // Its lines, then the rescan (a hook may have rewritten files before it
    // refused), then what the window says.
    if (failure || !refusal.isEmpty()) {
        // The window, its message and its choices stay for another OK.
        if (!refusal.isEmpty())
            ksScmLogErrorReport(*log_, {{}, std::nullopt, {refusal}, next_step});
        failure = co_await operation->end_Bg(failure);
        if (!refusal.isEmpty() && open)
            window->showRefusal(next_step.isEmpty() ? refusal : refusal + u'\n' + next_step);
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (open && app->hasSingleton(commit_key) && app->getSingleton(commit_key) == window)
        app->popSingleton(commit_key);
    if (id)
        log_->infoheader(ksFormatNamed(T_("Committed \"%(headline)s\" as %(commit_id)s"),
                                       {{QStringLiteral("headline"), ksFmtValue(message.section(u'\n', 0, 0))},
                                        {QStringLiteral("commit_id"), ksFmtValue(id->toString())}}));
    else
        log_->info(T_("Nothing to commit"));
    co_await operation->end_Bg();
    if (open)
        window->window()->close();
}

void HgMainWindowActions::commitClosed() {
    if (app->hasSingleton(commit_key))
        app->popSingleton(commit_key);
}
