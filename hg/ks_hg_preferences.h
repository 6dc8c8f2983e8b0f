#pragma once
// The Mercurial backend's part of the preferences: the record "hg" with the
// hg program, its place in the scheme, and the "Hg" preference tab.

#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_program_preferences.h"

#include <QString>

#include <memory>
#include <vector>

class KsApp;
class KsScmApp;
class QLineEdit;

class HgPreferences : public KsScmProgramRecord {
public:
    using KsScmProgramRecord::KsScmProgramRecord;
};

class HgPreferencesTab : public KsScmProgramRecordTab<HgPreferences> {
    Q_OBJECT
public:
    explicit HgPreferencesTab(KsApp *app);

    QLineEdit *hg_program;
};

namespace ks_hg_preferences {

// The element "hg" under the preferences root, stored as `hg`.
void setupPreferences(SchemeNode &scheme_root);
std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app);
// The record of the application's preferences; made there when missing.
std::shared_ptr<HgPreferences> hgPreferences(PreferencesNode &prefs);

}  // namespace ks_hg_preferences
