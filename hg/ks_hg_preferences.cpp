/*
 * Ties the Mercurial settings to the shared program-record helpers: the scheme gets a record, and
 * the tab edits the one found in the application's preferences.
 */
#include "hg/ks_hg_preferences.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_app.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

// The client's own default is the plain name, looked up on the path.
HgPreferencesTab::HgPreferencesTab(KsApp *app_)
    : KsScmProgramRecordTab(app_, ks_hg_preferences::hgPreferences(*app_->prefs), T_("Hg"), T_("Hg Program"),
                            QStringLiteral("hg")),
      hg_program(program_edit) {}

namespace ks_hg_preferences {

void setupPreferences(SchemeNode &scheme_root) {
    ksScmAddProgramRecord<HgPreferences>(scheme_root, QStringLiteral("hg"));
}

std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) { return {new HgPreferencesTab(app)}; }

std::shared_ptr<HgPreferences> hgPreferences(PreferencesNode &prefs) {
    // The name must stay the one setupPreferences registers, or the lookup and the scheme would
    // mean different records.
    return ksScmProgramRecordOf<HgPreferences>(prefs, QStringLiteral("hg"));
}

}  // namespace ks_hg_preferences
