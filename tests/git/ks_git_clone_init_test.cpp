// The wizard's clone and init over real git: a clone held by a server gone
// silent, or an init held in git itself, shows in the status bar with
// Cancel; the cancel leaves the folder as it was, adds no project, and the
// next try to the same place works. A password typed into the clone URL
// reaches git through its prompt and is kept nowhere.
#include "git/ks_git_clone_page.h"
#include "git/ks_git_init_page.h"
#include "git/ks_git_preferences.h"
#include "git/ks_git_project_settings_dialog.h"
#include "git/ks_git_runner.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_git_http_server.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "shell/ks_scm_wizard_add.h"
#include "shell/ks_scm_wizard_pages.h"

#include "foundation/ks_dialog.h"

#include <QDir>
#include <QFile>
#include <QAbstractButton>
#include <QLabel>
#include <QRadioButton>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::pidIn;
using ks_test::processGone;

// Runs the add-project command for real clones and inits and compares what is left on disk, in the
// project list and in the log. The fixture's start() launches the command and hands back a flag
// that turns true when it ends; a second flag, added, carries the command's own result. To cancel
// at a known moment, a test first waits for proof that git is stuck: a connection held by a silent
// proxy, or a pid file written by a wrapper script standing in for git. Both runs of a cancelled
// request share one target, so a leftover of the first would show in the second.
QString S(const char *text) { return QString::fromUtf8(text); }

// Hidden entries are listed too, so a left-over .git counts. A folder that does not exist also
// gives an empty list, which is why the tests check existence separately.
QStringList entriesOf(const QString &folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Adds to the window fixture an HTTP server that asks for a login and serves one bare repository,
// along with the helpers that start, cancel and hold an add.
class GitCloneInit : public GitWindow {
protected:
    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("Pw-secret-91");
    // Made in SetUp because it needs the repositories' root and environment. It is not reset in
    // TearDown, so it lives until the fixture object itself is destroyed.
    std::unique_ptr<KsGitHttpServer> server;
    QString served;

    void SetUp() override {
        GitWindow::SetUp();
        served = repos.root() + S("/served");
        QDir().mkpath(served);
        server = std::make_unique<KsGitHttpServer>(served, user, password, repos.root() + S("/server.log"),
                                                   repos.environment());
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(server->isRunning()) << s(server->startError());
        const QString seed = repos.newRepo(S("seed"));
        repos.write(seed, S("a.txt"), "one\n");
        repos.commitAll(seed, S("seed commit"));
        // The clone URLs ask for /r.git, which is this bare copy below the served folder. Its one
        // commit holds a.txt with "one", the content the tests read back from a finished clone.
        repos.git(repos.root(), {S("clone"), S("--quiet"), S("--bare"), seed, served + S("/r.git")});
        open();
    }
    void TearDown() override {
        // The git program is set through a free function and is not kept in the fixture, so a
        // wrapper path set by one test would otherwise reach the next test in the same process.
        ksGitSetProgram({});
        GitWindow::TearDown();
    }

    // The add-project command's steps for a clone or an init, started as
    // the wizard's OK starts them; the end is marked.
    std::shared_ptr<bool> start(const KsScmAddProjectRequest &request, std::shared_ptr<bool> added) {
        // Shared and captured by value, as added is: a failed assertion can leave the test body
        // while the command still runs, and the flags must outlive that.
        auto done = std::make_shared<bool>(false);
        KsHandler<> handler([this, request, added, done] {
            // cloneProject gets only a raw pointer to the result; the copy of added in this lambda
            // is what owns the bool behind it.
            return ksRunAndMark([this, request, added] { return cloneProject(app, window, request, added.get()); },
                                done);
        });
        // The wrapped handler is called at once, but the command need not be over when start
        // returns. Callers wait for done before they look at results.
        app->wrapWithThreadSwitcher(std::move(handler), S("test"))();
        return done;
    }
    // The project name is fixed to "fetched", and the status and log texts are built from it:
    // "Clone fetched", "Cancelled: Clone fetched".
    KsScmAddProjectRequest cloneRequest(const QString &target, const QString &url) const {
        return {KsScmAddProjectWizard::action_clone, S("git"), S("fetched"), target, url,
                std::make_shared<KsGitScmSpecificState>(std::nullopt, false)};
    }
    // A failed ASSERT returns from this helper only, not from the calling test. The caller has to
    // clear the log records beforehand, or a "Cancelled" line of an earlier case with the same
    // text would end the last wait too soon.
    void cancelThroughTheStatusBar(const QString &what) {
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); })) << "no Cancel while git waits";
        EXPECT_EQ(window->status_operation->text(), what);
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: ") + what); }));
    }
    // Compares whole lines and counts repeats, so a cancel reported twice gives 2 and fails a
    // check for 1.
    int countLogged(const QString &line) const {
        int n = 0;
        for (const auto &r : logged->records)
            n += r.second == line ? 1 : 0;
        return n;
    }
    // A git that holds an init into a folder named NAME while "arm-NAME"
    // exists in base.
    void holdInits(const QString &base) {
        QDir().mkpath(base);
        const QString wrapper = base + S("/git");
        QFile f(wrapper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The blanks around $* let init match only as a whole argument. The pid is written to a
        // .tmp file and then moved, so a reader never sees a half-written one. The wait ends when
        // the release file appears, or after 1200 rounds of 0.05 s, about a minute, so a broken
        // test leaves no endless process. The exec keeps the pid: the number in the file belongs
        // to the waiting shell and, after it, to git.
        f.write(QStringLiteral("#!/bin/sh\n"
                               "case \" $* \" in *' init '*)\n"
                               "  for a in \"$@\"; do\n"
                               "    n=$(basename \"$a\")\n"
                               "    if [ -e '%1/arm-'\"$n\" ]; then\n"
                               "      echo $$ > '%1/pid-'\"$n\"'.tmp' && mv '%1/pid-'\"$n\"'.tmp' '%1/pid-'\"$n\"\n"
                               "      i=0\n"
                               "      while [ ! -e '%1/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "    fi\n"
                               "  done ;;\n"
                               "esac\n"
                               "exec '%2' \"$@\"\n")
                    .arg(base, QStandardPaths::findExecutable(S("git")))
                    .toUtf8());
        // Closing writes out the buffered script, and Linux refuses to run a file that is still
        // open for writing.
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        // From here on git is started through this wrapper; a later call with another base
        // replaces it, and TearDown takes the last one back.
        ksGitSetProgram(wrapper);
    }
    // Serves both as the check that nothing went wrong and as the text printed when an add fails
    // unexpectedly.
    QStringList errors() const {
        QStringList out;
        for (const auto &r : logged->records)
            if (r.first >= KsLevel::Error)
                out << r.second;
        return out;
    }
};

// Each case sends the same request twice through the same proxy: once while it is silent, ended by
// Cancel, and once after it forwards again, run to the end.
TEST_F(GitCloneInit, ACancelledCloneLeavesTheFolderAsItWasAndTheNextOneWorks) {
    struct Case {
        const char *name;
        bool folder_exists;  // an empty folder the user picked
    };
    const Case cases[] = {{"new folder", false}, {"empty folder", true}};
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logged->records.clear();
        // The first case ends with a project named "fetched" on the list, and the second adds one
        // of the same name.
        app->prefs->all_projects->clear();
        const QString target = repos.root() + QStringLiteral("/fetched%1").arg(index++);
        if (c.folder_exists) {
            ASSERT_TRUE(QDir().mkpath(target));
        }
        ks_test::SilentProxy proxy(server->port());
        ASSERT_NE(proxy.port(), 0);
        // Silent before the clone starts, so that its connection is held from the beginning.
        proxy.goSilent();
        // Only the user name is in this URL; the password comes from the login answer below, once
        // the server can ask for it.
        const QString url = QStringLiteral("http://%1@127.0.0.1:%2/r.git").arg(user).arg(proxy.port());
        DialogAnswers answers;
        answers.login = [this](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
        auto installed = answers.install();
        // Read before both runs and compared after them, so a git started on the GUI thread by the
        // cancelled clone or by the finished one shows as a difference.
        const quint64 gui_before = ksGitProcessesStartedOnGuiThread();

        // Starts as true so that the cancelled command has to write false itself; with false here,
        // a result never written would pass.
        auto added = std::make_shared<bool>(true);
        auto done = start(cloneRequest(target, url), added);
        // Waits until the proxy really holds a connection, so the cancel meets a git waiting on
        // the network and not one yet to start.
        ASSERT_TRUE(ksWaitFor([&] { return proxy.silentConnections() >= 1; }));
        cancelThroughTheStatusBar(S("Clone fetched"));
        ASSERT_TRUE(ksWaitFor([&] { return *done; }));
        idle();
        EXPECT_FALSE(*added);
        EXPECT_EQ(app->prefs->getProjectByPath(target), nullptr);
        // An empty folder picked by the user must survive the cancel, while one that was not there
        // before must be gone again.
        EXPECT_EQ(QFileInfo::exists(target), c.folder_exists);
        EXPECT_EQ(entriesOf(target), QStringList());
        EXPECT_EQ(countLogged(S("Cancelled: Clone fetched")), 1);
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));

        // The proxy keeps its port, so the URL of the second try is the same as that of the first.
        proxy.forwardAgain();
        *added = false;
        done = start(cloneRequest(target, url), added);
        ASSERT_TRUE(ksWaitFor([&] { return *done; }, 60000));
        idle();
        EXPECT_TRUE(*added) << s(errors().join(u'\n'));
        EXPECT_NE(app->prefs->getProjectByPath(target), nullptr);
        EXPECT_EQ(repos.read(target, S("a.txt")), QByteArray("one\n"));
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
    }
}

TEST_F(GitCloneInit, ACancelledInitLeavesNoRepositoryAndTheNextOneWorks) {
    // git init runs no hook: git itself is held, by a wrapper that waits
    // while the test arms it.
    const QString base = repos.root() + S("/held");
    QDir().mkpath(base);
    // The test steers the wrapper through files: arm switches the hold on, release ends it, and
    // marker receives the pid of the held process.
    const QString arm = base + S("/arm"), release = base + S("/release"), marker = base + S("/pid");
    const QString wrapper = base + S("/git");
    QFile f(wrapper);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Here a single arm file holds any init, whatever folder it names. Other git commands pass
    // straight on to the real program.
    f.write(QStringLiteral("#!/bin/sh\n"
                           "case \" $* \" in *' init '*) init=1 ;; esac\n"
                           "if [ -n \"$init\" ] && [ -e '%1' ]; then\n"
                           "  echo $$ > '%3.tmp' && mv '%3.tmp' '%3'\n"
                           "  i=0\n"
                           "  while [ ! -e '%2' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "fi\n"
                           "exec '%4' \"$@\"\n")
                .arg(arm, release, marker, QStandardPaths::findExecutable(S("git")))
                .toUtf8());
    f.close();
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    ksGitSetProgram(wrapper);
    // The script tests only that the file exists, so opening it for writing, which creates it
    // empty, is enough.
    ASSERT_TRUE(QFile(arm).open(QIODevice::WriteOnly));

    const QString target = repos.root() + S("/made");
    // What the window's set-up logged is not the init's.
    logged->records.clear();
    const KsScmAddProjectRequest request{KsScmAddProjectWizard::action_init, S("git"), S("made"), target,
                                         std::nullopt, nullptr};
    auto added = std::make_shared<bool>(true);
    auto done = start(request, added);
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
    // Kept for later, to check that the process itself ends and not just the command.
    const pid_t held = pidIn(marker);
    cancelThroughTheStatusBar(S("Init made"));
    ASSERT_TRUE(ksWaitFor([&] { return *done; }));
    // The command being done does not prove that its process is gone, so this is waited for on its
    // own. No release file exists yet, so the hold cannot have ended that way.
    ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
    idle();
    EXPECT_FALSE(*added);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_EQ(app->prefs->getProjectByPath(target), nullptr);
    EXPECT_EQ(countLogged(S("Cancelled: Init made")), 1);
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));

    // Without the arm file the second init is not held at all; the release file would also end any
    // wait still going on.
    QFile::remove(arm);
    QFile(release).open(QIODevice::WriteOnly);
    *added = false;
    done = start(request, added);
    ASSERT_TRUE(ksWaitFor([&] { return *done; }));
    idle();
    EXPECT_TRUE(*added) << s(errors().join(u'\n'));
    // Every git repository has a HEAD file, so its presence shows that init really ran to its end.
    EXPECT_TRUE(QFileInfo::exists(target + S("/.git/HEAD")));
    EXPECT_NE(app->prefs->getProjectByPath(target), nullptr);
}

TEST_F(GitCloneInit, APasswordInTheCloneUrlLogsInAndIsKeptNowhere) {
    const QString target = repos.root() + S("/fetched");
    // Goes straight to the server, with no proxy between, and carries both the user name and the
    // password.
    const QString url = QStringLiteral("http://%1:%2@127.0.0.1:%3/r.git").arg(user, password).arg(server->port());
    // No dialog may ask: git has the password from the URL.
    DialogAnswers answers;
    auto installed = answers.install();
    auto added = std::make_shared<bool>(false);
    auto done = start(cloneRequest(target, url), added);
    ASSERT_TRUE(ksWaitFor([&] { return *done; }, 60000));
    idle();
    ASSERT_TRUE(*added) << s(errors().join(u'\n'));
    EXPECT_EQ(repos.read(target, S("a.txt")), QByteArray("one\n"));
    // Each dialog that asked would be listed here; no entry beginning with "login|" means the
    // password did not come from a dialog.
    EXPECT_TRUE(answers.seen.filter(S("login|")).isEmpty()) << s(answers.seen.join(u'\n'));
    const QByteArray config = repos.read(target, S(".git/config"));
    EXPECT_FALSE(config.contains(password.toUtf8())) << config.toStdString();
    // The stored URL keeps the user name and loses only the password.
    EXPECT_TRUE(config.contains(QStringLiteral("http://%1@127.0.0.1:%2/r.git").arg(user).arg(server->port()).toUtf8()))
        << config.toStdString();
    // Records of every level are searched, not just the errors.
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(password)) << s(record.second);

    // Settings' origin URL shows what git keeps.
    const std::shared_ptr<Project> record = app->prefs->getProjectByPath(target);
    ASSERT_NE(record, nullptr);
    select(record->name);
    QString origin;
    // Reads the field as the settings dialog is about to run, then answers Rejected without
    // calling the function that would run it, so no setting is changed.
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        if (auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog))
            origin = settings->origin_url->text();
        return QDialog::Rejected;
    });
    trigger(S("&Project"), S("Settings…"));
    // An empty origin would pass the next check without proving anything, so the test insists on a
    // text first.
    ASSERT_TRUE(ksWaitFor([&] { return !origin.isEmpty(); }));
    EXPECT_FALSE(origin.contains(password)) << s(origin);
}

// Two adds, the first held in git: each has its own operation in the
// status bar and its own Cancel, and what each leaves on disk is its own.
TEST_F(GitCloneInit, EachOfTwoAddsIsCancelledOnItsOwn) {
    struct Case {
        const char *name;
        int cancelled;  // the operation cancelled: 0 the first, 1 the second, -1 both by the status bar
    };
    const Case cases[] = {{"the first", 0}, {"the second", 1}, {"both", -1}};
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case keeps the arm, release and pid files of one case from
        // steering the next.
        const QString base = repos.root() + QStringLiteral("/two%1").arg(index++);
        holdInits(base);
        // A case that fails leaves no hold behind.
        const std::shared_ptr<void> released(
            nullptr, [base](void *) { QFile(base + S("/release")).open(QIODevice::WriteOnly); });
        logged->records.clear();
        app->prefs->all_projects->clear();
        const QString first = base + S("/first"), second = base + S("/second");
        // Only the folder named "first" is armed. The second init goes through the same wrapper
        // but finds no arm-second and runs on unheld.
        ASSERT_TRUE(QFile(base + S("/arm-first")).open(QIODevice::WriteOnly));
        auto first_added = std::make_shared<bool>(false), second_added = std::make_shared<bool>(false);
        auto first_done =
            start({KsScmAddProjectWizard::action_init, S("git"), S("p1"), first, std::nullopt, nullptr}, first_added);
        // The first add must be inside git before the second starts; this also fixes their order
        // in the list of operations, p1 at 0 and p2 at 1.
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(base + S("/pid-first")) > 0; })) << "git was not held";
        const pid_t held = pidIn(base + S("/pid-first"));
        auto second_done =
            start({KsScmAddProjectWizard::action_init, S("git"), S("p2"), second, std::nullopt, nullptr}, second_added);
        // Checked straight after the second start with no wait between, because the second is not
        // held and could finish during one.
        ASSERT_EQ(window->runningOperations().size(), 2u);
        EXPECT_EQ(window->status_operation->text(), S("Init p1 and 1 more"));

        if (c.cancelled < 0) {
            // With two operations running, one click on the status bar's Cancel has to end both.
            window->status_cancel->click();
        } else {
            window->runningOperations()[size_t(c.cancelled)]->cancel();
            // The other goes on: the held one to its end.
            if (c.cancelled == 1) {
                // The release file is made only when the first add must finish. In the other two
                // cases the held process has to be ended by the cancel.
                ASSERT_TRUE(QFile(base + S("/release")).open(QIODevice::WriteOnly));
            }
        }
        ASSERT_TRUE(ksWaitFor([&] { return *first_done && *second_done; }));
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived its add";
        idle();
        // With cancelled at 1 the first is kept and the second is not; with 0 it is the reverse;
        // with -1 both are false and neither may leave anything.
        const bool first_kept = c.cancelled == 1, second_kept = c.cancelled == 0;
        EXPECT_EQ(*first_added, first_kept);
        EXPECT_EQ(*second_added, second_kept);
        EXPECT_EQ(QFileInfo::exists(first + S("/.git/HEAD")), first_kept);
        EXPECT_EQ(QFileInfo::exists(second + S("/.git/HEAD")), second_kept);
        // Checked apart from HEAD, since a cancelled add must not leave even an empty folder.
        EXPECT_EQ(QFileInfo::exists(first), first_kept);
        EXPECT_EQ(QFileInfo::exists(second), second_kept);
        EXPECT_EQ(app->prefs->getProjectByPath(first) != nullptr, first_kept);
        EXPECT_EQ(app->prefs->getProjectByPath(second) != nullptr, second_kept);
        EXPECT_EQ(countLogged(S("Cancelled: Init p1")), first_kept ? 0 : 1);
        EXPECT_EQ(countLogged(S("Cancelled: Init p2")), second_kept ? 0 : 1);
        EXPECT_TRUE(window->runningOperations().empty());
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    }
}

// A folder typed with ".." is taken as the folder it names: one that exists
// is refused as any existing folder is, and a new one is made where it
// really is, with nothing made on the way.
TEST_F(GitCloneInit, TheWizardTakesAFolderWithDotDotAsTheFolderItNames) {
    struct Case {
        const char *name;
        bool clone;
        const char *typed;  // under the user's folder X
        const char *made;   // where the project is made, or "" when refused
    };
    // For a folder x, "/new/.." names x itself, which exists and so is refused, while
    // "/new/../made" names x/made. The folder new does not exist at any time and must not be
    // created on the way.
    const Case cases[] = {
        {"init into an existing folder", false, "/new/..", ""},
        {"clone into an existing folder", true, "/new/..", ""},
        {"init into a new folder", false, "/new/../made", "/made"},
        {"clone into a new folder", true, "/new/../made", "/made"},
    };
    DialogAnswers answers;
    auto installed = answers.install();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logged->records.clear();
        app->prefs->all_projects->clear();
        // The user's own folder, with a file in it.
        const QString x = repos.root() + QStringLiteral("/x%1").arg(index++);
        ASSERT_TRUE(QDir().mkpath(x));
        repos.write(x, S("mine.txt"), "mine\n");
        const QString typed = x + S(c.typed);
        // index has already been raised here, so folder x0 goes with project p1.
        const QString name = QStringLiteral("p%1").arg(index);
        // Filled in while the wizard is open and checked after the command has ended.
        QString feedback;
        bool next_enabled = false;
        // Plays the user inside the running wizard. An ASSERT that fails in here leaves only this
        // lambda, and the checks after the command still run.
        answers.wizard = [&](KsScmAddProjectWizard &wizard) {
            const QString start_text = c.clone ? S("Clone Git repository") : S("Create an empty Git repository");
            QAbstractButton *choice = nullptr;
            for (QAbstractButton *button : static_cast<PageAddProjectStart *>(wizard.page_start)->buttons->buttons())
                if (button->text() == start_text)
                    choice = button;
            ASSERT_TRUE(choice) << s(start_text);
            choice->click();
            wizard.next();
            KsLineEdit *folder = nullptr;
            KsWizardPage *folder_page = nullptr;
            // The clone path has a URL page before the common folder page, while the init page
            // carries the folder field itself. Both branches end with the same two pointers, so
            // the steps after them are shared.
            if (c.clone) {
                auto *page = dynamic_cast<PageAddProjectGitClone *>(wizard.currentPage());
                ASSERT_TRUE(page);
                page->url->setText(
                    QStringLiteral("http://%1:%2@127.0.0.1:%3/r.git").arg(user, password).arg(server->port()));
                wizard.next();
                auto *page_folder = dynamic_cast<PageAddProjectFolder *>(wizard.currentPage());
                ASSERT_TRUE(page_folder);
                folder = page_folder->project_folder;
                folder_page = page_folder;
            } else {
                auto *page = dynamic_cast<PageAddProjectGitInit *>(wizard.currentPage());
                ASSERT_TRUE(page);
                folder = page->project_folder;
                folder_page = page;
            }
            folder->setText(typed);
            // Read before moving on: for a refused folder Next must be off, and the lambda then
            // returns without finishing the wizard.
            next_enabled = wizard.button(QWizard::NextButton)->isEnabled();
            feedback = folder_page->grid_layout->feedback->toPlainText();
            if (!next_enabled)
                return;
            wizard.next();
            static_cast<PageAddProjectName *>(wizard.currentPage())->name->setText(name);
            wizard.button(QWizard::FinishButton)->click();
        };
        ASSERT_TRUE(ksRunRoutine([this] { return window->projectActionAdd_Bg(); }, 60000));
        idle();
        // The whole content of the user's folder is compared, so a stray "new" would show in the
        // refused cases as well as in the accepted ones.
        EXPECT_EQ(entriesOf(x), c.made[0] ? QStringList({S("made"), S("mine.txt")}) : QStringList{S("mine.txt")});
        if (!c.made[0]) {
            EXPECT_FALSE(next_enabled);
            // The message names x itself and not the typed path with its dots.
            EXPECT_EQ(feedback, x + S(" already exists pick another folder name"));
            EXPECT_TRUE(app->prefs->getAllProjects().empty());
        } else {
            EXPECT_TRUE(next_enabled);
            EXPECT_EQ(feedback, x + S(c.made) + S(" will be created"));
            const std::shared_ptr<Project> record = app->prefs->getProject(name);
            ASSERT_TRUE(record);
            // The project is recorded under the resolved path, so a later lookup by the plain path
            // finds it.
            EXPECT_EQ(record->path, x + S(c.made));
            EXPECT_TRUE(QFileInfo::exists(x + S(c.made) + S("/.git/HEAD")));
            EXPECT_EQ(selected(), name + S(":."));
        }
        for (const auto &r : logged->records)
            EXPECT_FALSE(r.second.contains(S("has been deleted"))) << s(r.second);
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    }
}

}  // namespace
