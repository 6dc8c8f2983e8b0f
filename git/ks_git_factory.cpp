#include "git/ks_git_factory.h"

#include "git/ks_git_clone_page.h"
#include "git/ks_git_init_page.h"
#include "git/ks_git_preferences.h"
#include "git/ks_git_project.h"
#include "git/ks_git_project_settings_dialog.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_ui_actions.h"
#include "git/ks_git_ui_components.h"
#include "git/ks_git_window_makers.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_log_core.h"
#include "foundation/ks_preferences.h"

const QStringList &ksGitAllSupportedSchemes() {
    static const QStringList schemes{QStringLiteral("ssh"), QStringLiteral("git"), QStringLiteral("https"),
                                     QStringLiteral("http")};
    return schemes;
}

QStringList KsGitFactory::extraLoggers() const { return {ksGitCommandLoggerName()}; }

bool KsGitFactory::optionParse(QStringList &args) {
    if (args.size() < 2 || args[1] != u"--git-debug")
        return false;
    m_debug = true;
    args.removeAt(1);
    return true;
}

void KsGitFactory::setupAppDebug() {
    ksGitSetCommandTracing(m_debug);
    if (m_debug)
        ksGitCommandLogger()->setLevel(KsLevel::Debug);
}

std::unique_ptr<KsMainWindowComponents> KsGitFactory::uiComponents() {
    return std::make_unique<GitMainWindowComponents>(this);
}

std::unique_ptr<KsMainWindowActions> KsGitFactory::uiActions() { return std::make_unique<GitMainWindowActions>(this); }

std::unique_ptr<ProjectSettingsDialog> KsGitFactory::projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                           std::shared_ptr<Project> prefs_project,
                                                                           std::shared_ptr<ScmProject> scm_project) {
    return std::make_unique<GitProjectSettingsDialog>(app, main_window, std::move(prefs_project),
                                                      std::move(scm_project));
}

std::vector<PageAddProjectScmCloneBase *> KsGitFactory::projectDialogClonePages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectGitClone(wizard)};
}

std::vector<PageAddProjectScmInitBase *> KsGitFactory::projectDialogInitPages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectGitInit(wizard)};
}

KsMainWindow *KsGitFactory::logHistoryView(KsScmApp *app, const QString &title) {
    return ksGitMakeLogHistoryView(app, title);
}

void KsGitFactory::setupPreferences(SchemeNode &scheme_nodes) { ks_git_preferences::setupPreferences(scheme_nodes); }

std::vector<KsScmPreferencesTab *> KsGitFactory::getAllPreferenceTabs(KsScmApp *app) {
    return ks_git_preferences::getAllPreferenceTabs(app);
}

void ksRegisterGitBackend() {
    ksRegisterScmBackend(QStringLiteral("git"), [] { return std::make_shared<KsGitFactory>(); });
}
