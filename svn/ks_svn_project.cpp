/*
 * Holds a Subversion working copy as file states, trees and two library clients. updateState
 * publishes a full rescan, while updateStateForCheckin copies the last scan and refreshes its
 * shared states in place. File states and tree nodes hold the project weakly, so calls that need
 * it throw or give a blank state once it is gone. Library calls go through client(), which chooses
 * by thread, and notifications come back to svnCallbackNotify, which feeds the log and the
 * progress counters.
 */
#include "svn/ks_svn_project.h"

#include "svn/ks_svn_kept_files.h"
#include "svn/ks_svn_status_codes.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_error_report.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_main_window_components.h"

#include "foundation/ks_app.h"
#include "foundation/ks_date.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_read_file.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>

namespace {

QString joinRelative(const QString &folder, const QString &name) { return ksScmJoinRelative(folder, name); }

}  // namespace

// File state.

KsSvnFileState::KsSvnFileState(std::weak_ptr<const SvnProject> project, std::optional<QString> filepath)
    : m_project(std::move(project)), m_path(std::move(filepath)) {}

// The returned pointer keeps the project alive while the caller works with it. The state itself
// holds it only weakly, so a state left in a table does not keep a closed project in memory.
std::shared_ptr<const SvnProject> KsSvnFileState::lockProject() const {
    auto project = m_project.lock();
    if (!project)
        throw KsError(QStringLiteral("The Subversion project of this file is gone"));
    return project;
}

QString KsSvnFileState::absolutePath() const {
    auto project = lockProject();
    return QDir::cleanPath(project->projectPath() + u'/' + relativePath());
}

void KsSvnFileState::setState(KsSvnStatusEntry entry) {
    m_entry.store(std::make_shared<const KsSvnStatusEntry>(std::move(entry)));
}

void KsSvnFileState::setEntry(std::shared_ptr<const KsSvnStatusEntry> entry) { m_entry.store(std::move(entry)); }

// The shared pointer from entry() lives until the end of this statement, so the raw pointer stays
// valid even if a scan swaps the entry meanwhile. It is null for a path without an entry.
QString KsSvnFileState::getAbbreviatedStatus() const { return svnStatusFormat(entry().get()); }

bool KsSvnFileState::isControlled() const {
    // The entry is loaded once into a local: a second load could return a newer one, and the null
    // test and the field test would then speak of different entries. The tests below do the same.
    auto e = entry();
    return e && e->is_versioned;
}

bool KsSvnFileState::isUncontrolled() const {
    auto e = entry();
    // No entry counts as uncontrolled, and isIgnored also answers true for it, so a blank state is
    // both, while isControlled and canCommit answer false.
    return !e || e->node_status == KsSvnWcStatus::Unversioned;
}

bool KsSvnFileState::isIgnored() const {
    auto e = entry();
    return !e || e->node_status == KsSvnWcStatus::Ignored;
}

bool KsSvnFileState::canCommit() const {
    auto e = entry();
    return e && ksSvnCountsAsUncommitted(e->node_status);
}

bool KsSvnFileState::isModified() const {
    auto e = entry();
    return e && e->node_status == KsSvnWcStatus::Modified;
}

bool KsSvnFileState::isConflicted() const {
    auto e = entry();
    return e && e->node_status == KsSvnWcStatus::Conflicted;
}

bool KsSvnFileState::isMissingFolder() const {
    auto e = entry();
    return isDir() && e && e->node_status == KsSvnWcStatus::Missing;
}

// Stored texts keep their carriage returns and a final empty piece, the
// working text has neither; read alike, an unchanged file shows no change.
QStringList ksSvnLinesAsWorking(const QStringList &stored) {
    // CRLF pairs must be replaced before single returns, or each pair would count as two line
    // ends. The pieces "a\r", "b\r" and "" join to "a\r\nb\r\n", become "a\nb\n" and split to "a",
    // "b" and an empty piece, which is dropped. Only one empty piece goes, so a blank last line
    // stays; an empty text gives an empty list.
    QString text = stored.join(u'\n');
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList KsSvnFileState::getTextLinesWorking() const {
    QFile file(absolutePath());
    if (!file.open(QIODevice::ReadOnly))
        throw KsFileReadError(ksFormat("Cannot read %s - %s", file.fileName(), file.errorString()));
    return ksSvnLinesAsWorking({ks_read_file::readTextFileContentsAsUnicode(file, file.fileName())});
}

QStringList KsSvnFileState::getTextLinesBase() const { return getTextLinesForRevision(SvnProject::svn_rev_base); }

QStringList KsSvnFileState::getTextLinesHead() const { return getTextLinesForRevision(SvnProject::svn_rev_head); }

QStringList KsSvnFileState::getTextLinesForRevision(const KsSvnRevision &revision) const {
    auto project = lockProject();
    QByteArray bytes = project->client().cat(project->pathForSvn(relativePath()), revision);
    // Split at line feeds alone: "a\r\nb\r\n" gives "a\r", "b\r" and a final empty piece. Pass the
    // result through ksSvnLinesAsWorking before comparing it with getTextLinesWorking.
    return ks_read_file::textContentsAsUnicode(bytes).split(u'\n');
}

// Tree node.

SvnProjectTreeNode::SvnProjectTreeNode(KsSvnScanContextPtr context, QString name, QString path)
    : KsScmTreeNode(std::move(context), std::move(name), std::move(path)) {}

QString SvnProjectTreeNode::absolutePath() const {
    if (!m_context->lock())
        throw KsError(QStringLiteral("The Subversion project of this folder is gone"));
    const QString &root = m_context->project_path;
    return m_relative_path == u"." ? QDir::cleanPath(root) : QDir::cleanPath(root + u'/' + m_relative_path);
}

void SvnProjectTreeNode::addFileByName(const QString &path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    QString key = slash < 0 ? path : path.mid(slash + 1);
    if (key.isEmpty() || key == u".")
        throw KsError(ksFormat("addFileByName: no name in %r", path));
    // A grown table tells a new key from a repeated one, so m_file_keys lists each name once.
    // "src/a.c" has the key "a.c"; a later path with the same name replaces the stored one.
    const qsizetype before = m_files.size();
    m_files.insert(key, path);
    if (m_files.size() != before)
        m_file_keys.append(key);
}

void SvnProjectTreeNode::addFileByPath(const QString &path) {
    // From here on getStatusEntry reads an unknown key as a path from the project root, not as a
    // name in this folder. The whole path is the key, so an a.c from each of two folders gives two
    // entries.
    m_is_by_path = true;
    if (!m_files.contains(path))
        m_file_keys.append(path);
    m_files.insert(path, path);
}

KsScmFileStatePtr SvnProjectTreeNode::getStatusEntry(const QString &key) const {
    // A known key gives its stored path. Otherwise the key is the path itself in a by-path node,
    // while in the folder "src" the key "b.txt" becomes "src/b.txt".
    auto p = m_context->lock();
    // The file table also asks for the names it lists from disk.
    const QString path = m_files.contains(key) ? m_files.value(key)
                         : m_is_by_path        ? key
                                               : ksScmJoinRelative(m_relative_path, key);
    if (p) {
        if (auto state = p->getSvnFileState(path))
            return state;
    }
    // The caller gets a blank state, never null, both for a path the scan did not report and after
    // the project is gone.
    return std::make_shared<KsSvnFileState>(std::weak_ptr<const SvnProject>(p), std::nullopt);
}

QDateTime SvnCommitLogNode::commitDate() const { return ks_date::utcDatetime(m_entry.date); }

// Project.

SvnProject::SvnProject(KsApp *app_, std::shared_ptr<Project> prefs_project_, KsSvnPrompts *ui_components_,
                       KsSvnProjectSetup setup)
    : KsScmProjectBase(std::move(prefs_project_)), app(app_), ui_components(ui_components_), m_setup(std::move(setup)) {
    KsScmDebug *scm_debug = ksScmDebug(app);
    debugLog = m_setup.debug_project ? m_setup.debug_project : scm_debug ? &scm_debug->debugLogSvnProject : nullptr;
    debugLogUpdateTree = m_setup.debug_tree ? m_setup.debug_tree
                         : scm_debug        ? &scm_debug->debugLogSvnUpdateTree
                                            : nullptr;
    if (prefs_project) {
        m_name = prefs_project->name;
        m_path = prefs_project->path.value_or(QString());
        m_svn_root = ksSvnCanonical(m_path).text();
    }

    KsSvnCallbacks gui;
    gui.notify = [this](const KsSvnNotification &n) { svnCallbackNotify(n); };
    // Copied before the prompts are set: both clients share the notification handler, but each
    // gets its own login and trust functions.
    KsSvnCallbacks worker = gui;
    // The callbacks of both clients keep this plain pointer, so the prompts object must outlive
    // them. When it is null, neither client gets a login or trust function.
    KsSvnPrompts *prompts = ui_components;
    if (prompts) {
        // This client runs only on the GUI thread: the prompts are asked at once.
        gui.login = [prompts](const QString &realm, const QString &username, bool may_save, bool last_refused) {
            return prompts->svnGetLogin(realm, username, may_save, last_refused);
        };
        gui.trust = [prompts](const KsSvnTrustInfo &info) { return prompts->svnSslServerTrustPrompt(info); };
        // The worker waits while the GUI thread asks.
        BackgroundWork *work = app ? app->backgroundWork() : BackgroundWork::instance();
        worker.login = [work, prompts](const QString &realm, const QString &username, bool may_save,
                                       bool last_refused) {
            GetReturnFromCallingFunctionOnMainThread<KsSvnLoginAnswer, QString, QString, bool, bool> call(
                work,
                [prompts](QString r, QString u, bool m, bool refused) {
                    return prompts->svnGetLogin(r, u, m, refused);
                },
                QStringLiteral("svnGetLogin"));
            return call(realm, username, may_save, last_refused).value_or(KsSvnLoginAnswer{});
        };
        worker.trust = [work, prompts](const KsSvnTrustInfo &info) {
            GetReturnFromCallingFunctionOnMainThread<KsSvnTrustAnswer, KsSvnTrustInfo> call(
                work, [prompts](KsSvnTrustInfo i) { return prompts->svnSslServerTrustPrompt(i); },
                QStringLiteral("svnSslServerTrustPrompt"));
            return call(info).value_or(KsSvnTrustAnswer{});
        };
    }
    m_gui_client = ksSvnMakeClient(std::move(gui), m_setup.config_dir);
    m_worker_client = ksSvnMakeClient(std::move(worker), m_setup.config_dir);
}

SvnProject::~SvnProject() = default;

QString SvnProject::projectName() const { return m_name; }

QString SvnProject::projectPath() const { return m_path; }

std::shared_ptr<KsSvnScan> SvnProject::emptyScan() const {
    auto scan = std::make_shared<KsSvnScan>();
    setRoots(*scan, scan->svn_tree, newRoot());
    return scan;
}

KsSvnScanPtr SvnProject::svnScan() const { return std::static_pointer_cast<const KsSvnScan>(scan()); }

bool SvnProject::hasFileState(const QString &filename) const { return svnScan()->states.contains(filename); }

KsScmFileStatePtr SvnProject::getFileState(const QString &filename) const {
    auto state = getSvnFileState(filename);
    if (!state)
        throw KsError(ksFormat("getFileState: no state for %r", filename));
    return state;
}

KsSvnFileStatePtr SvnProject::getSvnFileState(const QString &filename) const {
    return svnScan()->states.value(filename);
}

std::shared_ptr<ScmProject> SvnProject::newInstance() {
    return ksMakeScmProject<SvnProject>(app, prefs_project, ui_components, m_setup);
}

namespace {
std::atomic<int> &clientCallsOnGuiThread() {
    static std::atomic<int> calls{0};
    return calls;
}
}  // namespace

int ksSvnClientCallsOnGuiThread() { return clientCallsOnGuiThread().load(); }

KsSvnClient &SvnProject::client() const {
    // Without an app the shared BackgroundWork decides; if there is none either, the call counts
    // as a worker's. Use the returned client on the calling thread only, as the other thread has
    // its own.
    const bool foreground = app ? app->isForegroundThread()
                                : (BackgroundWork::instance() && BackgroundWork::instance()->isForegroundThread());
    if (!foreground)
        return *m_worker_client;
    ++clientCallsOnGuiThread();
    return *m_gui_client;
}

KsSvnPath SvnProject::pathForSvn(const QString &path) const {
    // With the project at /w/wc, "src/a.c" becomes /w/wc/src/a.c, and both "" and "." become
    // /w/wc. URLs and absolute paths are only put into canonical form, whether or not they lie
    // inside the project.
    if (ksSvnIsUrl(path) || QDir::isAbsolutePath(path))
        return ksSvnCanonical(path);
    if (path.isEmpty() || path == u".")
        return ksSvnCanonical(m_path);
    return ksSvnCanonical(m_path + u'/' + path);
}

QString SvnProject::pathForKs(const QString &str_path) const {
    if (!QDir::isAbsolutePath(str_path))
        return str_path;
    const QString canonical = ksSvnCanonical(str_path).text();
    if (canonical == m_svn_root)
        return QStringLiteral(".");
    // The closing slash keeps neighbours out: with the root /w/wc, /w/wc/src/a.c gives "src/a.c",
    // but /w/wc2/a.c throws. A root such as / already ends with one.
    const QString prefix = m_svn_root.endsWith(u'/') ? m_svn_root : m_svn_root + u'/';
    if (!canonical.startsWith(prefix))
        throw KsError(ksFormat("pathForKs: %r is not inside %r", str_path, m_svn_root));
    return canonical.mid(prefix.size());
}

QStringList SvnProject::clientErrorToStrList(const KsSvnError &e) {
    QStringList lines{e.message()};
    for (const auto &detail : e.details())
        if (detail.first != e.message())
            lines.append(detail.first);
    return lines;
}

void SvnProject::logClientError(const KsSvnError &e, const std::optional<QString> &msg) const {
    // The user's own choice: one line, not the library's failures.
    if (const std::optional<QString> operation = e.loginCancelled())
        ksScmLogLoginCancelled(ksLog(), *operation);
    else
        ksScmLogErrorReport(ksLog(), {{}, msg, clientErrorToStrList(e)});
}

namespace {

const int kCommitActions[] = {
    wcNotifyActionValue("commit_postfix_txdelta"), wcNotifyActionValue("commit_modified"),
    wcNotifyActionValue("commit_added"),           wcNotifyActionValue("commit_copied"),
    wcNotifyActionValue("commit_copied_replaced"), wcNotifyActionValue("commit_deleted"),
    wcNotifyActionValue("commit_replaced"),        wcNotifyActionValue("annotate_revision"),
};

}  // namespace

void SvnProject::svnCallbackNotify(const KsSvnNotification &n) const {
    if (n.path.isEmpty())
        return;
    KsApp *a = app;
    auto post = [a](bool conflict) {
        if (!a)
            return;
        // A notification can arrive on the worker thread, while the progress belongs to the
        // window, so the count is raised on the GUI thread. The window and its progress are looked
        // up when the job runs, because either may be absent by then.
        a->runInForeground(
            [a, conflict] {
                auto *top = dynamic_cast<KsScmTopWindow *>(a->top_window.data());
                KsScmProgress *progress = top ? top->getProgress() : nullptr;
                if (!progress)
                    return;
                if (conflict)
                    progress->incInConflictCount();
                else
                    progress->incEventCount();
            },
            conflict ? QStringLiteral("incInConflictCount") : QStringLiteral("incEventCount"));
    };
    // Commit and annotate steps only move the progress; returning here keeps them out of the log.
    for (int action : kCommitActions)
        if (n.action == action) {
            post(false);
            return;
        }
    ThreadSafeLogFacade &log = ksLog();
    static const int failed_lock = wcNotifyActionValue("failed_lock");
    static const int failed_unlock = wcNotifyActionValue("failed_unlock");
    if (n.action == failed_lock) {
        log.error(T_("Failed to lock"));
        return;
    }
    if (n.action == failed_unlock) {
        log.error(T_("Failed to unlock"));
        return;
    }
    std::optional<QString> type = wcNotifyTypeLookup(n.action);
    if (!type)
        return;
    static const int update_update = wcNotifyActionValue("update_update");
    const int unknown = int(KsSvnNotifyState::Unknown);
    // An update step with both states unknown has no change to tell, so it is neither logged nor
    // counted.
    if (n.action == update_update && n.content_state == unknown && n.prop_state == unknown)
        return;
    if (*type == u"U")
        post(false);
    QString letter = *type;
    const int conflicted = int(KsSvnNotifyState::Conflicted);
    // A conflict in contents or properties turns the letter into C. The count already posted for U
    // stands, so a U step in conflict raises both counters.
    if (n.content_state == conflicted || n.prop_state == conflicted) {
        letter = QStringLiteral("C");
        post(true);
    }
    log.info(ksFormat("%s   %s", letter, n.path));
}

// Scans.

void SvnProject::updateState(const QString &tree_leaf) {
    // Once the project is open: what an earlier run kept aside in its
    // working copy and did not write back. Before the scan, which a
    // working copy that run left locked may refuse.
    if (!m_kept_files_told.exchange(true))
        ksSvnTellKeptLeftovers(m_path);
    publishScan(rescan(tree_leaf, [this] { return calculateStatus(); }));
}

void SvnProject::updateTree(KsSvnScan &scan, const QString &path, bool is_dir) const {
    if (path == u".")
        return;
    QStringList parts = path.split(u'/');
    QStringList folders = parts;
    if (!is_dir)
        folders.removeLast();
    const bool tracing = debugLogUpdateTree && debugLogUpdateTree->isEnabled();
    if (tracing)
        debugTree(ksFormat("updateTree path %r parts %r", path, parts));
    // Readers get the nodes as const; they may be changed here only because this scan is not
    // published yet.
    auto node = std::const_pointer_cast<SvnProjectTreeNode>(scan.svn_tree);
    QString sofar;
    // For src/lib/a.c the walk goes through src and src/lib, makes whichever is still absent and
    // then adds the file to the last one. A folder path is walked to its own last part, so an
    // empty folder gets a node too.
    for (const QString &name : folders) {
        sofar = joinRelative(sofar.isEmpty() ? QStringLiteral(".") : sofar, name);
        if (tracing)
            debugTree(ksFormat("updateTree folder %r in node %r", name, node->relativePath()));
        auto next = node->folderForBuilding(name);
        if (!next) {
            next = std::make_shared<SvnProjectTreeNode>(m_context, name, sofar);
            node->addFolder(name, next);
        }
        node = next;
    }
    if (!is_dir) {
        if (tracing)
            debugTree(ksFormat("updateTree file %r in node %r", path, node->relativePath()));
        node->addFileByName(path);
    }
}

void SvnProject::updateStateForCheckin() {
    auto previous = svnScan();
    // The copy has its own table of states but shares the state objects, so an entry refreshed
    // below also shows through the previous scan. New paths go into the copy only, which leaves
    // the published table unchanged for its readers.
    auto scan = std::make_shared<KsSvnScan>(*previous);
    auto flat = newRoot();
    scan->num_uncommitted = 0;
    std::vector<KsSvnStatusEntry> entries;
    try {
        entries = client().status(pathForSvn(m_path));
    } catch (...) {
        // When the status call fails, a scan is still published, with an empty flat tree and a
        // count of zero, so the files of an earlier check-in scan do not linger. The caller then
        // gets the exception.
        scan->svn_flat_tree = flat;
        scan->flat_tree = flat;
        publishScan(std::move(scan));
        throw;
    }
    const std::weak_ptr<const SvnProject> weak_self = m_context->lock();
    for (KsSvnStatusEntry &entry : entries) {
        // The path is read before it is cleared; the table of states keeps it as the key. Kind and
        // status are likewise tested before setState, which moves the entry away.
        const QString path = statusPathForKs(entry.path);
        entry.path = QString();
        KsSvnFileStatePtr state = scan->states.value(path);
        if (!state) {
            state = std::make_shared<KsSvnFileState>(weak_self, path);
            scan->states.insert(path, state);
        }
        if (entry.kind == KsSvnNodeKind::Dir)
            state->setIsDir();
        if (ksSvnCountsAsUncommitted(entry.node_status))
            ++scan->num_uncommitted;
        state->setState(std::move(entry));
        flat->addFileByPath(path);
    }
    scan->svn_flat_tree = flat;
    scan->flat_tree = flat;
    publishScan(std::move(scan));
}
