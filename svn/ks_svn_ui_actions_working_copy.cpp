// The Subversion actions that change a working copy: the file and folder
// operations, the commit window's include set, cleanup and update.
#include "svn/ks_svn_ui_actions.h"

#include "svn/ks_svn_after_cancel.h"
#include "svn/ks_svn_folder_dialogs.h"
#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_ui_actions_support.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <set>

using namespace ks_svn_actions;

namespace {

const QString ellipsis = QString(QChar(0x2026));

// One file's client work on the worker, its failure logged there; after
// runs on the GUI thread when it succeeded and the window is still open.
// The arguments live in the routine's frame.
KsTask<void> clientStep(SvnProjectPtr project, QString path, SvnMainWindowActions::ClientStep step,
                        SvnMainWindowActions::AfterStep after, HostCheck host) {
    if (!project)
        co_return;
    bool done = false;
    std::function<void()> call = [&] { done = logClientFailure(*project, [&] { step(*project, path); }); };
    co_await ksScmOnWorker(ksCurrentCancelToken(), call);
    if (done && after && host.alive())
        after(path);
}

}  // namespace

KsTask<void> SvnMainWindowActions::tableActionSvnCmd_Bg(KsScmFileOperation operation) {
    if (!selectedSvnProject())
        co_return;
    co_await ksTableActionChangeRepo_Bg(*this, std::move(operation));
}

KsTask<void> SvnMainWindowActions::tableActionSvnCmd_Bg(KsScmTableView::ExecuteHandler execute_function,
                                                        KsScmTableView::AreYouSureFunction are_you_sure_function) {
    KsScmFileOperation operation;
    operation.step = std::move(execute_function);
    operation.are_you_sure = std::move(are_you_sure_function);
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

KsTask<void> SvnMainWindowActions::tableActionSvnCmd_Bg(QString name, const char *header, ClientStep step,
                                                        KsScmConfirm confirm, AfterStep after) {
    KsScmFileOperation operation;
    operation.name = std::move(name);
    // The client's failure is logged and ends only that file's step.
    operation.step = Exec([header, step = std::move(step), after = std::move(after),
                           host = HostCheck(hostWidget())](ScmProjectPtr p, QString path) {
        ksLog().infoheader(ksFormat(T_(header), path) + ellipsis + u' ');
        return clientStep(svnOf(p), path, step, after, host);
    });
    operation.confirm = confirm;
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

KsTask<void> SvnMainWindowActions::tableActionSvnAdd_Bg() {
    co_await tableActionSvnCmd_Bg(QStringLiteral("add"), U_("Adding %s"),
                                  [](SvnProject &project, const QString &path) { project.cmdAdd(path); });
}

KsTask<void> SvnMainWindowActions::tableActionSvnRevert_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("revert"), U_("Reverting %s"),
        [](SvnProject &project, const QString &path) { project.cmdRevert(path); },
        KsScmConfirm::revert);
}

KsTask<void> SvnMainWindowActions::tableActionSvnDelete_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("delete"), U_("Deleting %s"),
        [](SvnProject &project, const QString &path) {
            // A file made since the last scan has no state and is not versioned.
            auto state = project.hasFileState(path) ? project.getSvnFileState(path) : nullptr;
            if (state && state->isControlled()) {
                project.cmdDelete(path);
                return;
            }
            ksScmDeleteFromDisk(project.projectPath(), path,
                                [&project, &path](const QString &) { return project.whyFolderMustStay(path); });
        },
        KsScmConfirm::delete_files);
}

KsTask<void> SvnMainWindowActions::tableActionSvnRename_Bg() {
    // The name is asked on the GUI thread, the move made on the worker.
    Exec rename([this, host = HostCheck(hostWidget())](ScmProjectPtr p, QString path) -> KsTask<void> {
        auto project = svnOf(p);
        if (!project || !host.alive())
            return nothing();
        KsRenameFilenameDialog dialog(app, hostWidget(), QFileInfo(project->projectPath() + u'/' + path).path());
        const QString old_name = path.section(u'/', -1);
        dialog.setName(old_name);
        if (dialog.exec() != QDialog::Accepted)
            return nothing();
        const QString new_name = dialog.getName().trimmed();
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString new_path = slash < 0 ? new_name : path.left(slash + 1) + new_name;
        return clientStep(
            project, path, [new_path](SvnProject &svn, const QString &from) { svn.cmdRename(from, new_path); }, {},
            host);
    });
    KsScmFileOperation operation;
    operation.name = QStringLiteral("rename");
    operation.step = std::move(rename);
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

KsTask<void> SvnMainWindowActions::tableActionSvnResolveConflict_Bg() {
    KsScmFileOperation operation;
    operation.name = QStringLiteral("resolve conflict");
    operation.step = Exec([host = HostCheck(hostWidget())](ScmProjectPtr p, QString path) {
        // Its lines go under a header of their own, not the last update's.
        ksLog().infoheader(ksFormat(T_("Resolving %s"), path) + ellipsis + u' ');
        return clientStep(
            svnOf(p), path, [](SvnProject &project, const QString &resolved) { project.cmdResolved(resolved); }, {},
            host);
    });
    operation.confirm = KsScmConfirm::resolve_conflict;
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

// The handlers share the dialog and are named before the co_await: g++ 12
// destroys a lambda written inside a co_await expression twice, and with
// it the dialog's last reference.
KsTask<void> SvnMainWindowActions::tableActionSvnLock_Bg() {
    auto dialog = std::make_shared<KsLockFileDialog>(app, hostWidget());
    Exec lock([this, dialog](ScmProjectPtr p, QString path) {
        const QString what = QStringLiteral("Locking %1").arg(path) + ellipsis;
        ksLog().infoheader(what + u' ');
        // The dialog is read here, on the GUI thread.
        const QString message = dialog->getMessage();
        const bool force = dialog->getForce();
        auto project = svnOf(p);
        return lockStep(project, what, path, false,
                        [project, path, message, force] { project->cmdLock(path, message, force); });
    });
    KsScmTableView::AreYouSureFunction ask = [dialog](const QStringList &paths) {
        dialog->setAllFilenames(paths);
        return dialog->exec() == QDialog::Accepted;
    };
    co_await tableActionSvnCmd_Bg(std::move(lock), std::move(ask));
}

KsTask<void> SvnMainWindowActions::tableActionSvnUnlock_Bg() {
    auto dialog = std::make_shared<KsUnlockFileDialog>(app, hostWidget());
    Exec unlock([this, dialog](ScmProjectPtr p, QString path) {
        const QString what = QStringLiteral("Unlocking %1").arg(path) + ellipsis;
        ksLog().infoheader(what + u' ');
        const bool force = dialog->getForce();
        auto project = svnOf(p);
        return lockStep(project, what, path, true, [project, path, force] { project->cmdUnlock(path, force); });
    });
    KsScmTableView::AreYouSureFunction ask = [dialog](const QStringList &paths) {
        dialog->setAllFilenames(paths);
        return dialog->exec() == QDialog::Accepted;
    };
    co_await tableActionSvnCmd_Bg(std::move(unlock), std::move(ask));
}

KsTask<void> SvnMainWindowActions::lockStep(SvnProjectPtr project, QString what, QString path, bool unlocking,
                                            std::function<void()> call) {
    if (!project)
        co_return;
    // A cancel ends this path's request and the paths after it. The file
    // table's routine rescans the project once, after every path.
    KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project, what);
    std::function<void()> step = [&] {
        // The server's lock before, to tell afterwards whether a cancelled
        // request changed it; the request itself tells what fails.
        std::optional<QString> before;
        try {
            before = ks_svn_after_cancel::serverLockToken(*project, path);
        } catch (const KsSvnError &) {
        }
        operation.setAfterCancel(
            ks_svn_after_cancel::lockCheck(project, what, path, before, unlocking, operation.token()));
        // A refused lock carries the library's reason.
        if (!logClientFailure(*project, call))
            ks_svn_after_cancel::releaseWorkingCopy(*project, what);
    };
    std::exception_ptr cancelled;
    try {
        co_await ksScmOnWorker(operation.token(), step);
    } catch (const KsCancelledError &) {
        cancelled = std::current_exception();
    }
    // Its "Cancelled" line is its last, before the rescan that follows.
    cancelled = co_await operation.end_Bg(cancelled);
    if (cancelled)
        std::rethrow_exception(cancelled);
}

KsTask<void> SvnMainWindowActions::treeFolderOperation_Bg(QString what, FolderStep ask) {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    const std::function<void()> call = ask(project, *node);
    if (!call)
        co_return;
    // A whole tree can take the library long: the window stays live, and
    // the working copy is marked busy as for an update. Its end rescans.
    KsScmOperation operation(*this, project, ksFormat(what, node->relativePath()));
    std::function<void()> logged = [&] { logClientFailure(*project, call); };
    co_await ksScmOnWorker(operation.token(), logged);
    co_await operation.end_Bg();
}

KsTask<void> SvnMainWindowActions::treeActionSvnAdd_Bg() {
    co_await treeFolderOperation_Bg(T_("Add folder %s"), [this](SvnProjectPtr project, const SvnProjectTreeNode &node) {
        KsAddFolderDialog dialog(app, hostWidget(), node.relativePath());
        if (dialog.exec() != QDialog::Accepted)
            return std::function<void()>();
        return std::function<void()>([project, path = node.relativePath(), depth = dialog.getDepth(),
                                      force = dialog.getForce()] { project->cmdAdd(path, depth, force); });
    });
}

KsTask<void> SvnMainWindowActions::treeActionSvnRevert_Bg() {
    co_await treeFolderOperation_Bg(
        T_("Revert folder %s"), [this](SvnProjectPtr project, const SvnProjectTreeNode &node) {
            KsRevertFolderDialog dialog(app, hostWidget(), node.absolutePath());
            if (dialog.exec() != QDialog::Accepted)
                return std::function<void()>();
            return std::function<void()>(
                [project, path = node.relativePath(), depth = dialog.getDepth()] { project->cmdRevert(path, depth); });
        });
}

KsTask<void> SvnMainWindowActions::treeActionSvnMkdir_Bg() {
    co_await treeFolderOperation_Bg(T_("New folder in %s"), [this](SvnProjectPtr project,
                                                                   const SvnProjectTreeNode &node) {
        KsNewFolderDialog dialog(app, hostWidget(), node.absolutePath());
        if (dialog.exec() != QDialog::Accepted)
            return std::function<void()>();
        return std::function<void()>([project, path = ksScmJoinRelative(node.relativePath(), dialog.getFolderName())] {
            project->cmdMkdir(path);
        });
    });
}

// Commit-window operations.

KsTask<void> SvnMainWindowActions::tableActionSvnAddAndInclude_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("add and include"), U_("Adding %s"),
        [](SvnProject &project, const QString &path) { project.cmdAdd(path); },
        KsScmConfirm::none,
        [this](const QString &path) {
            if (KsSvnCommitWindow *window = commitWindow())
                window->addCommitIncludedFile(path);
        });
}

KsTask<void> SvnMainWindowActions::tableActionSvnRevertAndExclude_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("revert and exclude"), U_("Reverting %s"),
        [](SvnProject &project, const QString &path) { project.cmdRevert(path); },
        KsScmConfirm::revert,
        [this](const QString &path) {
            if (KsSvnCommitWindow *window = commitWindow())
                window->removeCommitIncludedFile(path);
        });
}

KsTask<void> SvnMainWindowActions::tableActionCommitInclude_Bg(bool checked) {
    KsSvnCommitWindow *window = commitWindow();
    const auto states = tableSelectedAllFileStates();
    if (!window || states.empty())
        co_return;
    for (const auto &state : states) {
        auto svn = std::dynamic_pointer_cast<const KsSvnFileState>(state);
        if (!svn)
            continue;
        if (checked)
            window->addCommitIncludedFile(svn->relativePath());
        else
            window->removeCommitIncludedFile(svn->relativePath());
    }
    // The working copy is as it was: the window's table shows the ticks
    // from the scan it has.
    window->updateSingleton();
}

bool SvnMainWindowActions::checkerActionCommitInclude() const {
    const KsSvnCommitWindow *window = commitWindow();
    const auto states = tableSelectedAllFileStates();
    if (!window || states.empty())
        return false;
    const std::set<QString> &included = window->allIncludedFiles();
    return std::all_of(states.begin(), states.end(), [&](const auto &state) {
        auto svn = std::dynamic_pointer_cast<const KsSvnFileState>(state);
        return svn && included.contains(svn->relativePath());
    });
}

KsTask<void> SvnMainWindowActions::treeActionSvnCleanup() {
    auto project = selectedSvnProject();
    if (!project)
        co_return;
    if (isBusy(project->projectPath())) {
        ksLog().error(ksFormat(T_("Cleanup of %s waits until the running update or check-in has finished"),
                               project->projectName()));
        co_return;
    }
    const QString what = ksFormat(T_("Cleanup %s"), project->projectName());
    setStatusAction(what);
    const HostCheck host(hostWidget());
    KsScmOperation operation(*this, project, what);
    std::function<void()> call = [&] {
        // A cleanup ended early may keep the locks it was to break.
        operation.setAfterCancel([project, what] {
            ks_svn_after_cancel::releaseWorkingCopy(*project, what);
            return KsCancelToken::Outcome::Unchanged;
        });
        const bool done = logClientFailure(*project, [&] {
            project->cmdCleanup();
            ksLog().info(ksFormat("Cleanup finished for %s", project->projectName()));
        });
        if (!done)
            ks_svn_after_cancel::releaseWorkingCopy(*project, what);
    };
    co_await ksScmOnWorker(operation.token(), call);
    if (!host.alive())
        co_return;
    setStatusAction();
    // What the cleanup mended or left is shown as the working copy is now.
    co_await operation.end_Bg();
}

// Update.

KsTask<void> SvnMainWindowActions::treeActionSvnUpdate_Bg() {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    if (!project)
        co_return;
    const QString filename = node->relativePath();
    const QString msg =
        filename == u"." ? named(T_("Update %(project)s"), {{"project", ksFmtValue(project->projectName())}})
                         : named(T_("Update %(project)s:%(filename)s"),
                                 {{"project", ksFmtValue(project->projectName())}, {"filename", ksFmtValue(filename)}});
    ksLog().infoheader(msg);
    setStatusAction(msg);
    if (progress)
        progress->start(T_("Updated %(count)d"));
    const HostCheck host(hostWidget());
    std::optional<std::vector<long>> revisions;
    std::exception_ptr cancelled;
    // The status bar offers its Cancel while the library waits on the
    // server; the working copy is busy meanwhile.
    KsScmOperation operation(*this, project, msg);
    std::function<void()> call = [&] {
        try {
            const bool done = logClientFailure(*project, [&] {
                revisions = project->cmdUpdate(filename, SvnProject::svn_rev_head, SvnProject::svn_depth_infinity);
            });
            if (!done)
                ks_svn_after_cancel::releaseWorkingCopy(*project, msg);
        } catch (const KsCancelledError &) {
            cancelled = std::current_exception();
            cleanupAfterCancel(*project, filename);
        }
    };
    co_await ksScmOnWorker(operation.token(), call);
    if (!host.alive()) {
        if (cancelled)
            std::rethrow_exception(cancelled);
        co_return;
    }
    int conflicts = 0;
    if (revisions)
        conflicts = logUpdateResults(*project, filename, *revisions);
    if (progress)
        progress->end();
    setStatusAction();
    // Its lines, then the working copy as it is now, then the box that
    // names the conflicts in it.
    cancelled = co_await operation.end_Bg(cancelled);
    if (cancelled)
        std::rethrow_exception(cancelled);
    if (conflicts > 0 && host.alive())
        showUpdateConflicts(conflicts);
}

void SvnMainWindowActions::cleanupAfterCancel(SvnProject &project, const QString &filename) {
    // The library releases its working-copy locks when a request is
    // cancelled; should one stay, the next update would refuse to run.
    // The requests here are not part of the cancelled operation.
    KsCancelScope uncancelled(nullptr);
    logClientFailure(project, [&] {
        // The update's folder, and the root that an update may lock from.
        KsSvnClient &client = project.client();
        if (!client.wcLocked(project.pathForSvn(filename)) &&
            (filename == u"." || !client.wcLocked(project.pathForSvn(QStringLiteral(".")))))
            return;
        ksLog().warning(ksFormat(T_("The cancelled update left %s locked: cleaning up"), project.projectName()));
        project.cmdCleanup();
        ksLog().info(ksFormat("Cleanup finished for %s", project.projectName()));
    });
}

int SvnMainWindowActions::logUpdateResults(const SvnProject &project, const QString &filename,
                                           const std::vector<long> &revisions) {
    const int count = progress ? progress->getEventCount() : 0;
    for (long rev : revisions) {
        if (rev > 0) {
            const char *format = count == 0 ? "Updated %(project)s:%(filename)s to revision %(rev)d, no new updates"
                                 : count == 1
                                     ? "Updated %(project)s:%(filename)s to revision %(rev)d, %(count)d new update"
                                     : "Updated %(project)s:%(filename)s to revision %(rev)d, %(count)d new updates";
            ksLog().info(named(T_(format), {{"project", ksFmtValue(project.projectName())},
                                            {"filename", ksFmtValue(filename)},
                                            {"rev", ksFmtValue(qlonglong(rev))},
                                            {"count", ksFmtValue(count)}}));
        } else {
            ksLog().warning(T_("Already up to date"));
        }
    }
    return progress ? progress->getInConflictCount() : 0;
}

void SvnMainWindowActions::showUpdateConflicts(int conflicts) {
    QMessageBox box(QMessageBox::Information, T_("Warning"),
                    ksFormat(conflicts == 1 ? T_("%d file is in conflict") : T_("%d files are in conflict"), conflicts),
                    QMessageBox::Close, app ? app->top_window.data() : nullptr);
    ksRunModal(box);
}
