#include "hg/ks_hg_project_settings_dialog.h"

#include "hg/ks_hg_project.h"

#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

HgProjectSettingsDialog::HgProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                 std::shared_ptr<Project> prefs_project_,
                                                 std::shared_ptr<ScmProject> scm_project_)
    : KsScmProjectSettingsDialog(app_, parent, std::move(prefs_project_), std::move(scm_project_)) {
    // The row waits for readSettings_Bg: any hg command may run a hook or
    // wait on a held configuration, never on the GUI thread.
}

void HgProjectSettingsDialog::readSettings_Bg() {
    if (!backend_project)
        return;
    // A failing query gives the empty row; a connection that cannot be
    // opened is logged there. A password kept in the remote's URL is not
    // shown.
    m_remote = ksMaskUrls(backend_project->getRemoteUrl().value_or(QString()));
}

void HgProjectSettingsDialog::scmSpecificAddRows() {
    url = scmSpecificLineEdit(m_remote);
    url->setReadOnly(true);
    addRow(T_("URL:"), url);
}
