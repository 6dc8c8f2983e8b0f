#pragma once
// The git backend's part of the preferences: the record "git" with the
// git program, its place in the scheme, and the "Git" preference tab.

#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_program_preferences.h"

#include <QString>

#include <memory>
#include <vector>

class KsApp;
class KsScmApp;
class QLineEdit;

class GitPreferences : public KsScmProgramRecord {
public:
    using KsScmProgramRecord::KsScmProgramRecord;
};

class GitPreferencesTab : public KsScmProgramRecordTab<GitPreferences> {
    Q_OBJECT
public:
    explicit GitPreferencesTab(KsApp *app);

    QLineEdit *git_program;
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
