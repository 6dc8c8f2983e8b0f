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

HgPreferencesTab::HgPreferencesTab(KsApp *app_)
    : KsTabBase(app_, T_("Hg")),
      prefs(ks_hg_preferences::hgPreferences(*app->prefs)),
      hg_program(new QLineEdit()),
      browse_button(new QPushButton(T_("Browse..."))) {
    // The client's own default is the plain name, looked up on the path.
    hg_program->setText(QDir::toNativeSeparators(prefs->program.value_or(QStringLiteral("hg"))));
    addRow(T_("Hg Program"), hg_program, browse_button);
    connect(browse_button, &QPushButton::clicked, this, &HgPreferencesTab::pickProgram);
}

void HgPreferencesTab::pickProgram() {
    if (const std::optional<QString> chosen = pickExecutable(this, QDir::fromNativeSeparators(hg_program->text())))
        hg_program->setText(QDir::toNativeSeparators(*chosen));
}

void HgPreferencesTab::savePreferences() {
    const QString text = hg_program->text();
    if (text.isEmpty())
        prefs->program.reset();
    else
        prefs->program = QDir::fromNativeSeparators(text);
}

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
