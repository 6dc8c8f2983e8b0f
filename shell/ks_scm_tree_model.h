#pragma once
// The project tree's model: one top-level row per project, one row per
// folder below it as the backend last scanned it. It drives the rescans and
// tells the file table which folder to show.

#include "shell/ks_scm_project.h"

#include "foundation/ks_task.h"

#include <QItemSelection>
#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QStandardItemModel>

#include <map>
#include <memory>
#include <optional>

class KsApp;
class KsDebugOption;
class KsScmTableModel;
class KsScmTreeHost;
class KsScmTreeModel;
class Project;
class Favorite;
class LastPosition;

// One row, mirroring one folder node; its children mirror the sub-folders.
class ProjectTreeNode : public QStandardItem {
public:
    ProjectTreeNode(KsScmTreeModel *model, ScmProjectTreeNodePtr node);

    ScmProjectTreeNodePtr scm_project_tree_node;

    // Merges a new scan of this folder into the row and its descendants:
    // rows of folders that still exist keep their identity.
    void update(const ScmProjectTreeNodePtr &new_node);
    ProjectTreeNode *childNode(int row) const { return static_cast<ProjectTreeNode *>(child(row)); }

private:
    void addChildren(const ScmProjectTreeNode &node);
    void appendFolder(const ScmProjectTreeNodePtr &folder);
    KsScmTreeModel *m_model;
};

class KsScmTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    KsScmTreeModel(KsApp *app, KsScmTreeHost *main_window, KsScmTableModel *table_model, QObject *parent = nullptr);

    KsApp *app;
    KsScmTreeHost *main_window;
    KsScmTableModel *table_model;
    struct ProjectEntry {
        ScmProjectPtr project;
        ProjectTreeNode *row;
    };
    std::map<QString, ProjectEntry> all_scm_projects;
    KsDebugOption *debugLog = nullptr;
    KsDebugOption *debugLogNode = nullptr;

    // The project comes from the host, or is a placeholder when it gives none.
    void addProject(const std::shared_ptr<Project> &prefs_project);
    void delProject(const QString &project_name);
    // Rescans the selected project on the worker and merges the new scan.
    KsTask<void> refreshTree_Bg(std::optional<QString> folder = std::nullopt);
    // Rescans this project, selected or not: its row always, the table when
    // it shows that project. The project is the one the tree holds at its
    // working copy now (see projectAt); none there, nothing is scanned.
    KsTask<void> rescanProject_Bg(ScmProjectPtr project);
    // The project the tree holds now for this one's working copy: itself
    // while it is there, else the one at its path (its settings or a delete
    // and add made a new object), else null (it was removed).
    ScmProjectPtr projectAt(const ScmProjectPtr &project) const;

    QModelIndex getFirstProjectIndex() const;
    std::optional<QString> getFirstProjectName() const;
    QModelIndex indexFromProject(const Project &prefs_project) const;
    // The row of a folder given as (project path, path relative to it).
    QModelIndex indexFromFavorite(const std::optional<QString> &project_path, const std::optional<QString> &path) const;
    QModelIndex indexFromFavorite(const Favorite &favorite) const;
    QModelIndex indexFromFavorite(const LastPosition &position) const;

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Takes a new selection (in this model's terms).
    KsTask<void> selectionChanged_Bg(QItemSelection selected, QItemSelection deselected);
    ScmProjectTreeNodePtr selectedScmProjectTreeNode() const;
    // The row selected last, or null.
    ProjectTreeNode *selectedNode() const;

    void trace(const QString &msg) const;
    void traceNode(const QString &msg) const;

private:
    // The entry whose project's working copy is project_path, or end.
    std::map<QString, ProjectEntry>::const_iterator entryAtPath(const QString &project_path) const;
    // shown_now: the table shows the project's scan_folder, whose rows are
    // built on the worker too.
    KsTask<void> scan_Bg(ScmProjectPtr project, QString scan_folder, bool shown_now);
    ProjectTreeNode *nodeAt(const QModelIndex &index) const;
    QPersistentModelIndex m_selected;
    // The project shown last, kept when the selection becomes empty, so a
    // row made current after a delete or a settings change still counts as
    // another project.
    bool m_any_selected = false;
    std::weak_ptr<ScmProject> m_last_project;
};
