// The status scan of a Subversion project: the walk of the working tree and
// the library's status run side by side, and the walk's thread merges the
// status entries as they come.

#include "svn/ks_svn_project.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_tree_walk.h"

#include <QFile>
#include <QSet>

#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// One status entry, kept without its absolute path (the state has the
// relative one).
struct Reported {
    QString path;
    std::shared_ptr<const KsSvnStatusEntry> entry;
};

// Entries that differ in nothing but their paths, which they no longer
// hold, are one object: most of a working copy is the same clean file at the
// same revision.
class SharedEntries {
public:
    std::shared_ptr<const KsSvnStatusEntry> share(KsSvnStatusEntry &&entry) {
        if (entry.lock || !entry.path.isEmpty())
            return std::make_shared<const KsSvnStatusEntry>(std::move(entry));
        const Key key{entry.revision, quint64(entry.kind) | quint64(entry.node_status) << 8 |
                                          quint64(entry.text_status) << 16 | quint64(entry.prop_status) << 24 |
                                          quint64(entry.is_versioned) << 32 | quint64(entry.is_conflicted) << 33 |
                                          quint64(entry.is_locked) << 34 | quint64(entry.is_copied) << 35 |
                                          quint64(entry.is_switched) << 36};
        auto &slot = m_entries[key];
        if (!slot)
            slot = std::make_shared<const KsSvnStatusEntry>(std::move(entry));
        return slot;
    }

private:
    using Key = std::pair<long, quint64>;
    std::map<Key, std::shared_ptr<const KsSvnStatusEntry>> m_entries;
};

// Entries from the thread that runs the status to the one that merges them.
class Handover {
public:
    void put(std::vector<Reported> &batch) {
        {
            std::lock_guard lock(m_mutex);
            std::move(batch.begin(), batch.end(), std::back_inserter(m_pending));
        }
        batch.clear();
        m_ready.notify_one();
    }
    void close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_one();
    }
    // The next entries; empty once closed and drained.
    std::vector<Reported> take() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_closed || !m_pending.empty(); });
        return std::exchange(m_pending, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<Reported> m_pending;
    bool m_closed = false;
};

// The nodes of one scan's tree, each folder found once by its path; the
// nodes and their order are those updateTree makes for the same paths.
class TreeBuilder {
public:
    TreeBuilder(KsSvnScanContextPtr context, std::shared_ptr<SvnProjectTreeNode> root)
        : m_context(std::move(context)), m_root(std::move(root)) {
        m_folders.insert(QString(), m_root.get());
        m_last_node = m_root.get();
    }
    void add(const QString &path, bool is_dir) {
        if (path == u".")
            return;
        const qsizetype slash = path.lastIndexOf(u'/');
        const QStringView folder = is_dir      ? QStringView(path)
                                   : slash < 0 ? QStringView()
                                               : QStringView(path).left(slash);
        if (folder != m_last_folder) {
            m_last_folder = folder.toString();
            m_last_node = folderNode(m_last_folder);
        }
        if (!is_dir)
            m_last_node->addFileByName(path);
    }

private:
    SvnProjectTreeNode *folderNode(const QString &folder) {
        if (SvnProjectTreeNode *node = m_folders.value(folder))
            return node;
        const qsizetype slash = folder.lastIndexOf(u'/');
        SvnProjectTreeNode *parent = folderNode(slash < 0 ? QString() : folder.left(slash));
        const QString name = slash < 0 ? folder : folder.mid(slash + 1);
        auto node = std::make_shared<SvnProjectTreeNode>(m_context, name, folder);
        parent->addFolder(name, node);
        m_folders.insert(folder, node.get());
        return node.get();
    }

    KsSvnScanContextPtr m_context;
    std::shared_ptr<SvnProjectTreeNode> m_root;
    QHash<QString, SvnProjectTreeNode *> m_folders;
    QString m_last_folder;
    SvnProjectTreeNode *m_last_node = nullptr;
};

// A folder that Subversion has and the disk no longer has is no folder of
// the tree: its parent's node lists it, as it lists a missing file, and
// nothing below it has a node.
// Folders svn knows that are not on disk: a missing one, and a deleted one
// (gone_deleted: the deleted folders the walk did not find). Each is a row
// of its parent, as svn status shows it, and nothing below it is placed.
class MissingFolders {
public:
    MissingFolders(const std::vector<KsSvnFileState *> &states, const QSet<QString> &gone_deleted)
        : m_paths(gone_deleted) {
        for (const KsSvnFileState *state : states)
            if (state->isMissingFolder())
                m_paths.insert(state->relativePath());
    }
    bool empty() const { return m_paths.isEmpty(); }
    // How the state's path goes into the tree: as a folder (true), as a
    // file (false), or not at all.
    std::optional<bool> placement(const KsSvnFileState &state) const {
        if (m_paths.isEmpty())
            return state.isDir();
        const QString path = state.relativePath();
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0; slash = path.lastIndexOf(u'/', slash - 1))
            if (m_paths.contains(path.left(slash)))
                return std::nullopt;
        return state.isDir() && !m_paths.contains(path);
    }

private:
    QSet<QString> m_paths;
};

}  // namespace

QString SvnProject::statusPathForKs(const QString &abspath) const {
    // The library's paths are canonical already: most need only the root
    // taken off.
    const bool root_ends_in_slash = m_svn_root.endsWith(u'/');
    if (abspath.size() > m_svn_root.size() && abspath.startsWith(m_svn_root) &&
        (root_ends_in_slash || abspath.at(m_svn_root.size()) == u'/'))
        return abspath.mid(m_svn_root.size() + (root_ends_in_slash ? 0 : 1));
    return pathForKs(abspath);
}

std::shared_ptr<KsSvnScan> SvnProject::calculateStatus() {
    auto scan = emptyScan();
    const std::weak_ptr<const SvnProject> weak_self = m_context->lock();
    // With SVN TREE on, the tree is made afterwards, with its debug lines.
    const bool tracing = debugLogUpdateTree && debugLogUpdateTree->isEnabled();
    std::vector<KsSvnFileState *> order;
    QSet<QString> gone_deleted;
    Handover handover;

    // The walk's thread owns the scan until it ends. It walks the working
    // tree while the library works: the walk finds what the status does not
    // report (ignored paths, all below an unversioned folder, the insides of
    // links). A link to a folder counts as a folder; it is walked only when
    // it leads to a folder inside the working copy. Then it merges the
    // entries as the status hands them over.
    auto work = [&, root = m_path] {
        KsTreeWalkOptions options;
        options.skip_top_name = QByteArrayLiteral(".svn");
        options.skip_top_only_as_folder = true;
        options.stay_inside = true;
        options.skip_unlistable = true;
        std::optional<TreeBuilder> tree;
        if (!tracing)
            tree.emplace(m_context, std::const_pointer_cast<SvnProjectTreeNode>(scan->svn_tree));
        ksWalkTree(root, options, [&](QByteArrayView, QByteArrayView path, bool is_folder) {
            QString relative = ksDecodeFileName(path);
            auto state = std::make_shared<KsSvnFileState>(weak_self, relative);
            if (is_folder)
                state->setIsDir();
            order.push_back(state.get());
            if (tree)
                tree->add(relative, is_folder);
            scan->states.insert(std::move(relative), std::move(state));
        });
        // A path the walk took for a file and the status for a folder moves
        // in the tree: the tree is made again, once, at the end.
        bool remake_tree = false;
        for (std::vector<Reported> batch = handover.take(); !batch.empty(); batch = handover.take()) {
            for (Reported &r : batch) {
                const bool is_dir = r.entry->kind == KsSvnNodeKind::Dir;
                auto it = scan->states.find(r.path);
                if (it == scan->states.end()) {
                    it = scan->states.insert(r.path, std::make_shared<KsSvnFileState>(weak_self, r.path));
                    order.push_back(it->get());
                    if (is_dir)
                        (*it)->setIsDir();
                    // Not on disk: the walk found no such folder.
                    if (is_dir && r.entry->node_status == KsSvnWcStatus::Deleted)
                        gone_deleted.insert(r.path);
                    if (tree && !remake_tree)
                        tree->add(r.path, is_dir);
                } else if (is_dir && !(*it)->isDir()) {
                    (*it)->setIsDir();
                    remake_tree = true;
                }
                if (ksSvnCountsAsUncommitted(r.entry->node_status))
                    ++scan->num_uncommitted;
                (*it)->setEntry(std::move(r.entry));
            }
        }
        // A missing folder's place is known once every entry has come.
        const MissingFolders missing(order, gone_deleted);
        if (tree && (remake_tree || !missing.empty())) {
            auto root_node = newRoot();
            setRoots(*scan, scan->svn_tree, root_node);
            TreeBuilder again(m_context, root_node);
            for (const KsSvnFileState *state : order)
                if (const std::optional<bool> as_folder = missing.placement(*state))
                    again.add(state->relativePath(), *as_folder);
        }
    };
    std::future<void> worked = std::async(std::launch::async, work);

    {
        // The merging thread is told the status ended, also when it failed.
        struct CloseAtEnd {
            Handover &handover;
            ~CloseAtEnd() { handover.close(); }
        } close_at_end{handover};
        std::vector<Reported> batch;
        batch.reserve(256);
        SharedEntries shared;
        client().statusEach(pathForSvn(m_path), [&](KsSvnStatusEntry &&entry) {
            QString path = statusPathForKs(entry.path);
            entry.path = QString();
            batch.push_back({std::move(path), shared.share(std::move(entry))});
            if (batch.size() == 256)
                handover.put(batch);
        });
        handover.put(batch);
    }
    worked.get();
    // A local request: the working copy's own records.
    try {
        scan->root_info = cmdInfo(QStringLiteral("."));
    } catch (const KsSvnError &) {
    }

    if (tracing) {
        const MissingFolders missing(order, gone_deleted);
        for (const KsSvnFileState *state : order)
            if (const std::optional<bool> as_folder = missing.placement(*state))
                updateTree(*scan, state->relativePath(), *as_folder);
    }
    return scan;
}
