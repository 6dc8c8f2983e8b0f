/*
 * Answers for the files of one scan by number: the number of a path in the store's positions is
 * also the index of its state. The scan adds numbers to a node, and the const methods later turn
 * them into keys, paths and states. addFileByPath switches the node to whole paths as keys, where
 * other nodes use the last name. The names are decoded once, at the first request, so the adding
 * must be finished by then.
 */
#include "git/ks_git_tree_node.h"

#include "foundation/ks_file_name.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <algorithm>

// The result points into states, so it is good for as long as the store lives; getGitStatusEntry
// ties the two together.
const KsGitFileState *KsGitStateStore::find(const QString &path) const {
    auto n = positions.find(ksEncodeFileName(path));
    return n ? &states[*n] : nullptr;
}

GitProjectTreeNode::GitProjectTreeNode(KsGitScanContextPtr context, KsGitStateStorePtr store, QString name,
                                       QString relative_path)
    : KsScmTreeNode(std::move(context), std::move(name), std::move(relative_path)), m_store(std::move(store)) {}

void GitProjectTreeNode::addFileByName(quint32 number, const KsDebugOption *debug) {
    const QByteArrayView path = m_store->positions.key(number);
    // The key is the text after the last slash, so "src/" would give an empty one.
    if (path.isEmpty() || path.endsWith('/'))
        throw KsError(ksFormat("addFileByName: %r has no last name", ksDecodeFileName(path)));
    if (debug && debug->isEnabled()) {
        const QString text = ksDecodeFileName(path);
        (*debug)(ksFormat("addFileByName %r -> %r", text.mid(text.lastIndexOf(u'/') + 1), text));
    }
    m_files.push_back(number);
}

void GitProjectTreeNode::addFileByPath(quint32 number, const KsDebugOption *debug) {
    if (debug && debug->isEnabled())
        (*debug)(ksFormat("addFileByPath %r", ksDecodeFileName(m_store->positions.key(number))));
    m_files.push_back(number);
    m_is_by_path = true;
}

QStringList GitProjectTreeNode::getAllFileNames() const { return fileNames(); }

const QStringList &GitProjectTreeNode::fileNames() const {
    // If two threads ask together, one fills m_names and the other waits for it. A number added
    // later would not show up in the names.
    std::call_once(m_names_made, [this] {
        m_names.reserve(qsizetype(m_files.size()));
        for (quint32 number : m_files) {
            QByteArrayView path = m_store->positions.key(number);
            if (!m_is_by_path) {
                const qsizetype slash = path.lastIndexOf('/');
                // "src/main.c" gives "main.c"; a path without a slash is its own key.
                if (slash >= 0)
                    path = path.sliced(slash + 1);
            }
            m_names.append(ksDecodeFileName(path));
        }
    });
    return m_names;
}

// The reverse of fileNames: in the folder "src" the key "main.c" gives "src/main.c". The folder
// "." adds no prefix.
QString GitProjectTreeNode::filePath(const QString &key) const {
    if (m_is_by_path || m_relative_path == QLatin1String("."))
        return key;
    return m_relative_path + u'/' + key;
}

std::shared_ptr<const KsGitFileState> GitProjectTreeNode::getGitStatusEntry(const QString &key) const {
    QString path = filePath(key);
    // The returned pointer shares ownership of the whole store, so the state outlives this node if
    // need be.
    if (m_store)
        if (const KsGitFileState *state = m_store->find(path))
            return std::shared_ptr<const KsGitFileState>(m_store, state);
    // A blank state in a store of its own.
    auto blank = std::make_shared<KsGitStateStore>();
    blank->context = m_context;
    blank->states.emplace_back(blank.get(), blank->positions.insert(ksEncodeFileName(path)));
    return std::shared_ptr<const KsGitFileState>(blank, &blank->states.back());
}

KsScmFileStatePtr GitProjectTreeNode::getStatusEntry(const QString &key) const { return getGitStatusEntry(key); }

bool GitProjectTreeNode::listsLinkAsFile(const QString &key) const {
    if (!m_store)
        return false;
    const auto number = m_store->positions.find(ksEncodeFileName(filePath(key)));
    // The binary search relies on the increasing order of file_links; in an unsorted list it could
    // miss a link without a sign.
    return number && std::binary_search(m_store->file_links.begin(), m_store->file_links.end(), *number);
}

std::shared_ptr<const GitProjectTreeNode> GitProjectTreeNode::changesPart(bool with_unchanged,
                                                                          bool with_ignored) const {
    if (!m_is_by_path)
        throw KsError(ksFormat("changesPart: %r is not a by-path node", m_relative_path));
    auto part = std::make_shared<GitProjectTreeNode>(m_context, m_store, m_name, m_relative_path);
    part->m_is_by_path = true;
    if (!m_store)
        return part;
    const std::vector<KsGitFileState> &states = m_store->states;
    // status_named is already the answer here, so m_files, which may be far longer, is not walked.
    // The part then follows the order of status_named, while the longer way below keeps that of
    // m_files.
    if (!with_unchanged && !with_ignored) {
        part->m_files.reserve(m_store->status_named.size());
        for (quint32 number : m_store->status_named)
            if (number < states.size())
                part->m_files.push_back(number);
        return part;
    }
    // One flag for each state makes the test below a lookup by number instead of a search through
    // status_named.
    std::vector<char> named(states.size(), 0);
    for (quint32 number : m_store->status_named)
        if (number < named.size())
            named[number] = 1;
    for (quint32 number : m_files) {
        if (number >= states.size())
            continue;
        const KsGitFileState &state = states[number];
        if (named[number] || (with_unchanged && state.isControlled()) || (with_ignored && state.isIgnored()))
            part->m_files.push_back(number);
    }
    return part;
}

void GitProjectTreeNode::forEachFileState(const std::function<void(const KsGitFileState &)> &visit) const {
    if (!m_store)
        return;
    for (quint32 number : m_files)
        if (number < m_store->states.size())
            visit(m_store->states[number]);
}
