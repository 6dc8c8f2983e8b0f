#pragma once
// The base of every backend's project settings dialog: the project's general
// settings, a rename with a check against the other projects' names, and the
// hooks through which a backend adds, compares and applies its own rows.

#include "shell/ks_scm_field_makers.h"

#include "foundation/ks_dialog.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class KsScmApp;
class Project;
class ScmProject;

// The values OK writes through the tool, each named as the line about a
// cut-short run names it, in the order the worker writes them.
class KsSettingsWrites {
public:
    void add(QString value, std::function<void()> write);
    bool empty() const { return m_steps.empty(); }
    // Worker: each write in turn; the first that throws ends the run.
    void run();
    // After run, on any thread: the values written, and those not.
    QStringList written() const;
    QStringList notWritten() const;

private:
    std::vector<std::pair<QString, std::function<void()>>> m_steps;
    std::atomic<std::size_t> m_done{0};
};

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
    // updateProject's two halves, for a caller that has the tool write first
    // and changes the record only once every write landed: the tool's
    // writes (GUI thread, values taken now), and the record's changes.
    std::shared_ptr<KsSettingsWrites> toolWrites();
    void updateRecord();
    // The record's values OK changes, named as the line about the writes
    // names them.
    QStringList recordChanges() const;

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
    // The record's values scmSpecificUpdateProject changes, by name.
    virtual QStringList scmSpecificRecordChanges() const { return {}; }
    // GUI thread: the tool's writes OK asked for, with the values they
    // write; they do not depend on the record's changes.
    virtual void scmSpecificWrites(KsSettingsWrites &writes) { (void)writes; }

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
