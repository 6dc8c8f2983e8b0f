#pragma once
// The bases of the add-project wizard's pages, which every backend's clone
// and init pages derive from, and the page that scans for working copies.

#include "shell/ks_scm_field_makers.h"

#include "foundation/ks_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWizardPage>

#include <map>
#include <memory>
#include <utility>

class KsScmAddProjectWizard;
class ScanForScmRepositoriesThread;

// What a backend's clone page hands to its clone handler through the
// wizard; the wizard never looks into it.
class KsScmSpecificState {
public:
    virtual ~KsScmSpecificState() = default;
};

// The scmSpecific field makers give fields whose every change re-evaluates
// completeness.
class KsWizardPage : public QWizardPage, public KsScmFieldMakers {
    Q_OBJECT
public:
    explicit KsWizardPage(KsScmAddProjectWizard *wizard_state);

    KsScmAddProjectWizard *wizard_state;
    KsFeedbackGridLayout *grid_layout;

    // The validation pass: also refreshes the feedback area and the borders.
    bool isComplete() const override;
    void _fieldsChanged(const QString &text = {});
    // Called by the wizard on every existing, clone and init page when it ends.
    virtual void freeResources();

    // The way this page offers on the start page, and the SCM type it
    // stands for; only existing, clone and init pages answer.
    virtual QString radioButtonLabel() const { return {}; }
    virtual QString getScmType() const { return {}; }
};

class PageAddProjectScmExistingBase : public KsWizardPage {
    Q_OBJECT
public:
    explicit PageAddProjectScmExistingBase(KsScmAddProjectWizard *wizard_state);
    int nextId() const override;
    bool validatePage() override;
    QString radioButtonLabel() const override = 0;
    QString getScmType() const override = 0;
    virtual bool validatePageScmSpecific() = 0;
};

class PageAddProjectScmCloneBase : public KsWizardPage {
    Q_OBJECT
public:
    // all_supported_schemes: the lower-case URL schemes the page accepts, in
    // the order the scheme message lists them; the URL field needs them
    // before the subclass is built, so they are the subclass's constants.
    PageAddProjectScmCloneBase(KsScmAddProjectWizard *wizard_state, QStringList all_supported_schemes);

    // Not placed here: the subclass puts it in a row of its own.
    KsLineEdit *url;

    const QStringList &allSupportedSchemes() const { return m_all_supported_schemes; }
    int nextId() const override;
    bool validatePage() override;
    QString radioButtonLabel() const override = 0;
    QString getScmType() const override = 0;
    // After type, action and URL are stored; may hand the wizard a state of
    // the backend's own. False keeps the page open.
    virtual bool validatePageScmSpecific() { return true; }

private:
    QStringList m_all_supported_schemes;
};

class PageAddProjectScmInitBase : public KsWizardPage {
    Q_OBJECT
public:
    explicit PageAddProjectScmInitBase(KsScmAddProjectWizard *wizard_state);

    KsLineEdit *project_folder;
    QPushButton *browse_button;

    void initializePage() override;
    int nextId() const override;
    bool validatePage() override;
    QString radioButtonLabel() const override = 0;
    QString getScmType() const override = 0;

private:
    void browse();
};

// How a backend's clone or init page presents itself: the SCM type it stands
// for, its title and subtitle, and the way it offers on the start page.
struct KsScmPageTexts {
    QString scm_type;
    QString title;
    QString sub_title;
    QString radio_button_label;
};

// A backend's clone or init page over its base (PageAddProjectScmCloneBase
// or PageAddProjectScmInitBase) with its texts; the backend adds its rows.
template <class Base>
class KsScmPageWithTexts : public Base {
public:
    template <class... BaseArgs>
    KsScmPageWithTexts(KsScmAddProjectWizard *wizard_state, KsScmPageTexts texts, BaseArgs &&...base_args)
        : Base(wizard_state, std::forward<BaseArgs>(base_args)...), m_texts(std::move(texts)) {
        this->setTitle(m_texts.title);
        this->setSubTitle(m_texts.sub_title);
    }
    QString radioButtonLabel() const override { return m_texts.radio_button_label; }
    QString getScmType() const override { return m_texts.scm_type; }

private:
    KsScmPageTexts m_texts;
};

using KsScmClonePage = KsScmPageWithTexts<PageAddProjectScmCloneBase>;
using KsScmInitPage = KsScmPageWithTexts<PageAddProjectScmInitBase>;

class PageAddProjectScanForExisting : public PageAddProjectScmExistingBase {
    Q_OBJECT
public:
    explicit PageAddProjectScanForExisting(KsScmAddProjectWizard *wizard_state);
    ~PageAddProjectScanForExisting() override;

    QLabel *scan_progress;
    QListWidget *wc_list;
    // The running or last scan.
    QPointer<ScanForScmRepositoriesThread> thread;

    QString radioButtonLabel() const override;
    // The selected entry's.
    QString getScmType() const override;
    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;
    bool validatePageScmSpecific() override { return true; }
    void freeResources() override;

private:
    bool scanRunning() const;
    void foundRepository(const QString &scm_type, const QString &path);
    void scannedOneMoreFolder();
    void scanComplete();
    void updateProgress(bool completed);
    const std::pair<QString, QString> *selectedEntry() const;

    // Entry text -> (SCM name, folder).
    std::map<QString, std::pair<QString, QString>> m_all_entries;
    // Working copies the scan found that are projects already: not listed.
    int m_num_already_added = 0;
};
