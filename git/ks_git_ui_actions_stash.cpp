// The git actions' stash save and pop.
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>

namespace {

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

}  // namespace

// Stash. git runs on the worker: a clean or smudge filter, or a hook, may
// take as long as it likes without the window standing still.

KsTask<void> GitMainWindowActions::treeActionGitStashSave_Bg() {
    const auto project = selectedGitProject();
    if (!project || refusedWhileRebasing(project))
        co_return;
    const KsScmRoutineGuard guard(*this, project);
    KsGitCommit head;
    QString short_id;
    {
        // Cancellable too; it ends before the dialog opens.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Stash Save %s"), project->projectName()));
        // git stores a stash on top of a commit: a new repository has none.
        const auto read_head = [&] {
            if (!project->hasCommits())
                return;
            head = project->getHeadCommit();
            short_id = project->getShortCommitId(head.id);
        };
        co_await ksScmOnWorker(read_head);
    }
    if (!guard.check(QStringLiteral("treeActionGitStashSave_Bg")))
        co_return;
    if (head.id.isEmpty()) {
        log->error(T_("Nothing can be stashed before the first commit"));
        co_return;
    }
    const QString date = stashDate(head.commit_time);
    const QString default_message = ksFormatNamed(
        T_("%(commit_id)s change at %(date)s"),
        {{QStringLiteral("commit_id"), ksFmtValue(short_id)}, {QStringLiteral("date"), ksFmtValue(date)}});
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
    // Named, not temporaries of the co_await: the compiler's handling of
    // those has destroyed a capture twice.
    // A cancel after git stored the stash: the save was done.
    const auto stash_before = std::make_shared<std::optional<QString>>();
    std::function<void()> save = [project, message, stash_before] {
        *stash_before = project->cmdRevision(QStringLiteral("refs/stash"));
        project->cmdStashSave(message);
    };
    StashCheck after_cancel = [project, stash_before](const KsCancelTokenPtr &token) {
        // Cancelled before it looked: nothing was saved.
        if (!*stash_before)
            return KsCancelToken::Outcome::Unchanged;
        return project->afterCancelledStashSave(**stash_before, token);
    };
    const QString what = ksFormat(T_("Stash Save %s"), project->projectName());
    co_await changeByStash(project, what, std::move(save), std::move(after_cancel),
                           QStringLiteral("treeActionGitStashSave_Bg"));
}

KsTask<void> GitMainWindowActions::treeActionGitStashPop_Bg() {
    const auto project = selectedGitProject();
    if (!project || refusedWhileRebasing(project))
        co_return;
    const KsScmRoutineGuard guard(*this, project);
    std::vector<KsGitStashInfo> stashes;
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Stash Pop %s"), project->projectName()));
        const auto list = [&] { stashes = project->cmdStashList(); };
        co_await ksScmOnWorker(list);
    }
    if (!guard.check(QStringLiteral("treeActionGitStashPop_Bg")))
        co_return;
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
    std::function<void()> pop;
    StashCheck after_cancel;
    if (picked != stashes.end() && !picked->stash_commit.isEmpty()) {
        // What the pop may touch, so that a cancel undoes exactly that.
        const auto start = std::make_shared<GitProject::StashPopStart>();
        pop = [project, commit = picked->stash_commit, start] {
            *start = project->stashPopStart(commit);
            project->cmdStashPopCommit(commit);
        };
        after_cancel = [project, start](const KsCancelTokenPtr &token) {
            // Cancelled before it looked: nothing was popped.
            if (start->commit.isEmpty())
                return KsCancelToken::Outcome::Unchanged;
            return project->afterCancelledStashPop(*start, token);
        };
    } else {
        log->error(ksFormat(T_("The stash %s is no longer on the stash list"), stash_id));
    }
    const QString what = ksFormat(T_("Stash Pop %s"), project->projectName());
    co_await changeByStash(project, what, std::move(pop), std::move(after_cancel),
                           QStringLiteral("treeActionGitStashPop_Bg"));
}

KsTask<void> GitMainWindowActions::changeByStash(std::shared_ptr<GitProject> project, QString what,
                                                 std::function<void()> change, StashCheck after_cancel,
                                                 QString routine) {
    const KsScmRoutineGuard guard(*this);
    if (!change)
        co_return;
    // Cancellable, and every entry that changes the working copy is off
    // until it ends; its end rescans the project.
    KsScmOperation operation(*this, project, what);
    if (after_cancel) {
        // The token holds its check: the check holds it weakly.
        const std::weak_ptr<KsCancelToken> token = operation.token();
        operation.setAfterCancel([check = std::move(after_cancel), token] { return check(token.lock()); });
    }
    co_await ksScmOnWorker(change);
    if (!guard.check(routine))
        co_return;
    co_await operation.end_Bg();
    if (guard.check(routine))
        main_window->updateActionEnabledStates();
}
