/*
 * Runs the wizard that adds a project from an existing folder, by a clone or as a new empty one.
 * The constructor collects the factories' folder detection and pages and numbers the pages; the
 * start page offers one radio button per numbered page, and the button's id is the page that
 * follows. Pages store their answers in the wizard when they are validated, and later pages read
 * them from there. What the numbered pages hold is released once, when the wizard ends or is
 * destroyed.
 */
#include "shell/ks_scm_wizard.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_factory.h"
#include "shell/ks_scm_preferences.h"
#include "shell/ks_scm_wizard_scan.h"

#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// A folder joined with a name; the folder itself for an empty name.
QString joinFolder(const QString &folder, const QString &name) {
    if (name.isEmpty())
        return folder;
    return ksPrefPathNormal(folder + u'/' + name);
}

QString lastComponent(const QString &path) { return QFileInfo(ksPrefPathNormal(path)).fileName(); }

// The folder name a clone of url gets: the path's last part without
// ".git", else the host's name without its user or port. Empty only for
// an empty url.
QString nameFromUrl(const QString &url) {
    QString rest = url.trimmed();
    QString host;
    const qsizetype scheme = rest.indexOf(QLatin1String("://"));
    const qsizetype slash = rest.indexOf(u'/');
    if (scheme > 0 && (slash < 0 || scheme < slash)) {
        rest = rest.mid(scheme + 3);
        const qsizetype end = rest.indexOf(u'/');
        // Without a slash end is -1, for which left() returns the whole text: everything is host
        // and no path remains.
        host = rest.left(end);
        rest = end < 0 ? QString() : rest.mid(end);
    }
    QStringList parts = rest.split(u'/', Qt::SkipEmptyParts);
    // Goes backwards until a part leaves a name. "team/app.git" gives app, while "team/.git" gives
    // team, because the last part is empty once its ending is cut off.
    while (!parts.isEmpty()) {
        QString name = parts.takeLast();
        if (name.endsWith(u".git"))
            name.chop(4);
        if (!name.isEmpty())
            return name;
    }
    // Without "@" lastIndexOf gives -1, so mid(0) keeps the whole host. A url without a scheme has
    // an empty host here.
    host = host.mid(host.lastIndexOf(u'@') + 1);
    // A port, after the last colon outside an IPv6 address's brackets.
    const qsizetype port = host.lastIndexOf(u':');
    // "host:22" has its colon at 4 and no bracket (-1), so it is cut to "host". A last colon
    // before the closing bracket is part of the address and stays.
    if (port >= 0 && port > host.lastIndexOf(u']'))
        host.truncate(port);
    return host;
}

}  // namespace

KsScmAddProjectWizard::KsScmAddProjectWizard(KsScmApp *app_, QWidget *parent)
    : QWizard(parent), app(app_), scan_file_system(KsScanFileSystem::standard()) {
    // The wizard only borrows the factories; the app's list goes on owning them.
    for (const auto &factory : app->all_factories)
        all_factories.push_back(factory.get());
    for (KsScmFactoryABC *factory : all_factories)
        for (const auto &pair : factory->folderDetection())
            m_all_detection.push_back(pair);

    setWizardStyle(QWizard::ClassicStyle);
    setWindowTitle(ksFormat(T_("Add Project Wizard - %s"), app->app_name_parts.join(u' ')));
    setMinimumWidth(60 * app->defaultFontEmEx().first);

    if (app->prefs) {
        for (const auto &project : app->prefs->getAllProjects()) {
            // Names are stored in lower case and paths as ksPrefPathKey keys, so a lookup has to
            // convert its value in the same way. A project whose path yields no key is left out of
            // the path set.
            all_existing_project_names.insert(project->name.toLower());
            if (auto key = ksPrefPathKey(project->path))
                all_existing_project_paths.insert(*key);
        }
        const auto defaults = ks_scm_preferences::projectsDefaults(*app->prefs);
        if (defaults && defaults->new_projects_folder)
            project_default_parent_folder = ksPrefPathNormal(*defaults->new_projects_folder);
    }
    // Reached without preferences as well as with preferences that name no folder for new
    // projects.
    if (project_default_parent_folder.isEmpty())
        project_default_parent_folder = ksPrefPathNormal(ks_platform::getHomeFolder());

    // One counter runs through all three maps, so no two of these pages share an id. The ids must
    // also stay clear of the fixed start, folder and name ids, because QWizard accepts each id
    // only once.
    int next_id = 4;
    all_existing_pages[next_id++] = new PageAddProjectScanForExisting(this);
    all_existing_pages[next_id++] = new PageAddProjectBrowseExisting(this);

    // Sorts a copy, leaving all_factories in the app's order. Ids are given out in sorted order
    // and the maps iterate by id, so the start page lists scan and browse first and then the
    // factories' pages by name.
    std::vector<KsScmFactoryABC *> by_name = all_factories;
    std::stable_sort(by_name.begin(), by_name.end(),
                     [](KsScmFactoryABC *a, KsScmFactoryABC *b) { return a->scmName() < b->scmName(); });
    for (KsScmFactoryABC *factory : by_name) {
        for (KsWizardPage *page : factory->projectDialogExistingPages(this))
            all_existing_pages[next_id++] = page;
        for (KsWizardPage *page : factory->projectDialogClonePages(this))
            all_clone_pages[next_id++] = page;
        for (KsWizardPage *page : factory->projectDialogInitPages(this))
            all_init_pages[next_id++] = page;
    }

    page_folder = new PageAddProjectFolder(this);
    page_name = new PageAddProjectName(this);
    // Last: it reads the other pages' labels.
    page_start = new PageAddProjectStart(this);

    setPage(page_id_start, page_start);
    setPage(page_id_folder, page_folder);
    setPage(page_id_name, page_name);
    std::map<int, KsWizardPage *> all_pages;
    all_pages.insert(all_existing_pages.begin(), all_existing_pages.end());
    all_pages.insert(all_clone_pages.begin(), all_clone_pages.end());
    all_pages.insert(all_init_pages.begin(), all_init_pages.end());
    for (const auto &[id, page] : all_pages)
        setPage(id, page);
}

KsScmAddProjectWizard::~KsScmAddProjectWizard() {
    // Also when the wizard goes without ending (its owner deletes it).
    freeAllResources();
}

// Null while no type is set or when no factory has that name, so callers must be ready for it.
KsScmFactoryABC *KsScmAddProjectWizard::getScmFactory() const {
    if (!m_scm_type)
        return nullptr;
    for (KsScmFactoryABC *factory : all_factories)
        if (factory->scmName() == *m_scm_type)
            return factory;
    return nullptr;
}

void KsScmAddProjectWizard::setProjectFolder(const QString &project_folder) {
    // Clean, as the folder pages judged it: ".." never reaches a tool or
    // the record.
    m_project_folder = ksPrefPathNormal(QDir::cleanPath(project_folder));
}

QString KsScmAddProjectWizard::getProjectFolder() {
    // Without a chosen folder the first call settles on the default parent folder, so the optional
    // holds a value when it is dereferenced below.
    if (!m_project_folder)
        m_project_folder = project_default_parent_folder;
    return *m_project_folder;
}

bool KsScmAddProjectWizard::pickProjectFolder(QWidget *) {
    const std::optional<QString> folder = pickFolder(this, getProjectFolder());
    // The dialog starts at the current folder, and cancelling leaves that folder as it was.
    if (!folder)
        return false;
    setProjectFolder(*folder);
    return true;
}

std::optional<QString> KsScmAddProjectWizard::detectScmTypeForFolder(const QString &folder) const {
    return ksDetectScmTypeForFolder(m_all_detection, folder);
}

bool KsScmAddProjectWizard::isExistingProjectPath(const QString &path) const {
    const auto key = ksPrefPathKey(path);
    // A path that yields no key counts as not added yet.
    return key && all_existing_project_paths.contains(*key);
}

int KsScmAddProjectWizard::exec() {
    return ksRunModal(*this, [this] { return QWizard::exec(); });
}

void KsScmAddProjectWizard::done(int result) {
    // QDialog routes both accept and reject through done, so either way of ending the wizard frees
    // the pages' resources.
    freeAllResources();
    QWizard::done(result);
}

void KsScmAddProjectWizard::freeAllResources() {
    // Both done and the destructor come here. The exchange sets the flag and returns its former
    // value, so only the first call goes on.
    if (std::exchange(m_resources_freed, true))
        return;
    // The pages still exist even when the destructor calls this, since Qt deletes child widgets
    // later, in the base class destructors.
    for (const auto *pages : {&all_existing_pages, &all_clone_pages, &all_init_pages})
        for (const auto &[id, page] : *pages)
            page->freeResources();
}

// ---- start

PageAddProjectStart::PageAddProjectStart(KsScmAddProjectWizard *wizard_state_)
    : QWizardPage(nullptr), wizard_state(wizard_state_), buttons(new QButtonGroup(this)) {
    setTitle(T_("Add Project"));
    setSubTitle(T_("Where is the Project?"));
    buttons->setExclusive(true);

    auto *layout = new QVBoxLayout(this);
    auto addGroup = [&](const QString &heading, const std::map<int, KsWizardPage *> &pages) {
        layout->addWidget(new QLabel(ksFormat("<b>%s</b>", heading), this));
        for (const auto &[id, page] : pages) {
            auto *button = new QRadioButton(page->radioButtonLabel(), this);
            // The button carries the id of its page, which lets nextId return the checked id
            // directly.
            buttons->addButton(button, id);
            layout->addWidget(button);
        }
    };
    addGroup(T_("Add an existing local project"), wizard_state->all_existing_pages);
    addGroup(T_("Add an external project"), wizard_state->all_clone_pages);
    addGroup(T_("Create an empty project"), wizard_state->all_init_pages);
    if (!wizard_state->all_existing_pages.empty())
        buttons->button(wizard_state->all_existing_pages.begin()->first)->setChecked(true);
}

// With no button checked the id is -1, which QWizard takes as no further page. The constructor
// therefore checks the first existing-project button.
int PageAddProjectStart::nextId() const { return buttons->checkedId(); }

// ---- browse

bool KsValidateExistingProjectFolder::isValid() {
    setFeedback();
    // The checks run from an empty field through detection and the factory's own verdict to a
    // duplicate path. The first one that fails sets its message and ends the validation.
    const QString value = line_edit_ctrl->value();
    if (value.isEmpty()) {
        setFeedback(T_("Fill in the project folder"));
        return false;
    }
    const QString path = ksPrefPathNormal(value);
    const std::optional<QString> scm_type = wizard_state->detectScmTypeForFolder(path);
    if (!scm_type) {
        setFeedback(ksFormat(T_("%s is not a project folder"), path));
        return false;
    }
    for (const auto &factory : wizard_state->app->all_factories) {
        if (factory->scmName() != *scm_type)
            continue;
        // An empty text means the factory accepts the folder; any other text is shown as the
        // reason for refusing it. Only the factory of the detected type is asked.
        if (const QString refusal = factory->notAWorkingCopy(path); !refusal.isEmpty()) {
            setFeedback(refusal);
            return false;
        }
    }
    if (wizard_state->isExistingProjectPath(path)) {
        setFeedback(ksFormat(T_("Project folder %s has already been added"), path));
        return false;
    }
    return true;
}

PageAddProjectBrowseExisting::PageAddProjectBrowseExisting(KsScmAddProjectWizard *wizard_state_)
    : PageAddProjectScmExistingBase(wizard_state_) {
    setTitle(T_("Add SCM Project"));
    setSubTitle(T_("Browse for the SCM project folder"));
    project_folder =
        scmSpecificLineEdit(QString(), false, true, std::make_unique<KsValidateExistingProjectFolder>(wizard_state));
    browse_button = new QPushButton(T_("Browse..."), this);
    connect(browse_button, &QPushButton::clicked, this, &PageAddProjectBrowseExisting::browse);
    grid_layout->addRow(T_("Project folder"), project_folder, browse_button);
    grid_layout->addFeedbackWidget();
}

QString PageAddProjectBrowseExisting::radioButtonLabel() const { return T_("Browse for an existing project"); }

QString PageAddProjectBrowseExisting::getScmType() const {
    // Detected anew on each call, so the answer follows the text in the field. An empty string
    // means no type was found.
    return wizard_state->detectScmTypeForFolder(project_folder->value()).value_or(QString());
}

bool PageAddProjectBrowseExisting::validatePage() {
    wizard_state->setAction(KsScmAddProjectWizard::action_add_existing);
    // The folder is stored first, because the type is then detected from the cleaned path that
    // getProjectFolder returns.
    wizard_state->setProjectFolder(project_folder->value());
    wizard_state->setScmType(wizard_state->detectScmTypeForFolder(wizard_state->getProjectFolder()));
    return true;
}

void PageAddProjectBrowseExisting::browse() {
    // The typed text is stored before the dialog opens, so that browsing starts from it. After a
    // cancel the field keeps its text.
    wizard_state->setProjectFolder(project_folder->text());
    if (wizard_state->pickProjectFolder(this))
        project_folder->setText(wizard_state->getProjectFolder());
}

// ---- folder

PageAddProjectFolder::PageAddProjectFolder(KsScmAddProjectWizard *wizard_state_) : KsWizardPage(wizard_state_) {
    setSubTitle(T_("Project folder"));
    project_folder = scmSpecificLineEdit(
        QString(), false, true, std::make_unique<KsValidateNewFolder>(T_("Pick a folder for the new project")));
    browse_button = new QPushButton(T_("Browse..."), this);
    connect(browse_button, &QPushButton::clicked, this, &PageAddProjectFolder::browse);
    grid_layout->addRow(T_("Project folder"), project_folder, browse_button);
    grid_layout->addFeedbackWidget();
}

// Proposes the wizard's folder joined with the name taken from the url. With "/work" and a url
// ending in "team/app.git" that is "/work/app"; without a url it is the folder alone.
void PageAddProjectFolder::initializePage() {
    project_folder->setText(
        joinFolder(wizard_state->getProjectFolder(), nameFromUrl(wizard_state->getScmUrl().value_or(QString()))));
}

// By default QWizard goes on to the next higher id, so the name page is given explicitly.
int PageAddProjectFolder::nextId() const { return KsScmAddProjectWizard::page_id_name; }

bool PageAddProjectFolder::validatePage() {
    // Spaces around the text are cut off before setProjectFolder cleans the path.
    wizard_state->setProjectFolder(project_folder->text().trimmed());
    return true;
}

void PageAddProjectFolder::browse() {
    wizard_state->setProjectFolder(project_folder->text());
    if (wizard_state->pickProjectFolder(this))
        project_folder->setText(wizard_state->getProjectFolder());
}

// ---- name

PageAddProjectName::PageAddProjectName(KsScmAddProjectWizard *wizard_state_) : KsWizardPage(wizard_state_) {
    setSubTitle(T_("Name the project"));
    name = scmSpecificLineEdit(
        QString(), true, true,
        std::make_unique<KsValidateUnique>(wizard_state->all_existing_project_names,
                                           T_("Pick a name for new project that is not in use for another project")));
    grid_layout->addRow(T_("Project name"), name);
    grid_layout->addFeedbackWidget();
}

void PageAddProjectName::initializePage() {
    // Done on entering the page and not in the constructor, because the type and the folder come
    // from pages validated before it. Without a factory the title simply lacks the type's name.
    KsScmFactoryABC *factory = wizard_state->getScmFactory();
    setTitle(ksFormat(T_("Add %s Project"), factory ? factory->scmPresentationShortName() : QString()));
    // Suggests the folder's last component, so "/work/app" proposes app.
    name->setText(lastComponent(wizard_state->getProjectFolder()));
}

bool PageAddProjectName::validatePage() {
    wizard_state->setProjectName(name->text().trimmed());
    return true;
}
