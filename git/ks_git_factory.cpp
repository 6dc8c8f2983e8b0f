/*
 * Connects the git classes to the shell's generic backend factory and registers the result under
 * the name "git". The parts struct names the types and functions that the template is filled with,
 * while KsGitFactory adds what is particular to git: the debug option, the command logger and the
 * test for a working copy. The debug flag is set while options are parsed and acted on in
 * setupAppDebug, so parsing has to come first.
 */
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

#include "foundation/ks_format.h"
#include "foundation/ks_log_core.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

const QStringList &ksGitAllSupportedSchemes() {
    static const QStringList schemes{QStringLiteral("ssh"), QStringLiteral("git"), QStringLiteral("https"),
                                     QStringLiteral("http")};
    return schemes;
}

const QStringList &ksGitRemoteSchemes() {
    // Calling the function, instead of reading a global list, ensures that the first list exists
    // before this one is built from it.
    static const QStringList schemes = ksGitAllSupportedSchemes() + QStringList{QStringLiteral("file")};
    return schemes;
}

QStringList KsGitFactory::extraLoggers() const { return {ksGitCommandLoggerName()}; }

// Looks only at position 1 and removes the option when found, so later parsing does not meet it.
// The result tells whether an argument was consumed.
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

namespace {

// Whether the configuration file says core.bare is on.
bool configSaysBare(const QString &config_file) {
    QFile file(config_file);
    // A file that cannot be read counts as not bare.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bool in_core = false;
    for (QString line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'[')) {
            // Takes the text up to the closing bracket, so "[Core]" matches but a section with a
            // subsection, such as [core "x"], does not.
            in_core = line.mid(1).section(u']', 0, 0).trimmed().compare(u"core", Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!in_core || equals < 0 || line.left(equals).trimmed().compare(u"bare", Qt::CaseInsensitive) != 0)
            continue;
        // Cuts off a trailing comment before comparing: "TRUE ; note" becomes "true".
        const QString value = line.mid(equals + 1).section(u'#', 0, 0).section(u';', 0, 0).trimmed().toLower();
        return value == u"true" || value == u"yes" || value == u"on" || value == u"1";
    }
    return false;
}

}  // namespace

// An empty result means the folder is accepted; otherwise the result is the message to show.
QString KsGitFactory::notAWorkingCopy(const QString &folder) const {
    // Cleaning first resolves ".." and doubled slashes, so the check below sees the real parts.
    // Whole parts are compared: "/w/repo/.git/hooks" is refused there, but "/w/repo.git" is not.
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString refusal = ksFormat(T_("%s is not a git working copy"), clean);
    // The repository's own folder, or one inside it.
    if (clean.split(u'/').contains(QStringLiteral(".git")))
        return refusal;
    const QFileInfo dot_git(clean + QStringLiteral("/.git"));
    // A file ".git" names the folder of a linked working tree or submodule.
    if (dot_git.isFile())
        return {};
    if (!dot_git.isDir() || configSaysBare(dot_git.filePath() + QStringLiteral("/config")))
        return refusal;
    return {};
}

// The members are looked up by name from the template, so they must keep these names.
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

// Pairs with the extern template declaration in the header: the template's code is generated here,
// where the parts struct is complete.
template class KsScmBackendFactory<KsGitBackendParts>;

// Hands over a maker, not a finished factory; each call of it creates a new one.
void ksRegisterGitBackend() {
    ksRegisterScmBackend(QStringLiteral("git"), [] { return std::make_shared<KsGitFactory>(); });
}
