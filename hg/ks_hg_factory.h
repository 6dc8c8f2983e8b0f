#pragma once
// The Mercurial backend's entry into the shell: the factory and its
// registration with the backend registry.

#include "shell/ks_scm_factory.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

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
