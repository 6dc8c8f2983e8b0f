#include "hg/ks_hg_preferences.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_app.h"
#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

const KsPrefFields &HgPreferences::nodeFields() {
    static const KsPrefFields fields({ksAttr(QStringLiteral("program"), &HgPreferences::program, ksPathConverter())});
    return fields;
}

// The client's own default is the plain name, looked up on the path.
HgPreferencesTab::HgPreferencesTab(KsApp *app_)
    : HgPreferencesTab(app_, ks_hg_preferences::hgPreferences(*app_->prefs)) {}

HgPreferencesTab::HgPreferencesTab(KsApp *app_, std::shared_ptr<HgPreferences> record)
    : KsScmProgramTab(app_, T_("Hg"), T_("Hg Program"), record->program, QStringLiteral("hg")),
      prefs(std::move(record)),
      hg_program(program_edit) {}

namespace ks_hg_preferences {

void setupPreferences(SchemeNode &scheme_root) {
    scheme_root.addSchemeChild(SchemeNode::make(ksFactory<HgPreferences>(), QStringLiteral("hg")));
}

std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) { return {new HgPreferencesTab(app)}; }

std::shared_ptr<HgPreferences> hgPreferences(PreferencesNode &prefs) {
    auto record = prefs.child<HgPreferences>(QStringLiteral("hg"));
    if (!record) {
        record = std::make_shared<HgPreferences>();
        prefs.setChildNode(QStringLiteral("hg"), record);
    }
    return record;
}

}  // namespace ks_hg_preferences
