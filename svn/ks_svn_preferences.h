#pragma once
// The "Svn" page of the preferences dialog. Subversion keeps no record in the
// preferences file.

#include "shell/ks_scm_factory.h"

#include "foundation/ks_dialog.h"

#include <vector>

class KsScmApp;
class SchemeNode;

class SvnPreferencesTab : public KsTabBase, public KsScmPreferencesTab {
    Q_OBJECT
public:
    explicit SvnPreferencesTab(KsApp *app);
    KsTabBase *tabPage() override { return this; }
    void savePreferences() override {}
};

namespace ks_svn_preferences {
std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app);
void setupPreferences(SchemeNode &scheme_nodes);
}  // namespace ks_svn_preferences
