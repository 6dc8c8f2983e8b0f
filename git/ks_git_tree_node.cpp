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
    : m_context(std::move(context)),
      m_store(std::move(store)),
      m_name(std::move(name)),
      m_relative_path(std::move(relative_path)) {}

std::shared_ptr<ScmProject> GitProjectTreeNode::project() const {
    return std::const_pointer_cast<GitProject>(m_context->project.lock());
}

QString GitProjectTreeNode::absolutePath() const {
    if (m_relative_path == QLatin1String("."))
        return m_context->project_path;
    return m_context->project_path + u'/' + m_relative_path;
}

void GitProjectTreeNode::addFileByName(quint32 number, const KsDebugOption *debug) {
    const QByteArrayView path = m_store->positions.key(number);
    if (path.isEmpty() || path.endsWith('/'))
        throw KsError(ksFormat("addFileByName: %r has no last name", QString::fromUtf8(path)));
    if (debug && debug->isEnabled()) {
        const QString text = QString::fromUtf8(path);
        (*debug)(ksFormat("addFileByName %r -> %r", text.mid(text.lastIndexOf(u'/') + 1), text));
    }
    m_files.push_back(number);
}

void GitProjectTreeNode::addFileByPath(quint32 number, const KsDebugOption *debug) {
    if (debug && debug->isEnabled())
        (*debug)(ksFormat("addFileByPath %r", QString::fromUtf8(m_store->positions.key(number))));
    m_files.push_back(number);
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
    for (quint32 number : m_files) {
        QByteArrayView path = m_store->positions.key(number);
        if (!m_is_by_path) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0)
                path = path.sliced(slash + 1);
        }
        names.append(QString::fromUtf8(path));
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
    // A blank state in a store of its own.
    auto blank = std::make_shared<KsGitStateStore>();
    blank->context = m_context;
    blank->states.emplace_back(blank.get(), blank->positions.insert(path.toUtf8()));
    return std::shared_ptr<const KsGitFileState>(blank, &blank->states.back());
}

KsScmFileStatePtr GitProjectTreeNode::getStatusEntry(const QString &key) const { return getGitStatusEntry(key); }
