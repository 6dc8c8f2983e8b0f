#include "shell/ks_scm_file_actions.h"
#include "shell/ks_scm_on_worker.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_tree_walk.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>
#include <system_error>

KsScmRoutineGuard::KsScmRoutineGuard(const KsScmUiWiring &wiring, const ScmProjectPtr &project)
    : m_host(wiring.main_window), m_debug(wiring.debugLog), m_project(project), m_has_project(bool(project)) {
    if (m_host)
        m_window = m_host->hostMainWindow();
}

bool KsScmRoutineGuard::alive() const {
    if (!m_window)
        return false;
    if (!m_has_project)
        return true;
    const ScmProjectPtr project = m_project.lock();
    return project && m_host->hostsScmProject(project.get());
}

bool KsScmRoutineGuard::check(const QString &routine) const {
    if (alive())
        return true;
    // The window may be gone with its switch: only the copied pointer is used.
    if (m_debug && m_debug->isEnabled())
        (*m_debug)(ksFormat("%s stops: its window or project is gone", routine));
    return false;
}

namespace {

// Whether the path names nothing on disk any more (a link that leads
// nowhere is still there). A name that is not UTF-8 is not judged.
bool goneFromDisk(const ScmProjectPtr &project, const QString &path) {
    if (!ksFileNameIsUtf8(path))
        return false;
    const QFileInfo info(project->projectPath() + u'/' + path);
    return !info.exists() && !info.isSymLink();
}

// A step over a file removed outside since the last scan fails in the tool
// or the file system: that is the user's to know in one line, and the
// other paths' steps still run. Whatever else fails ends the steps.
KsTask<void> stepUnlessGone_Bg(KsScmTableView::ExecuteHandler step, ScmProjectPtr project, QString path) {
    bool gone = false;
    try {
        co_await ksDelegate(step, project, path);
    } catch (const KsCancelledError &) {
        throw;
    } catch (const KsAssertionError &) {
        throw;
    } catch (const KsError &) {
        if (!goneFromDisk(project, path))
            throw;
        gone = true;
    }
    if (gone)
        ksLog().error(ksFormat(T_("%s is left alone: it is no longer there"), path));
}

}  // namespace

KsTask<void> ksTableActionChangeRepo_Bg(KsMainWindowActions &actions, KsScmFileOperation operation) {
    KsDebugOption *debug = actions.debugLog;
    auto say = [debug](const QString &msg) {
        if (debug && debug->isEnabled())
            (*debug)(msg);
    };
    KsScmTableView *table = actions.table_view;
    KsScmTopWindow *top = actions.top_window;
    if (!table)
        co_return;
    say(ksFormat("tableActionChangeRepo_Bg %s start", operation.name));
    if (!operation.are_you_sure && operation.confirm != KsScmConfirm::none)
        operation.are_you_sure = [&actions, confirm = operation.confirm](const QStringList &paths) {
            return ksScmAreYouSure(actions, confirm, paths);
        };
    // A step may wait for the worker, and the window (with the actions)
    // may be closed meanwhile.
    const KsScmHostCheck host(actions.hostWidget());
    ScmProjectPtr project;
    std::optional<KsScmOperation> running;
    std::optional<KsScmRoutineGuard> guard;
    auto begin = [&](const ScmProjectPtr &selected) {
        guard.emplace(actions, selected);
        if (operation.operation_format.isEmpty())
            return;
        const QString what = ksFormat(operation.operation_format, selected->projectName());
        if (operation.reads_only)
            running.emplace(KsScmOperation::ReadsOnly{}, actions, selected, what);
        else
            running.emplace(actions, selected, what);
    };
    // A step that failed has still changed what it changed before: the
    // rescan follows all the same, and then the failure is reported.
    std::exception_ptr failure;
    try {
        if (operation.batch_step) {
            auto selected = table->selectedRepoPaths(operation.are_you_sure);
            if (!selected)
                co_return;
            project = selected->first;
            begin(project);
            co_await ksDelegate(operation.batch_step, project, selected->second);
        } else {
            KsScmTableView::AreYouSureFunction are_you_sure = operation.are_you_sure;
            if (!operation.operation_format.isEmpty()) {
                // The question comes before the operation shows; nothing runs
                // between the two, so the table still has the same selection.
                auto selected = table->selectedRepoPaths(are_you_sure);
                if (!selected)
                    co_return;
                begin(selected->first);
                are_you_sure = {};
            }
            const KsScmTableView::ExecuteHandler step = operation.step;
            KsScmTableView::ExecuteHandler each(
                [&project, step](const ScmProjectPtr &p, const QString &path) {
                    project = p;
                    return stepUnlessGone_Bg(step, p, path);
                },
                step.name());
            KsScmTableView::FinaliseHandler ran([&project](const ScmProjectPtr &p) { project = p; });
            co_await table->tableActionViewRepo_Bg(each, are_you_sure, ran);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!project || (!operation.batch_step && !host.alive())) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (!guard)
        guard.emplace(actions, project);
    // The steps of an operation left the GUI thread: its window may be gone.
    if (running && !guard->check(operation.name)) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    if (operation.finalise_bg && !top && !failure) {
        // Named, not temporaries of the co_await: the compiler's coroutines
        // do not keep every temporary of an awaited call safely.
        const KsCancelTokenPtr token = running ? running->token() : nullptr;
        const auto finalise = [&] { operation.finalise_bg(project); };
        co_await ksScmOnWorker(token, finalise);
        if (!guard->check(operation.name))
            co_return;
    }
    // The operation ends, then its project is rescanned, then a failure is
    // reported.
    if (running)
        failure = co_await running->end_Bg(failure);
    else if (top && !operation.reads_only)
        co_await top->rescanProject_Bg(project);
    if (failure)
        std::rethrow_exception(failure);
    say(ksFormat("tableActionChangeRepo_Bg %s done", operation.name));
}

QString ksScmAdministrativeFolderOf(const QString &path) {
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts))
        if (part == u".git" || part == u".hg" || part == u".svn")
            return part;
    return {};
}

namespace {

bool refusedAsUndecodable(const QString &path) {
    if (ksFileNameIsUtf8(path))
        return false;
    ksLog().error(ksFormat(T_("%s is left alone: its name is not valid UTF-8"), ksShownFileName(path)));
    return true;
}

}  // namespace

bool ksScmRefusedUndecodableNames(const QStringList &paths) {
    bool refused = false;
    for (const QString &path : paths)
        refused = refusedAsUndecodable(path) || refused;
    return refused;
}

bool ksScmRefusedNames(const QStringList &paths, bool takes_bytes) {
    bool refused = false;
    for (const QString &path : paths) {
        if (!takes_bytes && refusedAsUndecodable(path)) {
            refused = true;
        } else if (const QString folder = ksScmAdministrativeFolderOf(path); !folder.isEmpty()) {
            ksLog().error(
                ksFormat(T_("%s is left alone: it is in %s, which belongs to the version control tool"), path, folder));
            refused = true;
        }
    }
    return refused;
}

bool ksScmAreYouSure(const KsMainWindowActions &actions, KsScmConfirm confirm, const QStringList &paths) {
    auto ask = [&](const std::function<bool(const QStringList &)> &seam,
                   bool (*dialog)(QWidget *, const QStringList &)) {
        return seam ? seam(paths) : dialog(actions.hostWidget(), paths);
    };
    switch (confirm) {
    case KsScmConfirm::none:
        return true;
    case KsScmConfirm::revert:
        return ask(actions.are_you_sure_revert, KsAreYouSureRevert);
    case KsScmConfirm::delete_files:
        return ask(actions.are_you_sure_delete, KsAreYouSureDelete);
    case KsScmConfirm::resolve_conflict:
        return ask(actions.are_you_sure_resolve_conflict, KsAreYouSureResolveConflict);
    }
    return false;
}

bool ksScmDeleteFromDisk(const QString &project_path, const QString &path, const KsScmFolderGuard &folder_guard) {
    const QString absolute = project_path + u'/' + path;
    const QFileInfo info(absolute);
    auto refuse = [&path](const QString &reason) {
        ksLog().error(ksFormat("Error deleting %s", path));
        ksLog().error(reason);
        return false;
    };
    if (const QString folder = ksScmAdministrativeFolderOf(path); !folder.isEmpty())
        return refuse(ksFormat(T_("%s belongs to the version control tool"), folder));
    if (!ksFileNameIsUtf8(path))
        return refuse(T_("The name is not valid UTF-8"));
    if (!info.isDir() || info.isSymLink()) {
        QFile file(absolute);
        if (!file.remove())
            return refuse(file.errorString());
        return true;
    }
    if (!folder_guard)
        return refuse(ksFormat(T_("%s is a folder: only files are deleted from disk"), path));
    if (const std::optional<QString> blocker = folder_guard(absolute))
        return refuse(*blocker);
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(absolute).toStdString()), error);
    if (error)
        return refuse(QString::fromLocal8Bit(error.message()));
    return true;
}

std::optional<QString> ksScmNestedWorkingCopyIn(const QString &absolute, const QString &path) {
    // The folder that holds the administrative entry, relative to absolute.
    struct Found {
        QString holder;
    };
    KsTreeWalkOptions options;
    options.stay_inside = true;
    try {
        ksWalkTree(absolute, options, [](QByteArrayView folder, QByteArrayView entry, bool) {
            const QByteArrayView name = folder.isEmpty() ? entry : entry.sliced(folder.size() + 1);
            if (name == ".svn" || name == ".git" || name == ".hg")
                throw Found{ksDecodeFileName(folder)};
        });
    } catch (const Found &found) {
        return ksFormat(T_("%s is a working copy of its own"),
                        found.holder.isEmpty() ? path : path + u'/' + found.holder);
    } catch (const KsError &error) {
        return error.message();
    }
    return std::nullopt;
}
