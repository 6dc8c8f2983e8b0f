// The add-project wizard offscreen, driven page by page through the modal
// runner, with test backends whose clone and init pages derive from the
// shell's bases; and the add-project command that runs a backend's steps
// and records the project.
#include "shell/ks_scm_app.h"
#include "shell/ks_scm_preferences.h"
#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_add.h"
#include "shell/ks_scm_wizard_scan.h"

#include "foundation/ks_platform.h"
#include "foundation/ks_preferences.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::string s(const QString &text) { return text.toStdString(); }

// Gives null if the application is of another type, which SetUp checks before a test goes on.
KsScmApp *scmApp() { return qobject_cast<KsScmApp *>(ksApp()); }

// The application object lives in the GUI thread, so a step that runs on a worker gets false here.
bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Counts how often a page was told to free its resources. It is kept outside the pages so that a
// test can read it after the wizard has ended.
struct PageLog {
    std::map<std::string, int> free_resources;  // by page label
};

// Needs no content: the clone test compares the pointer the page made with the one the handler
// received.
class TestState : public KsScmSpecificState {};

class TestClonePage : public PageAddProjectScmCloneBase {
public:
    // The schemes given to the base are the ones it accepts and lists when it refuses another, as
    // in "Use one of ssh, https". The URL field and the grid come from the base; the page places
    // them, and feedback() below reads the widget added last.
    TestClonePage(KsScmAddProjectWizard *wizard, QString scm, PageLog *log)
        : PageAddProjectScmCloneBase(wizard, {u"ssh"_s, u"https"_s}), scm(std::move(scm)), log(log) {
        setTitle(u"Add Test Project"_s);
        grid_layout->addRow(u"Repository URL"_s, url);
        grid_layout->addFeedbackWidget();
    }
    QString getScmType() const override { return scm; }
    QString radioButtonLabel() const override { return u"Clone "_s + scm; }
    // Makes a new state at each call, hands it to the wizard and keeps a reference, so the test
    // can check that the clone step receives this very object.
    bool validatePageScmSpecific() override {
        state = std::make_shared<TestState>();
        wizard_state->setScmSpecificState(state);
        return true;
    }
    void freeResources() override { ++log->free_resources[radioButtonLabel().toStdString()]; }
    QString scm;
    PageLog *log;
    std::shared_ptr<TestState> state;
};

// Adds no rows of its own: the folder field that the tests fill in comes from the base.
class TestInitPage : public PageAddProjectScmInitBase {
public:
    TestInitPage(KsScmAddProjectWizard *wizard, QString scm, PageLog *log)
        : PageAddProjectScmInitBase(wizard), scm(std::move(scm)), log(log) {
        setTitle(u"Add Test Project"_s);
    }
    QString getScmType() const override { return scm; }
    QString radioButtonLabel() const override { return u"Init "_s + scm; }
    void freeResources() override { ++log->free_resources[radioButtonLabel().toStdString()]; }
    QString scm;
    PageLog *log;
};

// Provides what the wizard needs: names, folder detection and the clone and init pages. The calls
// for window components, actions and the settings dialog throw, so a test that strayed into them
// would not go on with a null object.
class TestFactory : public KsScmFactoryABC {
public:
    TestFactory(QString name, KsScmFolderDetection detection, bool clone, bool init, PageLog *log)
        : name(std::move(name)), detection(std::move(detection)), clone(clone), init(init), log(log) {}
    QString scmName() const override { return name; }
    QString scmPresentationShortName() const override { return name.toUpper(); }
    QString scmPresentationLongName() const override { return name + u" long"_s; }
    std::unique_ptr<KsMainWindowComponents> uiComponents() override { throw KsError(u"none"_s); }
    std::unique_ptr<KsMainWindowActions> uiActions() override { throw KsError(u"none"_s); }
    std::unique_ptr<ProjectSettingsDialog> projectSettingsDialog(KsScmApp *, QWidget *, std::shared_ptr<Project>,
                                                                 std::shared_ptr<ScmProject>) override {
        throw KsError(u"none"_s);
    }
    std::vector<PageAddProjectScmCloneBase *> projectDialogClonePages(KsScmAddProjectWizard *wizard) override {
        if (!clone)
            return {};
        return {new TestClonePage(wizard, name, log)};
    }
    // An empty list leaves the backend out of that group on the start page; svn has no "Init svn"
    // entry for this reason.
    std::vector<PageAddProjectScmInitBase *> projectDialogInitPages(KsScmAddProjectWizard *wizard) override {
        if (!init)
            return {};
        return {new TestInitPage(wizard, name, log)};
    }
    KsScmFolderDetection folderDetection() const override { return detection; }
    KsMainWindow *logHistoryView(KsScmApp *, const QString &) override { return nullptr; }

    QString name;
    KsScmFolderDetection detection;
    bool clone;
    bool init;
    PageLog *log;
};

std::shared_ptr<TestFactory> gitFactory(PageLog *log) {
    return std::make_shared<TestFactory>(u"git"_s, KsScmFolderDetection{{u".git"_s, u"git"_s}}, true, true, log);
}
// Two marker folders lead to the same type, and there is a clone page but no init page, so the
// tests also cover a backend that lacks one of the ways.
std::shared_ptr<TestFactory> svnFactory(PageLog *log) {
    return std::make_shared<TestFactory>(u"svn"_s, KsScmFolderDetection{{u".svn"_s, u"svn"_s}, {u"_svn"_s, u"svn"_s}},
                                         true, false, log);
}

// Records each step with the thread it ran on.
class TestHandlers : public KsScmAddProjectHandlers {
public:
    // Starts the argument list afresh, and the init step appends to it, so args shows both calls
    // in order. A missing URL is noted as the text None.
    void addProjectPreInitWizardHandler(const QString &name, const std::optional<QString> &url,
                                        const QString &folder) override {
        calls.push_back({u"pre-init"_s, onGuiThread()});
        args = {name, url.value_or(u"None"_s), folder};
    }
    // The call is noted before step() runs, so a step that answers false or throws is still
    // counted.
    bool addProjectInitWizardHandler_Bg(const QString &folder) override {
        calls.push_back({u"init"_s, onGuiThread()});
        args.push_back(folder);
        return step();
    }
    void addProjectPostInitWizardHandler() override { calls.push_back({u"post-init"_s, onGuiThread()}); }
    void addProjectPreCloneWizardHandler(const QString &name, const QString &url, const QString &folder) override {
        calls.push_back({u"pre-clone"_s, onGuiThread()});
        args = {name, url, folder};
    }
    // Appends its arguments to those of the pre-clone step, so a run leaves name, URL and folder
    // twice.
    bool addProjectCloneWizardHandler_Bg(const QString &name, const QString &url, const QString &folder,
                                         std::shared_ptr<KsScmSpecificState> state) override {
        calls.push_back({u"clone"_s, onGuiThread()});
        args += {name, url, folder};
        received_state = state;
        return step();
    }
    void addProjectPostCloneWizardHandler() override { calls.push_back({u"post-clone"_s, onGuiThread()}); }

    std::vector<std::pair<QString, bool>> calls;  // (step, on the GUI thread)
    QStringList args;
    std::shared_ptr<KsScmSpecificState> received_state;
    // Stands for the backend's real work. It succeeds unless a test puts in a function that
    // answers false or throws.
    std::function<bool()> step = [] { return true; };
};

// Takes the main window's part for the add-project command: it supplies a parent widget and the
// backend's handlers, and notes the projects handed over for the tree.
class TestHost : public KsScmAddProjectHost {
public:
    QWidget *addProjectWindow() override { return &window; }
    // Only git has handlers. The scan test adds an svn project through this host, so adding an
    // existing working copy has to manage with null.
    KsScmAddProjectHandlers *addProjectHandlers(const QString &scm_type) override {
        return scm_type == u"git" ? &handlers : nullptr;
    }
    KsTask<void> addProjectToTree_Bg(std::shared_ptr<Project> prefs_project) override {
        added.push_back(prefs_project);
        // The tree's refresh is a routine of its own steps.
        co_await ksApp()->switchToBackground();
        // Set after the switch, so it is true only if the refresh really got to leave the GUI
        // thread.
        refresh_on_worker = !onGuiThread();
        // Switches back before ending, so the refresh does not finish on the worker.
        co_await ksApp()->switchToForeground();
    }

    QWidget window;
    TestHandlers handlers;
    std::vector<std::shared_ptr<Project>> added;
    bool refresh_on_worker = false;
};

// Sets the flag once the command has ended, the host's tree refresh included. The pointers are
// parameters, so the coroutine holds its own copies across its suspensions.
KsTask<void> addAndFlag(KsScmApp *app, KsScmAddProjectHost *host, bool *finished) {
    co_await ksProjectActionAdd_Bg(app, host);
    *finished = true;
}

// Runs the add-project command as the main window would and waits for it.
bool runAddProject(KsScmApp *app, KsScmAddProjectHost *host) {
    bool finished = false;
    // The command moves between threads, so run() can return before it is done. The wait on the
    // flag is what makes this function's answer mean that the command has finished.
    auto run = app->wrapWithThreadSwitcher(KsHandler<>([&] { return addAndFlag(app, host, &finished); }), u"add"_s);
    run();
    return ks_test::ksWaitFor([&] { return finished; });
}

QAbstractButton *button(QWizard &wizard, QWizard::WizardButton which) { return wizard.button(which); }

// click() does nothing on a disabled button, so the check reports the page at once instead of
// letting a later step fail on the wrong one. The ASSERT leaves this helper, not the calling test.
void clickNext(QWizard &wizard) {
    ASSERT_TRUE(button(wizard, QWizard::NextButton)->isEnabled()) << "on page " << wizard.currentId();
    button(wizard, QWizard::NextButton)->click();
}

// The start page's button group uses the page ids as button ids, so one number both ticks the way
// and names the page that Next must open: 5 browses, 6 clones with git, 7 initialises with git.
void chooseWay(KsScmAddProjectWizard &wizard, int page_id) {
    auto *start = static_cast<PageAddProjectStart *>(wizard.page_start);
    start->buttons->button(page_id)->click();
    clickNext(wizard);
    ASSERT_EQ(wizard.currentId(), page_id);
}

// The page must be a KsWizardPage with its feedback widget in place; neither is checked.
QString feedback(QWizardPage *page) { return static_cast<KsWizardPage *>(page)->grid_layout->feedback->toPlainText(); }

// Answers the wizard with a script and every folder picker with *pick.
struct WizardRunner {
    std::function<void(KsScmAddProjectWizard &)> script;
    // With no value the picker is rejected, as if the user had cancelled it.
    std::optional<QString> pick;
    // The handler keeps a pointer to this runner, so the runner must outlive the returned object.
    // The tests declare it first, which makes it the last to be destroyed.
    KsScopedModalRunner install() {
        return KsScopedModalRunner([this](QDialog &dialog, const std::function<int()> &) {
            // A picker opens while the wizard's script is still running, when the script clicks a
            // browse button, so the same handler is entered again and has to tell the two dialogs
            // apart.
            if (auto *picker = qobject_cast<QFileDialog *>(&dialog)) {
                if (pick) {
                    picker->selectFile(*pick);
                    dialog.accept();  // QFileDialog's own accept checks the choice
                } else {
                    picker->reject();
                }
                return picker->result();
            }
            // A dialog of another kind makes this cast throw instead of being driven as a wizard.
            auto &wizard = dynamic_cast<KsScmAddProjectWizard &>(dialog);
            // A QWizard enters its start page when it is shown; before that there is no current
            // page for the script to work on.
            wizard.show();
            script(wizard);
            // A failed ASSERT ends the script but not the dialog. Rejecting a wizard that is still
            // open lets the command go on as after a cancel.
            if (wizard.isVisible())
                wizard.reject();
            return wizard.result();
        });
    }
};

// Gives each test a temporary folder tree, the two test backends and one known project. The
// application outlives the tests, so SetUp saves what it replaces and TearDown puts it back.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = scmApp();
        ASSERT_TRUE(app && app->prefs);
        ASSERT_TRUE(tmp.isValid());
        // The tests build the expected paths from this text, so it is brought into clean form
        // first.
        root = QDir::cleanPath(tmp.path());
        saved_factories = app->all_factories;
        // Has to come before a test builds its wizard, whose pages are taken from the registered
        // factories.
        app->all_factories = {gitFactory(&log), svnFactory(&log)};
        defaults = ks_scm_preferences::projectsDefaults(*app->prefs);
        saved_new_projects_folder = defaults->new_projects_folder;
        // New folders are proposed below this one and the scan starts from it, so both stay inside
        // the temporary tree.
        defaults->new_projects_folder = root;
        // Noted before the fixture adds its own project, so that TearDown can tell the names that
        // were there before from those added since.
        for (const auto &p : app->prefs->getAllProjects())
            saved_names.insert(p->name);

        // The tree has two git folders, one svn folder a level deeper with the second marker name,
        // and a folder without a marker. The first is also registered as a project below, so the
        // wizard has a duplicate to refuse or leave out.
        mkdir(u"existing/.git"_s);
        mkdir(u"wc1/.git"_s);
        mkdir(u"deeper/wc2/_svn"_s);
        mkdir(u"plain"_s);
        app->prefs->addProject(std::make_shared<Project>(u"Existing"_s, u"git"_s, root + u"/existing"_s));
    }
    // Goes by the names that SetUp saved, so the fixture's own project and those added by the test
    // are removed alike.
    void TearDown() override {
        for (const auto &p : app->prefs->getAllProjects())
            if (!saved_names.contains(p->name))
                app->prefs->delProject(p->name);
        defaults->new_projects_folder = saved_new_projects_folder;
        app->all_factories = saved_factories;
    }
    void mkdir(const QString &rel) { ASSERT_TRUE(QDir(root).mkpath(rel)); }

    KsScmApp *app = nullptr;
    QTemporaryDir tmp;
    QString root;
    // The factories hold a pointer to it, so TearDown takes them out of the application before it
    // is destroyed.
    PageLog log;
    KsScmFactories saved_factories;
    std::shared_ptr<ks_scm_preferences::General> defaults;
    std::optional<QString> saved_new_projects_folder;
    QSet<QString> saved_names;
};

TEST_F(WizardTest, PageIdsFollowSortedScmNamesAndTheStartPageGroupsThem) {
    // Registry order svn before git: ids still go by name, detection by
    // registry order.
    app->all_factories = {svnFactory(&log), gitFactory(&log)};
    KsScmAddProjectWizard wizard(app);
    EXPECT_EQ(wizard.windowTitle(), u"Add Project Wizard - Scm Kestrum"_s);
    // The first five ids are there without a backend. Behind them come the backends' pages, clone
    // before init: git has 6 and 7, and svn has 8 because it offers no init page.
    EXPECT_EQ(wizard.pageIds(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(wizard.all_clone_pages.at(6)->getScmType(), u"git"_s);
    EXPECT_EQ(wizard.all_init_pages.at(7)->getScmType(), u"git"_s);
    EXPECT_EQ(wizard.all_clone_pages.at(8)->getScmType(), u"svn"_s);

    QStringList texts;
    auto *start = static_cast<PageAddProjectStart *>(wizard.page_start);
    // Reads the start page from top to bottom, marking the ticked button with (*). A layout item
    // without a widget matches neither cast and is passed over.
    for (int i = 0; i < start->layout()->count(); ++i) {
        QWidget *w = start->layout()->itemAt(i)->widget();
        if (auto *b = qobject_cast<QRadioButton *>(w))
            texts << (b->isChecked() ? u"(*) "_s : u"( ) "_s) + b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            texts << l->text();
    }
    EXPECT_EQ(texts, (QStringList{u"<b>Add an existing local project</b>"_s, u"(*) Scan for existing projects"_s,
                                  u"( ) Browse for an existing project"_s, u"<b>Add an external project</b>"_s,
                                  u"( ) Clone git"_s, u"( ) Clone svn"_s, u"<b>Create an empty project</b>"_s,
                                  u"( ) Init git"_s}));

    mkdir(u"both/.git"_s);
    mkdir(u"both/.svn"_s);
    // Both markers are present, so the order alone decides: svn is registered first here, though
    // git comes first by name.
    EXPECT_EQ(wizard.detectScmTypeForFolder(root + u"/both"_s), u"svn"_s);

    // With no backend registered the five fixed pages remain, and wc1 is not recognised in spite
    // of its .git folder.
    app->all_factories.clear();
    KsScmAddProjectWizard bare(app);
    EXPECT_EQ(bare.pageIds(), (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(bare.detectScmTypeForFolder(root + u"/wc1"_s), std::nullopt);
}

TEST_F(WizardTest, AddsAnExistingWorkingCopyByBrowsing) {
    WizardRunner runner;
    runner.pick = root + u"/wc1"_s;
    runner.script = [&](KsScmAddProjectWizard &wizard) {
        chooseWay(wizard, 5);
        auto *page = static_cast<PageAddProjectBrowseExisting *>(wizard.currentPage());
        EXPECT_EQ(page->title(), u"Add SCM Project"_s);
        // One page goes through the three texts in turn, so the message must follow the field and
        // Next must stay disabled throughout.
        const struct {
            QString text;
            QString message;
        } refused[] = {
            {u""_s, u"Fill in the project folder"_s},
            {root + u"/plain"_s, root + u"/plain is not a project folder"_s},
            // Compared as paths: a trailing slash is the same folder.
            {root + u"/existing/"_s, u"Project folder "_s + root + u"/existing has already been added"_s},
        };
        for (const auto &c : refused) {
            page->project_folder->setText(c.text);
            EXPECT_FALSE(button(wizard, QWizard::NextButton)->isEnabled()) << s(c.text);
            EXPECT_EQ(feedback(page), c.message);
        }
        // Opens the folder picker, which the runner answers with the path in pick.
        page->browse_button->click();
        EXPECT_EQ(page->project_folder->text(), root + u"/wc1"_s);
        clickNext(wizard);

        ASSERT_EQ(wizard.currentId(), KsScmAddProjectWizard::page_id_name);
        auto *name_page = static_cast<PageAddProjectName *>(wizard.currentPage());
        EXPECT_EQ(name_page->title(), u"Add GIT Project"_s);
        // The proposed name is the last part of the chosen folder.
        EXPECT_EQ(name_page->name->text(), u"wc1"_s);
        // Names are compared without regard to case, so eXISTING clashes with Existing, and a name
        // of blanks counts as no name.
        for (const QString &bad : {u"eXISTING"_s, u"  "_s}) {
            name_page->name->setText(bad);
            EXPECT_FALSE(button(wizard, QWizard::FinishButton)->isEnabled()) << s(bad);
            EXPECT_EQ(feedback(name_page), u"Pick a name for new project that is not in use for another project"_s);
        }
        // The blanks around the name are dropped: the project is found as "New Name" further down.
        name_page->name->setText(u" New Name "_s);
        ASSERT_TRUE(button(wizard, QWizard::FinishButton)->isEnabled());
        button(wizard, QWizard::FinishButton)->click();
    };
    auto installed = runner.install();
    TestHost host;
    ASSERT_TRUE(runAddProject(app, &host));

    // The working copy exists already, so no init or clone step may run.
    EXPECT_TRUE(host.handlers.calls.empty());
    ASSERT_EQ(host.added.size(), 1u);
    const auto project = app->prefs->getProject(u"New Name"_s);
    // The host must get the very object that the preferences hold, not an equal copy.
    EXPECT_EQ(host.added.front(), project);
    EXPECT_EQ(project->scm_type, u"git"_s);
    EXPECT_EQ(project->path, root + u"/wc1"_s);
    EXPECT_TRUE(host.refresh_on_worker);

    // Reads the file back, to show that the command has saved the preferences and not just changed
    // them in memory.
    QFile file(ks_platform::getPreferencesFilename());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(u"<project name=\"New Name\" path=\""_s + root + u"/wc1\" scm_type=\"git\"/>"_s))
        << s(text);
    // Every existing, clone and init page was told that the wizard ended.
    EXPECT_EQ(log.free_resources, (std::map<std::string, int>{{"Clone git", 1}, {"Init git", 1}, {"Clone svn", 1}}));
}

TEST_F(WizardTest, AddsAnExistingWorkingCopyFoundByTheScan) {
    WizardRunner runner;
    runner.script = [&](KsScmAddProjectWizard &wizard) {
        clickNext(wizard);  // the scan is the way ticked at first
        auto *page = static_cast<PageAddProjectScanForExisting *>(wizard.currentPage());
        ASSERT_EQ(wizard.currentId(), 4);
        // The scan has its own thread, so the test waits for the closing text before it looks at
        // the list.
        ASSERT_TRUE(ks_test::ksWaitFor([&] { return page->scan_progress->text().startsWith(u"Scan completed."); }));
        // existing, wc1, deeper/wc2 found; existing is already a project,
        // so the count is of the two listed. Scanned: root, deeper, plain.
        EXPECT_EQ(page->scan_progress->text(),
                  u"Scan completed. Found 2 projects. Not listed: 1 project already added. Scanned 3 folders."_s);
        ASSERT_EQ(page->wc_list->count(), 2);
        EXPECT_EQ(page->wc_list->item(0)->text(), u"git: "_s + root + u"/wc1"_s);
        EXPECT_EQ(page->wc_list->item(1)->text(), u"svn: "_s + root + u"/deeper/wc2"_s);
        // A finished scan is not enough to go on: a row must be selected first.
        EXPECT_FALSE(button(wizard, QWizard::NextButton)->isEnabled());

        page->wc_list->setCurrentRow(1);
        EXPECT_TRUE(button(wizard, QWizard::NextButton)->isEnabled());
        // The completeness check after the scan empties the progress line.
        EXPECT_EQ(page->scan_progress->text(), QString());
        clickNext(wizard);
        // Leaving the page drops the scan's thread object.
        EXPECT_EQ(page->thread, nullptr);

        auto *name_page = static_cast<PageAddProjectName *>(wizard.currentPage());
        EXPECT_EQ(name_page->title(), u"Add SVN Project"_s);
        EXPECT_EQ(name_page->name->text(), u"wc2"_s);

        // Back to the start and in again: no new scan, list and selection kept.
        wizard.back();
        // The step back before this one returned to the scan page; this one reaches the start
        // page.
        wizard.back();
        clickNext(wizard);
        EXPECT_EQ(page->thread, nullptr);
        EXPECT_EQ(page->wc_list->count(), 2);
        EXPECT_EQ(page->wc_list->currentRow(), 1);
        clickNext(wizard);
        button(wizard, QWizard::FinishButton)->click();
    };
    auto installed = runner.install();
    TestHost host;
    ASSERT_TRUE(runAddProject(app, &host));
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_EQ(host.added.front()->name, u"wc2"_s);
    EXPECT_EQ(host.added.front()->scm_type, u"svn"_s);
    EXPECT_EQ(host.added.front()->path, root + u"/deeper/wc2"_s);
}

// Slow to list the start folder, as a large tree would be.
class SlowFileSystem : public KsScanFileSystem {
public:
    // The sleep holds up the scan's thread, not the GUI, so the test has time to press Cancel
    // while the first listing is still going on.
    QStringList listFolder(const QString &folder) const override {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return KsScanFileSystem::listFolder(folder);
    }
};

TEST_F(WizardTest, CancellingStopsTheRunningScanFirst) {
    KsScmAddProjectWizard wizard(app);
    // Must be set before Next, because entering the scan page starts the thread.
    wizard.scan_file_system = std::make_shared<SlowFileSystem>();
    wizard.show();
    clickNext(wizard);
    auto *page = static_cast<PageAddProjectScanForExisting *>(wizard.currentPage());
    // A QPointer turns null if the thread object is deleted, so the check after Cancel can accept
    // either a deleted thread or a finished one.
    QPointer<ScanForScmRepositoriesThread> thread = page->thread;
    ASSERT_TRUE(thread && thread->isRunning());
    button(wizard, QWizard::CancelButton)->click();
    // Stopped and waited for before the wizard went on: nothing was found
    // once the stop flag was set.
    EXPECT_EQ(page->thread, nullptr);
    EXPECT_TRUE(!thread || thread->isFinished());
    // Delivers what the thread may still have queued for the page, so a late result would show up
    // in the count.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(page->wc_list->count(), 0);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

TEST_F(WizardTest, ClonesThroughTheBackendPage) {
    std::shared_ptr<TestState> state;
    WizardRunner runner;
    runner.script = [&](KsScmAddProjectWizard &wizard) {
        chooseWay(wizard, 6);
        auto *page = static_cast<TestClonePage *>(wizard.currentPage());
        EXPECT_FALSE(button(wizard, QWizard::NextButton)->isEnabled());
        EXPECT_EQ(feedback(page), u"Fill in a repository URL"_s);
        // The test page passed ssh and https to its base, so ftp is refused by name.
        page->url->setText(u"ftp://host/x"_s);
        EXPECT_EQ(feedback(page), u"Scheme ftp is not supported. Use one of ssh, https"_s);
        // The blanks are dropped, and the last part without .git becomes the folder name: repo.git
        // gives repo below the new projects folder.
        page->url->setText(u"  https://host/group/repo.git "_s);
        clickNext(wizard);

        ASSERT_EQ(wizard.currentId(), KsScmAddProjectWizard::page_id_folder);
        auto *folder_page = static_cast<PageAddProjectFolder *>(wizard.currentPage());
        EXPECT_EQ(folder_page->project_folder->text(), root + u"/repo"_s);
        EXPECT_EQ(feedback(folder_page), root + u"/repo will be created"_s);
        clickNext(wizard);
        // Taken while the wizard is still open, as the page is not to be used once the wizard has
        // ended. Leaving the clone page has already created the state.
        state = page->state;

        auto *name_page = static_cast<PageAddProjectName *>(wizard.currentPage());
        EXPECT_EQ(name_page->name->text(), u"repo"_s);
        button(wizard, QWizard::FinishButton)->click();
    };
    auto installed = runner.install();
    TestHost host;
    ASSERT_TRUE(runAddProject(app, &host));

    // The clone itself must run off the GUI thread, while the steps before and after it run on it.
    const std::vector<std::pair<QString, bool>> expected{
        {u"pre-clone"_s, true}, {u"clone"_s, false}, {u"post-clone"_s, true}};
    EXPECT_EQ(host.handlers.calls, expected);
    const QString folder = root + u"/repo"_s;
    // Three entries from the pre-clone step, then three from the clone step: both get the trimmed
    // URL and the same folder.
    EXPECT_EQ(host.handlers.args, (QStringList{u"repo"_s, u"https://host/group/repo.git"_s, folder, u"repo"_s,
                                               u"https://host/group/repo.git"_s, folder}));
    ASSERT_TRUE(state);
    EXPECT_EQ(host.handlers.received_state, state);
    ASSERT_EQ(host.added.size(), 1u);
    EXPECT_EQ(app->prefs->getProject(u"repo"_s)->path, folder);
}

TEST_F(WizardTest, FolderPageProposesANameFromTheUrl) {
    // The proposal and the message are given without the temporary root, which is put in front
    // when they are compared.
    const struct {
        QString url;
        QString proposal;
        QString message;
        bool next;
    } cases[] = {
        {u"ssh://host/one"_s, u"/one"_s, u"/one will be created"_s, true},
        {u"https://host/a/two.git"_s, u"/two"_s, u"/two will be created"_s, true},
        // Trailing slashes: the last part before them.
        {u"https://host/a/"_s, u"/a"_s, u"/a will be created"_s, true},
        {u"https://host/repo/"_s, u"/repo"_s, u"/repo will be created"_s, true},
        {u"https://host/group/repo.git/"_s, u"/repo"_s, u"/repo will be created"_s, true},
        {u"ssh://host/some/proj//"_s, u"/proj"_s, u"/proj will be created"_s, true},
        // No path: the host's name, never its port's colon or the folder itself.
        {u"https://127.0.0.1:51023/"_s, u"/127.0.0.1"_s, u"/127.0.0.1 will be created"_s, true},
        {u"ssh://user@host:22/"_s, u"/host"_s, u"/host will be created"_s, true},
        // A ".git" folder's name is the one before it.
        {u"https://host/repo/.git"_s, u"/repo"_s, u"/repo will be created"_s, true},
    };
    for (const auto &c : cases) {
        // Built anew for each URL, so a folder proposed for one case cannot linger in the next.
        // The wizard is rejected without running the command, so nothing is cloned.
        KsScmAddProjectWizard wizard(app);
        wizard.show();
        chooseWay(wizard, 6);
        static_cast<TestClonePage *>(wizard.currentPage())->url->setText(c.url);
        clickNext(wizard);
        auto *page = static_cast<PageAddProjectFolder *>(wizard.currentPage());
        EXPECT_EQ(page->project_folder->text(), root + c.proposal) << s(c.url);
        EXPECT_EQ(feedback(page), root + c.message) << s(c.url);
        EXPECT_EQ(button(wizard, QWizard::NextButton)->isEnabled(), c.next) << s(c.url);
        wizard.reject();
    }
}

TEST_F(WizardTest, InitialisesThroughTheBackendPage) {
    WizardRunner runner;
    runner.script = [&](KsScmAddProjectWizard &wizard) {
        chooseWay(wizard, 7);
        auto *page = static_cast<TestInitPage *>(wizard.currentPage());
        // The default parent folder exists: Next waits for a new name.
        EXPECT_EQ(page->project_folder->text(), root);
        EXPECT_FALSE(button(wizard, QWizard::NextButton)->isEnabled());
        EXPECT_EQ(feedback(page), root + u" already exists pick another folder name"_s);
        // The trailing blank is not part of the folder name: the message and the project's path
        // both use fresh without it.
        page->project_folder->setText(root + u"/fresh "_s);
        EXPECT_EQ(feedback(page), root + u"/fresh will be created"_s);
        clickNext(wizard);
        auto *name_page = static_cast<PageAddProjectName *>(wizard.currentPage());
        EXPECT_EQ(name_page->name->text(), u"fresh"_s);
        button(wizard, QWizard::FinishButton)->click();
    };
    auto installed = runner.install();
    TestHost host;
    ASSERT_TRUE(runAddProject(app, &host));
    const std::vector<std::pair<QString, bool>> expected{
        {u"pre-init"_s, true}, {u"init"_s, false}, {u"post-init"_s, true}};
    EXPECT_EQ(host.handlers.calls, expected);
    const QString folder = root + u"/fresh"_s;
    // The pre-init step gets the name, no URL and the folder; the init step gets the folder alone,
    // which makes four entries.
    EXPECT_EQ(host.handlers.args, (QStringList{u"fresh"_s, u"None"_s, folder, folder}));
    EXPECT_EQ(app->prefs->getProject(u"fresh"_s)->path, folder);
}

TEST_F(WizardTest, ABackendStepThatFailsAddsNoProject) {
    // A backend can fail by answering false or by throwing, and both must end the same way.
    const struct {
        const char *name;
        std::function<bool()> step;
    } cases[] = {
        {"answers false", [] { return false; }},
        {"throws", []() -> bool { throw KsError(u"clone exploded"_s); }},
    };
    // Each round has its own runner and host, and the installed handler is gone before the next
    // round installs another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WizardRunner runner;
        runner.script = [&](KsScmAddProjectWizard &wizard) {
            chooseWay(wizard, 7);
            static_cast<TestInitPage *>(wizard.currentPage())->project_folder->setText(root + u"/never"_s);
            clickNext(wizard);
            button(wizard, QWizard::FinishButton)->click();
        };
        auto installed = runner.install();
        TestHost host;
        host.handlers.step = c.step;
        // Reaching the flag also shows that the thrown error stays inside the command; had it
        // escaped, addAndFlag would not have set it.
        ASSERT_TRUE(runAddProject(app, &host));
        // The last step still runs, so the backend restores its status texts.
        ASSERT_EQ(host.handlers.calls.size(), 3u);
        EXPECT_EQ(host.handlers.calls.back().first, u"post-init"_s);
        EXPECT_TRUE(host.added.empty());
        // Looked up by path, so the project would be found under whatever name the wizard had
        // proposed.
        EXPECT_EQ(app->prefs->getProjectByPath(root + u"/never"_s), nullptr);
    }

    // Cancelled: nothing at all.
    WizardRunner runner;
    // Rejects on the first page, so the command gets a cancelled wizard before a way has been
    // chosen.
    runner.script = [](KsScmAddProjectWizard &wizard) { wizard.reject(); };
    auto installed = runner.install();
    TestHost host;
    ASSERT_TRUE(runAddProject(app, &host));
    EXPECT_TRUE(host.handlers.calls.empty());
    EXPECT_TRUE(host.added.empty());
}

}  // namespace
