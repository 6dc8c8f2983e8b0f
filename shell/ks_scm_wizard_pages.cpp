/*
 * Base pages of the add-project wizard and the page that scans for working copies. The pages share
 * the wizard as their state: a page's validatePage() stores the type, the action and the folder or
 * URL there, and nextId() sends existing and init pages on to the name page, clone pages to the
 * folder page. Field edits and list selections emit completeChanged, on which the wizard asks
 * isComplete() again. The scan page runs a thread that reports through queued signals, and
 * freeResources() must end that thread before the page goes.
 */
#include "shell/ks_scm_wizard_pages.h"

#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_scan.h"

#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QAbstractItemView>

KsWizardPage::KsWizardPage(KsScmAddProjectWizard *wizard_state_)
    : QWizardPage(nullptr),
      KsScmFieldMakers(this, [this] { _fieldsChanged(); }),
      wizard_state(wizard_state_),
      grid_layout(new KsFeedbackGridLayout()) {
    setLayout(grid_layout);
}

bool KsWizardPage::isComplete() const { return grid_layout->isValid(); }

// The text is ignored, so one slot serves both text signals and the plain callback given to the
// field makers.
void KsWizardPage::_fieldsChanged(const QString &) { emit completeChanged(); }

void KsWizardPage::freeResources() {}

// ---- existing

PageAddProjectScmExistingBase::PageAddProjectScmExistingBase(KsScmAddProjectWizard *wizard_state_)
    : KsWizardPage(wizard_state_) {}

int PageAddProjectScmExistingBase::nextId() const { return KsScmAddProjectWizard::page_id_name; }

bool PageAddProjectScmExistingBase::validatePage() {
    // Type and action are stored before the backend's own check, so that the check can read them.
    // When it refuses, the page stays open and the next try overwrites them.
    wizard_state->setScmType(getScmType());
    wizard_state->setAction(KsScmAddProjectWizard::action_add_existing);
    return validatePageScmSpecific();
}

// ---- clone

PageAddProjectScmCloneBase::PageAddProjectScmCloneBase(KsScmAddProjectWizard *wizard_state_,
                                                       QStringList all_supported_schemes)
    : KsWizardPage(wizard_state_), m_all_supported_schemes(std::move(all_supported_schemes)) {
    // Reads the member, because the parameter of nearly the same name was moved from above.
    url = scmSpecificLineEdit(QString(), false, true,
                              std::make_unique<KsValidateUrl>(m_all_supported_schemes, T_("Fill in a repository URL")));
}

int PageAddProjectScmCloneBase::nextId() const { return KsScmAddProjectWizard::page_id_folder; }

bool PageAddProjectScmCloneBase::validatePage() {
    wizard_state->setScmType(getScmType());
    wizard_state->setAction(KsScmAddProjectWizard::action_clone);
    wizard_state->setScmUrl(url->text().trimmed());
    return validatePageScmSpecific();
}

// ---- init

PageAddProjectScmInitBase::PageAddProjectScmInitBase(KsScmAddProjectWizard *wizard_state_)
    : KsWizardPage(wizard_state_) {
    project_folder = scmSpecificLineEdit(QString(), false, true,
                                         std::make_unique<KsValidateNewFolder>(T_("Pick a folder for the project")));
    browse_button = new QPushButton(T_("Browse..."), this);
    connect(browse_button, &QPushButton::clicked, this, &PageAddProjectScmInitBase::browse);
    grid_layout->addRow(T_("Project folder"), project_folder, browse_button);
    grid_layout->addFeedbackWidget();
}

void PageAddProjectScmInitBase::initializePage() { project_folder->setText(wizard_state->getProjectFolder()); }

int PageAddProjectScmInitBase::nextId() const { return KsScmAddProjectWizard::page_id_name; }

bool PageAddProjectScmInitBase::validatePage() {
    wizard_state->setScmType(getScmType());
    wizard_state->setAction(KsScmAddProjectWizard::action_init);
    wizard_state->setProjectFolder(project_folder->text().trimmed());
    return true;
}

void PageAddProjectScmInitBase::browse() {
    // The picker starts at the stored folder, so the typed text is stored first. A cancelled pick
    // leaves the field alone, but the typed folder stays stored.
    wizard_state->setProjectFolder(project_folder->text());
    if (wizard_state->pickProjectFolder(this))
        project_folder->setText(wizard_state->getProjectFolder());
}

// ---- scan

PageAddProjectScanForExisting::PageAddProjectScanForExisting(KsScmAddProjectWizard *wizard_state_)
    : PageAddProjectScmExistingBase(wizard_state_) {
    setTitle(T_("Add Project"));
    setSubTitle(T_("Pick from the available projects"));

    scan_progress = new QLabel(T_("Scanning for projects..."), this);
    wc_list = new QListWidget(this);
    wc_list->setSelectionMode(QAbstractItemView::SingleSelection);
    wc_list->setSortingEnabled(true);
    connect(wc_list, &QListWidget::itemSelectionChanged, this, &QWizardPage::completeChanged);

    grid_layout->addRow(nullptr, scan_progress);
    grid_layout->addRow(nullptr, wc_list);
}

// A QThread must not be destroyed while it runs, so the scan is ended here if nothing has ended it
// before.
PageAddProjectScanForExisting::~PageAddProjectScanForExisting() { freeResources(); }

QString PageAddProjectScanForExisting::radioButtonLabel() const { return T_("Scan for existing projects"); }

const std::pair<QString, QString> *PageAddProjectScanForExisting::selectedEntry() const {
    const QList<QListWidgetItem *> selected = wc_list->selectedItems();
    if (selected.size() != 1)
        return nullptr;
    // The row's text is the key, not its position, so the list is free to sort its rows.
    auto it = m_all_entries.find(selected.front()->text());
    return it == m_all_entries.end() ? nullptr : &it->second;
}

QString PageAddProjectScanForExisting::getScmType() const {
    const auto *entry = selectedEntry();
    return entry ? entry->first : QString();
}

bool PageAddProjectScanForExisting::scanRunning() const { return thread && thread->isRunning(); }

void PageAddProjectScanForExisting::initializePage() {
    // Coming back to the page keeps the rows found and a scan still running; a finished scan that
    // listed nothing is started anew.
    if (wc_list->count() != 0 || scanRunning())
        return;
    if (thread)
        thread->deleteLater();
    // The scan thread must not reach into the wizard, which may go first:
    // it gets its own copy of the detection pairs.
    const KsScmFolderDetection all_detection = wizard_state->allFolderDetection();
    // The shared pointer copied into the lambda keeps the file system alive for as long as the
    // thread may call it.
    const std::shared_ptr<const KsScanFileSystem> fs = wizard_state->scan_file_system;
    thread = new ScanForScmRepositoriesThread(
        wizard_state->project_default_parent_folder,
        [all_detection, fs](const QString &folder) { return ksDetectScmTypeForFolder(all_detection, folder, *fs); }, fs,
        this);
    // Queued, so that the slots touch the widgets on the page's thread and not on the scan thread.
    connect(thread, &ScanForScmRepositoriesThread::foundRepository, this,
            &PageAddProjectScanForExisting::foundRepository, Qt::QueuedConnection);
    connect(thread, &ScanForScmRepositoriesThread::scannedOneMoreFolder, this,
            &PageAddProjectScanForExisting::scannedOneMoreFolder, Qt::QueuedConnection);
    connect(thread, &ScanForScmRepositoriesThread::scanComplete, this, &PageAddProjectScanForExisting::scanComplete,
            Qt::QueuedConnection);
    thread->start();
}

bool PageAddProjectScanForExisting::isComplete() const {
    // Asking has a side effect: it clears the progress text once no scan runs, which
    // scanComplete() has to allow for.
    if (!scanRunning())
        scan_progress->clear();
    return wc_list->selectedItems().size() == 1;
}

bool PageAddProjectScanForExisting::validatePage() {
    const auto *entry = selectedEntry();
    if (!entry)
        return false;
    wizard_state->setScmType(entry->first);
    wizard_state->setProjectFolder(entry->second);
    wizard_state->setAction(KsScmAddProjectWizard::action_add_existing);
    // Ends a scan that is still going; the rows already listed stay.
    freeResources();
    return true;
}

// May be called repeatedly: a null thread means there is nothing left to free. The flag must be
// set before the wait, which blocks the caller until the scan thread has ended.
void PageAddProjectScanForExisting::freeResources() {
    if (!thread)
        return;
    thread->stop_scan = true;
    thread->wait();
    // Reports it sent before it stopped are still queued for this page.
    thread->deleteLater();
    thread = nullptr;
}

void PageAddProjectScanForExisting::foundRepository(const QString &scm_type, const QString &path) {
    if (!wizard_state->isExistingProjectPath(path)) {
        // Type git and path /src/a give the row "git: /src/a", which is also the key
        // selectedEntry() looks up.
        const QString text = ksFormat("%s: %s", scm_type, path);
        m_all_entries[text] = {scm_type, path};
        wc_list->addItem(text);
    } else {
        ++m_num_already_added;
    }
    updateProgress(false);
}

void PageAddProjectScanForExisting::scannedOneMoreFolder() { updateProgress(false); }

void PageAddProjectScanForExisting::scanComplete() {
    // The order matters: the signal can lead to isComplete(), which clears the label when the
    // thread has ended, so the final text is set after it.
    emit completeChanged();
    updateProgress(true);
}

void PageAddProjectScanForExisting::updateProgress(bool completed) {
    // Queued reports can still arrive after freeResources() has nulled the thread, whose folder
    // counter is read below.
    if (!thread)
        return;
    scan_progress->setText(
        ksScanProgressText(completed, wc_list->count(), m_num_already_added, thread->num_folders_scanned));
}
