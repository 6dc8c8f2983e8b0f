#pragma once
// What the file table and the project tree need of the window that hosts
// them; the main window (and each commit window, for the table) implements
// these.

#include "shell/ks_scm_project.h"

#include "foundation/ks_task.h"

#include <QItemSelection>
#include <QPoint>
#include <QString>

#include <memory>
#include <optional>

class KsDebugOption;
class Project;

class KsScmTableHost {
public:
    virtual ~KsScmTableHost() = default;
    // "table" when the file table gains the keyboard focus.
    virtual void setFocusIsIn(const QString &area) = 0;
    virtual void updateActionEnabledStates() = 0;
    // Pops up the host's table context menu at a screen position.
    virtual void tableContextMenu(const QPoint &global_pos) = 0;
    // The host's debug switch, for the view's trace lines; may be null.
    virtual KsDebugOption *hostDebugLog() const = 0;
};

class KsScmTreeHost {
public:
    virtual ~KsScmTreeHost() = default;
    // The backend's project for the record, or null (the tree then shows a
    // placeholder).
    virtual ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project) = 0;
    // None restores the default text.
    virtual void setStatusAction(const std::optional<QString> &text) = 0;
    // Started through the thread switcher on every tree selection change,
    // with the selections in tree-model terms; delegates to the model's
    // selectionChanged_Bg.
    virtual KsTask<void> treeSelectionChanged_Bg(QItemSelection selected, QItemSelection deselected) = 0;
    // "tree" when the tree view gains the keyboard focus.
    virtual void setFocusIsIn(const QString &area) = 0;
    virtual KsDebugOption *hostDebugLog() const = 0;
};
