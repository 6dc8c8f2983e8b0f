#pragma once
// The git backend's part of the preferences: the record "git" with the
// git program, its place in the scheme, and the "Git" preference tab.

#include "foundation/ks_dialog.h"
#include "foundation/ks_xmlscheme.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_program_tab.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KsApp;
class KsScmApp;
class QLineEdit;
class QPushButton;

class GitPreferences : public PreferencesNode {
public:
    GitPreferences() = default;
    explicit GitPreferences(std::optional<QString> program_) : program(std::move(program_)) {}

    std::optional<QString> program;  // a path; none: git on the search path
    KS_PREF_NODE(GitPreferences)
};

class GitPreferencesTab : public KsScmProgramTab {
    Q_OBJECT
public:
    explicit GitPreferencesTab(KsApp *app);

    std::shared_ptr<GitPreferences> prefs;
    QLineEdit *git_program;

private:
    GitPreferencesTab(KsApp *app, std::shared_ptr<GitPreferences> record);
};

// The git program every git command of this run uses: the preference's,
// set once at start-up; "git" until then.
void ksGitSetProgram(const QString &program);
QString ksGitProgram();

namespace ks_git_preferences {

// The element "git" under the preferences root, stored as `git`.
void setupPreferences(SchemeNode &scheme_root);
std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app);
// The record of the application's preferences; made there when missing.
std::shared_ptr<GitPreferences> gitPreferences(PreferencesNode &prefs);

}  // namespace ks_git_preferences
