// The Subversion actions that change a working copy: the file and folder
// operations, the commit window's include set, cleanup and update.
#include "svn/ks_svn_ui_actions.h"

#include "svn/ks_svn_folder_dialogs.h"
#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_ui_actions_support.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_file_actions.h"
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

namespace {

const QString ellipsis = QString(QChar(0x2026));

}  // namespace

using namespace ks_svn_actions;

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

KsTask<void> SvnMainWindowActions::tableActionSvnCmd_Bg(QString name, ClientStep step, KsScmConfirm confirm) {
    KsScmFileOperation operation;
    operation.name = std::move(name);
    // The client's failure is logged and ends only that file's step.
    operation.step = Exec([step = std::move(step)](ScmProjectPtr p, QString path) {
        if (auto project = svnOf(p))
            logClientFailure(*project, [&] { step(*project, path); });
    });
    operation.confirm = confirm;
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

KsTask<void> SvnMainWindowActions::tableActionSvnAdd_Bg() {
    co_await tableActionSvnCmd_Bg(QStringLiteral("add"),
                                  [](SvnProject &project, const QString &path) { project.cmdAdd(path); });
}

KsTask<void> SvnMainWindowActions::tableActionSvnRevert_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("revert"), [](SvnProject &project, const QString &path) { project.cmdRevert(path); },
        KsScmConfirm::revert);
}

KsTask<void> SvnMainWindowActions::tableActionSvnDelete_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("delete"),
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
    co_await tableActionSvnCmd_Bg(QStringLiteral("rename"), [this](SvnProject &project, const QString &path) {
        KsRenameFilenameDialog dialog(app, hostWidget(), QFileInfo(project.projectPath() + u'/' + path).path());
        const QString old_name = path.section(u'/', -1);
        dialog.setName(old_name);
        if (dialog.exec() != QDialog::Accepted)
            return;
        const QString new_name = dialog.getName().trimmed();
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString new_path = slash < 0 ? new_name : path.left(slash + 1) + new_name;
        project.cmdRename(path, new_path);
    });
}

KsTask<void> SvnMainWindowActions::tableActionSvnResolveConflict_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("resolve conflict"), [](SvnProject &project, const QString &path) { project.cmdResolved(path); },
        KsScmConfirm::resolve_conflict);
}

// The handlers share the dialog and are named before the co_await: g++ 12
// destroys a lambda written inside a co_await expression twice, and with
// it the dialog's last reference.
KsTask<void> SvnMainWindowActions::tableActionSvnLock_Bg() {
    auto dialog = std::make_shared<KsLockFileDialog>(app, hostWidget());
    Exec lock([dialog](ScmProjectPtr p, QString path) {
        auto project = svnOf(p);
        ksLog().infoheader(QStringLiteral("Locking %1").arg(path) + ellipsis + u' ');
        // A refused lock carries the library's reason.
        logClientFailure(*project, [&] { project->cmdLock(path, dialog->getMessage(), dialog->getForce()); });
    });
    KsScmTableView::AreYouSureFunction ask = [dialog](const QStringList &paths) {
        dialog->setAllFilenames(paths);
        return dialog->exec() == QDialog::Accepted;
    };
    co_await tableActionSvnCmd_Bg(std::move(lock), std::move(ask));
}

KsTask<void> SvnMainWindowActions::tableActionSvnUnlock_Bg() {
    auto dialog = std::make_shared<KsUnlockFileDialog>(app, hostWidget());
    Exec unlock([dialog](ScmProjectPtr p, QString path) {
        auto project = svnOf(p);
        ksLog().infoheader(QStringLiteral("Unlocking %1").arg(path) + ellipsis + u' ');
        logClientFailure(*project, [&] { project->cmdUnlock(path, dialog->getForce()); });
    });
    KsScmTableView::AreYouSureFunction ask = [dialog](const QStringList &paths) {
        dialog->setAllFilenames(paths);
        return dialog->exec() == QDialog::Accepted;
    };
    co_await tableActionSvnCmd_Bg(std::move(unlock), std::move(ask));
}

KsTask<void> SvnMainWindowActions::treeFolderOperation_Bg(FolderStep ask) {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    const std::function<void()> call = ask(project, *node);
    if (!call)
        co_return;
    {
        // A whole tree can take the library long: the window stays live, and
        // cleanup waits as it does for an update.
        BusyGuard busy(project->projectPath());
        co_await switchToBackground();
        logClientFailure(*project, call);
        co_await switchToForeground();
    }
    co_await refresh();
}

KsTask<void> SvnMainWindowActions::treeActionSvnAdd_Bg() {
    co_await treeFolderOperation_Bg([this](SvnProjectPtr project, const SvnProjectTreeNode &node) {
        KsAddFolderDialog dialog(app, hostWidget(), node.relativePath());
        if (dialog.exec() != QDialog::Accepted)
            return std::function<void()>();
        return std::function<void()>([project, path = node.relativePath(), depth = dialog.getDepth(),
                                      force = dialog.getForce()] { project->cmdAdd(path, depth, force); });
    });
}

KsTask<void> SvnMainWindowActions::treeActionSvnRevert_Bg() {
    co_await treeFolderOperation_Bg([this](SvnProjectPtr project, const SvnProjectTreeNode &node) {
        KsRevertFolderDialog dialog(app, hostWidget(), node.absolutePath());
        if (dialog.exec() != QDialog::Accepted)
            return std::function<void()>();
        return std::function<void()>(
            [project, path = node.relativePath(), depth = dialog.getDepth()] { project->cmdRevert(path, depth); });
    });
}

KsTask<void> SvnMainWindowActions::treeActionSvnMkdir_Bg() {
    co_await treeFolderOperation_Bg([this](SvnProjectPtr project, const SvnProjectTreeNode &node) {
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
    co_await tableActionSvnCmd_Bg(QStringLiteral("add and include"), [this](SvnProject &project, const QString &path) {
        project.cmdAdd(path);
        if (KsSvnCommitWindow *window = commitWindow())
            window->addCommitIncludedFile(path);
    });
}

KsTask<void> SvnMainWindowActions::tableActionSvnRevertAndExclude_Bg() {
    co_await tableActionSvnCmd_Bg(
        QStringLiteral("revert and exclude"),
        [this](SvnProject &project, const QString &path) {
            project.cmdRevert(path);
            if (KsSvnCommitWindow *window = commitWindow())
                window->removeCommitIncludedFile(path);
        },
        KsScmConfirm::revert);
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
    co_await refresh();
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

void SvnMainWindowActions::treeActionSvnCleanup() {
    auto project = selectedSvnProject();
    if (!project)
        return;
    if (isBusy(project->projectPath())) {
        ksLog().error(ksFormat(T_("Cleanup of %s waits until the running update or check-in has finished"),
                               project->projectName()));
        return;
    }
    setStatusAction(ksFormat(T_("Cleanup %s"), project->projectName()));
    logClientFailure(*project, [&] {
        project->cmdCleanup();
        ksLog().info(ksFormat("Cleanup finished for %s", project->projectName()));
    });
    setStatusAction();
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
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    const HostCheck host(hostWidget());
    std::optional<std::vector<long>> revisions;
    std::exception_ptr cancelled;
    {
        BusyGuard busy(project->projectPath());
        std::function<void()> call = [&] {
            try {
                logClientFailure(*project, [&] {
                    revisions = project->cmdUpdate(filename, SvnProject::svn_rev_head, SvnProject::svn_depth_infinity);
                });
            } catch (const KsCancelledError &) {
                cancelled = std::current_exception();
                cleanupAfterCancel(*project, filename);
            }
        };
        co_await ksScmOnWorker(token, call);
    }
    if (!host.alive()) {
        if (cancelled)
            std::rethrow_exception(cancelled);
        co_return;
    }
    if (revisions)
        updateToRevisionProcessResults(*project, filename, *revisions);
    if (progress)
        progress->end();
    setStatusAction();
    co_await refresh();
    // The boundary reports the cancel, once the window shows the working
    // copy as the cancel left it.
    if (cancelled)
        std::rethrow_exception(cancelled);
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

void SvnMainWindowActions::updateToRevisionProcessResults(const SvnProject &project, const QString &filename,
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
    const int conflicts = progress ? progress->getInConflictCount() : 0;
    if (conflicts > 0) {
        QMessageBox box(
            QMessageBox::Information, T_("Warning"),
            ksFormat(conflicts == 1 ? T_("%d file is in conflict") : T_("%d files are in conflict"), conflicts),
            QMessageBox::Close, app ? app->top_window.data() : nullptr);
        ksRunModal(box);
    }
}
