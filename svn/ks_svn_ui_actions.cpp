/*
 * Decides when the Subversion entries for information, properties, history, differences, check-in
 * and cleanup are on, and carries out the information, properties and difference ones. A handler
 * takes what it needs from the selection, reads through the client on a worker under a
 * KsScmOperation, then opens a dialog or diff window on the GUI thread. Dialogs come from the
 * functions in ksSvnWindows(), which may be unset, so enablers and handlers both test them. The
 * host window may close during a wait: a HostCheck is made before it and asked after it, before
 * the host is used. In the log-history window the revisions come from the selected rows, and
 * client errors there are caught in one place, tableActionSvnDiffLogHistory_Bg.
 */
#include "svn/ks_svn_ui_actions.h"

#include "svn/ks_svn_ui_actions_support.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_app.h"
#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QMessageBox>

using namespace ks_svn_actions;

// The last argument picks debugLogSvnUi out of the debug options as the switch for this class's
// debug lines.
SvnMainWindowActions::SvnMainWindowActions(KsScmFactoryABC *factory_)
    : KsMainWindowActions(QStringLiteral("svn"), factory_,
                          [](KsScmDebug &debug) -> KsDebugOption & { return debug.debugLogSvnUi; }) {}

// The operation's own mark: while one changes the working copy, the
// entries that change it are off and cleanup refuses.
bool SvnMainWindowActions::isBusy(const QString &folder) { return ksScmOperationRuns(folder); }

// Selection.

SvnProjectPtr SvnMainWindowActions::selectedSvnProject() const { return selectedProjectAs<SvnProject>(); }

// Null when another kind of project is active, when there is no table, or when the selected tree
// node is not a Subversion one. The tree enablers and handlers below start from this, so each of
// them has to test for null.
std::shared_ptr<const SvnProjectTreeNode> SvnMainWindowActions::selectedSvnProjectTreeNode() const {
    if (!main_window || !main_window->isScmTypeActive(scm_type) || !table_view)
        return nullptr;
    return std::dynamic_pointer_cast<const SvnProjectTreeNode>(table_view->table_model->selectedScmProjectTreeNode());
}

// The order of the tests matters: hasFileState comes before getFileState, whose result is
// dereferenced at once. A folder the project holds no state for counts as not controlled, which
// also turns on enablerTreeSvnAdd, the negation of this.
bool SvnMainWindowActions::enablerTreeSvnIsControlled() const {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        return false;
    auto project = svnOf(node->project());
    if (!project || !project->hasFileState(node->relativePath()))
        return false;
    return project->getFileState(node->relativePath())->isControlled();
}

// The emptiness test is needed because all_of is true for an empty range: without it, every entry
// that relies on this would be on with no row selected. One failing row is enough to turn the
// entry off.
bool SvnMainWindowActions::everySelectedState(const std::function<bool(const KsScmFileState &)> &pred) const {
    const auto states = tableSelectedAllFileStates();
    return !states.empty() && std::all_of(states.begin(), states.end(), [&](const auto &s) { return pred(*s); });
}

bool SvnMainWindowActions::enablerTableSvnIsControlled() const {
    return everySelectedState([](const KsScmFileState &s) { return s.isControlled(); });
}

// Not the negation of enablerTableSvnIsControlled: with one controlled and one uncontrolled row
// selected, or with no row at all, both are false.
bool SvnMainWindowActions::enablerTableSvnIsUncontrolled() const {
    return everySelectedState([](const KsScmFileState &s) { return s.isUncontrolled(); });
}

// Enablers.

bool SvnMainWindowActions::enablerTreeSvnInfo() const {
    // An entry whose window function is not set stays off, whatever is selected; the same pattern
    // holds for properties and history below.
    return bool(ksSvnWindows().info_dialog) && enablerTreeSvnIsControlled();
}
bool SvnMainWindowActions::enablerTreeSvnProperties() const {
    return bool(ksSvnWindows().properties_dialog) && enablerTreeSvnIsControlled();
}
bool SvnMainWindowActions::enablerTableSvnInfo() const {
    return bool(ksSvnWindows().info_dialog) && enablerTableSvnIsControlled();
}
bool SvnMainWindowActions::enablerTableSvnProperties() const {
    return bool(ksSvnWindows().properties_dialog) && enablerTableSvnIsControlled();
}
bool SvnMainWindowActions::enablerTreeSvnLogHistory() const {
    return bool(ksSvnWindows().log_history_view) && enablerTreeSvnIsControlled();
}
bool SvnMainWindowActions::enablerTableSvnLogHistory() const {
    return bool(ksSvnWindows().log_history_view) && enablerTableSvnIsControlled();
}

// Both sides are handed over as callables, so the choice between tree and table is made in one
// place, treeOrTable, for the enablers here and in treeOrTable_Bg for the handlers. The two must
// agree, or an entry could be on for one side and act on the other.
bool SvnMainWindowActions::enablerTreeTableSvnInfo() const {
    return treeOrTable([this] { return enablerTreeSvnInfo(); }, [this] { return enablerTableSvnInfo(); });
}
bool SvnMainWindowActions::enablerTreeTableSvnProperties() const {
    return treeOrTable([this] { return enablerTreeSvnProperties(); }, [this] { return enablerTableSvnProperties(); });
}
bool SvnMainWindowActions::enablerTreeTableSvnDiffBaseVsWorking() const {
    return treeOrTable([this] { return enablerTreeSvnDiffBaseVsWorking(); },
                       [this] { return enablerTableSvnDiffBaseVsWorking(); });
}
bool SvnMainWindowActions::enablerTreeTableSvnDiffHeadVsWorking() const {
    return treeOrTable([this] { return enablerTreeSvnDiffHeadVsWorking(); },
                       [this] { return enablerTableSvnDiffHeadVsWorking(); });
}
bool SvnMainWindowActions::enablerTreeTableSvnLogHistory() const {
    return treeOrTable([this] { return enablerTreeSvnLogHistory(); }, [this] { return enablerTableSvnLogHistory(); });
}

// A comparison with BASE has something to show just for modified files, so one unmodified row in
// the selection turns the entry off. A state that is not a Subversion one casts to null and fails
// as well.
bool SvnMainWindowActions::enablerTableSvnDiffBaseVsWorking() const {
    if (!main_window || !main_window->isScmTypeActive(scm_type))
        return false;
    return everySelectedState([](const KsScmFileState &s) {
        const auto *svn = dynamic_cast<const KsSvnFileState *>(&s);
        return svn && svn->isModified();
    });
}

// Looser than the BASE variant: HEAD may differ from a file that has no local change, so
// isModified is not asked. An empty selection is not ruled out here; fileDiff returns at once for
// it.
bool SvnMainWindowActions::enablerTableSvnDiffHeadVsWorking() const {
    return main_window && main_window->isScmTypeActive(scm_type);
}

// Every selected row must be in conflict; a mixed selection turns the entry off.
bool SvnMainWindowActions::enablerTableSvnResolveConflict() const {
    return everySelectedState([](const KsScmFileState &s) {
        const auto *svn = dynamic_cast<const KsSvnFileState *>(&s);
        return svn && svn->isConflicted();
    });
}

// Check-in works on the project of the selected tree node, not on the table's rows. It needs a
// commit window to open and at least one uncommitted file.
bool SvnMainWindowActions::enablerSvnCheckin() const {
    if (!ksSvnWindows().commit_window)
        return false;
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        return false;
    auto project = svnOf(node->project());
    return project && project->numUncommittedFiles() > 0;
}

// Off while an operation runs on the project's folder, as cleanup must not touch the locks of a
// working copy in use. With no project selected there is nothing to be busy, and the entry stays
// on.
bool SvnMainWindowActions::enablerSvnCleanup() const {
    auto project = selectedSvnProject();
    return !project || !isBusy(project->projectPath());
}

// Dispatchers.

KsTask<void> SvnMainWindowActions::treeTableActionSvnInfo_Bg() {
    // The lambdas are plain functions that return the member's task, not coroutines themselves.
    // Their captures are therefore not needed once the task exists; a lambda that used co_await
    // would read its captures from a closure that may be gone by then. The dispatchers below
    // follow the same form.
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionSvnInfo(); }),
                            KsHandler<>([this] { return tableActionSvnInfo_Bg(); }));
}

KsTask<void> SvnMainWindowActions::treeTableActionSvnProperties_Bg() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionSvnProperties_Bg(); }),
                            KsHandler<>([this] { return tableActionSvnProperties_Bg(); }));
}

KsTask<void> SvnMainWindowActions::treeTableActionSvnDiffBaseVsWorking() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionSvnDiffBaseVsWorking(); }),
                            KsHandler<>([this] { return tableActionSvnDiffBaseVsWorking(); }));
}

KsTask<void> SvnMainWindowActions::treeTableActionSvnDiffHeadVsWorking() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionSvnDiffHeadVsWorking(); }),
                            KsHandler<>([this] { return tableActionSvnDiffHeadVsWorking(); }));
}

KsTask<void> SvnMainWindowActions::treeTableActionSvnLogHistory_Bg() {
    co_await treeOrTable_Bg(KsHandler<>([this] { return treeActionSvnLogHistory_Bg(); }),
                            KsHandler<>([this] { return tableActionSvnLogHistory_Bg(); }));
}

// Information and properties.

KsTask<void> SvnMainWindowActions::treeActionSvnInfo() {
    auto node = selectedSvnProjectTreeNode();
    if (!node || !ksSvnWindows().info_dialog)
        co_return;
    auto project = svnOf(node->project());
    if (!project)
        co_return;
    // Made before the first co_await, while the host surely exists. The folder's paths are copied
    // here too, as the selection may have moved on by the time the worker is done.
    const HostCheck host(hostWidget());
    const QString folder = node->relativePath();
    const QString absolute = node->absolutePath();
    // Stays empty when cmdInfo fails: logClientFailure logs the error, the assignment never
    // happens, and no dialog opens.
    std::optional<KsSvnInfo> info;
    {
        // The dialog is not part of it.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Information %s"), project->projectName()));
        // Captures by reference are possible because the locals live in the coroutine's frame,
        // which stays suspended at the co_await until the worker has finished. The same holds for
        // the other worker calls in these routines.
        std::function<void()> call = [&] { logClientFailure(*project, [&] { info = project->cmdInfo(folder); }); };
        co_await ksScmOnWorker(operation.token(), call);
    }
    auto &show = ksSvnWindows().info_dialog;
    if (!info || !show || !host.alive())
        co_return;
    show(app, hostWidget(), folder, absolute, *info);
}

KsTask<void> SvnMainWindowActions::tableActionSvnInfo_Bg() {
    // The table's route goes on after a window is closed: each file's step
    // looks first. One operation serves the whole selection.
    KsScmFileOperation operation;
    operation.operation_format = T_("Information %s");
    operation.reads_only = true;
    // The HostCheck is made once, when the action starts, and is kept inside the step, so files
    // reached after the window closed give an empty task instead of a dialog. The token is asked
    // for as each step runs, which ties the read to the operation around the selection.
    operation.step = Exec([this, host = HostCheck(hostWidget())](ScmProjectPtr p, QString path) {
        return host.alive() ? fileInfo(svnOf(p), path, ksCurrentCancelToken()) : nothing();
    });
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

// Starts no operation of its own, unlike treeActionSvnInfo: the caller's covers the whole
// selection and its token is passed in. The project may be null, as svnOf gives null for a project
// of another kind.
KsTask<void> SvnMainWindowActions::fileInfo(SvnProjectPtr project, QString path, KsCancelTokenPtr token) {
    if (!project || !ksSvnWindows().info_dialog)
        co_return;
    const HostCheck host(hostWidget());
    std::optional<KsSvnInfo> info;
    QString absolute;
    std::function<void()> call = [&] {
        logClientFailure(*project, [&] {
            info = project->cmdInfo(path);
            // The path is resolved on the worker along with the information, so that both are
            // ready before the dialog opens.
            absolute = project->pathForSvn(path).text();
        });
    };
    co_await ksScmOnWorker(token, call);
    auto &show = ksSvnWindows().info_dialog;
    if (!info || !show || !host.alive())
        co_return;
    show(app, hostWidget(), path, absolute, *info);
}

// Runs on the worker and so must not touch a widget; it gives the refusals back as text. Of three
// changes where the second is refused, the first and third are still applied and the list holds
// one entry. Changes are applied in the order given. Errors other than KsSvnError are not caught
// and end the loop.
QStringList SvnMainWindowActions::applyProperties(SvnProject &project, const QString &path,
                                                  const std::vector<std::tuple<bool, QString, QByteArray>> &changes) {
    // A change the library refuses (an invalid value, say) must not cost the
    // user the other changes of the dialog: each is applied on its own, and
    // the refusals are shown with the library's reasons.
    QStringList refusals;
    for (const auto &[present, name, value] : changes) {
        try {
            // The flag chooses between the two calls: true sets the name to the value, false
            // deletes the property and ignores the value.
            if (present)
                project.cmdPropSet(name, value, path);
            else
                project.cmdPropDel(name, path);
        } catch (const KsSvnError &e) {
            project.logClientError(e, present ? ksFormat("Cannot set property %s of %s", name, path)
                                              : ksFormat("Cannot delete property %s of %s", name, path));
            // One entry per refused property, though its reasons may run over several lines.
            refusals << name + QStringLiteral(": ") + SvnProject::clientErrorToStrList(e).join(u'\n');
        }
    }
    return refusals;
}

// Needs the host window as the box's parent, so the caller must have asked its HostCheck first. An
// empty list shows nothing.
void SvnMainWindowActions::showPropertyRefusals(const QString &path, const QStringList &refusals) {
    if (refusals.isEmpty())
        return;
    QMessageBox box(QMessageBox::Warning, T_("Properties"),
                    ksFormat(T_("Some property changes of %s were refused"), path), QMessageBox::Close, hostWidget());
    box.setInformativeText(refusals.join(u'\n'));
    ksRunModal(box);
}

// Runs in three stages: read the list in one operation, show the dialog with none running, then
// apply the changes in a second operation. The project must not be null, as its name is read at
// once; both callers test it. The result tells just whether the list was read: a cancelled dialog
// or a closed window still gives true.
KsTask<bool> SvnMainWindowActions::propertiesOf(SvnProjectPtr project, QString path, bool folder) {
    const HostCheck host(hostWidget());
    const QString what = ksFormat(T_("Properties %s"), project->projectName());
    // The folder's list is not caught: its failure ends the routine.
    std::optional<QMap<QString, QByteArray>> properties;
    std::function<void()> list = [&] {
        // A single file's failure is logged and leaves properties empty, so the rest of a table
        // selection can go on.
        if (folder)
            properties = project->cmdPropList(path);
        else
            logClientFailure(*project, [&] { properties = project->cmdPropList(path); });
    };
    {
        // The worker may be held by an earlier job; the dialog is not part
        // of the operation.
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project, what);
        co_await ksScmOnWorker(operation.token(), list);
    }
    auto &run = ksSvnWindows().properties_dialog;
    if (!properties)
        co_return false;
    if (!run || !host.alive())
        co_return true;
    // The user may take any time in the dialog, during which the host can close, so the host is
    // asked again before anything is changed. No changes, as after Cancel, ends here without the
    // second operation or its log header.
    const auto changes = run(app, hostWidget(), path, *properties, folder);
    if (!changes || !host.alive())
        co_return true;
    QStringList refusals;
    std::function<void()> apply = [&] { refusals = applyProperties(*project, path, *changes); };
    // Its lines go under a header of their own, not the last action's.
    ksLog().infoheader(ksFormat(T_("Changing properties of %s"), path.isEmpty() ? QStringLiteral(".") : path) +
                       QChar(0x2026) + u' ');
    {
        // Its end shows the properties' new state, then the refusals.
        KsScmOperation operation(*this, project, what);
        co_await ksScmOnWorker(operation.token(), apply);
        co_await operation.end_Bg();
    }
    // The changes are made even if the window closed while the worker ran; just the message box is
    // left out, and the refusals are still in the log.
    if (host.alive())
        showPropertyRefusals(path, refusals);
    co_return true;
}

KsTask<void> SvnMainWindowActions::treeActionSvnProperties_Bg() {
    auto node = selectedSvnProjectTreeNode();
    if (!node || !ksSvnWindows().properties_dialog)
        co_return;
    auto project = svnOf(node->project());
    if (!project)
        co_return;
    // True marks a folder: a failed list is then thrown out of propertiesOf and through this
    // routine, not logged in there.
    co_await propertiesOf(project, node->relativePath(), true);
}

KsTask<void> SvnMainWindowActions::tableActionSvnProperties_Bg() {
    // As for the information: each file's step looks whether the window is
    // still there. Each file's list and changes are operations of their
    // own, as a dialog comes between them.
    Exec properties([this, host = HostCheck(hostWidget())](ScmProjectPtr p, QString path) -> KsTask<void> {
        auto project = svnOf(p);
        if (!project || !ksSvnWindows().properties_dialog || !host.alive())
            return nothing();
        // A step has no result, so the bool is dropped; a file whose list could not be read has
        // had its line in the log by then. This lambda too returns a task without being a
        // coroutine, and propertiesOf makes a HostCheck of its own for the waits that follow.
        return discard(propertiesOf(project, path, false));
    });
    KsScmFileOperation operation;
    operation.step = std::move(properties);
    // Each file's change is an operation of its own, rescanned at its end.
    operation.reads_only = true;
    co_await tableActionSvnCmd_Bg(std::move(operation));
}

// Differences.

KsTask<void> SvnMainWindowActions::folderDiff(bool head) {
    auto node = selectedSvnProjectTreeNode();
    if (!node)
        co_return;
    auto project = svnOf(node->project());
    if (!project)
        co_return;
    // With this preference the folder is handed over by its absolute path, and neither a library
    // diff nor an operation is started.
    if (app && app->prefs && app->prefs->view->isDiffMeld()) {
        diffMeldFolder(node->absolutePath());
        co_return;
    }
    const HostCheck host(hostWidget());
    const QString folder = node->relativePath();
    // Split on the worker: the window only takes the lines.
    KsDiffLineFeedPtr feed;
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
        std::function<void()> call = [&] {
            logClientFailure(*project, [&] {
                // An empty diff splits into one empty line, not into an empty list. The feed is
                // thus null after a failed request, which is what the test below looks for.
                feed = KsDiffLineFeed::ofLines(project->cmdDiffFolder(folder, head).split(u'\n'));
            });
        };
        co_await ksScmOnWorker(operation.token(), call);
    }
    if (!feed || !host.alive())
        co_return;
    const QString title =
        head ? QStringLiteral("Diff Head vs. Working from %1") : QStringLiteral("Diff Base vs. Working from %1");
    showDiffText(title.arg(folder), feed);
}

KsTask<void> SvnMainWindowActions::fileDiff(bool head) {
    // Project and states are taken once, before any wait, so a selection that changes while files
    // are being read does not alter which files are compared.
    const SvnProjectPtr project = selectedSvnProject();
    const auto states = tableSelectedAllFileStates();
    if (!project || states.empty())
        co_return;
    const HostCheck host(hostWidget());
    // One operation for the whole selection.
    const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
    for (const auto &state : states) {
        auto svn = std::dynamic_pointer_cast<const KsSvnFileState>(state);
        if (!svn)
            continue;
        const QString path = svn->relativePath();
        // HEAD and BASE come through the library, which may wait on the server.
        QStringList old_lines, new_lines;
        // Two flags for two outcomes. read_them is false when the client failed, and that ends the
        // whole routine; texts is false when this one file cannot be compared, and that skips just
        // it. Of three files, a second one missing from disk still lets the third open, while a
        // client error on the second means the third is never read.
        bool read_them = false;
        bool texts = false;
        std::function<void()> read = [&] {
            read_them = logClientFailure(*project, [&] {
                texts = ksScmReadDiffSides(path, [&] {
                    // Only the repository's side goes through ksSvnLinesAsWorking, to be
                    // comparable with the working file; the working lines are taken as they are.
                    // diffLogHistory keeps to the same rule.
                    old_lines = ksSvnLinesAsWorking(head ? svn->getTextLinesHead() : svn->getTextLinesBase());
                    new_lines = svn->getTextLinesWorking();
                });
            });
        };
        co_await ksScmOnWorker(operation.token(), read);
        // A failed read is one line in the log, as for a folder; a file that
        // is no text, or not on disk, is one line too, and the next follows.
        if (!read_them || !host.alive())
            co_return;
        if (!texts)
            continue;
        if (head)
            diffTwoFiles(ksFormat(T_("Diff HEAD vs. Working %s"), path), old_lines, new_lines,
                         ksFormat(T_("HEAD %s"), path), ksFormat(T_("Working %s"), path));
        else
            diffTwoFiles(ksFormat(T_("Diff Base vs. Working %s"), path), old_lines, new_lines,
                         ksFormat(T_("Base %s"), path), ksFormat(T_("Working %s"), path));
    }
}

// Differences in the log-history window.

KsSvnCommitWindow *SvnMainWindowActions::commitWindow() const { return dynamic_cast<KsSvnCommitWindow *>(main_window); }

// A dynamic_cast of a null main_window is null as well, so callers need a single test for both no
// window and a window of another kind.
KsSvnLogHistoryWindow *SvnMainWindowActions::logHistoryWindow() const {
    return dynamic_cast<KsSvnLogHistoryWindow *>(main_window);
}

bool SvnMainWindowActions::enablerTableSvnDiffLogHistory() const { return enablerLogHistoryDiff(); }

// wrapWithThreadSwitcher gives back a callable, and the trailing parentheses start it; without
// them nothing would run.
void SvnMainWindowActions::tableActionSvnDiffLogHistory() {
    // The history window's Diff is a plain function of the shared history
    // components; the requests it makes may wait on the server.
    if (app)
        app->wrapWithThreadSwitcher(KsHandler<>([this] { return tableActionSvnDiffLogHistory_Bg(); }),
                                    QStringLiteral("tableActionSvnDiffLogHistory"))();
}

KsTask<void> SvnMainWindowActions::tableActionSvnDiffLogHistory_Bg() {
    KsSvnLogHistoryWindow *history = logHistoryWindow();
    if (!history)
        co_return;
    const SvnProjectPtr project = history->historySvnProject();
    // main_window can be used untested here, since logHistoryWindow() was cast from it and is not
    // null. The focus decides which list's selection counts; for any value but the two below
    // nothing happens.
    const QString focus = main_window->focusIsIn();
    // Both routines leave their client calls unguarded and count on this handler for the log line,
    // so they should be awaited inside the try. The project is fetched before it so that the
    // handler can use it.
    try {
        if (focus == u"commits")
            co_await diffLogHistory();
        else if (focus == u"changes")
            co_await diffFileChanges();
    } catch (const KsSvnError &e) {
        if (project)
            project->logClientError(e);
        else
            ksLog().error(e.message());
    }
}

// One selected commit is compared with the working copy, two with each other; none, or more than
// two, does nothing.
KsTask<void> SvnMainWindowActions::diffLogHistory() {
    KsSvnLogHistoryWindow *history = logHistoryWindow();
    if (!history)
        co_return;
    const SvnProjectPtr project = history->historySvnProject();
    const std::vector<int> rows = history->currentCommitSelections();
    if (!project || rows.empty() || rows.size() > 2)
        co_return;
    const QString filename = history->historyFilename();

    // The rows are ascending and the table lists the newest first: the last
    // selected row is the older revision.
    const int old_row = rows.back();
    // With rows 2 and 5 selected, holding r90 and r74, old_rev is 74 and new_rev becomes 90. With
    // row 5 alone, old_rev is 74 and new_rev stays empty, which stands for the working copy from
    // here on.
    const long old_rev = history->revForRow(old_row);
    const QString old_heading = named(
        T_("r%(rev_old)d date %(date_old)s"),
        {{"rev_old", ksFmtValue(qlonglong(old_rev))}, {"date_old", ksFmtValue(history->dateStringForRow(old_row))}});
    std::optional<long> new_rev;
    QString new_heading = T_("Working");
    if (rows.size() == 2) {
        new_rev = history->revForRow(rows.front());
        new_heading = named(T_("r%(rev_new)d date %(date_new)s"),
                            {{"rev_new", ksFmtValue(qlonglong(*new_rev))},
                             {"date_new", ksFmtValue(history->dateStringForRow(rows.front()))}});
    }
    const KsSvnRevision old_revision = KsSvnRevision::ofNumber(old_rev);
    const KsSvnRevision new_revision = new_rev ? KsSvnRevision::ofNumber(*new_rev) : SvnProject::svn_rev_working;
    const QString title = ksFormat(T_("Diff %s"), filename);

    // A path the last scan did not see (removed since) is read as a file.
    KsSvnFileStatePtr state = project->getSvnFileState(filename);
    if (!state)
        state = std::make_shared<KsSvnFileState>(project, filename);
    const HostCheck host(hostWidget());
    // A folder gives one diff text for the whole tree, a file gives two lists of lines to set side
    // by side; the two paths share just the revisions and the title.
    if (state->isDir()) {
        if (app && app->prefs && app->prefs->view->isDiffMeld()) {
            diffMeldFolder(QDir::cleanPath(project->projectPath() + u'/' + filename));
            co_return;
        }
        // Split on the worker: the window only takes the lines.
        KsDiffLineFeedPtr feed;
        {
            const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
            std::function<void()> call = [&] {
                feed = KsDiffLineFeed::ofLines(
                    project->cmdDiffRevisionVsRevision(filename, old_revision, new_revision).split(u'\n'));
            };
            co_await ksScmOnWorker(operation.token(), call);
        }
        // A client error leaves the routine at the co_await above, for the caller to log, so no
        // test for it is made here.
        if (host.alive())
            showDiffText(title, feed);
        co_return;
    }
    QStringList old_lines, new_lines;
    bool read_them = false;
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
        std::function<void()> read = [&] {
            read_them = ksScmReadDiffSides(filename, [&] {
                // Without a second revision the newer side is the file on disk, which needs no
                // conversion; a text fetched by revision does.
                new_lines = new_rev ? ksSvnLinesAsWorking(state->getTextLinesForRevision(new_revision))
                                    : state->getTextLinesWorking();
                old_lines = ksSvnLinesAsWorking(state->getTextLinesForRevision(old_revision));
            });
        };
        co_await ksScmOnWorker(operation.token(), read);
    }
    // read_them is false when the two sides could not be read as text, and then no window opens.
    if (host.alive() && read_them)
        diffTwoFiles(title, old_lines, new_lines, old_heading, new_heading);
}

// Compares a file of the selected commit with its state one revision earlier. Just the first
// selected file and the first selected commit count, even when more are selected.
KsTask<void> SvnMainWindowActions::diffFileChanges() {
    KsSvnLogHistoryWindow *history = logHistoryWindow();
    if (!history)
        co_return;
    const SvnProjectPtr project = history->historySvnProject();
    const std::vector<int> files = history->currentFileSelection();
    const std::vector<int> commits = history->currentCommitSelections();
    if (!project || files.empty() || commits.empty())
        co_return;
    const KsSvnChangedPath change = history->changesNode(files.front());
    const long new_rev = history->revForRow(commits.front());
    // Revision numbers cover the whole repository, so the number before is the state just ahead of
    // this commit, even if the file itself last changed long before. For r120 the sides are r119
    // and r120.
    const long old_rev = new_rev - 1;
    const HostCheck host(hostWidget());
    QStringList old_lines, new_lines;
    bool read_them = false;
    {
        const KsScmOperation operation(KsScmOperation::ReadsOnly{}, *this, project,
                                       ksFormat(T_("Diff %s"), project->projectName()));
        std::function<void()> read = [&] {
            // The repository path may hold characters a URL must escape.
            const QString root = project->cmdInfo(QStringLiteral(".")).repos_root_URL;
            // change.path is a path within the repository, not the working copy, so it is joined
            // to the repository's root and the texts are read by URL. cmdInfo is asked for that
            // root here, on the worker, as it is a client call like the two reads after it.
            const QString url = ksSvnUrlJoin(ksSvnCanonical(root), change.path).text();
            read_them = ksScmReadDiffSides(change.path, [&] {
                old_lines = ksSvnLinesAsWorking(project->getTextLinesForRevisionFromUrl(url, old_rev));
                new_lines = ksSvnLinesAsWorking(project->getTextLinesForRevisionFromUrl(url, new_rev));
            });
        };
        co_await ksScmOnWorker(operation.token(), read);
    }
    // The headings carry just the revision numbers, "r119" and "r120" in the case above, where
    // diffLogHistory adds the dates.
    if (host.alive() && read_them)
        diffTwoFiles(ksFormat(T_("Diff %s"), change.path), old_lines, new_lines, QStringLiteral("r%1").arg(old_rev),
                     QStringLiteral("r%1").arg(new_rev));
}
