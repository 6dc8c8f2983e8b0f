#pragma once
// The Mercurial backend's entry into the shell: the factory, the project
// settings dialog with the default remote, and the clone and init pages of
// the add-project wizard.

#include "hg/ks_hg_project.h"

#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_wizard_pages.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// The URL schemes a clone accepts, in the order the feedback lists them.
const QStringList &ksHgAllSupportedSchemes();

class KsHgFactory : public KsScmFactoryABC {
public:
    KsHgFactory() = default;

    // Added to the environment of every hg server of the projects, inits and
    // clones the components make (tests isolate the configuration here).
    QMap<QString, QString> project_environment;

    QString scmName() const override { return QStringLiteral("hg"); }
    QString scmPresentationShortName() const override { return QStringLiteral("Hg"); }
    QString scmPresentationLongName() const override { return QStringLiteral("Mercurial (HG)"); }
    std::unique_ptr<KsMainWindowComponents> uiComponents() override;
    std::unique_ptr<KsMainWindowActions> uiActions() override;
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                 std::shared_ptr<Project> prefs_project,
                                                                 std::shared_ptr<ScmProject> scm_project) override;
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *wizard) override;
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *wizard) override;
    KsScmFolderDetection folderDetection() const override { return {{QStringLiteral(".hg"), QStringLiteral("hg")}}; }
    KsMainWindow *logHistoryView(KsScmApp *app, const QString &title) override;
    void setupPreferences(SchemeNode &scheme_nodes) override;
    std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) override;
};

// Registers the Mercurial factory with the shell's backend registry.
void ksRegisterHgBackend();

class HgProjectSettingsDialog : public ProjectSettingsDialog {
    Q_OBJECT
public:
    HgProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                            std::shared_ptr<ScmProject> scm_project);

    std::shared_ptr<HgProject> hg_project;
    KsLineEdit *url = nullptr;

protected:
    void scmSpecificAddRows() override;
};

class PageAddProjectHgClone : public PageAddProjectScmCloneBase {
    Q_OBJECT
public:
    explicit PageAddProjectHgClone(KsScmAddProjectWizard *wizard);
    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("hg"); }
};

class PageAddProjectHgInit : public PageAddProjectScmInitBase {
    Q_OBJECT
public:
    explicit PageAddProjectHgInit(KsScmAddProjectWizard *wizard);
    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("hg"); }
};
