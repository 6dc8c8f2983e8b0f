#pragma once
// Adding a project: the wizard, then the chosen backend's steps (one on the
// GUI thread, one on the worker, one back on the GUI thread), then the new
// record in the preferences and the project in the window.

#include "shell/ks_scm_wizard_pages.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_task.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class KsScmApp;
class Project;

// The add-project steps of one backend; its main-window components object
// offers them. The _Bg steps run on the worker and answer whether the
// project is to be added; they report their own failures in the log.
class KsScmAddProjectHandlers {
public:
    virtual ~KsScmAddProjectHandlers() = default;
    virtual void addProjectPreInitWizardHandler(const QString &name, const std::optional<QString> &url,
                                                const QString &folder);
    virtual bool addProjectInitWizardHandler_Bg(const QString &folder);
    virtual void addProjectPostInitWizardHandler();
    virtual void addProjectPreCloneWizardHandler(const QString &name, const QString &url, const QString &folder);
    virtual bool addProjectCloneWizardHandler_Bg(const QString &name, const QString &url, const QString &folder,
                                                 std::shared_ptr<KsScmSpecificState> scm_specific_state);
    virtual void addProjectPostCloneWizardHandler();
};

// What adding a project needs of the window that runs the command (the main
// window). Every call is on the GUI thread.
class KsScmAddProjectHost {
public:
    virtual ~KsScmAddProjectHost() = default;
    // The wizard's parent. The adding stops at the next GUI step once it is gone.
    virtual QWidget *addProjectWindow() = 0;
    // The backend's steps (its components object), or null when none.
    virtual KsScmAddProjectHandlers *addProjectHandlers(const QString &scm_type) = 0;
    // The record is in the preferences and written: show its project in the
    // tree, make its row current and refresh it, as steps of the adding.
    virtual KsTask<void> addProjectToTree_Bg(std::shared_ptr<Project> prefs_project) = 0;
};

// What an accepted wizard hands back.
struct KsScmAddProjectRequest {
    int action = 0;
    QString scm_type;
    QString name;
    QString folder;
    std::optional<QString> url;
    std::shared_ptr<KsScmSpecificState> scm_specific_state;
};

// What a clone or an init finds in its folder before it starts: a cancel
// takes away what the tool left, so that the folder is as the user left it
// and the next try to the same place works. Any thread.
class KsNewFolderGuard {
public:
    explicit KsNewFolderGuard(QString folder);
    // Removes what was not there before, the folder too when it was new.
    void undo() const;
    // A clone or init ended by its cancel: what the tool left goes (under
    // no token), so that the folder is as the user left it, and the one
    // line of the cancel is written, as the wizard's step would report a
    // failure. False: no project is added.
    bool undoCancelled(const KsCancelledError &cancelled) const;

private:
    QString m_folder;
    bool m_existed = false;
    QStringList m_entries;
};

// A clone URL and the password typed into it, taken out: the tool gets the
// password through the login prompt and keeps only the URL without it.
struct KsUrlLogin {
    QString url;
    QString username;
    std::optional<QString> password;
};
KsUrlLogin ksTakePasswordFromUrl(const QString &url);

class KsScmAddProjectWizard;
// The wizard's results; none when it was not accepted or is incomplete.
std::optional<KsScmAddProjectRequest> ksAddProjectRequest(KsScmAddProjectWizard &wizard, int exec_result);

// The add-project command: runs the wizard modally and, when it is accepted,
// ksAddProject_Bg. A routine: start it through the thread switcher.
KsTask<void> ksProjectActionAdd_Bg(KsScmApp *app, KsScmAddProjectHost *host);
// The backend's steps for the request, then the record and the tree; true
// when the project was added.
KsTask<bool> ksAddProject_Bg(KsScmApp *app, KsScmAddProjectHost *host, KsScmAddProjectRequest request);
