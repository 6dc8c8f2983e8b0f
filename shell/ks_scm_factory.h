#pragma once
// The one entry point of a version-control backend into the shell.

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QWidget;

class KsScmApp;
class KsMainWindow;
class KsMainWindowComponents;
class KsMainWindowActions;
class KsScmAddProjectWizard;
class PageAddProjectScmExistingBase;
class PageAddProjectScmCloneBase;
class PageAddProjectScmInitBase;
class ProjectSettingsDialog;
class KsTabBase;
class SchemeNode;
class Project;
class ScmProject;

// (special folder name, SCM name), e.g. (".git", "git").
using KsScmFolderDetection = std::vector<std::pair<QString, QString>>;

// A backend's preference tab: the page (a KsTabBase) and how it stores its
// values when the preferences dialog is accepted. A backend tab derives from
// KsTabBase and from this, answering tabPage() with itself.
class KsScmPreferencesTab {
public:
    virtual ~KsScmPreferencesTab() = default;
    virtual KsTabBase *tabPage() = 0;
    virtual void savePreferences() = 0;
};

// Every call that returns a window, dialog, page, tab or components object
// returns a new one. Components, actions and the settings dialog belong to
// the caller; pages, tabs and the history window are handed to Qt parents
// (the wizard, the tab widget) or delete themselves when closed.
class KsScmFactoryABC {
public:
    KsScmFactoryABC() = default;
    virtual ~KsScmFactoryABC() = default;
    KsScmFactoryABC(const KsScmFactoryABC &) = delete;
    KsScmFactoryABC &operator=(const KsScmFactoryABC &) = delete;

    virtual QString scmName() const = 0;
    virtual QString scmPresentationShortName() const = 0;
    virtual QString scmPresentationLongName() const = 0;
    virtual std::unique_ptr<KsMainWindowComponents> uiComponents() = 0;
    virtual std::unique_ptr<KsMainWindowActions> uiActions() = 0;
    // scm_project may be a placeholder.
    virtual std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                         std::shared_ptr<Project> prefs_project,
                                                                         std::shared_ptr<ScmProject> scm_project) = 0;
    virtual std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *wizard) = 0;
    virtual std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *wizard) = 0;
    // Fixed data: also called from the wizard's scan thread.
    virtual KsScmFolderDetection folderDetection() const = 0;
    virtual KsMainWindow *logHistoryView(KsScmApp *app, const QString &title) = 0;
    // Why a folder that folderDetection took for this backend's is still
    // no working copy to add as a project (the tool's own folder, a
    // repository without a working tree); empty when it is one. Reads the
    // file system only, so that a wizard may ask at every key press.
    virtual QString notAWorkingCopy(const QString &folder) const {
        (void)folder;
        return {};
    }

    virtual QStringList extraLoggers() const { return {}; }
    // args[1] is the argument offered; a factory that takes it removes what
    // it consumed and answers true, else leaves args alone.
    virtual bool optionParse(QStringList &args) {
        (void)args;
        return false;
    }
    virtual bool extraDebugEnabled() const { return false; }
    virtual void setupAppDebug() {}
    virtual std::vector<PageAddProjectScmExistingBase *> projectDialogExistingPages(KsScmAddProjectWizard *wizard) {
        (void)wizard;
        return {};
    }
    // Adds the backend's records to the common scheme root.
    virtual void setupPreferences(SchemeNode &scheme_nodes) { (void)scheme_nodes; }
    virtual std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) {
        (void)app;
        return {};
    }
};
