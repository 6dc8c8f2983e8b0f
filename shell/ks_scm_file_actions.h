#pragma once
// What the actions of every backend share over the host's selection: the
// enabler rules of file operations and diffs, the per-file operation with
// its confirmation and the refresh that follows it, and the check that a
// routine's window and project are still there after a thread switch.

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_task.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// Made on the GUI thread before a switch; alive() after it tells whether the
// routine may go on: its window is open and still shows its project (a
// project replaced by new settings, or removed, is not shown).
class KsScmRoutineGuard {
public:
    explicit KsScmRoutineGuard(const KsScmUiWiring &wiring, const ScmProjectPtr &project = nullptr);
    bool alive() const;
    // alive(), and a debug line naming the routine when it is not.
    bool check(const QString &routine) const;

private:
    QPointer<KsMainWindow> m_window;
    KsScmHostWindow *m_host = nullptr;
    KsDebugOption *m_debug = nullptr;
    std::weak_ptr<ScmProject> m_project;
    bool m_has_project = false;
};

// Rule F: the backend is active, the focus is in the file table, at least
// one selected row has a file state the project knows, and every such state
// is a State satisfying pred.
template <typename State>
bool ksEnablerFiles(const KsMainWindowActions &actions, const std::function<bool(const State &)> &pred) {
    if (!actions.main_window || !actions.main_window->isScmTypeActive(actions.scm_type))
        return false;
    if (actions.main_window->focusIsIn() != u"table")
        return false;
    if (actions.table_view && actions.table_view->selectedProjectScanFailed())
        return false;
    const auto states = actions.tableSelectedAllFileStates();
    if (states.empty())
        return false;
    return std::all_of(states.begin(), states.end(), [&](const KsScmFileStatePtr &state) {
        const auto *typed = dynamic_cast<const State *>(state.get());
        return typed && pred(*typed);
    });
}

// Rule D: the backend is active; with the focus in the tree, tree_test();
// in the table, every selected known state satisfies pred (none selected
// passes); any other focus fails.
template <typename State>
bool ksEnablerDiff(const KsMainWindowActions &actions, const std::function<bool()> &tree_test,
                   const std::function<bool(const State &)> &pred) {
    if (!actions.main_window || !actions.main_window->isScmTypeActive(actions.scm_type))
        return false;
    if (actions.table_view && actions.table_view->selectedProjectScanFailed())
        return false;
    const QString focus = actions.main_window->focusIsIn();
    if (focus == u"tree")
        return tree_test();
    if (focus != u"table")
        return false;
    const auto states = actions.tableSelectedAllFileStates();
    return std::all_of(states.begin(), states.end(), [&](const KsScmFileStatePtr &state) {
        const auto *typed = dynamic_cast<const State *>(state.get());
        return typed && pred(*typed);
    });
}

// The question a file operation asks once, with all the paths, before
// its first step.
enum class KsScmConfirm { none, revert, delete_files, resolve_conflict };

// One operation over the selected files of the host's file table.
struct KsScmFileOperation {
    // For the debug lines.
    QString name;
    // Either a step per path, on the GUI thread in selection order...
    KsScmTableView::ExecuteHandler step;
    // ...or one step for all the paths, for a command that takes many.
    KsHandler<ScmProjectPtr, QStringList> batch_step;
    // The standard question, through the actions' seam when a test set
    // one; a No stops before any step.
    KsScmConfirm confirm = KsScmConfirm::none;
    // A question of the backend's own (a dialog that also takes the
    // operation's options), asked instead, the same way.
    KsScmTableView::AreYouSureFunction are_you_sure;
    // The project's own rescan, run on the worker when no refresh follows
    // (no top window): the refresh rescans the project itself, and one
    // rescan after the tool's change is enough.
    std::function<void(const ScmProjectPtr &project)> finalise_bg;
    // When set, the steps and the finishing work run as an operation of
    // the project (a status text with Cancel, the project's entries that
    // change its working copy off), made after the question; %s is the
    // project's name. Steps that wait on a tool then run it on the worker.
    QString operation_format;
    // It changes nothing (an information window): no rescan follows.
    bool reads_only = false;
};

// Runs the operation, ends it, then the rescan of its project, once however
// it ended (none for one that only reads); without a top window, the finishing work on
// the worker. Nothing runs without a row selected, or after a No. A failed
// step over a file gone since the scan is one line; others end the steps.
KsTask<void> ksTableActionChangeRepo_Bg(KsMainWindowActions &actions, KsScmFileOperation operation);

// Whether a name of the selection cannot be acted on, and the one line that
// says so for each such name. A name that is not valid UTF-8 (as the scan
// decoded it without loss) would reach the tools and the file system as
// another file's name; a path inside ".git", ".hg" or ".svn" is the tool's
// own data. The file table asks this for every operation over its
// selection, before any question or backend call. takes_bytes: the
// backend carries the scanned bytes to its tool (ScmProject::
// takesFileNameBytes), so only the tool folders are refused.
bool ksScmRefusedNames(const QStringList &paths, bool takes_bytes = false);
// Only the first rule: what opens a file in another program may open the
// tool's own files, never a look-alike of the name.
bool ksScmRefusedUndecodableNames(const QStringList &paths);
// The administrative folder ".git", ".hg" or ".svn" that the path relative
// to its project lies in (or is), or empty.
QString ksScmAdministrativeFolderOf(const QString &path);

// The standard question of that kind over the hosting window; always yes
// for none.
bool ksScmAreYouSure(const KsMainWindowActions &actions, KsScmConfirm confirm, const QStringList &paths);

// What may keep an uncontrolled folder from being deleted with all it
// holds: given its absolute path, a text naming what must stay, or no
// value when nothing does.
using KsScmFolderGuard = std::function<std::optional<QString>(const QString &absolute)>;

// Deletes an uncontrolled row of a project from disk. A file or a link goes
// (a link never takes what it leads to). A folder goes with all it holds
// only with a guard that finds nothing to keep; without one it is refused.
// A refusal or failure logs "Error deleting %s" with the relative path and
// then its reason; true when the path is gone.
bool ksScmDeleteFromDisk(const QString &project_path, const QString &path, const KsScmFolderGuard &folder_guard = {});

// Why the uncontrolled folder at absolute (path relative to its project)
// must stay: a folder below it, at any depth, is a working copy of its own
// (it holds ".svn", ".git" or ".hg"); or a folder below it cannot be
// listed, so what it holds is unknown. No value when neither.
std::optional<QString> ksScmNestedWorkingCopyIn(const QString &absolute, const QString &path);
