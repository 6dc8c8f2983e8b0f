#include "hg/ks_hg_factory.h"

#include "hg/ks_hg_clone_page.h"
#include "hg/ks_hg_init_page.h"
#include "hg/ks_hg_preferences.h"
#include "hg/ks_hg_project_settings_dialog.h"
#include "hg/ks_hg_ui_actions.h"
#include "hg/ks_hg_ui_components.h"
#include "hg/ks_hg_window_makers.h"

#include "shell/ks_scm_app.h"

std::unique_ptr<KsMainWindowComponents> KsHgFactory::uiComponents() {
    return std::make_unique<HgMainWindowComponents>(this);
}

std::unique_ptr<KsMainWindowActions> KsHgFactory::uiActions() { return std::make_unique<HgMainWindowActions>(this); }

std::unique_ptr<ProjectSettingsDialog> KsHgFactory::projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                          std::shared_ptr<Project> prefs_project,
                                                                          std::shared_ptr<ScmProject> scm_project) {
    return std::make_unique<HgProjectSettingsDialog>(app, main_window, std::move(prefs_project),
                                                     std::move(scm_project));
}

std::vector<PageAddProjectScmCloneBase *> KsHgFactory::projectDialogClonePages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectHgClone(wizard)};
}

std::vector<PageAddProjectScmInitBase *> KsHgFactory::projectDialogInitPages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectHgInit(wizard)};
}

KsMainWindow *KsHgFactory::logHistoryView(KsScmApp *app, const QString &title) {
    return ksHgMakeLogHistoryView(app, title);
}

void KsHgFactory::setupPreferences(SchemeNode &scheme_nodes) { ks_hg_preferences::setupPreferences(scheme_nodes); }

std::vector<KsScmPreferencesTab *> KsHgFactory::getAllPreferenceTabs(KsScmApp *app) {
    return ks_hg_preferences::getAllPreferenceTabs(app);
}

void ksRegisterHgBackend() {
    ksRegisterScmBackend(QStringLiteral("hg"), [] { return std::make_shared<KsHgFactory>(); });
}
