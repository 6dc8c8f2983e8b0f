#include "git/ks_git_tree_node.h"

#include "git/ks_git_project.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

const KsGitFileState *KsGitStateStore::find(const QString &path) const {
    auto n = positions.find(path.toUtf8());
    return n ? &states[*n] : nullptr;
}

GitProjectTreeNode::GitProjectTreeNode(KsGitScanContextPtr context, KsGitStateStorePtr store, QString name,
                                       QString relative_path)
    : m_context(std::move(context)), m_store(std::move(store)), m_name(std::move(name)),
      m_relative_path(std::move(relative_path)) {}

std::shared_ptr<ScmProject> GitProjectTreeNode::project() const {
    return std::const_pointer_cast<GitProject>(m_context->project.lock());
}

QString GitProjectTreeNode::absolutePath() const {
    if (m_relative_path == QLatin1String("."))
        return m_context->project_path;
    return m_context->project_path + u'/' + m_relative_path;
}

void GitProjectTreeNode::addFileByName(const QString &path, const KsDebugOption *debug) {
    if (path.isEmpty() || path.endsWith(u'/'))
        throw KsError(ksFormat("addFileByName: %r has no last name", path));
    if (debug && debug->isEnabled())
        (*debug)(ksFormat("addFileByName %r -> %r", path.mid(path.lastIndexOf(u'/') + 1), path));
    m_files.push_back(path);
}

void GitProjectTreeNode::addFileByPath(const QString &path, const KsDebugOption *debug) {
    if (debug && debug->isEnabled())
        (*debug)(ksFormat("addFileByPath %r", path));
    m_files.push_back(path);
    m_is_by_path = true;
}

void GitProjectTreeNode::addFolder(const QString &name, std::shared_ptr<GitProjectTreeNode> node) {
    if (name.isEmpty() || !node)
        throw KsError(QStringLiteral("addFolder needs a name and a node"));
    m_folders.insert(name, std::move(node));
}

QStringList GitProjectTreeNode::getAllFileNames() const {
    QStringList names;
    names.reserve(qsizetype(m_files.size()));
    for (const QString &path : m_files) {
        if (m_is_by_path) {
            names.append(path);
        } else {
            qsizetype slash = path.lastIndexOf(u'/');
            names.append(slash < 0 ? path : path.mid(slash + 1));
        }
    }
    return names;
}

QStringList GitProjectTreeNode::getAllFolderNames() const { return m_folders.keys(); }

std::vector<ScmProjectTreeNodePtr> GitProjectTreeNode::getAllFolderNodes() const {
    std::vector<ScmProjectTreeNodePtr> out;
    out.reserve(size_t(m_folders.size()));
    for (const auto &node : m_folders)
        out.push_back(node);
    return out;
}

std::shared_ptr<const GitProjectTreeNode> GitProjectTreeNode::getGitFolder(const QString &name) const {
    auto it = m_folders.constFind(name);
    if (it == m_folders.constEnd())
        throw KsError(ksFormat("%r has no folder %r", m_relative_path, name));
    return *it;
}

ScmProjectTreeNodePtr GitProjectTreeNode::getFolder(const QString &name) const { return getGitFolder(name); }

QString GitProjectTreeNode::filePath(const QString &key) const {
    if (m_is_by_path || m_relative_path == QLatin1String("."))
        return key;
    return m_relative_path + u'/' + key;
}

std::shared_ptr<const KsGitFileState> GitProjectTreeNode::getGitStatusEntry(const QString &key) const {
    QString path = filePath(key);
    if (m_store)
        if (const KsGitFileState *state = m_store->find(path))
            return std::shared_ptr<const KsGitFileState>(m_store, state);
    return std::make_shared<KsGitFileState>(m_context, path);
}

KsScmFileStatePtr GitProjectTreeNode::getStatusEntry(const QString &key) const { return getGitStatusEntry(key); }
