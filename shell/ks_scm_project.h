#pragma once
// What the shell knows of a working copy: the project, its folder nodes, the
// state of each path, and the commit records the annotate window reads.
//
// Identity matters: projects, nodes and file states are shared objects and
// the shell compares them by pointer. A rescan never changes an object it has
// handed out; it builds a new ScmProjectScan and publishes it in one step.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class Project;
class ScmProject;

// The state of one path, as the file table and the commit windows show it.
class KsScmFileState {
public:
    virtual ~KsScmFileState() = default;
    virtual bool isControlled() const = 0;
    virtual bool isUncontrolled() const = 0;
    virtual bool isIgnored() const = 0;
    virtual bool canCommit() const = 0;
    // "" when there is no such change.
    virtual QString getStagedAbbreviatedStatus() const = 0;
    virtual QString getUnstagedAbbreviatedStatus() const = 0;
    // A folder the scan found. A by-path table lists nothing from disk and
    // knows its folder rows only from here.
    virtual bool isFolder() const { return false; }
    // Whether other shows what this state shows. By default only the same
    // object does, so a new object marks its row changed; a backend whose
    // states are plain values compares them, and a rescan then marks only
    // the rows whose state really changed.
    virtual bool sameAs(const KsScmFileState &other) const { return this == &other; }
};
using KsScmFileStatePtr = std::shared_ptr<const KsScmFileState>;

// Not controlled, nothing changed: what a node answers for a path the
// project has no state for.
class KsScmBlankFileState : public KsScmFileState {
public:
    bool isControlled() const override { return false; }
    bool isUncontrolled() const override { return false; }
    bool isIgnored() const override { return false; }
    bool canCommit() const override { return false; }
    QString getStagedAbbreviatedStatus() const override { return {}; }
    QString getUnstagedAbbreviatedStatus() const override { return {}; }
};

class ScmProjectTreeNode;
using ScmProjectTreeNodePtr = std::shared_ptr<const ScmProjectTreeNode>;

// One folder of a project (by-name: files by plain name), or the flat list of
// all its files (by-path: files by path from the project root). Immutable once
// published; a node keeps answering for the scan it belongs to.
class ScmProjectTreeNode {
public:
    virtual ~ScmProjectTreeNode() = default;
    // The folder's own name; the project name at the root.
    virtual QString name() const = 0;
    // Null once the project object is gone.
    virtual std::shared_ptr<ScmProject> project() const = 0;
    // "." at the root, else the folder names from the root joined by "/".
    virtual QString relativePath() const = 0;
    virtual QString absolutePath() const = 0;
    virtual std::vector<ScmProjectTreeNodePtr> getAllFolderNodes() const = 0;
    virtual QStringList getAllFolderNames() const = 0;
    virtual bool hasFolder(const QString &name) const = 0;
    // Only asked for names the node has.
    virtual ScmProjectTreeNodePtr getFolder(const QString &name) const = 0;
    virtual QStringList getAllFileNames() const = 0;
    // Never null: a blank state when the project has none for the name.
    virtual KsScmFileStatePtr getStatusEntry(const QString &name) const = 0;
    virtual bool isByPath() const = 0;
    // True where the tool tracks this link to a folder, one of the node's
    // names, as a file of its own: the table then lists the link as a
    // file, not as a folder.
    virtual bool listsLinkAsFile(const QString & /*name*/) const { return false; }
    // On the worker, for a newly selected folder of the selected project.
    virtual void updateTreeNode() const {}

    virtual bool lessThan(const ScmProjectTreeNode &other) const { return name() < other.name(); }
    // Same relative path and equal projects count as equal, so a rescan of
    // the folder shown merges table rows instead of rebuilding them.
    virtual bool isNotEqual(const ScmProjectTreeNode &other) const;
};

// One complete scan of a project. Backends derive from it to keep their own
// data of the scan (branch, index, ...) alongside.
class ScmProjectScan {
public:
    virtual ~ScmProjectScan() = default;
    ScmProjectTreeNodePtr tree;                         // root: name = project name, relative path "."
    ScmProjectTreeNodePtr flat_tree;                    // by-path node; null where the backend keeps none
    QHash<QString, KsScmFileStatePtr> all_file_states;  // by path relative to the root
};
using ScmProjectScanPtr = std::shared_ptr<const ScmProjectScan>;

// One configured project. Made on the GUI thread through ksMakeScmProject;
// updateState runs on the worker, everything else on the GUI thread.
class ScmProject : public std::enable_shared_from_this<ScmProject> {
public:
    explicit ScmProject(std::shared_ptr<Project> prefs_project) : prefs_project(std::move(prefs_project)) {}
    virtual ~ScmProject() = default;
    ScmProject(const ScmProject &) = delete;
    ScmProject &operator=(const ScmProject &) = delete;

    // Shared with the preferences; null for a project made without a record.
    std::shared_ptr<Project> prefs_project;

    virtual QString scmType() const = 0;
    virtual QString projectName() const = 0;
    virtual QString projectPath() const = 0;

    // Worker: rescans the whole working copy (the folder is for logging only)
    // and ends with publishScan() of a complete new scan.
    virtual void updateState(const QString &folder) = 0;
    // The last rescan failed (the tool refused it: the folder is no working
    // copy, say): what the table shows of the project is not the tool's,
    // so no file entry acts on it. Any thread.
    bool lastScanFailed() const { return m_last_scan_failed.load(); }

    virtual QStringList getAllBranchNames() = 0;
    // Always one of getAllBranchNames().
    virtual QString getBranchName() = 0;
    virtual void switchToBranch(const QString &branch_name) = 0;
    // What the branch box lists and selects. Asked on the GUI thread at
    // every click and refresh: a backend that keeps them with its scan
    // answers without running its tool.
    virtual std::pair<QStringList, QString> branchBoxEntries() { return {getAllBranchNames(), getBranchName()}; }
    // Why the branch must not be switched now (something else is rewriting
    // the working copy); empty when it may. The branch box is off meanwhile.
    virtual QString branchSwitchRefusal() const { return {}; }
    // Whether the backend hands a file name to its tool as the very bytes
    // the scan read, so that a name that is not valid UTF-8 is still acted
    // on as itself.
    virtual bool takesFileNameBytes() const { return false; }

    // By path relative to the root, from the current scan.
    virtual bool hasFileState(const QString &path) const;
    // Only after hasFileState answered true.
    virtual KsScmFileStatePtr getFileState(const QString &path) const;

    virtual bool isNotEqual(const ScmProject &other) const { return projectName() != other.projectName(); }
    // A second object for the same record (push and pull work on it).
    virtual std::shared_ptr<ScmProject> newInstance() = 0;

    // The scan published last; any thread.
    ScmProjectScanPtr scan() const { return m_scan.load(); }
    // How many scans were published so far, the first empty one included.
    quint64 scansPublished() const { return m_scans_published.load(); }
    ScmProjectTreeNodePtr tree() const;
    ScmProjectTreeNodePtr flat_tree() const;

protected:
    // The one step that makes a rescan visible; the scan must be complete.
    void publishScan(ScmProjectScanPtr scan);
    void setLastScanFailed(bool failed) { m_last_scan_failed.store(failed); }
    // The scan shown before the first rescan (empty roots), asked once by
    // ksMakeScmProject when weak_from_this() already works.
    virtual ScmProjectScanPtr initialScan() = 0;

private:
    template <typename P, typename... A>
    friend std::shared_ptr<P> ksMakeScmProject(A &&...args);
    std::atomic<ScmProjectScanPtr> m_scan;
    std::atomic<quint64> m_scans_published{0};
    std::atomic<bool> m_last_scan_failed{false};
};
using ScmProjectPtr = std::shared_ptr<ScmProject>;

// The only way to make a project: nodes refer to their project weakly, so the
// project must be shared before its first tree is built.
template <typename P, typename... A>
std::shared_ptr<P> ksMakeScmProject(A &&...args) {
    auto project = std::make_shared<P>(std::forward<A>(args)...);
    project->publishScan(static_cast<ScmProject &>(*project).initialScan());
    return project;
}

// A path relative to the project root from a folder's relative path and a
// name in it ("." is the root).
QString ksScmJoinRelative(const QString &folder, const QString &name);

// One commit, as the annotate window shows it.
class ScmCommitLogNode {
public:
    virtual ~ScmCommitLogNode() = default;
    virtual QString commitIdString() const = 0;
    virtual QString commitAuthor() const = 0;
    virtual QDateTime commitDate() const = 0;
    virtual QString commitMessage() const = 0;
};
using ScmCommitLogNodePtr = std::shared_ptr<const ScmCommitLogNode>;

// One annotated line. log_id keys the commit-log map handed in with the lines
// (a commit id, or a revision number as text).
struct AnnotateNode {
    AnnotateNode(int line_num, QString line_text, QString log_id)
        : line_num(line_num), line_text(std::move(line_text)), log_id(std::move(log_id)) {}
    int line_num;  // from 1
    QString line_text;
    QString log_id;
};
