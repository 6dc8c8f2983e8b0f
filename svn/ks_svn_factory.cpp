/*
 * Describes the Subversion backend to the shared factory template through one struct of types and
 * static functions, and creates the factory object. The maker first checks that the client
 * library's module can be found, then registers the windows, then returns the factory.
 */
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

struct KsSvnBackendParts {
    using Factory = KsSvnFactory;
    using Components = SvnMainWindowComponents;
    using Actions = SvnMainWindowActions;
    using SettingsDialog = SvnProjectSettingsDialog;
    using ClonePages = KsScmPages<PageAddProjectSvnCheckout>;
    using InitPages = KsScmPages<>;
    static QString name() { return QStringLiteral("svn"); }
    static QString shortName() { return QStringLiteral("SVN"); }
    static QString longName() { return QStringLiteral("Subversion (SVN)"); }
    // Either folder name marks a working copy, and both map to the same string that name()
    // returns.
    static KsScmFolderDetection folderDetection() {
        return {{QStringLiteral(".svn"), QStringLiteral("svn")}, {QStringLiteral("_svn"), QStringLiteral("svn")}};
    }
    static KsMainWindow *logHistoryView(KsScmApp *app, const QString &title) {
        // Looked up on each call, so a maker set later is picked up; with none set the result is
        // null, which callers must expect.
        auto &make = ksSvnWindows().log_history_view;
        if (!make)
            return nullptr;
        KsSvnLogHistoryWindow *window = make(app, title);
        return window ? window->window() : nullptr;
    }
    static constexpr auto setupPreferences = &ks_svn_preferences::setupPreferences;
    static constexpr auto preferenceTabs = &ks_svn_preferences::getAllPreferenceTabs;
};

// The one instantiation matching the header's extern declaration; it must follow the struct, which
// the header only declares.
template class KsScmBackendFactory<KsSvnBackendParts>;

std::shared_ptr<KsScmFactoryABC> ksMakeSvnFactory() {
    // The library itself is loaded with the first Subversion project.
    if (ksSvnLibraryModulePath().isEmpty())
        throw KsError(ksFormat("cannot find %s", QString::fromLatin1(ks_svn_library_module)));
    // Runs after the check, so a missing module throws before anything is registered here.
    ksSvnRegisterWindows();
    return std::make_shared<KsSvnFactory>();
}
