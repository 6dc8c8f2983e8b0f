#pragma once
// Builds one status scan of a git project in three phases: the walk of the
// working tree, the index's paths, and git's status of the changed ones.
// Every path gets its state once, in the order the phases meet it, listed
// in its folder's node and in the flat tree.

#include "git/ks_git_scan.h"
#include "git/ks_git_tree_node.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class KsDebugOption;
class KsGitRunner;
class KsGitScan;
struct KsGitHeadState;

// What a scan needs of its project.
struct KsGitScanSetup {
    const KsGitRunner &runner;
    QString project_path;
    QString project_name;
    KsGitScanContextPtr context;
    const KsDebugOption *tree_debug;  // null unless the tree's debug is on
    // The repository folder when its index file is read directly, else
    // empty: git lists the index then.
    QString own_git_dir;
    // Held while git works for the scan.
    std::mutex &scan_mutex;
};

class KsGitScanBuilder {
public:
    // last: the project's previous scan, whose size the new one makes room for.
    KsGitScanBuilder(KsGitScanSetup setup, const KsGitStateStore &last);
    // The new scan, and in head what git says of HEAD meanwhile. Throws
    // when the walk or one of git's runs fails.
    std::shared_ptr<KsGitScan> build(KsGitHeadState &head);

private:
    void walkWorkingTree(const KsGitTrackedLink &tracked);
    void markIndexEntries(const QByteArray &index_paths);
    void addStatus(const std::vector<KsGitStatusRecord> &records);
    static QSet<QByteArray> headOnlyPaths(const std::vector<KsGitStatusRecord> &records);

    GitProjectTreeNode *folderNode(const QString &folder);
    GitProjectTreeNode *parentNode(const QString &path);
    KsGitFileState &addState(quint32 number, GitProjectTreeNode *node);
    KsGitFileState &stateFor(const QString &path);

    KsGitScanSetup m_setup;
    std::shared_ptr<KsGitScan> m_scan;
    std::shared_ptr<KsGitStateStore> m_store;
    GitProjectTreeNode *m_root = nullptr;
    GitProjectTreeNode *m_flat = nullptr;
    // Folder nodes by relative folder path; made when their first entry arrives.
    QHash<QString, GitProjectTreeNode *> m_folder_nodes;
};
