#include "hg/ks_hg_factory.h"

#include "hg/ks_hg_preferences.h"
#include "hg/ks_hg_ui_actions.h"
#include "hg/ks_hg_ui_components.h"
#include "hg/ks_hg_window_makers.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_wizard.h"

#include "foundation/ks_translate.h"
#include "foundation/ks_url_mask.h"

const QStringList &ksHgAllSupportedSchemes() {
    static const QStringList schemes{QStringLiteral("ssh"), QStringLiteral("https"), QStringLiteral("http")};
    return schemes;
}

std::unique_ptr<KsMainWindowComponents> KsHgFactory::uiComponents() {
    return std::make_unique<HgMainWindowComponents>(this);
}

std::unique_ptr<KsMainWindowActions> KsHgFactory::uiActions() { return std::make_unique<HgMainWindowActions>(this); }

std::unique_ptr<ProjectSettingsDialog> KsHgFactory::projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                          std::shared_ptr<Project> prefs_project,
                                                                          std::shared_ptr<ScmProject> scm_project) {
    return std::make_unique<HgProjectSettingsDialog>(app, main_window, std::move(prefs_project),
                                                     std::move(scm_project));
}

std::vector<PageAddProjectScmCloneBase *> KsHgFactory::projectDialogClonePages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectHgClone(wizard)};
}

std::vector<PageAddProjectScmInitBase *> KsHgFactory::projectDialogInitPages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectHgInit(wizard)};
}

KsMainWindow *KsHgFactory::logHistoryView(KsScmApp *app, const QString &title) {
    return ksHgMakeLogHistoryView(app, title);
}

void KsHgFactory::setupPreferences(SchemeNode &scheme_nodes) { ks_hg_preferences::setupPreferences(scheme_nodes); }

std::vector<KsScmPreferencesTab *> KsHgFactory::getAllPreferenceTabs(KsScmApp *app) {
    return ks_hg_preferences::getAllPreferenceTabs(app);
}

void ksRegisterHgBackend() {
    ksRegisterScmBackend(QStringLiteral("hg"), [] { return std::make_shared<KsHgFactory>(); });
}

HgProjectSettingsDialog::HgProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                 std::shared_ptr<Project> prefs_project_,
                                                 std::shared_ptr<ScmProject> scm_project_)
    : ProjectSettingsDialog(app_, parent, std::move(prefs_project_), scm_project_),
      hg_project(std::dynamic_pointer_cast<HgProject>(scm_project_)) {
    completeConstruction();
}

void HgProjectSettingsDialog::scmSpecificAddRows() {
    // A connection that cannot be opened is not caught: the dialog is then
    // not shown. A failing query gives the empty row.
    // A password kept in the remote's URL is not shown.
    QString remote;
    if (hg_project)
        remote = ksMaskUrls(hg_project->getRemoteUrl().value_or(QString()));
    url = scmSpecificLineEdit(remote);
    url->setReadOnly(true);
    addRow(T_("URL:"), url);
}

PageAddProjectHgClone::PageAddProjectHgClone(KsScmAddProjectWizard *wizard)
    : PageAddProjectScmCloneBase(wizard, ksHgAllSupportedSchemes()) {
    setTitle(T_("Add Hg Project"));
    setSubTitle(T_("Clone Hg repository"));
    grid_layout->addRow(T_("Hg Repository URL"), url);
    grid_layout->addFeedbackWidget();
}

QString PageAddProjectHgClone::radioButtonLabel() const { return T_("Clone Mercurial (hg) repository"); }

PageAddProjectHgInit::PageAddProjectHgInit(KsScmAddProjectWizard *wizard) : PageAddProjectScmInitBase(wizard) {
    setTitle(T_("Add Hg Project"));
    setSubTitle(T_("Init Hg repository"));
}

QString PageAddProjectHgInit::radioButtonLabel() const { return T_("Create an empty Mercurial (hg) repository"); }
