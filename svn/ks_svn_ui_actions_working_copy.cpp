// The operations of the Subversion actions that change a working copy or
// wait on the repository.
#include "svn/ks_svn_ui_actions.h"

#include "svn/ks_svn_annotate.h"
#include "svn/ks_svn_folder_dialogs.h"
#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_checked_number.h"
#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <set>

namespace {

const QString ellipsis = QString(QChar(0x2026));

using Exec = KsScmTableView::ExecuteHandler;

SvnProjectPtr svnOf(const ScmProjectPtr &p) { return std::dynamic_pointer_cast<SvnProject>(p); }

QString named(const QString &format, std::initializer_list<std::pair<const char *, KsFmtValue>> values) {
    std::map<QString, KsFmtValue> map;
    for (const auto &[k, v] : values)
        map.emplace(QString::fromUtf8(k), v);
    return ksFormatNamed(format, map);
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

KsTask<void> SvnMainWindowActions::tableActionSvnCmd_Bg(QString name, ClientStep step, KsScmConfirm confirm) {
    KsScmFileOperation operation;
    operation.name = std::move(name);
    // The client's failure is logged and ends only that file's step.
    operation.step = Exec([step = std::move(step)](ScmProjectPtr p, QString path) {
        auto project = svnOf(p);
        if (!project)
            return;
        try {
            step(*project, path);
        } catch (const KsSvnError &e) {
            project->logClientError(e);
        }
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
        try {
            project->cmdLock(path, dialog->getMessage(), dialog->getForce());
        } catch (const KsSvnError &e) {
            // A refused lock carries the library's reason.
            project->logClientError(e);
        }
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
        try {
            project->cmdUnlock(path, dialog->getForce());
        } catch (const KsSvnError &e) {
            project->logClientError(e);
        }
    });
    KsScmTableView::AreYouSureFunction ask = [dialog](const QStringList &paths) {
        dialog->setAllFilenames(paths);
        return dialog->exec() == QDialog::Accepted;
    };
    co_await tableActionSvnCmd_Bg(std::move(unlock), std::move(ask));
}

KsTask<void> SvnMainWindowActions::treeActionSvnAdd_Bg() {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    KsAddFolderDialog dialog(app, hostWidget(), node->relativePath());
    if (dialog.exec() != QDialog::Accepted)
        co_return;
    try {
        project->cmdAdd(node->relativePath(), dialog.getDepth(), dialog.getForce());
    } catch (const KsSvnError &e) {
        project->logClientError(e);
    }
    co_await refresh();
}

KsTask<void> SvnMainWindowActions::treeActionSvnRevert_Bg() {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    KsRevertFolderDialog dialog(app, hostWidget(), node->absolutePath());
    if (dialog.exec() != QDialog::Accepted)
        co_return;
    try {
        project->cmdRevert(node->relativePath(), dialog.getDepth());
    } catch (const KsSvnError &e) {
        project->logClientError(e);
    }
    co_await refresh();
}

KsTask<void> SvnMainWindowActions::treeActionSvnMkdir_Bg() {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    KsNewFolderDialog dialog(app, hostWidget(), node->absolutePath());
    if (dialog.exec() != QDialog::Accepted)
        co_return;
    try {
        project->cmdMkdir(ksScmJoinRelative(node->relativePath(), dialog.getFolderName()));
    } catch (const KsSvnError &e) {
        project->logClientError(e);
    }
    co_await refresh();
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
    try {
        project->cmdCleanup();
        ksLog().info(ksFormat("Cleanup finished for %s", project->projectName()));
    } catch (const KsSvnError &e) {
        project->logClientError(e);
    }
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
    std::optional<std::vector<long>> revisions;
    {
        BusyGuard busy(project->projectPath());
        co_await switchToBackground();
        try {
            revisions = project->cmdUpdate(filename, SvnProject::svn_rev_head, SvnProject::svn_depth_infinity);
        } catch (const KsSvnError &e) {
            project->logClientError(e);
        }
        co_await switchToForeground();
    }
    if (revisions)
        updateToRevisionProcessResults(*project, filename, *revisions);
    if (progress)
        progress->end();
    setStatusAction();
    co_await refresh();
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

// Check-in.

KsTask<void> SvnMainWindowActions::treeActionSvnCheckin_Bg() {
    auto &make = ksSvnWindows().commit_window;
    if (!app || !make)
        co_return;
    if (app->hasSingleton(commit_key)) {
        if (auto *window = dynamic_cast<KsSvnCommitWindow *>(app->getSingleton(commit_key)))
            window->raiseWindow();
        co_return;
    }
    auto project = selectedSvnProject();
    if (!project)
        co_return;
    {
        BusyGuard busy(project->projectPath());
        co_await switchToBackground();
        project->updateStateForCheckin();
        co_await switchToForeground();
    }
    KsSvnCommitWindow *window = make(app, project);
    if (!window)
        co_return;
    KsScmApp *a = app;
    window->commitAccepted = [this, a] {
        a->wrapWithThreadSwitcher(KsHandler<>([this] { return commitAccepted_Bg(); }))();
    };
    window->commitClosed = [this] { commitClosed(); };
    window->showWindow();
    app->addSingleton(commit_key, window);
    if (main_window)
        main_window->updateActionEnabledStates();
}

void SvnMainWindowActions::commitClosed() {
    if (app && app->hasSingleton(commit_key))
        app->popSingleton(commit_key);
}

KsTask<void> SvnMainWindowActions::commitAccepted_Bg() {
    auto *window = app ? dynamic_cast<KsSvnCommitWindow *>(app->getSingleton(commit_key)) : nullptr;
    if (!window)
        co_return;
    auto project = window->svn_project;
    const QString message = window->getMessage();
    const QStringList paths = window->getAllCommitIncludedFiles();
    window->closeWindow();
    const QString header = ksFormat(T_("Check in %s"), project->projectName());
    ksLog().infoheader(header);
    setStatusAction(header);
    if (progress)
        progress->start(T_("Sent %(count)d"), 0);
    {
        BusyGuard busy(project->projectPath());
        co_await switchToBackground();
        try {
            if (auto commit_id = project->cmdCommit(message, paths))
                ksLog().info(named(
                    T_("Committed \"%(headline)s\" as %(commit_id)s"),
                    {{"headline", ksFmtValue(message.section(u'\n', 0, 0))}, {"commit_id", ksFmtValue(*commit_id)}}));
        } catch (const KsSvnError &e) {
            project->logClientError(e, ksFormat("Cannot Check in %s", project->projectName()));
        }
        co_await switchToForeground();
    }
    setStatusAction();
    if (progress)
        progress->end();
    co_await refresh();
}

// History.

KsTask<void> SvnMainWindowActions::treeActionSvnLogHistory_Bg() {
    auto node = selectedSvnProjectTreeNode();
    auto project = selectedSvnProject();
    if (!node || !project)
        co_return;
    co_await actionSvnLogHistory_Bg(project, node->relativePath());
}

KsTask<void> SvnMainWindowActions::tableActionSvnLogHistory_Bg() {
    if (!table_view)
        co_return;
    co_await table_view->tableActionViewRepo_Bg(
        Exec([this](ScmProjectPtr p, QString path) { return actionSvnLogHistory_Bg(svnOf(p), path); }));
}

KsTask<void> SvnMainWindowActions::actionSvnLogHistory_Bg(SvnProjectPtr project, QString path) {
    auto &make = ksSvnWindows().log_history_view;
    if (!project || !make)
        co_return;
    if (progress)
        progress->start(T_("Finding Tags"));
    co_await switchToBackground();
    std::vector<KsSvnLogEntry> tags;
    try {
        tags = project->cmdTagsForFile(path);
    } catch (const KsSvnError &e) {
        project->logClientError(e, ksFormat("Cannot get tags for %s:%s", project->projectName(), path));
        tags.clear();
    }
    co_await switchToForeground();
    if (progress)
        progress->end();
    QStringList tag_names;
    for (const auto &t : tags)
        tag_names << t.tag_name;
    KsScmLogHistoryOptions options(app, tag_names, hostWidget());
    if (ksRunModal(options) != QDialog::Accepted)
        co_return;
    const auto tag = options.getTag();
    const auto limit = options.getLimit();
    const auto since = options.getSince();
    const auto until = options.getUntil();
    setStatusAction(named(T_("Log for %(filename)s"), {{"filename", ksFmtValue(path)}}));
    if (progress)
        progress->start(T_("Logs %(count)d"));
    co_await switchToBackground();
    std::optional<std::vector<KsSvnLogEntry>> entries;
    std::optional<KsSvnRevision> oldest;
    if (tag) {
        auto it = std::find_if(tags.begin(), tags.end(), [&](const KsSvnLogEntry &t) { return t.tag_name == *tag; });
        if (it != tags.end()) {
            KsSvnLogEntry chosen = *it;
            tags = {chosen};
            oldest = KsSvnRevision::ofNumber(chosen.revision);
        }
    }
    try {
        entries = project->cmdCommitLogForFile(path, tag ? std::nullopt : limit, tag ? std::nullopt : since,
                                               tag ? std::nullopt : until, oldest);
    } catch (const KsSvnError &e) {
        project->logClientError(e, ksFormat("Cannot get commit logs for %s:%s", project->projectName(), path));
    }
    co_await switchToForeground();
    if (!entries) {
        if (progress)
            progress->end();
        setStatusAction();
        co_return;
    }
    if (!entries->empty()) {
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
    co_await table_view->tableActionViewRepo_Bg(
        Exec([this](ScmProjectPtr p, QString path) { return actionSvnAnnotate_Bg(svnOf(p), path); }));
}

KsTask<void> SvnMainWindowActions::actionSvnAnnotate_Bg(SvnProjectPtr project, QString path) {
    if (!project)
        co_return;
    setStatusAction(ksFormat(T_("Annotate %s"), path));
    if (progress)
        progress->start(T_("Annotate %(count)d"), 0);
    co_await switchToBackground();
    std::optional<std::vector<AnnotateNode>> nodes;
    std::set<long> revisions;
    try {
        nodes = project->cmdAnnotationForFile(path);
        // A line changed in the working copy has no revision, and no log.
        for (const auto &node : *nodes)
            if (const std::optional<long> rev = ksParseDecimal<long>(node.log_id))
                revisions.insert(*rev);
    } catch (const KsSvnError &e) {
        project->logClientError(e, ksFormat("Cannot get annotations for %s:%s", project->projectPath(), path));
    }
    co_await switchToForeground();
    if (!nodes) {
        if (progress)
            progress->end();
        setStatusAction();
        co_return;
    }
    if (progress) {
        progress->end();
        progress->start(T_("Annotate Commit Logs %(count)d"), 0);
    }
    co_await switchToBackground();
    ScmCommitLogMap commits;
    // An empty file has no lines and so no revisions to fetch.
    if (!revisions.empty()) {
        try {
            for (const auto &[rev, node] :
                 project->cmdCommitLogForAnnotateFile(path, *revisions.rbegin(), *revisions.begin()))
                commits.insert(QString::number(rev), node);
        } catch (const KsSvnError &e) {
            project->logClientError(e, ksFormat("Cannot get commit logs for %s:%s", project->projectPath(), path));
            commits.clear();
        }
    }
    co_await switchToForeground();
    setStatusAction();
    if (progress)
        progress->end();
    auto *view = new KsSvnAnnotateView(app, ksFormat(T_("Annotation of %s"), path));
    view->showAnnotationForFile(*nodes, commits);
    view->show();
}

void SvnMainWindowActions::treeActionSvnStatus() { ksLog().info(QStringLiteral("Not implemented yet")); }
