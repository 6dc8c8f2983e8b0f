#pragma once
// A backend's factory written once: the backend names its parts in one
// struct and the template makes them.
//
// Parts is complete only in the backend's factory .cpp, which holds the one
// explicit instantiation; its header declares it extern, so the shell's and
// the tests' users of the factory need none of the backend's window headers.
//
// struct Parts {
//     using Factory = ...;         // the backend's factory, derived from this
//     using Components = ...;      // made with the factory
//     using Actions = ...;         // made with the factory
//     using SettingsDialog = ...;  // made with the dialog's four arguments
//     using ClonePages = KsScmPages<...>;
//     using InitPages = KsScmPages<...>;
//     static QString name(), shortName(), longName();
//     static KsScmFolderDetection folderDetection();
//     static KsMainWindow *logHistoryView(KsScmApp *, const QString &title);
//     static void setupPreferences(SchemeNode &);
//     static std::vector<KsScmPreferencesTab *> preferenceTabs(KsScmApp *);
// };

#include "shell/ks_scm_factory.h"

// The wizard pages of one kind a backend offers, each made with the wizard.
template <class... Pages>
struct KsScmPages {
    template <class Base>
    static std::vector<Base *> make([[maybe_unused]] KsScmAddProjectWizard *wizard) {
        return {new Pages(wizard)...};
    }
};

template <class Parts>
class KsScmBackendFactory : public KsScmFactoryABC {
public:
    QString scmName() const override;
    QString scmPresentationShortName() const override;
    QString scmPresentationLongName() const override;
    std::unique_ptr<KsMainWindowComponents> uiComponents() override;
    std::unique_ptr<KsMainWindowActions> uiActions() override;
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *app, QWidget *main_window,
                                                                 std::shared_ptr<Project> prefs_project,
                                                                 std::shared_ptr<ScmProject> scm_project) override;
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *wizard) override;
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *wizard) override;
    KsScmFolderDetection folderDetection() const override;
    KsMainWindow *logHistoryView(KsScmApp *app, const QString &title) override;
    void setupPreferences(SchemeNode &scheme_nodes) override;
    std::vector<KsScmPreferencesTab *> getAllPreferenceTabs(KsScmApp *app) override;
};

template <class Parts>
QString KsScmBackendFactory<Parts>::scmName() const {
    return Parts::name();
}

template <class Parts>
QString KsScmBackendFactory<Parts>::scmPresentationShortName() const {
    return Parts::shortName();
}

template <class Parts>
QString KsScmBackendFactory<Parts>::scmPresentationLongName() const {
    return Parts::longName();
}

template <class Parts>
std::unique_ptr<KsMainWindowComponents> KsScmBackendFactory<Parts>::uiComponents() {
    return std::make_unique<typename Parts::Components>(static_cast<typename Parts::Factory *>(this));
}

template <class Parts>
std::unique_ptr<KsMainWindowActions> KsScmBackendFactory<Parts>::uiActions() {
    return std::make_unique<typename Parts::Actions>(static_cast<typename Parts::Factory *>(this));
}

template <class Parts>
std::unique_ptr<ProjectSettingsDialog> KsScmBackendFactory<Parts>::projectSettingsDialog(
    KsScmApp *app, QWidget *main_window, std::shared_ptr<Project> prefs_project,
    std::shared_ptr<ScmProject> scm_project) {
    return std::make_unique<typename Parts::SettingsDialog>(app, main_window, std::move(prefs_project),
                                                            std::move(scm_project));
}

template <class Parts>
std::vector<PageAddProjectScmCloneBase *> KsScmBackendFactory<Parts>::projectDialogClonePages(
    KsScmAddProjectWizard *wizard) {
    return Parts::ClonePages::template make<PageAddProjectScmCloneBase>(wizard);
}

template <class Parts>
std::vector<PageAddProjectScmInitBase *> KsScmBackendFactory<Parts>::projectDialogInitPages(
    KsScmAddProjectWizard *wizard) {
    return Parts::InitPages::template make<PageAddProjectScmInitBase>(wizard);
}

template <class Parts>
KsScmFolderDetection KsScmBackendFactory<Parts>::folderDetection() const {
    return Parts::folderDetection();
}

template <class Parts>
KsMainWindow *KsScmBackendFactory<Parts>::logHistoryView(KsScmApp *app, const QString &title) {
    return Parts::logHistoryView(app, title);
}

template <class Parts>
void KsScmBackendFactory<Parts>::setupPreferences(SchemeNode &scheme_nodes) {
    Parts::setupPreferences(scheme_nodes);
}

template <class Parts>
std::vector<KsScmPreferencesTab *> KsScmBackendFactory<Parts>::getAllPreferenceTabs(KsScmApp *app) {
    return Parts::preferenceTabs(app);
}
