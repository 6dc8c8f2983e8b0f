// The git actions' stash save and pop.
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_file_actions.h"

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
