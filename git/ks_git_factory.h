#pragma once
// The git backend's entry into the shell: the factory, the project settings
// dialog with the remotes and configuration, the clone and init pages of the
// add-project wizard, and the clone page's choices for the clone hook.

#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_wizard_pages.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class GitProject;

// The URL schemes of origin, upstream and clone URLs.
const QStringList &ksGitAllSupportedSchemes();

class KsGitScmSpecificState : public KsScmSpecificState {
public:
    KsGitScmSpecificState(std::optional<QString> upstream_url_, bool pull_rebase_)
        : upstream_url(std::move(upstream_url_)), pull_rebase(pull_rebase_) {}
    std::optional<QString> upstream_url;
    bool pull_rebase;
};

class KsGitFactory : public KsScmFactoryABC {
public:
    KsGitFactory() = default;

    // Added to the environment of every git command of the projects, inits
    // and clones the components make (tests isolate the configuration here).
    QMap<QString, QString> project_environment;

    QString scmName() const override { return QStringLiteral("git"); }
    QString scmPresentationShortName() const override { return QStringLiteral("Git"); }
    QString scmPresentationLongName() const override { return QStringLiteral("Git"); }
    QStringList extraLoggers() const override;
    bool optionParse(QStringList &args) override;
    bool extraDebugEnabled() const override { return m_debug; }
    void setupAppDebug() override;
    std::unique_ptr<KsMainWindowComponents> uiComponents() override;
    std::unique_ptr<KsMainWindowActions> uiActions() override;
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                 std::shared_ptr<Project> prefs_project,
                                                                 std::shared_ptr<ScmProject> scm_project) override;
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *wizard) override;
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *wizard) override;
    KsScmFolderDetection folderDetection() const override { return {{QStringLiteral(".git"), QStringLiteral("git")}}; }
    KsMainWindow *logHistoryView(KsScmApp *app, const QString &title) override;
    void setupPreferences(SchemeNode &scheme_nodes) override;
    std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) override;

private:
    bool m_debug = false;
};

// Registers the git factory with the shell's backend registry.
void ksRegisterGitBackend();

class GitProjectSettingsDialog : public ProjectSettingsDialog {
    Q_OBJECT
public:
    GitProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                             std::shared_ptr<ScmProject> scm_project);

    std::shared_ptr<GitProject> git_project;
    KsLineEdit *origin_url = nullptr;
    KsCheckBox *master_branch_box = nullptr;
    KsLineEdit *master_branch_name = nullptr;
    KsCheckBox *upstream_box = nullptr;
    KsLineEdit *upstream_url = nullptr;
    KsCheckBoxLineEdit *config_local_user_name = nullptr;
    KsCheckBoxLineEdit *config_local_user_email = nullptr;
    KsCheckBox *config_local_pull_rebase = nullptr;
    KsLineEdit *config_global_user_name = nullptr;
    KsLineEdit *config_global_user_email = nullptr;

protected:
    void scmSpecificAddRows() override;
    bool scmSpecificHasChanged() const override;
    void scmSpecificUpdateProject() override;

private:
    bool m_had_origin = false;
};

class PageAddProjectGitClone : public PageAddProjectScmCloneBase {
    Q_OBJECT
public:
    explicit PageAddProjectGitClone(KsScmAddProjectWizard *wizard);

    KsLineEdit *upstream_url;
    KsCheckBox *upstream_box;
    KsCheckBox *pull_rebase_box;

    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("git"); }
    bool validatePageScmSpecific() override;
};

class PageAddProjectGitInit : public PageAddProjectScmInitBase {
    Q_OBJECT
public:
    explicit PageAddProjectGitInit(KsScmAddProjectWizard *wizard);
    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("git"); }
};
