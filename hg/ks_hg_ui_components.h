#pragma once
// What the Mercurial backend adds to the main window: its projects, the hg
// program preference, the add-project steps, the menus, tool bars and
// context menus, and the About lines.

#include "hg/ks_hg_project.h"

#include "shell/ks_main_window_components.h"

#include "foundation/ks_read_on_worker.h"
#include "shell/ks_scm_operation.h"

#include <QString>

#include <memory>
#include <optional>

class HgMainWindowActions;
class KsHgFactory;
class KsScmApp;

class HgMainWindowComponents : public KsScmBackendComponents<HgMainWindowActions> {
public:
    explicit HgMainWindowComponents(KsHgFactory *factory);

    ScmProjectPtr createProject(const std::shared_ptr<Project> &prefs_project) override;
    void setTopWindow(KsScmTopWindow *window) override;
    QStringList about() const override;
    void startUpEnded() override;

    void setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) override;
    void setupToolBarAtLeft(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override;
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;
    void setupTreeContextMenu(QMenu *menu, const KsAddMenu &addMenu) override;

    void addProjectPreInitWizardHandler(const QString &name, const std::optional<QString> &url,
                                        const QString &folder) override;
    bool addProjectInitWizardHandler_Bg(const QString &folder) override;
    void addProjectPreCloneWizardHandler(const QString &name, const QString &url, const QString &folder) override;
    bool addProjectCloneWizardHandler_Bg(const QString &name, const QString &url, const QString &folder,
                                         std::shared_ptr<KsScmSpecificState> scm_specific_state) override;
    void addProjectPostInitWizardHandler() override;
    void addProjectPostCloneWizardHandler() override;

    KsHgProjectSetup projectSetup() const;

private:
    // The About box's version line, read on the worker as an operation.
    void queueVersionRead() const;
    mutable KsReadOnWorker m_version_read;
    KsHgFactory *m_hg_factory;
    // The clones and inits that run, each with its operation.
    KsScmAddOperations m_adds;
};

// The hg program connections start, found as a path; empty when it is not
// found (a name with a folder part is looked for at that place only).
QString ksHgFoundProgram();
QString ksHgNotFoundText();
