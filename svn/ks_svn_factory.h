#pragma once
// The Subversion backend's entry into the shell: the factory and its maker
// for the backend registry.

#include "svn/ks_svn_project.h"

#include "shell/ks_scm_factory.h"

#include <QString>
#include <QStringList>

#include <memory>

class KsSvnFactory : public KsScmFactoryABC {
public:
    // How the projects of every window set up their clients; tests give a
    // private configuration folder.
    KsSvnProjectSetup project_setup;

    QString scmName() const override { return QStringLiteral("svn"); }
    QString scmPresentationShortName() const override { return QStringLiteral("SVN"); }
    QString scmPresentationLongName() const override { return QStringLiteral("Subversion (SVN)"); }
    std::unique_ptr<KsMainWindowComponents> uiComponents() override;
    std::unique_ptr<KsMainWindowActions> uiActions() override;
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                 std::shared_ptr<Project> prefs_project,
                                                                 std::shared_ptr<ScmProject> scm_project) override;
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *wizard) override;
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *) override { return {}; }
    KsScmFolderDetection folderDetection() const override;
    KsMainWindow *logHistoryView(KsScmApp *app, const QString &title) override;
    void setupPreferences(SchemeNode &scheme_nodes) override;
    std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) override;
};

// Makes the factory once the client library's module is found; the
// registry's maker for "svn".
std::shared_ptr<KsScmFactoryABC> ksMakeSvnFactory();
