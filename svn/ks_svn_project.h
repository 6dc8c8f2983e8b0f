#pragma once
// A Subversion working copy as a project: its two clients (one per thread),
// the scans into file states and trees, the notifications, and the
// operations (ks_svn_project_ops.cpp).

#include "svn/ks_svn_client.h"

#include "shell/ks_scm_project_base.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class KsApp;
class KsDebugOption;
class Project;
class SvnProject;

// Who answers the library's login and certificate questions, always on the
// GUI thread (the Subversion components of the main window).
class KsSvnPrompts {
public:
    virtual ~KsSvnPrompts() = default;
    // last_refused: the server has just refused the answer for this realm.
    virtual KsSvnLoginAnswer svnGetLogin(const QString &realm, const QString &username, bool may_save,
                                         bool last_refused) = 0;
    virtual KsSvnTrustAnswer svnSslServerTrustPrompt(const KsSvnTrustInfo &trust_info) = 0;
};

struct KsSvnProjectSetup {
    // The Subversion configuration folder; empty: the user's.
    QString config_dir;
    // Null: the application's SVN PROJECT and SVN TREE switches.
    KsDebugOption *debug_project = nullptr;
    KsDebugOption *debug_tree = nullptr;
};

// Added, modified, deleted and replaced entries count as uncommitted: a
// replacement is a change a commit records.
inline bool ksSvnCountsAsUncommitted(KsSvnWcStatus s) {
    return s == KsSvnWcStatus::Added || s == KsSvnWcStatus::Modified || s == KsSvnWcStatus::Deleted ||
           s == KsSvnWcStatus::Replaced;
}

// A stored text's lines as the working file's are read: line ends of any
// form end a line, and no final empty line.
QStringList ksSvnLinesAsWorking(const QStringList &stored);

// The state of one path. A check-in scan refreshes the status entry of an
// existing state in place (so the file table keeps its row); the entry is
// swapped whole, so a reader on the GUI thread sees the old or the new one.
class KsSvnFileState : public KsScmFileState {
public:
    // No path: a blank state.
    KsSvnFileState(std::weak_ptr<const SvnProject> project, std::optional<QString> filepath);

    QString relativePath() const { return m_path.value_or(QString()); }
    QString absolutePath() const;
    void setIsDir() { m_is_dir.store(true); }
    bool isDir() const { return m_is_dir.load(); }
    void setState(KsSvnStatusEntry entry);
    void setEntry(std::shared_ptr<const KsSvnStatusEntry> entry);
    // The entry of the last scan that reported the path, or null.
    std::shared_ptr<const KsSvnStatusEntry> entry() const { return m_entry.load(); }

    QString getAbbreviatedStatus() const;
    QString getStagedAbbreviatedStatus() const override { return {}; }
    QString getUnstagedAbbreviatedStatus() const override { return getAbbreviatedStatus(); }
    bool isControlled() const override;
    bool isUncontrolled() const override;
    bool isIgnored() const override;
    bool canCommit() const override;
    bool isModified() const;
    bool isConflicted() const;
    // A versioned folder that the disk no longer has.
    bool isMissingFolder() const;

    // Decoded as every text file is (a byte-order mark, else the locale's
    // encoding); KsNotTextError for contents that are no text, and for a
    // working file that cannot be read KsFileReadError.
    QStringList getTextLinesWorking() const;
    QStringList getTextLinesBase() const;
    QStringList getTextLinesHead() const;
    QStringList getTextLinesForRevision(const KsSvnRevision &revision) const;

private:
    std::shared_ptr<const SvnProject> lockProject() const;
    std::weak_ptr<const SvnProject> m_project;
    std::optional<QString> m_path;
    std::atomic<bool> m_is_dir{false};
    std::atomic<std::shared_ptr<const KsSvnStatusEntry>> m_entry;
};
using KsSvnFileStatePtr = std::shared_ptr<KsSvnFileState>;

using KsSvnScanContext = KsScmScanContext<SvnProject>;
using KsSvnScanContextPtr = std::shared_ptr<const KsSvnScanContext>;

// Folders and files are listed in the order the scan added them.
class SvnProjectTreeNode : public KsScmTreeNode<SvnProject, SvnProjectTreeNode, KsScmInsertionOrderedMap> {
public:
    SvnProjectTreeNode(KsSvnScanContextPtr context, QString name, QString path);

    QString absolutePath() const override;

    // Filled by the scan before it is published.
    void addFileByName(const QString &path);
    void addFileByPath(const QString &path);

    QStringList getAllFileNames() const override { return m_file_keys; }
    KsScmFileStatePtr getStatusEntry(const QString &key) const override;
    // The path a file key stands for.
    QString filePath(const QString &key) const { return m_files.value(key); }
    static QString missingFolderText(const QString &relative_path, const QString &name) {
        return ksFormat("getFolder: no folder %r in %r", name, relative_path);
    }

private:
    QStringList m_file_keys;
    QHash<QString, QString> m_files;
};

class SvnCommitLogNode : public ScmCommitLogNode {
public:
    explicit SvnCommitLogNode(KsSvnLogEntry entry) : m_entry(std::move(entry)) {}
    long commitId() const { return m_entry.revision; }
    QString commitIdString() const override { return QString::number(m_entry.revision); }
    QString commitAuthor() const override { return m_entry.author; }
    QDateTime commitDate() const override;
    QString commitMessage() const override { return m_entry.message; }
    const KsSvnLogEntry &entry() const { return m_entry; }

private:
    KsSvnLogEntry m_entry;
};

// One scan, published whole. all_file_states stays empty: hasFileState and
// getFileState answer from states, and a second map of every path would
// cost as much again. A state's status entry holds no path of its own.
class KsSvnScan : public ScmProjectScan {
public:
    QHash<QString, KsSvnFileStatePtr> states;
    std::shared_ptr<const SvnProjectTreeNode> svn_tree;
    std::shared_ptr<const SvnProjectTreeNode> svn_flat_tree;  // null before the first check-in scan
    int num_uncommitted = 0;
    // The information of the working copy's root, read with the scan on the
    // worker: the settings dialog shows it without a request of its own.
    std::optional<KsSvnInfo> root_info;
};
using KsSvnScanPtr = std::shared_ptr<const KsSvnScan>;

class SvnProject : public KsScmProjectBase<SvnProject, KsSvnScan, SvnProjectTreeNode> {
public:
    // Made through ksMakeScmProject; no record: the object for one checkout.
    SvnProject(KsApp *app, std::shared_ptr<Project> prefs_project, KsSvnPrompts *ui_components,
               KsSvnProjectSetup setup = {});
    ~SvnProject() override;

    static inline const KsSvnDepth svn_depth_empty = KsSvnDepth::Empty;
    static inline const KsSvnDepth svn_depth_infinity = KsSvnDepth::Infinity;
    static inline const KsSvnRevision svn_rev_head = KsSvnRevision::head();
    static inline const KsSvnRevision svn_rev_base = KsSvnRevision::base();
    static inline const KsSvnRevision svn_rev_working = KsSvnRevision::working();
    static inline const KsSvnRevision svn_rev_r0 = KsSvnRevision::ofNumber(0);

    KsApp *app;
    KsSvnPrompts *ui_components;
    KsDebugOption *debugLog = nullptr;
    KsDebugOption *debugLogUpdateTree = nullptr;

    // Project interface.
    QString scmType() const override { return QStringLiteral("svn"); }
    QString projectName() const override;
    QString projectPath() const override;
    void updateState(const QString &tree_leaf) override;
    QStringList getAllBranchNames() override { return {getBranchName()}; }
    QString getBranchName() override { return {}; }
    void switchToBranch(const QString &) override {}
    bool hasFileState(const QString &filename) const override;
    KsScmFileStatePtr getFileState(const QString &filename) const override;
    std::shared_ptr<ScmProject> newInstance() override;

    KsSvnScanPtr svnScan() const;
    std::shared_ptr<const SvnProjectTreeNode> svnTree() const { return svnScan()->svn_tree; }
    std::shared_ptr<const SvnProjectTreeNode> svnFlatTree() const { return svnScan()->svn_flat_tree; }
    KsSvnFileStatePtr getSvnFileState(const QString &filename) const;

    // The client of the calling thread.
    KsSvnClient &client() const;
    void updateStateForCheckin();
    int numUncommittedFiles() const { return svnScan()->num_uncommitted; }
    KsSvnPath pathForSvn(const QString &path) const;
    QString pathForKs(const QString &str_path) const;
    static QStringList clientErrorToStrList(const KsSvnError &e);
    void logClientError(const KsSvnError &e, const std::optional<QString> &msg = std::nullopt) const;
    void svnCallbackNotify(const KsSvnNotification &notification) const;

    // Working-copy changes.
    long cmdCheckout(const QString &url, const QString &wc_path);
    void cmdCleanup();
    void cmdMkdir(const QString &filename);
    void cmdAdd(const QString &filename, std::optional<KsSvnDepth> depth = std::nullopt, bool force = false);
    // An added path leaves version control and stays on disk. With no
    // depth, a folder missing from disk comes back whole, anything else
    // alone.
    void cmdRevert(const QString &filename, std::optional<KsSvnDepth> depth = std::nullopt);
    void cmdResolved(const QString &filename);
    void cmdDelete(const QString &filename);
    void cmdRename(const QString &filename, const QString &new_filename);
    // Why an unversioned folder may not be deleted from disk with all it
    // holds: a working copy nested in it at any depth, or a versioned path
    // below it (asked afresh: the last scan may be older than an add made
    // elsewhere). No value when nothing keeps it.
    std::optional<QString> whyFolderMustStay(const QString &folder) const;

    // Properties, information and locks.
    QMap<QString, QByteArray> cmdPropList(const QString &filename);
    void cmdPropSet(const QString &prop_name, const QByteArray &prop_value, const QString &filename);
    void cmdPropDel(const QString &prop_name, const QString &filename);
    KsSvnInfo cmdInfo(const QString &filename);
    void cmdLock(const QString &filename, const QString &message, bool force);
    void cmdUnlock(const QString &filename, bool force);

    // Differences and contents.
    QString cmdDiffFolder(const QString &folder, bool head = false);
    QString cmdDiffRevisionVsRevision(const QString &filename, const KsSvnRevision &old_rev,
                                      const KsSvnRevision &new_rev);
    QStringList getTextLinesForRevisionFromUrl(const QString &url, long rev_num);

    // Commit, update and history (worker thread).
    // "r<number>", or no value when the library found nothing to send.
    std::optional<QString> cmdCommit(const QString &message,
                                     const std::optional<QStringList> &all_filenames = std::nullopt);
    std::vector<long> cmdUpdate(const QString &filename, const KsSvnRevision &revision,
                                std::optional<KsSvnDepth> depth = std::nullopt);
    std::vector<KsSvnLogEntry> cmdCommitLogForFile(const QString &filename, std::optional<int> limit = std::nullopt,
                                                   std::optional<double> since = std::nullopt,
                                                   std::optional<double> until = std::nullopt,
                                                   std::optional<KsSvnRevision> rev = std::nullopt);
    std::vector<KsSvnLogEntry> cmdTagsForFile(const QString &filename, long oldest_revision = 0);
    std::optional<QString> expandTagsUrl(const std::optional<QString> &tags_url, const QString &filename_url);
    std::vector<AnnotateNode> cmdAnnotationForFile(const QString &filename);
    std::map<long, std::shared_ptr<const SvnCommitLogNode>> cmdCommitLogForAnnotateFile(const QString &filename,
                                                                                        long rev_start_num,
                                                                                        long rev_end_num);

protected:
    const KsDebugOption *debugOption() const override { return debugLog; }
    std::shared_ptr<KsSvnScan> emptyScan() const override;

private:
    std::shared_ptr<KsSvnScan> calculateStatus();
    void updateTree(KsSvnScan &scan, const QString &path, bool is_dir) const;
    // pathForKs of a path the status answered.
    QString statusPathForKs(const QString &abspath) const;
    bool isMissingFolder(const QString &filename) const;
    void debugTree(const QString &msg) const { ksScmDebugLine(debugLogUpdateTree, msg); }
    std::optional<QString> tagsUrlForFile(const QString &filename);

    KsSvnProjectSetup m_setup;
    QString m_name;
    QString m_path;
    // The project folder as the library writes it.
    QString m_svn_root;
    std::unique_ptr<KsSvnClient> m_gui_client;
    std::unique_ptr<KsSvnClient> m_worker_client;
    std::atomic<bool> m_kept_files_told{false};
};
using SvnProjectPtr = std::shared_ptr<SvnProject>;

// How often a project's library client was taken on the GUI thread, where
// nothing may wait on the library; for the tests of the handlers.
int ksSvnClientCallsOnGuiThread();
