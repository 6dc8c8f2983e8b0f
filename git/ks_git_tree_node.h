#pragma once
// One folder of a git project's tree, or the project's flat tree that holds
// every scanned path under its relative path. A node answers for the scan
// that built it.

#include "git/ks_git_file_state.h"

#include "shell/ks_scm_tree_node.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KsDebugOption;

// The states of one scan, side by side, numbered as their paths in
// positions, which holds each path's text once.
struct KsGitStateStore {
    KsGitScanContextPtr context;
    std::vector<KsGitFileState> states;
    KsGitPathTable positions;
    // The numbers of the paths git's status named (changed, staged or
    // untracked), each once: what a view of the changes lists, without
    // going through every path.
    std::vector<quint32> status_named;
    // The numbers of the links to folders the walk listed as files and
    // did not walk (git tracks them, or HEAD does), in increasing order.
    std::vector<quint32> file_links;
    const KsGitFileState *find(const QString &path) const;
};
using KsGitStateStorePtr = std::shared_ptr<const KsGitStateStore>;

class GitProjectTreeNode : public KsScmTreeNode<GitProject, GitProjectTreeNode, QHash> {
public:
    GitProjectTreeNode(KsGitScanContextPtr context, KsGitStateStorePtr store, QString name, QString relative_path);

    // Filled by the scan, before the node is published.
    // The store's path number; a node lists each path once (the scan sees to it).
    void addFileByName(quint32 number, const KsDebugOption *debug = nullptr);
    void addFileByPath(quint32 number, const KsDebugOption *debug = nullptr);

    // Decoded once, on the worker when the node is about to be shown: a
    // folder of 100,000 files must not decode them on the GUI thread.
    QStringList getAllFileNames() const override;
    void updateTreeNode() const override { fileNames(); }
    std::shared_ptr<const GitProjectTreeNode> getGitFolder(const QString &name) const { return typedFolder(name); }
    // The scan's state for the file, else a blank one (not controlled, not
    // untracked, so ignored).
    KsScmFileStatePtr getStatusEntry(const QString &key) const override;
    std::shared_ptr<const KsGitFileState> getGitStatusEntry(const QString &key) const;
    // git tracks a link in its index or HEAD as a file, whatever it leads
    // to; the scan did not walk such a link.
    bool listsLinkAsFile(const QString &key) const override;

    // The path a file key stands for.
    QString filePath(const QString &key) const;

    // Of a by-path node: a by-path node of the same scan that holds only
    // the paths git's status named, and also those in the index without a
    // change when with_unchanged, and those neither in the index nor
    // untracked when with_ignored. Its work grows with what it holds.
    std::shared_ptr<const GitProjectTreeNode> changesPart(bool with_unchanged, bool with_ignored) const;
    // Each state of the node's files, in the order they were added; no
    // name is worked out.
    void forEachFileState(const std::function<void(const KsGitFileState &)> &visit) const;

private:
    const QStringList &fileNames() const;

    KsGitStateStorePtr m_store;
    // The store's numbers of the node's paths, in the order they were
    // added; a key, the last name or the whole path, follows from the path.
    std::vector<quint32> m_files;
    // The decoded keys of m_files, made once whichever thread asks first.
    mutable std::once_flag m_names_made;
    mutable QStringList m_names;
};
