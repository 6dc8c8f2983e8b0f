// The Mercurial actions' push and pull, and the callbacks of their commands:
// output, errors and login prompts.
#include "hg/ks_hg_login_dialog.h"
#include "hg/ks_hg_ui_actions.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_server_look.h"
#include "foundation/ks_translate.h"

// Callbacks.

void HgMainWindowActions::hgOutputHandler(const QString &line) const { log->info(line); }

void HgMainWindowActions::hgErrorHandler(const QString &line) const { log->error(line); }

std::optional<QString> HgMainWindowActions::hgCredentialsPrompt(const QString &url, const QString &realm,
                                                                const QString &prompt) {
    return ksHgAnswerCredentialsPrompt(app, hostWidget(), m_credentials, url, realm, prompt);
}

void HgMainWindowActions::hgAuthFailed(const QString &url) { m_credentials.removeCredentials(url); }

KsHgCallbacks HgMainWindowActions::callbacks(bool with_output) {
    // The line handlers outlive no window: they log through the
    // application's log, which lives as long as the run.
    ThreadSafeLogFacade *const log_ = log;
    KsHgCallbacks cb;
    if (with_output) {
        const auto out =
            app->deferRunInForeground(std::function<void(QString)>([log_](QString line) { log_->info(line); }),
                                      QStringLiteral("hgOutputHandler"));
        cb.out_handler = [out](const QString &line) { out(line); };
    }
    const auto err = app->deferRunInForeground(
        std::function<void(QString)>([log_](QString line) { log_->error(line); }), QStringLiteral("hgErrorHandler"));
    cb.err_handler = [err](const QString &line) { err(line); };
    cb.prompt_handler = [this](const QString &url, const QString &realm, const QString &prompt) {
        return hgCredentialsPrompt(url, realm, prompt);
    };
    cb.auth_failed_handler = [this](const QString &url) { hgAuthFailed(url); };
    return cb;
}

void HgMainWindowActions::logLoginCancelled(const QString &operation) const { ksScmLogLoginCancelled(*log, operation); }

namespace {

// What the line handlers did not log as the command ran: all of it, or
// only a last line that no new line ended.
QStringList linesNotLogged(const QByteArray &bytes, bool handled) {
    if (!handled)
        return ksScmOutputLines(bytes);
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        return {};
    return {QString::fromUtf8(bytes.mid(bytes.lastIndexOf('\n') + 1))};
}

}  // namespace

void HgMainWindowActions::logHgCommandError(const HgCommandError &error) const {
    ksScmLogErrorReport(*log,
                        {linesNotLogged(error.output(), error.outputHandled()),
                         ksFormat("Hg command '%s' returned with exit code %i", error.commandText(), error.exitCode()),
                         linesNotLogged(error.errorOutput(), error.errorOutputHandled())});
}

// Push and pull.

namespace {

// Only the target knows whether a push it was sending got there.
KsCancelToken::Outcome afterCancelledPush(const std::shared_ptr<HgProject> &project, const KsHgCallbacks &cb,
                                          const KsCancelTokenPtr &token, const QString &what) {
    if (project->repo().interruptedExitCode() == 0)
        return KsCancelToken::Outcome::Landed;
    bool has_all = false;
    const KsServerLook look = ksAskServer(token, [&] { has_all = project->remoteHasAll(cb); });
    if (!look.answered) {
        ksLogServerCouldNotTell(what, look.why);
        return KsCancelToken::Outcome::Settled;
    }
    if (!has_all)
        return KsCancelToken::Outcome::Unchanged;
    // A second asking of its own: the log says what it waits for.
    const KsServerLook phases = ksAskServer(
        token, [&] { project->followPushedPhases(cb); }, T_("asking the server which changesets are public"));
    if (!phases.answered)
        ksLog().warning(
            ksFormat(T_("%s reached the target, but the phases here do not yet follow it: %s"), what, phases.why));
    return KsCancelToken::Outcome::Landed;
}

}  // namespace

KsTask<void> HgMainWindowActions::pushOrPull_Bg(bool push) {
    const auto shown = selectedHgProject();
    if (!shown)
        co_return;
    const auto project = std::dynamic_pointer_cast<HgProject>(shown->newInstance());
    const QString header = ksFormat(push ? T_("Push %s") : T_("Pull %s"), project->projectName());
    log->infoheader(header);
    setStatusAction(header);
    const KsHgCallbacks cb = callbacks();
    const KsScmRoutineGuard guard(*this);
    ThreadSafeLogFacade *const log_ = log;
    // A push changes no working copy; a pull's update may.
    std::optional<KsScmOperation> operation;
    if (push)
        operation.emplace(KsScmOperation::ReadsOnly{}, *this, shown, header);
    else
        operation.emplace(*this, shown, header);

    co_await switchToBackground();
    std::exception_ptr cancelled;
    std::optional<QByteArray> tip_before;
    std::optional<QString> why;
    // After a cancel: a push is done when hg said so, or when the target
    // has it all (its hooks run after it took the changesets); a
    // pull whose changesets came gets its update, which no cancel ends.
    operation->setAfterCancel([&] {
        if (push)
            return afterCancelledPush(project, cb, operation->token(), header);
        if (!tip_before)
            return KsCancelToken::Outcome::Unchanged;
        const HgProject::UpdateAfterPull update = project->cmdUpdateAfterPull(cb, tip_before);
        why = update.refusal;
        return update.ran || project->tipNode() != *tip_before ? KsCancelToken::Outcome::Landed
                                                               : KsCancelToken::Outcome::Unchanged;
    });
    try {
        try {
            if (push) {
                if (project->cmdPush(cb) == KsHgPushOutcome::NothingToPush)
                    log_->info(T_("Push: no changes"));
            } else {
                tip_before = project->tipNode();
                why = project->cmdPull(cb);
            }
        } catch (const KsCancelledError &) {
            // Returns only when the change had landed.
            ksSettleCancel(operation->token());
        }
        if (why)
            log_->warning(ksFormat(T_("Pulled; the working copy was not updated: %s"), *why));
    } catch (const HgCommandError &error) {
        logHgCommandError(error);
    } catch (const KsHgLoginCancelled &) {
        logLoginCancelled(header);
    } catch (const KsCancelledError &) {
        cancelled = std::current_exception();
    }
    co_await switchToForeground();
    const bool alive = guard.check(push ? QStringLiteral("treeActionHgPush_Bg") : QStringLiteral("treeActionHgPull_Bg"));
    if (!alive) {
        if (cancelled)
            std::rethrow_exception(cancelled);
        co_return;
    }
    endRemoteOperation();
    // Done, failed or cancelled, a pull's update may have changed the files
    // and the folders: its end rescans the project.
    cancelled = co_await operation->end_Bg(cancelled);
    if (cancelled)
        std::rethrow_exception(cancelled);
    if (!push && guard.check(QStringLiteral("treeActionHgPull_Bg")))
        main_window->updateActionEnabledStates();
}

KsTask<void> HgMainWindowActions::treeActionHgPush_Bg() { co_await pushOrPull_Bg(true); }

KsTask<void> HgMainWindowActions::treeActionHgPull_Bg() { co_await pushOrPull_Bg(false); }
