#include "hg/ks_hg_project_settings_dialog.h"

#include "hg/ks_hg_project.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

#include <QPointer>

HgProjectSettingsDialog::HgProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                 std::shared_ptr<Project> prefs_project_,
                                                 std::shared_ptr<ScmProject> scm_project_)
    : KsScmProjectSettingsDialog(app_, parent, std::move(prefs_project_), std::move(scm_project_)) {
    completeConstruction();
}

void HgProjectSettingsDialog::scmSpecificAddRows() {
    url = scmSpecificLineEdit(QString());
    url->setReadOnly(true);
    addRow(T_("URL:"), url);
    BackgroundWork *work = BackgroundWork::instance();
    if (!backend_project || !work)
        return;
    // Any hg command may run a hook: the remote is asked for on the worker
    // and shown when it comes. A failing query gives the empty row; a
    // connection that cannot be opened is logged there.
    // A password kept in the remote's URL is not shown.
    const QPointer<KsLineEdit> field(url);
    const std::shared_ptr<HgProject> project = backend_project;
    work->runInBackground(
        [work, project, field] {
            const QString remote = ksMaskUrls(project->getRemoteUrl().value_or(QString()));
            work->runInForeground(
                [field, remote] {
                    if (field)
                        field->setText(remote);
                },
                QStringLiteral("HgProjectSettingsDialog remote"));
        },
        QStringLiteral("HgProjectSettingsDialog getRemoteUrl"));
}
