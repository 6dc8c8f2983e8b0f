#pragma once
// The Mercurial backend's part of the preferences: the record "hg" with the
// hg program, its place in the scheme, and the "Hg" preference tab.

#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_program_tab.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_xmlscheme.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class KsApp;
class KsScmApp;
class QLineEdit;
class QPushButton;

class HgPreferences : public PreferencesNode {
public:
    HgPreferences() = default;
    explicit HgPreferences(std::optional<QString> program_) : program(std::move(program_)) {}

    std::optional<QString> program;  // a path; none: hg on the search path
    KS_PREF_NODE(HgPreferences)
};

class HgPreferencesTab : public KsScmProgramTab {
    Q_OBJECT
public:
    explicit HgPreferencesTab(KsApp *app);

    std::shared_ptr<HgPreferences> prefs;
    QLineEdit *hg_program;

private:
    HgPreferencesTab(KsApp *app, std::shared_ptr<HgPreferences> record);
};

namespace ks_hg_preferences {

// The element "hg" under the preferences root, stored as `hg`.
void setupPreferences(SchemeNode &scheme_root);
std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app);
// The record of the application's preferences; made there when missing.
std::shared_ptr<HgPreferences> hgPreferences(PreferencesNode &prefs);

}  // namespace ks_hg_preferences
