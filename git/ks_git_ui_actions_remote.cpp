// The git actions' push and pull.
#include "git/ks_git_gui_prompts.h"
#include "git/ks_git_held_login.h"
#include "git/ks_git_commit_log_node.h"
#include "git/ks_git_first_line.h"
#include "git/ks_git_ui_actions.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_progress.h"

#include "foundation/ks_checked_number.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_translate.h"

#include <exception>

namespace {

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
    // Lines the command logged as git printed them are not said again.
    ksScmLogErrorReport(*log,
                        {{},
                         ksFormat("'%s' returned with exit code %i", error.commandLine().join(u' '), error.exitCode()),
                         error.errorLinesLogged() ? QStringList() : ksScmOutputLines(error.errorOutput()),
                         error.nextStep()});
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
    const KsScmRoutineGuard guard(*this);
    // From the first git on: what is asked before the push may wait too.
    // A push changes no working copy: what is left to push is read again
    // below.
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, shown,
                                   ksFormat(T_("Push %s"), project->projectName()));
    // The header names the upstream, which is git's to say: asked on the
    // worker.
    std::optional<QString> branch;
    const auto upstream = [&] { branch = project->getTrackingBranchName(); };
    co_await ksScmOnWorker(upstream);
    if (!guard.check(QStringLiteral("treeActionGitPush_Bg")))
        co_return;
    setStatusAction(ksFormat(T_("Push %s"), project->projectName()));
    log->infoheader(ksFormatNamed(T_("Push %(project_name)s %(branch)s"),
                                  {{QStringLiteral("project_name"), ksFmtValue(project->projectName())},
                                   {QStringLiteral("branch"), ksFmtValue(branch.value_or(QString()))}}));
    ThreadSafeLogFacade *const log_ = log;
    const QPointer<QObject> window = main_window->hostMainWindow();
    const KsGitRemoteProgressCallback progress_cb = ksGitPostedProgress(
        app, window,
        [this](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
               const QString &msg) { pushProgressHandler(b, e, stage, cur, max, msg); });
    const auto info_cb =
        ksGitPostedInfo<KsGitPushInfo>(app, window, [this](const KsGitPushInfo &info) { pushInfoHandler(info); });

    // A push cancelled after the remote took it was done. The look at the
    // remote is answered with the login the push was given.
    QString pushed;
    const KsCancelTokenPtr token = operation.token();
    const auto login = std::make_shared<KsGitHeldLogin>(token);
    operation.setAfterCancel([project, &pushed, token, login] {
        const KsGitHeldLogin::Answering answering(*login);
        return project->afterCancelledPush(pushed, token);
    });
    co_await switchToBackground();
    std::exception_ptr cancelled;
    try {
        pushed = project->cmdRevision(QStringLiteral("HEAD"));
        for (const KsGitCommit &commit : project->getUnpushedCommits())
            log_->info(ksFormat("pushing \"%s\" id %s", ksGitFirstLine(commit.message), commit.id));
        const KsGitHeldLogin::Keeping keeping(*login);
        project->cmdPush(progress_cb, info_cb);
    } catch (const KsGitCommandError &error) {
        reportCommandError(log_, error);
    } catch (const KsGitLoginCancelled &) {
        ksScmLogLoginCancelled(*log_, ksFormat(T_("Push %s"), project->projectName()));
    } catch (const KsCancelledError &) {
        try {
            ksSettleCancel(token);
        } catch (...) {
            // Thrown on the GUI thread, after the switch back.
            cancelled = std::current_exception();
        }
    }
    operation.setAfterCancel({});
    // A cancel that settled left nothing pushed.
    if (!cancelled)
        project->refreshHeadState();
    co_await switchToForeground();
    if (guard.check(QStringLiteral("treeActionGitPush_Bg")))
        endRemoteOperation();
    if (cancelled)
        std::rethrow_exception(cancelled);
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
    const auto project = std::dynamic_pointer_cast<GitProject>(shown->newInstance());
    const KsScmRoutineGuard guard(*this);
    // From the first git on: what is asked before the pull may wait too.
    KsScmOperation operation(*this, shown, ksFormat(T_("Pull %s"), project->projectName()));
    // The upstream, the commit to list the pulled ones from and how many are
    // unpushed are git's to say: asked on the worker.
    std::optional<QString> branch;
    QString since;
    size_t unpushed = 0;
    bool behind = false;
    const auto upstream = [&] {
        branch = project->getTrackingBranchName();
        if (auto tracking = project->getTrackingBranchCommit()) {
            since = tracking->id;
            behind = !project->headContains(since);
        } else if (project->hasCommits()) {
            since = project->getHeadCommit().id;
        }
        unpushed = project->getUnpushedCommits().size();
    };
    co_await ksScmOnWorker(upstream);
    if (!guard.check(QStringLiteral("treeActionGitPull_Bg")))
        co_return;
    setStatusAction(ksFormat(T_("Pull %s"), project->projectName()));
    log->infoheader(ksFormatNamed(T_("Pull %(project_name)s %(branch)s"),
                                  {{QStringLiteral("project_name"), ksFmtValue(project->projectName())},
                                   {QStringLiteral("branch"), ksFmtValue(branch.value_or(QString()))}}));
    ThreadSafeLogFacade *const log_ = log;
    const QPointer<QObject> window = main_window->hostMainWindow();
    const KsGitRemoteProgressCallback progress_cb = ksGitPostedProgress(
        app, window,
        [this](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
               const QString &msg) { pullProgressHandler(b, e, stage, cur, max, msg); });
    // git moves the remote-tracking ref on as a fast-forward, but a branch
    // with commits of its own is merged or rebased onto it, not
    // fast-forwarded: no such line for it. Nor is the head up to date
    // when that ref, fetched before, has commits the head lacks: the pull
    // merges or rebases them all the same.
    const bool diverged = unpushed > 0;
    const auto info_cb =
        ksGitPostedInfo<KsGitFetchInfo>(app, window, [this, branch, diverged, behind](KsGitFetchInfo info) {
            if (branch && info.name == *branch) {
                if (diverged)
                    info.flags &= ~KsGitFetchInfo::FAST_FORWARD;
                if (behind)
                    info.flags &= ~KsGitFetchInfo::HEAD_UPTODATE;
            }
            pullInfoHandler(info);
        });

    co_await switchToBackground();
    std::exception_ptr cancelled;
    try {
        // A cancel is judged there, once the stash is given back.
        project->pullWithStash(progress_cb, info_cb, [&] {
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
    } catch (const KsCancelledError &) {
        cancelled = std::current_exception();
    }
    if (!cancelled)
        project->refreshHeadState();
    co_await switchToForeground();
    // Done, failed or cancelled, the pull may have moved the files: its end
    // rescans the project.
    if (!guard.check(QStringLiteral("treeActionGitPull_Bg"))) {
        if (cancelled)
            std::rethrow_exception(cancelled);
        co_return;
    }
    endRemoteOperation();
    cancelled = co_await operation.end_Bg(cancelled);
    if (cancelled)
        std::rethrow_exception(cancelled);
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
