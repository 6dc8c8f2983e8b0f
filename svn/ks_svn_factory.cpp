#include "svn/ks_svn_factory.h"

#include "svn/ks_svn_preferences.h"
#include "svn/ks_svn_project.h"
#include "svn/ks_svn_register_windows.h"
#include "svn/ks_svn_ui_actions.h"
#include "svn/ks_svn_ui_components.h"
#include "svn/ks_svn_window_makers.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_main_window.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

KsSvnWindows &ksSvnWindows() {
    static KsSvnWindows windows;
    return windows;
}

std::unique_ptr<KsMainWindowComponents> KsSvnFactory::uiComponents() {
    return std::make_unique<SvnMainWindowComponents>(this);
}

std::unique_ptr<KsMainWindowActions> KsSvnFactory::uiActions() { return std::make_unique<SvnMainWindowActions>(this); }

std::unique_ptr<ProjectSettingsDialog> KsSvnFactory::projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                           std::shared_ptr<Project> prefs_project,
                                                                           std::shared_ptr<ScmProject> scm_project) {
    return std::make_unique<SvnProjectSettingsDialog>(app, main_window, std::move(prefs_project),
                                                      std::move(scm_project));
}

std::vector<PageAddProjectScmCloneBase *> KsSvnFactory::projectDialogClonePages(KsScmAddProjectWizard *wizard) {
    return {new PageAddProjectSvnCheckout(wizard)};
}

KsScmFolderDetection KsSvnFactory::folderDetection() const {
    return {{QStringLiteral(".svn"), QStringLiteral("svn")}, {QStringLiteral("_svn"), QStringLiteral("svn")}};
}

KsMainWindow *KsSvnFactory::logHistoryView(KsScmApp *app, const QString &title) {
    auto &make = ksSvnWindows().log_history_view;
    if (!make)
        return nullptr;
    KsSvnLogHistoryWindow *window = make(app, title);
    return window ? window->window() : nullptr;
}

void KsSvnFactory::setupPreferences(SchemeNode &scheme_nodes) { ks_svn_preferences::setupPreferences(scheme_nodes); }

std::vector<KsScmPreferencesTab *> KsSvnFactory::getAllPreferenceTabs(KsScmApp *app) {
    return ks_svn_preferences::getAllPreferenceTabs(app);
}

std::shared_ptr<KsScmFactoryABC> ksMakeSvnFactory() {
    // The library itself is loaded with the first Subversion project.
    if (ksSvnLibraryModulePath().isEmpty())
        throw KsError(ksFormat("cannot find %s", QString::fromLatin1(ks_svn_library_module)));
    ksSvnRegisterWindows();
    return std::make_shared<KsSvnFactory>();
}

// Project settings.

SvnProjectSettingsDialog::SvnProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                   std::shared_ptr<Project> prefs_project_,
                                                   std::shared_ptr<ScmProject> scm_project_)
    : ProjectSettingsDialog(app_, parent, std::move(prefs_project_), std::move(scm_project_)) {
    completeConstruction();
}

QString SvnProjectSettingsDialog::defaultTagsUrl(const QString &url, const QString &repos_root_url) {
    QStringList parts = url.split(u'/');
    qsizetype index = parts.indexOf(QStringLiteral("trunk"));
    if (index < 0)
        index = parts.indexOf(QStringLiteral("branches"));
    if (index > 0) {
        parts[index] = QStringLiteral("tags");
        return parts.join(u'/');
    }
    return repos_root_url + QStringLiteral("/tags");
}

void SvnProjectSettingsDialog::scmSpecificAddRows() {
    QString url;
    QString repos_root;
    // A placeholder (the folder has gone) has no information.
    if (auto svn = std::dynamic_pointer_cast<SvnProject>(scm_project)) {
        const KsSvnInfo info = svn->cmdInfo(QStringLiteral("."));
        url = info.URL;
        repos_root = info.repos_root_URL;
    }
    addRow(T_("URL:"), url.isEmpty() ? QStringLiteral("N/A") : url);
    addRow(T_("Repos root:"), repos_root.isEmpty() ? QStringLiteral("N/A") : repos_root);

    tags_url = new QLineEdit;
    check_tag_url = new QCheckBox(T_("Tag URL:"));
    if (prefs_project->tags_url) {
        check_tag_url->setChecked(true);
        tags_url->setEnabled(true);
        tags_url->setText(*prefs_project->tags_url);
    } else {
        check_tag_url->setChecked(false);
        tags_url->setEnabled(false);
        // Without any information the field offers nothing to start from.
        tags_url->setText(url.isEmpty() && repos_root.isEmpty() ? QString() : defaultTagsUrl(url, repos_root));
    }
    addRow(check_tag_url, tags_url);
    connect(check_tag_url, &QCheckBox::toggled, tags_url, &QLineEdit::setEnabled);
    connect(check_tag_url, &QCheckBox::toggled, this, [this] { enableOkButton(); });
    connect(tags_url, &QLineEdit::textChanged, this, [this] { enableOkButton(); });
}

std::optional<QString> SvnProjectSettingsDialog::getTagsUrl() const {
    if (!check_tag_url || !check_tag_url->isChecked())
        return std::nullopt;
    return tags_url->text();
}

bool SvnProjectSettingsDialog::scmSpecificHasChanged() const {
    if (!check_tag_url)
        return false;
    return prefs_project->tags_url.has_value() != check_tag_url->isChecked() || prefs_project->tags_url != getTagsUrl();
}

void SvnProjectSettingsDialog::scmSpecificUpdateProject() { prefs_project->tags_url = getTagsUrl(); }

// Checkout page.

PageAddProjectSvnCheckout::PageAddProjectSvnCheckout(KsScmAddProjectWizard *wizard)
    : PageAddProjectScmCloneBase(wizard, all_supported_schemes) {
    setTitle(T_("Add Svn Project"));
    setSubTitle(T_("Checkout Svn repository"));
    grid_layout->addRow(T_("Svn Repository URL"), url);
    grid_layout->addFeedbackWidget();
}

QString PageAddProjectSvnCheckout::radioButtonLabel() const { return T_("Checkout Subversion (svn) repository"); }
