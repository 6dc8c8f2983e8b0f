// The Mercurial actions' selection, enablers, file operations and diffs.
#include "hg/ks_hg_ui_actions.h"

#include "hg/ks_hg_scan.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_log_history_diff.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// A project whose folder is not a working copy fails every query: its
// entries are then off, never an exception out of the enabler pass.
template <typename F>
bool safely(F f) {
    try {
        return f();
    } catch (const KsError &) {
        return false;
    }
}

KsTask<void> nothing() { co_return; }

}  // namespace

HgMainWindowActions::HgMainWindowActions(KsScmFactoryABC *factory_)
    : KsMainWindowActions(QStringLiteral("hg"), factory_,
                          [](KsScmDebug &debug) -> KsDebugOption & { return debug.debugLogHgUi; }) {}

KsHgLogHistoryHost *HgMainWindowActions::logHistoryHost() const {
    return dynamic_cast<KsHgLogHistoryHost *>(main_window);
}

std::shared_ptr<HgProject> HgMainWindowActions::selectedHgProject() const { return selectedProjectAs<HgProject>(); }

ScmProjectTreeNodePtr HgMainWindowActions::selectedHgProjectTreeNode() const {
    ScmProjectTreeNodePtr node = selectedTreeNodeOf<HgProject>();
    return std::dynamic_pointer_cast<const HgProjectTreeNode>(node) ? node : nullptr;
}

// Enablers.

bool HgMainWindowActions::enablerFiles(const std::function<bool(const KsHgFileState &)> &pred) const {
    if (main_window && main_window->isScmTypeActive(scm_type) && main_window->focusIsIn() == u"tree")
        return true;
    return ksEnablerFiles<KsHgFileState>(*this, pred);
}

bool HgMainWindowActions::enablerDiff(const std::function<bool(const KsHgFileState &)> &pred) const {
    return ksEnablerDiff<KsHgFileState>(
        *this, [] { return true; }, pred);
}

bool HgMainWindowActions::enablerHgFilesAdd() const {
    return enablerFiles([](const KsHgFileState &s) { return s.canAdd(); });
}

bool HgMainWindowActions::enablerHgFilesRevert() const {
    return enablerFiles([](const KsHgFileState &s) { return s.canRevert(); });
}

bool HgMainWindowActions::enablerHgDiffHeadVsWorking() const {
    return enablerDiff([](const KsHgFileState &s) { return s.canDiffHeadVsWorking(); });
}

bool HgMainWindowActions::enablerHgDiffSmart() const { return enablerHgDiffHeadVsWorking(); }

bool HgMainWindowActions::enablerHgCommit() const {
    auto project = selectedHgProject();
    return project && project->numModifiedFiles() != 0;
}

bool HgMainWindowActions::enablerHgPush() const {
    auto project = selectedHgProject();
    return project && safely([&] { return project->canPush(); });
}

bool HgMainWindowActions::enablerTableHgAnnotate() const {
    return main_window && main_window->isScmTypeActive(scm_type);
}

bool HgMainWindowActions::enablerTableHgDiffLogHistory() const { return enablerLogHistoryDiff(); }

// Diffs. Each asks hg on the worker and shows its window on the GUI thread,
// once the host is known to be open still: the actions go with it. hg may
// wait on a hook for good, so each diff runs as an operation with Cancel.

KsTask<void> HgMainWindowActions::treeTableActionHgDiffSmart() {
    co_await treeOrTable_Bg(KsHandler<>([this] { treeActionHgDiffSmart(); }),
                            KsHandler<>([this] { return tableActionHgDiffSmart(); }));
}

KsTask<void> HgMainWindowActions::treeTableActionHgDiffHeadVsWorking() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionHgDiffHeadVsWorking(); }),
                            KsHandler<>([this] { return tableActionHgDiffHeadVsWorking(); }));
}

void HgMainWindowActions::treeActionHgDiffSmart() { trace(QStringLiteral("treeActionHgDiffSmart()")); }

KsTask<void> HgMainWindowActions::treeActionHgDiffHeadVsWorking() {
    trace(QStringLiteral("treeActionHgDiffHeadVsWorking()"));
    const ScmProjectTreeNodePtr node = selectedHgProjectTreeNode();
    if (!node)
        co_return;
    const auto project = std::dynamic_pointer_cast<HgProject>(node->project());
    if (app->prefs->view->isDiffMeld()) {
        diffMeldFolder(node->absolutePath());
        co_return;
    }
    const QString folder = node->relativePath();
    const KsScmRoutineGuard guard(*this);
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("Diff %s"), project->projectName()));
    // Split on the worker: the window only takes the lines.
    KsDiffLineFeedPtr feed;
    std::function<void()> call = [&] { feed = KsDiffLineFeed::ofText(project->cmdDiffFolder(folder)); };
    co_await ksScmOnWorker(operation.token(), call);
    if (!guard.check(QStringLiteral("treeActionHgDiffHeadVsWorking")))
        co_return;
    showDiffText(ksFormat(T_("Diff Head vs. Working for %s"), folder), feed);
}

KsTask<void> HgMainWindowActions::diffHeadVsWorking(ScmProjectPtr project, QString path, bool only_modified,
                                                    KsCancelTokenPtr token) {
    const auto hg = std::dynamic_pointer_cast<HgProject>(project);
    if (!hg)
        co_return;
    const KsHgFileStatePtr state = hg->getHgFileState(path);
    if (only_modified && !state->canDiffHeadVsWorking())
        co_return;
    const KsScmRoutineGuard guard(*this);
    QStringList head, working;
    bool read_them = false;
    std::function<void()> read = [&] {
        read_them = ksScmReadDiffSides(path, [&] {
            head = state->getTextLinesHead();
            working = state->getTextLinesWorking();
        });
    };
    co_await ksScmOnWorker(std::move(token), read);
    if (!guard.check(QStringLiteral("diffHeadVsWorking")) || !read_them)
        co_return;
    diffTwoFiles(ksFormat(T_("Diff HEAD vs. Work %s"), path), head, working, ksFormat(T_("HEAD %s"), path),
                 ksFormat(T_("Work %s"), path));
}

KsTask<void> HgMainWindowActions::tableDiffs(bool only_modified) {
    if (!table_view)
        co_return;
    const ScmProjectPtr project = table_view->selectedScmProject();
    if (!project)
        co_return;
    // The table goes on with the next path after a window is closed: each
    // path's diff looks first. One operation takes the whole selection.
    const KsScmRoutineGuard guard(*this);
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("Diff %s"), project->projectName()));
    const KsCancelTokenPtr token = operation.token();
    const KsScmTableView::ExecuteHandler diff([this, guard, token, only_modified](ScmProjectPtr project, QString path) {
        return guard.alive() ? diffHeadVsWorking(std::move(project), std::move(path), only_modified, token) : nothing();
    });
    co_await table_view->tableActionViewRepo_Bg(diff);
}

KsTask<void> HgMainWindowActions::tableActionHgDiffSmart() {
    trace(QStringLiteral("tableActionHgDiffSmart()"));
    co_await tableDiffs(true);
}

KsTask<void> HgMainWindowActions::tableActionHgDiffHeadVsWorking() {
    trace(QStringLiteral("tableActionHgDiffHeadVsWorking()"));
    co_await tableDiffs(false);
}

void HgMainWindowActions::tableActionHgDiffLogHistory() {
    // The history window's Diff is a plain function of the shared history
    // components; its hg commands go to the worker.
    if (app)
        app->wrapWithThreadSwitcher(KsHandler<>([this] { return tableActionHgDiffLogHistory_Bg(); }),
                                    QStringLiteral("tableActionHgDiffLogHistory"))();
}

KsTask<void> HgMainWindowActions::tableActionHgDiffLogHistory_Bg() {
    enum class Which { None, Commits, File } which = Which::None;
    logHistoryDiff([&which] { which = Which::Commits; }, [&which] { which = Which::File; });
    if (which == Which::Commits)
        co_await diffLogHistory();
    else if (which == Which::File)
        co_await diffFileChanges();
}

KsTask<void> HgMainWindowActions::diffLogHistory() {
    const KsHgLogHistoryHost *host = logHistoryHost();
    if (!host)
        co_return;
    const std::shared_ptr<HgProject> project = host->historyHgProject();
    const std::vector<int> rows = host->currentCommitSelections();
    if (!project || rows.empty() || rows.size() > 2)
        co_return;
    const std::optional<QString> filename = host->historyFilename();
    auto heading = [](int rev, const QString &date) {
        return ksFormatNamed(
            T_("commit %(commit)s date %(date)s"),
            {{QStringLiteral("commit"), ksFmtValue(QString::number(rev))}, {QStringLiteral("date"), ksFmtValue(date)}});
    };
    const int old_row = rows.back();
    const int old_rev = host->revisionForRow(old_row);
    const QString old_heading = heading(old_rev, host->dateStringForRow(old_row));
    std::optional<int> new_rev;
    QString new_heading;
    if (rows.size() == 2) {
        new_rev = host->revisionForRow(rows.front());
        new_heading = heading(*new_rev, host->dateStringForRow(rows.front()));
    }
    const KsScmRoutineGuard guard(*this);
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("Diff %s"), project->projectName()));
    const KsCancelTokenPtr token = operation.token();
    if (filename) {
        const KsHgFileStatePtr state = project->getHgFileState(*filename);
        if (!new_rev)
            new_heading = state->isModified() ? QStringLiteral("Working") : QStringLiteral("HEAD");
        QStringList old_lines, new_lines;
        bool read_them = false;
        std::function<void()> read = [&] {
            read_them = ksScmReadDiffSides(*filename, [&] {
                new_lines =
                    new_rev ? state->getTextLinesForRevision(QString::number(*new_rev)) : state->getTextLinesWorking();
                old_lines = state->getTextLinesForRevision(QString::number(old_rev));
            });
        };
        co_await ksScmOnWorker(token, read);
        if (guard.check(QStringLiteral("diffLogHistory")) && read_them)
            diffTwoFiles(ksFormat(T_("Diff File %s"), *filename), old_lines, new_lines, old_heading, new_heading);
        co_return;
    }
    // Split on the worker: the window only takes the lines.
    KsDiffLineFeedPtr feed;
    std::function<void()> call = [&] {
        feed = KsDiffLineFeed::ofText(new_rev ? project->cmdDiffCommitVsCommit(QStringLiteral("."), old_rev, *new_rev)
                                              : project->cmdDiffWorkingVsCommit(QStringLiteral("."), old_rev));
    };
    co_await ksScmOnWorker(token, call);
    if (!guard.check(QStringLiteral("diffLogHistory")))
        co_return;
    showDiffText(ksFormat(T_("Diff Project %s"), project->projectName()), feed);
}

KsTask<void> HgMainWindowActions::diffFileChanges() {
    const KsHgLogHistoryHost *host = logHistoryHost();
    if (!host)
        co_return;
    const std::shared_ptr<HgProject> project = host->historyHgProject();
    const std::vector<int> files = host->currentFileSelection();
    const std::vector<int> commits = host->currentCommitSelections();
    // The changed files belong to the commit that was selected last; with
    // that selection gone there is nothing to diff against.
    if (!project || files.empty() || commits.empty())
        co_return;
    const QString path = host->changesNode(files.front()).second;
    const int new_rev = host->revisionForRow(commits.front());
    const QString new_date = host->dateStringForRow(commits.front());
    const KsScmRoutineGuard guard(*this);
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                   ksFormat(T_("Diff %s"), project->projectName()));
    // The changes were listed against the first parent, whatever its number;
    // a root has none (Mercurial's null revision, -1).
    std::optional<int> parent;
    QStringList old_lines, new_lines;
    bool read_them = false;
    std::function<void()> read = [&] {
        parent = project->firstParentRevision(new_rev);
        read_them = ksScmReadDiffSides(path, [&] {
            if (parent)
                old_lines = project->getTextLinesForRevision(path, QString::number(*parent));
            new_lines = project->getTextLinesForRevision(path, QString::number(new_rev));
        });
    };
    co_await ksScmOnWorker(operation.token(), read);
    if (!guard.check(QStringLiteral("diffFileChanges")) || !read_them)
        co_return;
    const int old_rev = parent.value_or(-1);
    const QString new_heading = ksFormatNamed(T_("commit %(rev_new)s date %(date_new)s"),
                                              {{QStringLiteral("rev_new"), ksFmtValue(QString::number(new_rev))},
                                               {QStringLiteral("date_new"), ksFmtValue(new_date)}});
    const QString old_heading =
        ksFormatNamed(T_("commit %(rev_old)s"), {{QStringLiteral("rev_old"), ksFmtValue(QString::number(old_rev))}});
    diffTwoFiles(ksFormat(T_("Diff %s"), path), old_lines, new_lines, old_heading, new_heading);
}

// File operations. Each runs as an operation of its project, so a hook
// that holds hg can be cancelled.

KsTask<void> HgMainWindowActions::tableActionChangeRepo_Bg(const QString &name, const QString &operation_format,
                                                           KsScmTableView::ExecuteHandler step, KsScmConfirm confirm) {
    trace(ksFormat("tableActionChangeRepo_Bg( %s )", name));
    KsScmFileOperation operation;
    operation.name = name;
    operation.step = std::move(step);
    operation.confirm = confirm;
    operation.operation_format = operation_format;
    co_await ksTableActionChangeRepo_Bg(*this, std::move(operation));
}

namespace {

// The disk delete of a name that is not UTF-8, by its own bytes: a path
// made of text would name its look-alike.
void deleteFromDiskByBytes(const HgProject &project, const QString &path) {
    const QString shown = ksHgShownPath(path);
    auto refuse = [&shown](const QString &reason) {
        ksLog().error(ksFormat(T_("Error deleting %s"), shown));
        ksLog().error(reason);
    };
    const QByteArray native = QFile::encodeName(project.projectPath()) + '/' + ksHgEncodePath(path);
    std::error_code error;
    const std::filesystem::path fs_path(native.toStdString());
    if (std::filesystem::is_directory(std::filesystem::symlink_status(fs_path, error)))
        return refuse(ksFormat(T_("%s is a folder: only files are deleted from disk"), shown));
    if (!std::filesystem::remove(fs_path, error) || error)
        refuse(error ? QString::fromLocal8Bit(error.message()) : QString::fromLocal8Bit(std::strerror(ENOENT)));
}

// On the worker, as Mercurial's remove.
void deleteFile(HgProject &project, const QString &path) {
    // A file made since the last scan has no state: Mercurial does not know it.
    const KsHgFileStatePtr state = project.hasFileState(path) ? project.getHgFileState(path) : nullptr;
    if (state && state->isControlled()) {
        project.cmdDelete(path);
        return;
    }
    // An added file is forgotten first, or it would stay as a missing file.
    if (state && state->isAdded())
        project.cmdRevert(path);
    if (ksFileNameIsUtf8(path))
        ksScmDeleteFromDisk(project.projectPath(), path);
    else
        deleteFromDiskByBytes(project, path);
}

}  // namespace

KsScmTableView::ExecuteHandler HgMainWindowActions::lockingStep(
    std::function<void(HgProject &, const QString &)> step) {
    // A busy repository is said once; the rest of the selection would only
    // wait for the same lock. The table goes on after a window is closed:
    // each path looks first.
    auto busy = std::make_shared<bool>(false);
    const KsScmRoutineGuard guard(*this);
    return KsScmTableView::ExecuteHandler([this, busy, guard, step](ScmProjectPtr p, QString path) {
        auto hg = std::dynamic_pointer_cast<HgProject>(p);
        if (!hg || *busy || !guard.alive())
            return nothing();
        return lockingStepOn(std::move(hg), std::move(path), step, busy);
    });
}

KsTask<void> HgMainWindowActions::lockingStepOn(std::shared_ptr<HgProject> hg, QString path,
                                                std::function<void(HgProject &, const QString &)> step,
                                                std::shared_ptr<bool> busy) {
    // The operation was made after this step was: its token is the
    // routine's now.
    const KsCancelTokenPtr token = ksCurrentCancelToken();
    // The log lives as long as the run; the window may not.
    ThreadSafeLogFacade *const log_ = log;
    QString refusal;
    std::function<void()> call = [&] {
        try {
            step(*hg, path);
        } catch (const KsHgBusyError &error) {
            *busy = true;
            refusal = error.message();
        } catch (const HgCommandError &error) {
            // hg refused this path (a modified file to remove, a name it
            // cannot take); the others go on.
            refusal = ksHgRefusalText(error);
        }
    };
    co_await ksScmOnWorker(token, call);
    if (!refusal.isEmpty())
        log_->error(refusal);
}

KsTask<void> HgMainWindowActions::tableActionHgAdd_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("add"), T_("Add %s"),
                                      lockingStep([](HgProject &hg, const QString &path) { hg.cmdAdd(path); }),
                                      KsScmConfirm::none);
}

KsTask<void> HgMainWindowActions::tableActionHgRevert_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("revert"), T_("Revert %s"),
                                      lockingStep([](HgProject &hg, const QString &path) { hg.cmdRevert(path); }),
                                      KsScmConfirm::revert);
}

KsTask<void> HgMainWindowActions::tableActionHgDelete_Bg() {
    co_await tableActionChangeRepo_Bg(QStringLiteral("delete"), T_("Delete %s"),
                                      lockingStep([](HgProject &hg, const QString &path) { deleteFile(hg, path); }),
                                      KsScmConfirm::delete_files);
}
