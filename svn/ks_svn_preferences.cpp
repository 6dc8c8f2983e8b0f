/*
 * Supplies the Subversion page of the preferences, one row of fixed text, and leaves the scheme
 * nodes untouched, as there is nothing to store.
 */
#include "svn/ks_svn_preferences.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_translate.h"

SvnPreferencesTab::SvnPreferencesTab(KsApp *app_) : KsTabBase(app_, QStringLiteral("Svn")) {
    addRow(T_("Svn Program"), T_("Built in: the Subversion client library"));
}

namespace ks_svn_preferences {

std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) { return {new SvnPreferencesTab(app)}; }

void setupPreferences(SchemeNode &) {}

}  // namespace ks_svn_preferences
