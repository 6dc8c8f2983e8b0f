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

struct KsGitBackendParts {
    using Factory = KsGitFactory;
    using Components = GitMainWindowComponents;
    using Actions = GitMainWindowActions;
    using SettingsDialog = GitProjectSettingsDialog;
    using ClonePages = KsScmPages<PageAddProjectGitClone>;
    using InitPages = KsScmPages<PageAddProjectGitInit>;
    static QString name() { return QStringLiteral("git"); }
    static QString shortName() { return QStringLiteral("Git"); }
    static QString longName() { return QStringLiteral("Git"); }
    static KsScmFolderDetection folderDetection() { return {{QStringLiteral(".git"), QStringLiteral("git")}}; }
    static constexpr auto logHistoryView = &ksGitMakeLogHistoryView;
    static constexpr auto setupPreferences = &ks_git_preferences::setupPreferences;
    static constexpr auto preferenceTabs = &ks_git_preferences::getAllPreferenceTabs;
};

template class KsScmBackendFactory<KsGitBackendParts>;

void ksRegisterGitBackend() {
    ksRegisterScmBackend(QStringLiteral("git"), [] { return std::make_shared<KsGitFactory>(); });
}
