#include "git/ks_git_tree_node.h"

#include "git/ks_git_file_state.h"
#include "git/ks_git_project.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

GitProjectTreeNode::GitProjectTreeNode(const GitProject *project, QString name, QString relative_path)
    : m_project(project), m_name(std::move(name)), m_relative_path(std::move(relative_path)) {}

GitProjectTreeNode::~GitProjectTreeNode() = default;

QString GitProjectTreeNode::absolutePath() const { return m_project->pathForGit(m_relative_path); }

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

std::vector<std::shared_ptr<GitProjectTreeNode>> GitProjectTreeNode::getAllFolderNodes() const {
    std::vector<std::shared_ptr<GitProjectTreeNode>> out;
    out.reserve(size_t(m_folders.size()));
    for (const auto &node : m_folders)
        out.push_back(node);
    return out;
}

std::shared_ptr<GitProjectTreeNode> GitProjectTreeNode::getFolder(const QString &name) const {
    auto it = m_folders.constFind(name);
    if (it == m_folders.constEnd())
        throw KsError(ksFormat("%r has no folder %r", m_relative_path, name));
    return *it;
}

QString GitProjectTreeNode::filePath(const QString &key) const {
    if (m_is_by_path || m_relative_path == QLatin1String("."))
        return key;
    return m_relative_path + u'/' + key;
}

std::shared_ptr<KsGitFileState> GitProjectTreeNode::getStatusEntry(const QString &key) const {
    QString path = filePath(key);
    if (auto state = m_project->findFileState(path))
        return state;
    return std::make_shared<KsGitFileState>(m_project, path);
}

bool GitProjectTreeNode::isNotEqual(const GitProjectTreeNode &other) const {
    return m_relative_path != other.m_relative_path || m_project->isNotEqual(*other.m_project);
}
