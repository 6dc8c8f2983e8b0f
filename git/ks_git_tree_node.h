#pragma once
// One folder of a git project's tree, or the project's flat tree that holds
// every scanned path under its relative path.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class GitProject;
class KsGitFileState;
class KsDebugOption;

class GitProjectTreeNode {
public:
    GitProjectTreeNode(const GitProject *project, QString name, QString relative_path);
    GitProjectTreeNode(const GitProjectTreeNode &) = delete;
    GitProjectTreeNode &operator=(const GitProjectTreeNode &) = delete;
    virtual ~GitProjectTreeNode();

    const GitProject *project() const { return m_project; }
    const QString &name() const { return m_name; }
    const QString &relativePath() const { return m_relative_path; }
    QString absolutePath() const;
    bool isByPath() const { return m_is_by_path; }

    void addFileByName(const QString &path, const KsDebugOption *debug = nullptr);
    void addFileByPath(const QString &path, const KsDebugOption *debug = nullptr);
    void addFolder(const QString &name, std::shared_ptr<GitProjectTreeNode> node);

    QStringList getAllFileNames() const;
    QStringList getAllFolderNames() const;
    std::vector<std::shared_ptr<GitProjectTreeNode>> getAllFolderNodes() const;
    bool hasFolder(const QString &name) const { return m_folders.contains(name); }
    std::shared_ptr<GitProjectTreeNode> getFolder(const QString &name) const;
    // The project's newest state for the file, else a blank one.
    std::shared_ptr<KsGitFileState> getStatusEntry(const QString &key) const;
    void updateTreeNode() {}
    bool isNotEqual(const GitProjectTreeNode &other) const;
    bool operator<(const GitProjectTreeNode &other) const { return m_name < other.m_name; }

    // The path a file key stands for.
    QString filePath(const QString &key) const;
    // The paths of the node's files, in the order they were added.
    const std::vector<QString> &filePaths() const { return m_files; }
    void reserveFiles(size_t count) { m_files.reserve(count); }

private:
    const GitProject *m_project;
    QString m_name;
    QString m_relative_path;
    bool m_is_by_path = false;
    QHash<QString, std::shared_ptr<GitProjectTreeNode>> m_folders;
    // Each path is added once (the scan sees to it); its key, the last name
    // or the whole path, follows from the path.
    std::vector<QString> m_files;
};
