#pragma once
// The inert project that stands in the tree for a configured project that no
// backend could open: its folder is gone, its backend is missing, or the
// backend gave no project.

#include "shell/ks_scm_project.h"

#include <QHash>

class KsApp;

class ScmProjectPlaceholder : public ScmProject {
public:
    // The record's name, SCM type and path are read once: a placeholder
    // never changes (settings make a new project object).
    ScmProjectPlaceholder(KsApp *app, std::shared_ptr<Project> prefs_project, QString name, QString scm_type,
                          QString path);
    static std::shared_ptr<ScmProjectPlaceholder> create(KsApp *app, std::shared_ptr<Project> prefs_project,
                                                         QString name, QString scm_type, QString path);
    // For the record: its name, SCM type and path.
    static std::shared_ptr<ScmProjectPlaceholder> create(KsApp *app, const std::shared_ptr<Project> &prefs_project);

    KsApp *app;

    QString scmType() const override { return m_scm_type; }
    QString projectName() const override { return m_name; }
    QString projectPath() const override { return m_path; }
    // Nothing to scan: the tree stays as it is.
    void updateState(const QString &folder) override { (void)folder; }
    QStringList getAllBranchNames() override { return {getBranchName()}; }
    QString getBranchName() override;
    void switchToBranch(const QString &branch_name) override { (void)branch_name; }
    bool hasFileState(const QString &path) const override {
        (void)path;
        return false;
    }
    KsScmFileStatePtr getFileState(const QString &path) const override;
    std::shared_ptr<ScmProject> newInstance() override;
    // The information a settings dialog may ask for: none.
    QHash<QString, QString> cmdInfo(const QString &path) const {
        (void)path;
        return {};
    }

protected:
    ScmProjectScanPtr initialScan() override;

private:
    QString m_name;
    QString m_scm_type;
    QString m_path;
};

class ScmProjectPlaceholderTreeNode : public ScmProjectTreeNode {
public:
    ScmProjectPlaceholderTreeNode(std::weak_ptr<ScmProject> project, QString name, QString relative_path,
                                  QString project_path);

    QString name() const override { return m_name; }
    std::shared_ptr<ScmProject> project() const override { return m_project.lock(); }
    QString relativePath() const override { return m_relative_path; }
    QString absolutePath() const override;
    std::vector<ScmProjectTreeNodePtr> getAllFolderNodes() const override { return {}; }
    QStringList getAllFolderNames() const override { return {}; }
    bool hasFolder(const QString &name) const override {
        (void)name;
        return false;
    }
    ScmProjectTreeNodePtr getFolder(const QString &name) const override;
    QStringList getAllFileNames() const override { return {}; }
    KsScmFileStatePtr getStatusEntry(const QString &name) const override;
    bool isByPath() const override { return false; }

private:
    std::weak_ptr<ScmProject> m_project;
    QString m_name;
    QString m_relative_path;
    QString m_project_path;
};
