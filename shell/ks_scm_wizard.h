#pragma once
// The add-project wizard: it collects the SCM type, the way (existing, clone
// or init), the folder, the name and, for a clone, the URL and the backend's
// own state. It changes nothing itself; the add-project command acts on what
// it hands back.

#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_wizard_pages.h"

#include "foundation/ks_dialog.h"

#include <QButtonGroup>
#include <QSet>
#include <QString>
#include <QWizard>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class KsScanFileSystem;
class KsScmApp;

class KsScmAddProjectWizard : public QWizard {
    Q_OBJECT
public:
    static constexpr int action_clone = 1;
    static constexpr int action_init = 2;
    static constexpr int action_add_existing = 3;

    static constexpr int page_id_start = 1;
    static constexpr int page_id_folder = 2;
    static constexpr int page_id_name = 3;

    explicit KsScmAddProjectWizard(KsScmApp *app, QWidget *parent = nullptr);
    ~KsScmAddProjectWizard() override;

    KsScmApp *app;
    // Registry order.
    std::vector<KsScmFactoryABC *> all_factories;
    // Lower-cased.
    QSet<QString> all_existing_project_names;
    // As ksPrefPathKey gives them: compared as paths, links and ".." left alone.
    QSet<QString> all_existing_project_paths;
    QString project_default_parent_folder;
    // What the scan page's scan lists and tests folders with (tests replace it).
    std::shared_ptr<const KsScanFileSystem> scan_file_system;

    std::map<int, KsWizardPage *> all_existing_pages;
    std::map<int, KsWizardPage *> all_clone_pages;
    std::map<int, KsWizardPage *> all_init_pages;
    QWizardPage *page_start = nullptr;
    KsWizardPage *page_folder = nullptr;
    KsWizardPage *page_name = nullptr;

    void setScmUrl(const std::optional<QString> &scm_url) { m_scm_url = scm_url; }
    const std::optional<QString> &getScmUrl() const { return m_scm_url; }
    void setScmType(const std::optional<QString> &scm_type) { m_scm_type = scm_type; }
    const std::optional<QString> &getScmType() const { return m_scm_type; }
    // The factory of the current SCM type, or null.
    KsScmFactoryABC *getScmFactory() const;
    void setAction(std::optional<int> action) { m_action = action; }
    std::optional<int> getAction() const { return m_action; }
    void setProjectName(const std::optional<QString> &name) { m_name = name; }
    const std::optional<QString> &getProjectName() const { return m_name; }
    void setScmSpecificState(std::shared_ptr<KsScmSpecificState> state) { m_scm_specific_state = std::move(state); }
    const std::shared_ptr<KsScmSpecificState> &getScmSpecificState() const { return m_scm_specific_state; }
    // Stored as a path (ksPrefPathNormal): "." for an empty text.
    void setProjectFolder(const QString &project_folder);
    // The default parent folder until a page stores another.
    QString getProjectFolder();
    // The folder picker, starting at the project folder; true when a folder
    // was chosen, which then is the project folder.
    bool pickProjectFolder(QWidget *parent = nullptr);
    // Any thread: reads only the factories' fixed detection pairs.
    std::optional<QString> detectScmTypeForFolder(const QString &folder) const;
    const KsScmFolderDetection &allFolderDetection() const { return m_all_detection; }
    bool isExistingProjectPath(const QString &path) const;

    // Through the modal runner.
    int exec() override;
    // Every end: each existing, clone and init page frees its resources first.
    void done(int result) override;

private:
    void freeAllResources();

    KsScmFolderDetection m_all_detection;
    std::optional<QString> m_scm_type;
    std::optional<int> m_action;
    std::optional<QString> m_project_folder;
    std::optional<QString> m_scm_url;
    std::shared_ptr<KsScmSpecificState> m_scm_specific_state;
    std::optional<QString> m_name;
    bool m_resources_freed = false;
};

class PageAddProjectStart : public QWizardPage {
    Q_OBJECT
public:
    explicit PageAddProjectStart(KsScmAddProjectWizard *wizard_state);
    KsScmAddProjectWizard *wizard_state;
    // One button per existing, clone and init page, by page id.
    QButtonGroup *buttons;
    int nextId() const override;
};

class KsValidateExistingProjectFolder : public KsValidateLineEditValue {
public:
    explicit KsValidateExistingProjectFolder(KsScmAddProjectWizard *wizard_state) : wizard_state(wizard_state) {}
    bool isValid() override;
    KsScmAddProjectWizard *wizard_state;
};

class PageAddProjectBrowseExisting : public PageAddProjectScmExistingBase {
    Q_OBJECT
public:
    explicit PageAddProjectBrowseExisting(KsScmAddProjectWizard *wizard_state);
    KsLineEdit *project_folder;
    QPushButton *browse_button;

    QString radioButtonLabel() const override;
    // The detected type of the folder in the field.
    QString getScmType() const override;
    bool validatePage() override;
    bool validatePageScmSpecific() override { return true; }

private:
    void browse();
};

class PageAddProjectFolder : public KsWizardPage {
    Q_OBJECT
public:
    explicit PageAddProjectFolder(KsScmAddProjectWizard *wizard_state);
    KsLineEdit *project_folder;
    QPushButton *browse_button;

    // Proposes a folder named by the URL under the current project folder.
    void initializePage() override;
    int nextId() const override;
    bool validatePage() override;

private:
    void browse();
};

class PageAddProjectName : public KsWizardPage {
    Q_OBJECT
public:
    explicit PageAddProjectName(KsScmAddProjectWizard *wizard_state);
    KsLineEdit *name;

    void initializePage() override;
    int nextId() const override { return -1; }
    bool validatePage() override;
};
