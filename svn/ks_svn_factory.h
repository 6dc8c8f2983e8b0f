#pragma once
// The Subversion backend's entry into the shell: the factory, the project
// settings dialog with the tags URL, and the checkout page of the wizard.

#include "svn/ks_svn_project.h"

#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_wizard_pages.h"

#include <QCheckBox>
#include <QLineEdit>

#include <optional>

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

class SvnProjectSettingsDialog : public ProjectSettingsDialog {
    Q_OBJECT
public:
    SvnProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                             std::shared_ptr<ScmProject> scm_project);
    QLineEdit *tags_url = nullptr;
    QCheckBox *check_tag_url = nullptr;
    // As typed, when the box is checked.
    std::optional<QString> getTagsUrl() const;
    // The tags URL offered when none is stored.
    static QString defaultTagsUrl(const QString &url, const QString &repos_root_url);

protected:
    void scmSpecificAddRows() override;
    bool scmSpecificHasChanged() const override;
    void scmSpecificUpdateProject() override;
};

class PageAddProjectSvnCheckout : public PageAddProjectScmCloneBase {
    Q_OBJECT
public:
    static inline const QStringList all_supported_schemes{QStringLiteral("https"), QStringLiteral("http")};
    explicit PageAddProjectSvnCheckout(KsScmAddProjectWizard *wizard);
    QString getScmType() const override { return QStringLiteral("svn"); }
    QString radioButtonLabel() const override;
};
