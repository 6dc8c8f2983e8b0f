#include "svn/ks_svn_factory.h"

#include "svn/ks_svn_checkout_page.h"
#include "svn/ks_svn_preferences.h"
#include "svn/ks_svn_project.h"
#include "svn/ks_svn_project_settings_dialog.h"
#include "svn/ks_svn_register_windows.h"
#include "svn/ks_svn_ui_actions.h"
#include "svn/ks_svn_ui_components.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

KsSvnWindows &ksSvnWindows() {
    static KsSvnWindows windows;
    return windows;
}

std::unique_ptr<KsMainWindowComponents> KsSvnFactory::uiComponents() {
    return std::make_unique<SvnMainWindowComponents>(this);
}

std::unique_ptr<KsMainWindowActions> KsSvnFactory::uiActions() { return std::make_unique<SvnMainWindowActions>(this); }

std::unique_ptr<ProjectSettingsDialog> KsSvnFactory::projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                           std::shared_ptr<Project> prefs_project,
                                                                           std::shared_ptr<ScmProject> scm_project) {
    return std::make_unique<SvnProjectSettingsDialog>(app, main_window, std::move(prefs_project),
                                                      std::move(scm_project));
}

std::vector<PageAddProjectScmCloneBase *> KsSvnFactory::projectDialogClonePages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectSvnCheckout(wizard)};
}

KsScmFolderDetection KsSvnFactory::folderDetection() const {
    return {{QStringLiteral(".svn"), QStringLiteral("svn")}, {QStringLiteral("_svn"), QStringLiteral("svn")}};
}

KsMainWindow *KsSvnFactory::logHistoryView(KsScmApp *app, const QString &title) {
    auto &make = ksSvnWindows().log_history_view;
    if (!make)
        return nullptr;
    KsSvnLogHistoryWindow *window = make(app, title);
    return window ? window->window() : nullptr;
}

void KsSvnFactory::setupPreferences(SchemeNode &scheme_nodes) { ks_svn_preferences::setupPreferences(scheme_nodes); }

std::vector<KsScmPreferencesTab *> KsSvnFactory::getAllPreferenceTabs(KsScmApp *app) {
    return ks_svn_preferences::getAllPreferenceTabs(app);
}

std::shared_ptr<KsScmFactoryABC> ksMakeSvnFactory() {
    // The library itself is loaded with the first Subversion project.
    if (ksSvnLibraryModulePath().isEmpty())
        throw KsError(ksFormat("cannot find %s", QString::fromLatin1(ks_svn_library_module)));
    ksSvnRegisterWindows();
    return std::make_shared<KsSvnFactory>();
}
