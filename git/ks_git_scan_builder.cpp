#include "git/ks_git_scan_builder.h"

#include "foundation/ks_file_name.h"

#include "git/ks_git_head_state.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_scan.h"

#include <QByteArrayView>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace {

const KsGitRunOptions kScan{.scan = true, .parsed = true, .input = {}};

}  // namespace

KsGitScanBuilder::KsGitScanBuilder(KsGitScanSetup setup, const KsGitStateStore &last) : m_setup(std::move(setup)) {
    // The last scan's size; before the first, a guess from the index file.
    const KsGitPathTable &last_positions = last.positions;
    size_t expected = last.states.size() + 1024;
    size_t text_bytes = last_positions.textBytes() + 64 * 1024;
    if (last_positions.size() == 0) {
        const KsGitScanSize guess = ksGitFirstScanSize(m_setup.project_path + QStringLiteral("/.git/index"));
        expected = std::max(expected, guess.paths + 1024);
        text_bytes = std::max(text_bytes, guess.text_bytes);
    }
    m_scan = std::make_shared<KsGitScan>();
    m_store = std::make_shared<KsGitStateStore>();
    m_store->context = m_setup.context;
    m_scan->store = m_store;
    auto tree =
        std::make_shared<GitProjectTreeNode>(m_setup.context, m_store, m_setup.project_name, QStringLiteral("."));
    auto flat_tree =
        std::make_shared<GitProjectTreeNode>(m_setup.context, m_store, m_setup.project_name, QStringLiteral("."));
    m_scan->git_tree = tree;
    m_scan->git_flat_tree = flat_tree;
    m_scan->tree = tree;
    m_scan->flat_tree = flat_tree;
    m_root = tree.get();
    m_flat = flat_tree.get();
    m_folder_nodes.insert(QString(), m_root);
    m_store->positions.reserve(expected, text_bytes);
    m_store->states.reserve(expected);
}

std::shared_ptr<KsGitScan> KsGitScanBuilder::build(KsGitHeadState &head) {
    const KsGitRunner &runner = m_setup.runner;
    std::unique_lock lock(m_setup.scan_mutex);
    // git works on the status and the index listing while we walk.
    KsGitPending status_run = runner.start(KsGitArgs(ksGitStatusArgs()), kScan);
    // The index file is read here when it is the plain kind; git lists it
    // otherwise.
    std::optional<QByteArray> index_paths;
    if (!m_setup.own_git_dir.isEmpty())
        index_paths = ksGitReadIndexPathsFile(m_setup.project_path + QStringLiteral("/.git/index"));
    std::optional<KsGitPending> index_run;
    if (!index_paths)
        index_run.emplace(runner.start(KsGitArgs(ksGitIndexListArgs()), kScan));
    KsGitHeadReader head_reader(runner, m_setup.own_git_dir);
    const auto take_index = [&] {
        if (!index_run)
            return;
        KsGitResult index_result = runner.finish(*index_run);
        index_run.reset();
        if (!index_result.ok()) {
            lock.unlock();
            throw KsGitCommandError(index_result.command, index_result.exit_code, index_result.output,
                                    index_result.error_output);
        }
        index_paths = std::move(index_result.output);
    };

    std::optional<KsGitResult> status_result;
    std::vector<KsGitStatusRecord> records;
    const auto take_status = [&] {
        if (status_result)
            return;
        status_result = runner.finish(status_run);
        if (status_result->ok())
            records = ksGitParseStatusV2(status_result->output);
    };

    // A link to a folder that the index or HEAD holds is a file to git,
    // which never looks through it: the walk lists it and stays out. Only a
    // working copy with links to folders waits for the index, and for a
    // link the index lacks, for the status, before its walk ends.
    std::optional<KsGitIndexPathSet> tracked;
    std::optional<QSet<QByteArray>> head_only;
    walkWorkingTree([&](QByteArrayView path) {
        if (!tracked) {
            take_index();
            tracked.emplace(*index_paths);
        }
        if (tracked->contains(path))
            return true;
        if (!head_only) {
            take_status();
            head_only.emplace(headOnlyPaths(records));
        }
        return head_only->contains(path.toByteArray());
    });

    take_index();
    m_scan->index_read = true;
    markIndexEntries(*index_paths);

    take_status();
    head = head_reader.finish();
    lock.unlock();
    if (!status_result->ok())
        throw KsGitCommandError(status_result->command, status_result->exit_code, status_result->output,
                                status_result->error_output);
    addStatus(records);
    return m_scan;
}

QSet<QByteArray> KsGitScanBuilder::headOnlyPaths(const std::vector<KsGitStatusRecord> &records) {
    // What HEAD holds and the index does not, git's status names: as a
    // staged deletion, or as the old path of a staged rename.
    QSet<QByteArray> paths;
    for (const KsGitStatusRecord &rec : records) {
        if (rec.kind == '1' && rec.x == 'D')
            paths.insert(ksEncodeFileName(rec.path));
        else if (rec.kind == '2' && rec.x == 'R')
            paths.insert(ksEncodeFileName(rec.orig_path));
    }
    return paths;
}

void KsGitScanBuilder::walkWorkingTree(const KsGitTrackedLink &tracked) {
    KsGitPathTable &positions = m_store->positions;
    QByteArray last_folder;
    GitProjectTreeNode *last_node = m_root;
    // The walk asks of a link just before it lists it.
    bool listed_as_file = false;
    const auto as_file = [&](QByteArrayView path) { return listed_as_file = tracked(path); };
    ksGitWalkWorkingTree(m_setup.project_path, as_file, [&](QByteArrayView folder, QByteArrayView path, bool) {
        // Entries of one folder come together.
        if (folder != QByteArrayView(last_folder)) {
            last_folder = folder.toByteArray();
            last_node = folderNode(ksDecodeFileName(folder));
        }
        // Paths of a walk are distinct: found by number once indexed below.
        const quint32 number = positions.append(path);
        addState(number, last_node);
        if (listed_as_file)
            m_store->file_links.push_back(number);
        listed_as_file = false;
    });
    positions.index();
}

void KsGitScanBuilder::markIndexEntries(const QByteArray &index_paths) {
    KsGitPathTable &positions = m_store->positions;
    std::vector<KsGitFileState> &states = m_store->states;
    // Each lookup fetches the slot of a path a few ahead, so that the
    // misses overlap.
    struct Key {
        QByteArrayView text;
        quint32 hash;
    };
    constexpr size_t kRing = 16, kAhead = 8;
    std::array<Key, kRing> ring;
    size_t produced = 0;
    const char *p = index_paths.constData();
    const char *const end = p + index_paths.size();
    auto produce = [&] {
        while (p < end) {
            const char *e = static_cast<const char *>(std::memchr(p, 0, size_t(end - p)));
            if (!e)
                e = end;
            const QByteArrayView key(p, e - p);
            p = e + 1;
            if (!key.isEmpty()) {
                const quint32 hash = KsGitPathTable::hashOf(key);
                positions.prefetch(hash);
                ring[produced++ % kRing] = {key, hash};
                return;
            }
        }
    };
    // Marked in a byte per path first: the states are too many to touch
    // in the index's order.
    std::vector<quint8> in_index(states.size(), 0);
    while (produced < kAhead && p < end)
        produce();
    for (size_t consumed = 0; consumed < produced; ++consumed) {
        const Key key = ring[consumed % kRing];
        produce();
        if (auto n = positions.find(key.text, key.hash)) {
            if (*n < in_index.size())
                in_index[*n] = 1;
            else
                states[*n].setIndexEntry();
        } else {
            const quint32 added = positions.insert(key.text);
            addState(added, parentNode(ksDecodeFileName(key.text))).setIndexEntry();
        }
    }
    for (size_t n = 0; n < in_index.size(); ++n)
        if (in_index[n])
            states[n].setIndexEntry();
}

void KsGitScanBuilder::addStatus(const std::vector<KsGitStatusRecord> &records) {
    std::vector<quint32> &named = m_store->status_named;
    auto note = [&named](KsGitFileState &state) -> KsGitFileState & {
        named.push_back(state.number());
        return state;
    };
    int staged = 0;
    KsGitDiffEntry entry;
    for (const KsGitStatusRecord &rec : records) {
        if (!ksGitStagedEntry(rec, entry))
            continue;
        ++staged;
        // A rename lives on its new path, the index side; its entry keeps
        // the old path, which is no file of the working copy or the index
        // (a new file there is the walk's, untracked).
        note(stateFor(entry.renamed ? entry.renameFrom() : entry.path_b)).addStaged(entry);
    }
    int modified = 0;
    for (const KsGitStatusRecord &rec : records) {
        if (!ksGitUnstagedEntry(rec, entry))
            continue;
        ++modified;
        note(stateFor(entry.path_a)).addUnstaged(entry);
    }
    for (const KsGitStatusRecord &rec : records)
        if (rec.kind == '?')
            note(stateFor(rec.path)).setUntracked();
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    m_scan->num_staged = staged;
    m_scan->num_modified = modified;
}

GitProjectTreeNode *KsGitScanBuilder::folderNode(const QString &folder) {
    auto it = m_folder_nodes.constFind(folder);
    if (it != m_folder_nodes.constEnd())
        return *it;
    qsizetype slash = folder.lastIndexOf(u'/');
    GitProjectTreeNode *parent = folderNode(slash < 0 ? QString() : folder.left(slash));
    QString name = slash < 0 ? folder : folder.mid(slash + 1);
    auto node = std::make_shared<GitProjectTreeNode>(m_setup.context, m_store, name, folder);
    GitProjectTreeNode *raw = node.get();
    parent->addFolder(name, std::move(node));
    m_folder_nodes.insert(folder, raw);
    return raw;
}

GitProjectTreeNode *KsGitScanBuilder::parentNode(const QString &path) {
    qsizetype slash = path.lastIndexOf(u'/');
    return folderNode(slash < 0 ? QString() : path.left(slash));
}

KsGitFileState &KsGitScanBuilder::addState(quint32 number, GitProjectTreeNode *node) {
    KsGitFileState &state = m_store->states.emplace_back(m_store.get(), number);
    node->addFileByName(number, m_setup.tree_debug);
    m_flat->addFileByPath(number, m_setup.tree_debug);
    return state;
}

KsGitFileState &KsGitScanBuilder::stateFor(const QString &path) {
    bool inserted = false;
    quint32 n = m_store->positions.insert(ksEncodeFileName(path), &inserted);
    if (!inserted)
        return m_store->states[n];
    return addState(n, parentNode(path));
}
