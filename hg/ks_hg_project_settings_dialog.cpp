#include "hg/ks_hg_project_settings_dialog.h"

#include "hg/ks_hg_project.h"

#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

HgProjectSettingsDialog::HgProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                 std::shared_ptr<Project> prefs_project_,
                                                 std::shared_ptr<ScmProject> scm_project_)
    : KsScmProjectSettingsDialog(app_, parent, std::move(prefs_project_), std::move(scm_project_)) {
    completeConstruction();
}

void HgProjectSettingsDialog::scmSpecificAddRows() {
    // A connection that cannot be opened is not caught: the dialog is then
    // not shown. A failing query gives the empty row.
    // A password kept in the remote's URL is not shown.
    QString remote;
    if (backend_project)
        remote = ksMaskUrls(backend_project->getRemoteUrl().value_or(QString()));
    url = scmSpecificLineEdit(remote);
    url->setReadOnly(true);
    addRow(T_("URL:"), url);
}
