#pragma once
// What the backends' project trees share: the context every node (and state)
// of one project holds, and a folder node's name, paths and folders. Each
// backend's node keeps its files its own way.

#include "shell/ks_scm_project.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The project (weakly, the shell may drop it while it still shows rows) and
// its folder. The project is held as the shell knows it, so that a node can
// answer project() where the backend's class is only declared.
template <typename Project>
struct KsScmScanContext {
    std::weak_ptr<const ScmProject> project;
    QString project_path;
    QString project_name;
    // The project, or null when it is gone.
    std::shared_ptr<const Project> lock() const { return std::static_pointer_cast<const Project>(project.lock()); }
    // The project, or a failure (Project::goneText) when it is gone.
    std::shared_ptr<const Project> lockProject() const {
        auto p = lock();
        if (!p)
            throw KsError(Project::goneText(project_name));
        return p;
    }
};

// A map that lists its keys and values in the order they were first added.
template <typename Key, typename T>
class KsScmInsertionOrderedMap {
public:
    void insert(const Key &key, T value) {
        auto at = m_at.constFind(key);
        if (at != m_at.constEnd()) {
            m_values[size_t(*at)] = std::move(value);
            return;
        }
        m_at.insert(key, qsizetype(m_values.size()));
        m_keys.append(key);
        m_values.push_back(std::move(value));
    }
    bool contains(const Key &key) const { return m_at.contains(key); }
    T value(const Key &key) const {
        auto at = m_at.constFind(key);
        return at == m_at.constEnd() ? T() : m_values[size_t(*at)];
    }
    QList<Key> keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    auto begin() const { return m_values.begin(); }
    auto end() const { return m_values.end(); }

private:
    QHash<Key, qsizetype> m_at;
    QList<Key> m_keys;
    std::vector<T> m_values;
};

// A folder node of Project's trees: Node is the backend's node class, and
// Map (QHash, QMap, ...) keeps its folders, in the order the backend lists
// them. Filled by the scan, before the node is published.
template <typename Project, typename Node, template <typename, typename> class Map>
class KsScmTreeNode : public ScmProjectTreeNode {
public:
    using Context = KsScmScanContext<Project>;
    using ContextPtr = std::shared_ptr<const Context>;

    QString name() const override { return m_name; }
    std::shared_ptr<ScmProject> project() const override {
        return std::const_pointer_cast<ScmProject>(m_context->project.lock());
    }
    QString relativePath() const override { return m_relative_path; }
    QString absolutePath() const override {
        if (m_relative_path == u".")
            return m_context->project_path;
        return m_context->project_path + u'/' + m_relative_path;
    }
    bool isByPath() const override { return m_is_by_path; }

    void addFolder(const QString &name, std::shared_ptr<Node> node) {
        if (name.isEmpty() || !node)
            throw KsError(QStringLiteral("addFolder needs a name and a node"));
        m_folders.insert(name, std::move(node));
    }
    // The folder the scan goes on filling, or null.
    std::shared_ptr<Node> folderForBuilding(const QString &name) const { return m_folders.value(name); }

    QStringList getAllFolderNames() const override { return m_folders.keys(); }
    std::vector<ScmProjectTreeNodePtr> getAllFolderNodes() const override {
        std::vector<ScmProjectTreeNodePtr> out;
        out.reserve(size_t(m_folders.size()));
        for (const auto &node : m_folders)
            out.push_back(node);
        return out;
    }
    bool hasFolder(const QString &name) const override { return m_folders.contains(name); }
    ScmProjectTreeNodePtr getFolder(const QString &name) const override { return typedFolder(name); }
    // Throws Node::missingFolderText for a name the node does not have.
    std::shared_ptr<const Node> typedFolder(const QString &name) const {
        std::shared_ptr<const Node> node = m_folders.value(name);
        if (!node)
            throw KsError(Node::missingFolderText(m_relative_path, name));
        return node;
    }
    static QString missingFolderText(const QString &relative_path, const QString &name) {
        return ksFormat("%r has no folder %r", relative_path, name);
    }

protected:
    KsScmTreeNode(ContextPtr context, QString name, QString relative_path)
        : m_context(std::move(context)), m_name(std::move(name)), m_relative_path(std::move(relative_path)) {}

    ContextPtr m_context;
    QString m_name;
    QString m_relative_path;
    bool m_is_by_path = false;
    Map<QString, std::shared_ptr<Node>> m_folders;
};
