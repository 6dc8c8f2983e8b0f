/*
 * Ties the Mercurial classes to the shell's generic backend factory. A struct of types, names and
 * function pointers fills the template, which is instantiated here, and the registration gives the
 * shell a function that makes the factory.
 */
#include "hg/ks_hg_factory.h"

#include "hg/ks_hg_clone_page.h"
#include "hg/ks_hg_init_page.h"
#include "hg/ks_hg_preferences.h"
#include "hg/ks_hg_project_settings_dialog.h"
#include "hg/ks_hg_ui_actions.h"
#include "hg/ks_hg_ui_components.h"
#include "hg/ks_hg_window_makers.h"

#include "shell/ks_scm_app.h"

struct KsHgBackendParts {
    using Factory = KsHgFactory;
    using Components = HgMainWindowComponents;
    using Actions = HgMainWindowActions;
    using SettingsDialog = HgProjectSettingsDialog;
    using ClonePages = KsScmPages<PageAddProjectHgClone>;
    using InitPages = KsScmPages<PageAddProjectHgInit>;
    static QString name() { return QStringLiteral("hg"); }
    static QString shortName() { return QStringLiteral("Hg"); }
    static QString longName() { return QStringLiteral("Mercurial (HG)"); }
    static KsScmFolderDetection folderDetection() { return {{QStringLiteral(".hg"), QStringLiteral("hg")}}; }
    static constexpr auto logHistoryView = &ksHgMakeLogHistoryView;
    static constexpr auto setupPreferences = &ks_hg_preferences::setupPreferences;
    static constexpr auto preferenceTabs = &ks_hg_preferences::getAllPreferenceTabs;
};

// The header declares this instantiation extern, so it has to exist once, here, after the struct
// it reads is complete.
template class KsScmBackendFactory<KsHgBackendParts>;

void ksRegisterHgBackend() {
    // Each call makes a new factory, whose project_environment starts empty.
    ksRegisterScmBackend(QStringLiteral("hg"), [] { return std::make_shared<KsHgFactory>(); });
}
