/*
 * Holds the git program name for the whole process behind one mutex, and connects the preference
 * record "git" with the tab that edits it.
 */
#include "git/ks_git_preferences.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_app.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <mutex>

namespace {

// Built on first use, so a caller in another static initialiser still finds it ready.
std::mutex &programMutex() {
    static std::mutex mutex;
    return mutex;
}

QString &programSetting() {
    static QString program = QStringLiteral("git");
    return program;
}

}  // namespace

void ksGitSetProgram(const QString &program) {
    std::lock_guard lock(programMutex());
    // An empty name falls back to "git", so the setting is never empty.
    programSetting() = program.isEmpty() ? QStringLiteral("git") : program;
}

QString ksGitProgram() {
    std::lock_guard lock(programMutex());
    return programSetting();
}

// git_program is the base tab's program_edit under a second name, not another field. app_ is
// dereferenced, so it must not be null.
GitPreferencesTab::GitPreferencesTab(KsApp *app_)
    : KsScmProgramRecordTab(app_, ks_git_preferences::gitPreferences(*app_->prefs), T_("Git"), T_("Git Program"),
                            ksGitProgram()),
      git_program(program_edit) {}

namespace ks_git_preferences {

void setupPreferences(SchemeNode &scheme_root) {
    ksScmAddProgramRecord<GitPreferences>(scheme_root, QStringLiteral("git"));
}

std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) { return {new GitPreferencesTab(app)}; }

std::shared_ptr<GitPreferences> gitPreferences(PreferencesNode &prefs) {
    return ksScmProgramRecordOf<GitPreferences>(prefs, QStringLiteral("git"));
}

}  // namespace ks_git_preferences
