#pragma once
// The git backend's entry into the shell: the factory, its registration
// with the backend registry, and the URL schemes of the git remotes.

#include "shell/ks_scm_factory.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// The URL schemes of origin, upstream and clone URLs.
const QStringList &ksGitAllSupportedSchemes();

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
