#pragma once
// A Mercurial working copy as a project: its scan into file states and
// trees, and its operations, each over a command-server connection of the
// calling thread.
//
// Every thread that uses a project gets a connection of its own, so a
// command of the GUI thread never waits behind one of the worker (which may
// be waiting for the GUI thread to answer a prompt). Its server runs while
// the thread keeps using the project (ks_hg_connections.h).

#include "hg/ks_hg_client.h"
#include "hg/ks_hg_file_state.h"
#include "hg/ks_hg_log.h"

#include "shell/ks_scm_project_base.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

class KsDebugOption;
class KsMainWindowComponents;

// What a project needs from the application.
struct KsHgProjectSetup {
    QString hg_program;                      // empty: ksHgProgram()
    QMap<QString, QString> extra_environ;    // added to every server's environment
    KsDebugOption *debug_project = nullptr;  // HG PROJECT
    KsDebugOption *debug_tree = nullptr;     // HG TREE
    KsDebugOption *debug_trace = nullptr;    // HG TRACE
    // The components that made the project; only handed on by newInstance.
    KsMainWindowComponents *ui_components = nullptr;
};

// One whole scan, published in one step and never changed afterwards.
class KsHgScan : public ScmProjectScan {
public:
    KsHgStatesPtr states;
    std::shared_ptr<const HgProjectTreeNode> hg_tree;
    std::shared_ptr<const HgProjectTreeNode> hg_flat_tree;
    int num_modified = 0;
};
using KsHgScanPtr = std::shared_ptr<const KsHgScan>;

// The user cancelled a login the command asked for, which ended it; the
// message names the command.
KS_DECLARE_ERROR(KsHgLoginCancelled, KsError);

// Another operation (another hg, or our own pull) held the repository's lock
// longer than a command of the GUI thread may wait.
KS_DECLARE_ERROR(KsHgBusyError, KsError);

// The four callbacks of the operations that may talk to a remote.
struct KsHgCallbacks {
    std::function<void(const QString &line)> out_handler;  // may be empty
    std::function<void(const QString &line)> err_handler;  // may be empty
    // (URL, realm, prompt) -> reply, or none when the user cancelled the
    // login; run on the GUI thread.
    std::function<std::optional<QString>(const QString &url, const QString &realm, const QString &prompt)>
        prompt_handler;
    // (URL) on the thread of the command.
    std::function<void(const QString &url)> auth_failed_handler;
};

struct KsHgCommitId {
    int rev = 0;
    QString node;
    QString toString() const;
};

// What push answers: Mercurial found nothing to push.
enum class KsHgPushOutcome { Pushed, NothingToPush };

class HgProject : public KsScmProjectBase<HgProject, KsHgScan, HgProjectTreeNode> {
public:
    // Made through ksMakeScmProject. An empty path makes the object of an
    // init or clone, whose connections belong to no repository.
    HgProject(std::shared_ptr<Project> prefs_project, QString name, QString path, KsHgProjectSetup setup);
    ~HgProject() override;
    // What a file state says of a project that is gone.
    static QString goneText(const QString &project_name);
    static std::shared_ptr<HgProject> forInitOrClone(KsHgProjectSetup setup);

    // Project interface.
    QString scmType() const override { return QStringLiteral("hg"); }
    // pathForHg sends the scanned bytes.
    bool takesFileNameBytes() const override { return true; }
    QString projectName() const override { return m_name; }
    QString projectPath() const override { return m_path; }
    void updateState(const QString &tree_leaf) override;
    QStringList getAllBranchNames() override { return {getBranchName()}; }
    QString getBranchName() override { return QStringLiteral("-TBD-"); }
    void switchToBranch(const QString &) override {}
    bool hasFileState(const QString &path) const override;
    KsScmFileStatePtr getFileState(const QString &path) const override;
    std::shared_ptr<ScmProject> newInstance() override;

    KsHgScanPtr hgScan() const;
    std::shared_ptr<const HgProjectTreeNode> hgTree() const { return hgScan()->hg_tree; }
    std::shared_ptr<const HgProjectTreeNode> hgFlatTree() const { return hgScan()->hg_flat_tree; }
    KsHgFileStatePtr getHgFileState(const QString &path) const;
    const KsHgProjectSetup &setup() const { return m_setup; }
    bool hasRepository() const { return !m_path.isEmpty(); }

    // The connection of the calling thread, opened on first use and again
    // after its server was ended; it lasts as long as the project.
    KsHgClient &repo() const;
    // What a command the user started from a window (and any command of a
    // GUI-thread connection) waits at most for the lock; what a connection
    // of the GUI thread waits for a silent server. Otherwise the worker
    // waits as long as Mercurial does.
    static constexpr int command_lock_wait_seconds = 3;
    static constexpr int gui_read_limit_ms = 120 * 1000;
    static constexpr int worker_read_limit_ms = 30 * 60 * 1000;
    int numModifiedFiles() const { return hgScan()->num_modified; }
    bool canPush() const { return true; }
    std::optional<QString> getRemoteUrl() const;
    std::vector<std::pair<QString, QString>> getReportModifiedFiles() const;
    std::vector<std::pair<QString, QString>> getReportUntrackedFiles() const;
    QByteArray pathForHg(const QString &path) const;
    QString pathForKs(const QByteArray &path) const;
    void dumpTree() const;

    // Operations that may talk to a remote, on the worker.
    void cmdClone(const QString &url, const QString &folder, const KsHgCallbacks &callbacks);
    void cmdInit(const QString &folder, const KsHgCallbacks &callbacks);
    std::vector<KsHgLogBasic> cmdIncomingCommits(const KsHgCallbacks &callbacks);
    std::vector<KsHgLogBasic> cmdOutgoingCommits(const KsHgCallbacks &callbacks);
    // Pulls, then updates the working copy as cmdUpdateAfterPull does:
    // no value when it was updated or had not to be, else hg's words for
    // why it was not. A cancel that comes in the update ends nothing: it
    // is thrown once the update is done.
    std::optional<QString> cmdPull(const KsHgCallbacks &callbacks);
    // The update that ends a pull, as pull --update does it but never by
    // merging into uncommitted changes: when the pull brought changesets
    // (tip is no longer tip_before), when an update was interrupted, or
    // when the update an earlier pull of this program owed was cut and the
    // working copy is still where that pull found it (noted in the
    // repository before each such update runs). Not cancellable: an update
    // ended halfway leaves a working copy hg refuses to commit from.
    struct UpdateAfterPull {
        bool ran = false;
        std::optional<QString> refusal;  // hg's words, when it refused
    };
    UpdateAfterPull cmdUpdateAfterPull(const KsHgCallbacks &callbacks, const std::optional<QByteArray> &tip_before);
    // The node of tip, and the revision and node of the working copy's
    // parent (-1 and the null node before the first commit).
    QByteArray tipNode() const;
    // Whether the push target has every changeset a push would send (hg
    // outgoing finds none). It asks the remote, which may never answer:
    // the caller bounds it.
    bool remoteHasAll(const KsHgCallbacks &callbacks);
    // After a push that landed without hg's end: the phases here follow the
    // target's as a finished push's do (public, when the target publishes).
    // Asks the remote too.
    void followPushedPhases(const KsHgCallbacks &callbacks);
    KsHgCommitId workingParent() const;
    KsHgPushOutcome cmdPush(const KsHgCallbacks &callbacks);

    // Files and texts.
    QString cmdCat(const QString &path, const std::optional<QString> &rev = std::nullopt) const;
    QStringList getTextLinesForRevision(const QString &path, const QString &rev) const;
    // The revision number of the first parent of rev; none for a root.
    std::optional<int> firstParentRevision(int rev) const;
    void cmdAdd(const QString &path);
    void cmdRevert(const QString &path);
    void cmdDelete(const QString &path);
    QString cmdDiffFolder(const QString &folder) const;
    QString cmdDiffWorkingVsCommit(const QString &path, int rev) const;
    QString cmdDiffCommitVsCommit(const QString &path, int old_rev, int new_rev) const;
    // No value when there was nothing to commit.
    std::optional<KsHgCommitId> cmdCommit(const QString &message);
    // The files hg's resolve list names unresolved; none outside a merge.
    QStringList cmdUnresolvedFiles() const;

    // History.
    std::vector<AnnotateNode> cmdAnnotationForFile(const QString &path) const;
    std::map<QString, std::shared_ptr<const KsHgLogBasic>> cmdCommitLogForAnnotateFile(
        const QString &path, const std::set<QString> &revs) const;
    std::vector<std::shared_ptr<const KsHgLogFull>> cmdCommitLogForRepository(std::optional<int> limit,
                                                                              std::optional<double> since,
                                                                              std::optional<double> until) const;
    std::vector<std::shared_ptr<const KsHgLogFull>> cmdCommitLogForFile(const QString &path, std::optional<int> limit,
                                                                        std::optional<double> since,
                                                                        std::optional<double> until) const;
    std::map<int, QString> cmdTagsForRepository() const;

    // The --date value of a history, or none.
    static std::optional<QString> dateFilter(std::optional<double> since, std::optional<double> until);

protected:
    const KsDebugOption *debugOption() const override { return m_setup.debug_project; }
    std::shared_ptr<KsHgScan> emptyScan() const override;

private:
    std::shared_ptr<KsHgScan> calculateStatus();
    // The unresolved paths as hg gives them, each ended by a NUL; asked only
    // while hg keeps a merge state.
    QByteArray unresolvedPaths(KsHgClient &client) const;
    std::vector<std::shared_ptr<const KsHgLogFull>> commitLog(const std::optional<QString> &path,
                                                              std::optional<int> limit, std::optional<double> since,
                                                              std::optional<double> until) const;
    KsHgResult runWithHandlers(const QList<QByteArray> &args, const KsHgCallbacks &callbacks,
                               std::initializer_list<int> accepted);
    // A command that takes the repository's lock; a lock held too long by
    // another operation throws KsHgBusyError.
    KsHgResult runLocking(const QList<QByteArray> &args, std::initializer_list<int> accepted = {0});
    void requireNoRepository(const char *what) const;
    // Where a pull notes the update it owes until that update has run.
    QString owedUpdatePath() const;
    void noteOwedUpdate() const;
    // Whether an earlier run owes an update still; a note that owes none
    // any more is removed.
    bool updateOwed() const;
    QByteArray nodeOf(const QByteArray &rev) const;

    QString m_name;
    QString m_path;
    KsHgProjectSetup m_setup;
    mutable std::mutex m_connections_mutex;
    mutable std::map<std::thread::id, std::shared_ptr<KsHgClient>> m_connections;
};

// How often a command connection was taken on the GUI thread: every command
// takes one, and the window's entries leave them all to the worker.
quint64 ksHgConnectionUsesOnGuiThread();

// The first line of `hg version`, run as a child process; an hg that has not
// answered within limit_ms (an extension of the user's may hang) is killed,
// and the error's exit code is -1.
QString HgVersion(int limit_ms = 10000);

// What hg and its hooks said of a command it refused, a line each, output
// and error output in the order hg wrote them; else the command and its
// exit code.
QString ksHgRefusalText(const HgCommandError &error);
