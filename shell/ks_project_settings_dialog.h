#pragma once
// The base of every backend's project settings dialog: the project's general
// settings, a rename with a check against the other projects' names, and the
// hooks through which a backend adds, compares and applies its own rows.

#include "shell/ks_scm_field_makers.h"

#include "foundation/ks_dialog.h"

#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class KsScmApp;
class Project;
class ScmProject;

// The scmSpecific field makers give fields for the backend's rows; every
// change re-evaluates OK.
class ProjectSettingsDialog : public KsDialog, public KsScmFieldMakers {
    Q_OBJECT
public:
    // Adds the general rows. A subclass makes what its scmSpecificAddRows
    // needs before this runs, and calls completeConstruction() at the end of
    // its own constructor, unless its rows show what readSettings_Bg reads
    // (exec() does it for a dialog that did not).
    ProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                          std::shared_ptr<ScmProject> scm_project);

    KsScmApp *app;
    std::shared_ptr<Project> prefs_project;
    // May be a placeholder.
    std::shared_ptr<ScmProject> scm_project;
    QString old_project_name;
    // Lower-cased.
    QSet<QString> all_other_existing_project_names;
    KsLineEdit *name;

    // OK exactly when every row is valid and something changed. Any signal
    // may be connected to it; its arguments do not matter.
    void enableOkButton();
    // After OK: the rename (through the preferences), then the backend's
    // changes of its record. Writes no file; answers the writes the tool
    // makes (none when there are none), for the worker.
    std::function<void()> updateProject();

    // Worker, before the rows are made: what the backend's rows show (the
    // tool may wait, on a hook or a held configuration). Touches no widget.
    virtual void readSettings_Bg() {}
    // The backend's rows, the feedback area, the buttons; then OK disabled.
    // After readSettings_Bg, for a backend that reads.
    void completeConstruction();

    int exec() override;

protected:
    virtual void scmSpecificAddRows() {}
    virtual bool scmSpecificHasChanged() const { return false; }
    virtual void scmSpecificUpdateProject() {}
    // GUI thread, after scmSpecificUpdateProject: the tool's writes OK
    // asked for, with the values they write.
    virtual std::function<void()> scmSpecificWrites() { return {}; }

private:
    bool m_completed = false;
};

// A backend's settings dialog over its own kind of project.
template <class BackendProject>
class KsScmProjectSettingsDialog : public ProjectSettingsDialog {
public:
    KsScmProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                               std::shared_ptr<ScmProject> scm_project)
        : ProjectSettingsDialog(app, parent, std::move(prefs_project), scm_project),
          backend_project(std::dynamic_pointer_cast<BackendProject>(std::move(scm_project))) {}

    // Null for a placeholder (a folder that has gone): it has no repository
    // to read or write.
    const std::shared_ptr<BackendProject> backend_project;
};
