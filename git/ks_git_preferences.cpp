#include "git/ks_git_preferences.h"

#include "foundation/ks_app.h"
#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"
#include "shell/ks_scm_app.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <mutex>

namespace {

std::mutex &programMutex() {
    static std::mutex mutex;
    return mutex;
}

QString &programSetting() {
    static QString program = QStringLiteral("git");
    return program;
}

}  // namespace

const KsPrefFields &GitPreferences::nodeFields() {
    static const KsPrefFields fields({ksAttr(QStringLiteral("program"), &GitPreferences::program, ksPathConverter())});
    return fields;
}

void ksGitSetProgram(const QString &program) {
    std::lock_guard lock(programMutex());
    programSetting() = program.isEmpty() ? QStringLiteral("git") : program;
}

QString ksGitProgram() {
    std::lock_guard lock(programMutex());
    return programSetting();
}

GitPreferencesTab::GitPreferencesTab(KsApp *app_)
    : GitPreferencesTab(app_, ks_git_preferences::gitPreferences(*app_->prefs)) {}

GitPreferencesTab::GitPreferencesTab(KsApp *app_, std::shared_ptr<GitPreferences> record)
    : KsScmProgramTab(app_, T_("Git"), T_("Git Program"), record->program, ksGitProgram()),
      prefs(std::move(record)),
      git_program(program_edit) {}

namespace ks_git_preferences {

void setupPreferences(SchemeNode &scheme_root) {
    scheme_root.addSchemeChild(SchemeNode::make(ksFactory<GitPreferences>(), QStringLiteral("git")));
}

std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) { return {new GitPreferencesTab(app)}; }

std::shared_ptr<GitPreferences> gitPreferences(PreferencesNode &prefs) {
    auto record = prefs.child<GitPreferences>(QStringLiteral("git"));
    if (!record) {
        record = std::make_shared<GitPreferences>();
        prefs.setChildNode(QStringLiteral("git"), record);
    }
    return record;
}

}  // namespace ks_git_preferences
