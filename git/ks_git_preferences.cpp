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
    : KsTabBase(app_, T_("Git")),
      prefs(ks_git_preferences::gitPreferences(*app->prefs)),
      git_program(new QLineEdit()),
      browse_button(new QPushButton(T_("Browse..."))) {
    git_program->setText(QDir::toNativeSeparators(prefs->program.value_or(ksGitProgram())));
    addRow(T_("Git Program"), git_program, browse_button);
    connect(browse_button, &QPushButton::clicked, this, &GitPreferencesTab::pickProgram);
}

void GitPreferencesTab::pickProgram() {
    if (const std::optional<QString> chosen = pickExecutable(this, QDir::fromNativeSeparators(git_program->text())))
        git_program->setText(QDir::toNativeSeparators(*chosen));
}

void GitPreferencesTab::savePreferences() {
    const QString text = git_program->text();
    if (text.isEmpty())
        prefs->program.reset();
    else
        prefs->program = QDir::fromNativeSeparators(text);
}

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
