#pragma once
// The Subversion menus, tool bars and context menus of the main window, its
// projects, the checkout of the add-project wizard, the About lines, and the
// answers to the library's login and certificate questions.

#include "svn/ks_svn_project.h"

#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_operation.h"

#include <memory>

class SvnMainWindowActions;

class SvnMainWindowComponents : public KsScmBackendComponents<SvnMainWindowActions>, public KsSvnPrompts {
public:
    explicit SvnMainWindowComponents(KsScmFactoryABC *factory);

    // How this window's projects set up their clients (tests give a private
    // configuration folder).
    KsSvnProjectSetup project_setup;

    void setMainWindow(KsScmHostWindow *window, KsScmTableView *table);

    ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project) override;
    void addProjectPreCloneWizardHandler(const QString &name, const QString &url, const QString &wc_path) override;
    bool addProjectCloneWizardHandler_Bg(const QString &name, const QString &url, const QString &wc_path,
                                         std::shared_ptr<KsScmSpecificState> scm_state) override;
    void addProjectPostCloneWizardHandler() override;
    QStringList about() const override;
    KsTask<void> prepareProjects_Bg() override;

    void setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) override;
    void setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;
    void setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;

    // GUI thread only. A question asked while one is open is refused, so a
    // dialog's event loop never starts a second library request.
    KsSvnLoginAnswer svnGetLogin(const QString &realm, const QString &username, bool may_save,
                                 bool last_refused) override;
    KsSvnTrustAnswer svnSslServerTrustPrompt(const KsSvnTrustInfo &trust_info) override;

private:
    // After a checkout that failed: no working-copy lock stays.
    static void releaseCheckout(SvnProject &project, const QString &wc_path);
    void setSvnColumns();
    KsStateHandler tableFilesExistOrMissingFolder() const;
    // Delete, Resolve Conflict, Lock and Unlock.
    void addDeleteToUnlock(QMenu *m, const KsAddMenu &addMenu);
    bool m_prompt_open = false;
    // The checkout that runs, from the first of the wizard's steps to the
    // last: the status bar offers its Cancel.
    std::unique_ptr<KsScmOperation> m_checkout;
};
