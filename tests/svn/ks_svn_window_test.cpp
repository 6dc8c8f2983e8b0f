// The Subversion backend through the program's main window, offscreen, on a
// real repository over file://: the commit window, the information window
// and the properties dialogs as the actions open them.
#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_svn_fixture.h"

#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_factory.h"
#include "svn/ks_svn_info_dialog.h"
#include "svn/ks_svn_properties_dialogs.h"
#include "svn/ks_svn_ui_actions.h"
#include "svn/ks_svn_ui_components.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {

// Decodes the literal as UTF-8, so text such as "Checkin…" reaches the menus intact.
QString S(const char *text) { return QString::fromUtf8(text); }

// Fixture for the tests on a real working copy. SetUp puts the Subversion factory in place, builds
// the working copy, records it as project svnp and waits for the main window to finish starting.
// Tests then reach the handlers through actions() and the open commit window through
// commitWindow(), and check the outcome with the svn command line rather than the program's own
// view.
class SvnWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The old scope ends before the new one is constructed. Plain assignment would construct
        // the new factories first and destroy the old ones afterwards.
        factories.reset();
        factories = std::make_unique<KsScopedFactories>(KsScmFactories{ksMakeSvnFactory()});
        // A virtual call, made here and not in a constructor so that a derived fixture's version
        // is the one that runs.
        prepareWorkingCopy();
        auto record = std::make_shared<Project>(S("svnp"));
        record->scm_type = S("svn");
        record->path = repo.wcPath();
        app->prefs->addProject(record);

        window = new KsScmMainWindow(app, &recordingShell());
        // The projects are made once the window completes: with the private
        // configuration, which has no password stores.
        static_cast<SvnMainWindowComponents *>(window->uiComponents(S("svn")))->project_setup =
            KsSvnProjectSetup{repo.configDir(), nullptr, nullptr};
        window->resize(900, 600);
        window->show();
        // A fatal failure here ends SetUp and GoogleTest skips the test body, but TearDown still
        // runs and must cope with a half-built state.
        ASSERT_TRUE(ksWaitFor([this] { return window->init_state == KsScmMainWindow::INIT_STATE_COMPLETE; }));
        idle();
        select(S("svnp"));
        // The main table lists unchanged versioned files too. The commit window's table still
        // leaves out sub/c.txt, which the first test checks.
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }
    // Three revisions, two files changed and one not versioned.
    virtual void prepareWorkingCopy() {
        // Each of the three commits makes one revision, so the repository stands at r3 and a
        // test's first successful commit is expected as r4.
        repo.commitFile(S("a.txt"), "one\n");
        repo.commitFile(S("b.txt"), "two\n");
        repo.commitFile(S("sub/c.txt"), "three\n");
        repo.write(S("a.txt"), "one changed\n");
        repo.write(S("b.txt"), "two changed\n");
        repo.write(S("u.txt"), "not versioned\n");
    }
    // A test that failed midway can leave its commit window open. It is closed first, the event
    // loop gets a turn to finish that, and a key that is still registered is removed before the
    // base fixture goes down.
    void TearDown() override {
        if (auto *commit = commitWindow())
            commit->close();
        idle();
        if (app->hasSingleton(SvnMainWindowActions::commit_key))
            app->popSingleton(SvnMainWindowActions::commit_key);
        MainWindowFixture::TearDown();
    }

    // Null when the window has no svn components. The cast itself is unchecked and relies on the
    // svn components holding this type of actions.
    SvnMainWindowActions *actions() const {
        KsMainWindowComponents *c = window->uiComponents(S("svn"));
        return c ? static_cast<SvnMainWindowActions *>(c->ui_actions.get()) : nullptr;
    }
    // Looks the window up again at each call, so the result follows the registration: null once
    // the key is gone or if another type is held under it. The pointer is not owned, and tests
    // that outlast the window keep a QPointer beside it.
    KsSvnCommitDialog *commitWindow() const {
        return app->hasSingleton(SvnMainWindowActions::commit_key)
                   ? dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key))
                   : nullptr;
    }

    void selectRows(KsScmTableView *table, const QStringList &names) { selectTableRows(table, names); }
    // Unlike the overload that takes a table, this one also moves the focus to the table, so that
    // menu entries act on the selected files and not on the tree's folder.
    void selectRows(const QStringList &names) {
        selectTableRows(window->table_view, names);
        window->setFocusIsIn(S("table"));
    }
    // The Include column of the table, by name.
    QMap<QString, QString> includeColumn(KsScmTableView *table) const {
        // Keyed by name, so the row order does not matter. A file that is listed but not included
        // has an empty mark, while a file that is not listed has no key; value() gives an empty
        // string for both, and contains() tells them apart.
        QMap<QString, QString> marks;
        QAbstractItemModel *model = table->model();
        for (int row = 0; row < model->rowCount(); ++row)
            marks.insert(model->index(row, KsScmTableModel::col_name).data().toString(),
                         model->index(row, KsScmTableModel::col_include).data().toString());
        return marks;
    }
    // Searches the host's tool bars at any depth and returns the first action whose text matches
    // exactly, or null. Two bars may use the same action text, hence the bar title.
    static QAction *tool(QWidget *host, const QString &bar_title, const QString &text) {
        for (QToolBar *bar : host->findChildren<QToolBar *>())
            if (bar->windowTitle() == bar_title)
                for (QAction *action : bar->actions())
                    if (action->text() == text)
                        return action;
        return nullptr;
    }
    QString svnText(const QStringList &args) { return QString::fromUtf8(repo.svn(args)); }
    // The property's value, or "<none>".
    QString prop(const char *name, const char *path) {
        int code = 0;
        repo.svnMayFail({S("propget"), S("--no-newline"), S(name), S(path)}, &code);
        if (code != 0)
            return S("<none>");
        const QString value = svnText({S("propget"), S("--no-newline"), S(name), S(path)});
        return value.isEmpty() ? S("<none>") : value;
    }
    // The enabled states are brought up to date first, because triggering a disabled QAction does
    // nothing and a later wait would then run out with no hint of the cause. A missing entry fails
    // the test and returns null.
    QAction *trigger(const QString &menu, const QString &text) {
        window->updateActionEnabledStates();
        QAction *action = menuEntry(menu, text);
        EXPECT_NE(action, nullptr) << text.toStdString();
        if (!action)
            return nullptr;
        EXPECT_TRUE(action->isEnabled()) << text.toStdString();
        action->trigger();
        return action;
    }

    // Belongs to this class and not to the base, so it outlives TearDown but is destroyed before
    // the base fixture's members.
    ks_test::SvnRepoFixture repo;
};

// Follows one commit from the Checkin handler to the repository: the initial choice, the rule for
// the OK button, the window's own tools, a refresh in between, and what revision 4 finally holds.
TEST_F(SvnWindow, CommitOfTheChosenFilesLeavesTheOthersModified) {
    SvnMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    window->setFocusIsIn(S("tree"));
    window->updateActionEnabledStates();
    EXPECT_TRUE(act->enablerSvnCheckin());
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionSvnCheckin_Bg(); }, 30000));
    KsSvnCommitDialog *commit = commitWindow();
    ASSERT_NE(commit, nullptr);
    // The window can be there before its list is filled, so the test waits for the first included
    // file before it looks at the contents.
    ASSERT_TRUE(ksWaitFor([commit] { return !commit->getAllCommitIncludedFiles().isEmpty(); }));
    idle();

    // Every committable path starts included; nothing unversioned or unchanged.
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), QStringList({S("a.txt"), S("b.txt")}));
    EXPECT_EQ(commit->allIncludedFiles(), (std::set<QString>{S("a.txt"), S("b.txt")}));
    EXPECT_TRUE(commit->table_view->isColumnHidden(KsScmTableModel::col_staged));
    EXPECT_FALSE(commit->table_view->isColumnHidden(KsScmTableModel::col_include));
    QMap<QString, QString> marks = includeColumn(commit->table_view);
    EXPECT_EQ(marks.value(S("a.txt")), S("X"));
    EXPECT_EQ(marks.value(S("b.txt")), S("X"));
    EXPECT_EQ(marks.value(S("u.txt")), QString());
    // Asks for the key and not the mark: an unchanged file must have no row at all, whereas u.txt
    // above has a row with an empty mark.
    EXPECT_FALSE(marks.contains(S("sub/c.txt")));

    // The OK rule: a message that is not only blanks, and something included.
    struct Step {
        const char *message;
        std::function<void()> change;
        bool ok;
    };
    // The steps build on each other, as the included files carry over. Taking out a.txt leaves
    // b.txt, so OK stays enabled; taking out b.txt as well leaves none and disables it; removing
    // an unknown name changes nothing; putting a.txt back enables it again. The ninth step has
    // both files but no message, so OK is disabled.
    const Step steps[] = {
        {"", [] {}, false},
        {" \n\t\n", [] {}, false},
        {"Fix a\nand more", [] {}, true},
        {"Fix a\nand more", [commit] { commit->removeCommitIncludedFile(S("a.txt")); }, true},
        {"Fix a\nand more", [commit] { commit->removeCommitIncludedFile(S("b.txt")); }, false},
        {"Fix a\nand more", [commit] { commit->removeCommitIncludedFile(S("never there")); }, false},
        {"Fix a\nand more", [commit] { commit->addCommitIncludedFile(S("a.txt")); }, true},
        {"Fix a\nand more", [commit] { commit->addCommitIncludedFile(S("b.txt")); }, true},
        {"", [] {}, false},
        {"  Fix a\nand more  ", [] {}, true},
    };
    for (const Step &step : steps) {
        // The message is set before the files change, so in the steps that repeat the same message
        // the button has to react to the change of files itself.
        commit->message->setPlainText(S(step.message));
        step.change();
        EXPECT_EQ(commit->ok_button->isEnabled(), step.ok) << step.message;
    }
    // The last step typed blanks around the text. They are trimmed at both ends, while the line
    // break inside stays.
    EXPECT_EQ(commit->getMessage(), S("Fix a\nand more"));

    // The window's own tools: b.txt is left out, u.txt added and so included.
    selectRows(commit->table_view, {S("b.txt")});
    commit->updateActionEnabledStates();
    QAction *include = tool(commit, S("svn state"), S("Include"));
    ASSERT_NE(include, nullptr);
    // The tick mirrors the selected row: b.txt is included at this point, so triggering the entry
    // takes it out.
    EXPECT_TRUE(include->isChecked());
    include->trigger();
    ASSERT_TRUE(ksWaitFor([commit] { return !commit->getAllCommitIncludedFiles().contains(S("b.txt")); }));
    idle();
    EXPECT_EQ(includeColumn(commit->table_view).value(S("b.txt")), QString());
    selectRows(commit->table_view, {S("u.txt")});
    commit->updateActionEnabledStates();
    QAction *add = tool(commit, S("svn state"), S("Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isEnabled());
    add->trigger();
    // Adding puts the file under version control and also into the commit, so the list goes from
    // a.txt alone to a.txt and u.txt.
    ASSERT_TRUE(ksWaitFor([commit] { return commit->getAllCommitIncludedFiles().contains(S("u.txt")); }));
    idle();
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), QStringList({S("a.txt"), S("u.txt")}));

    // Checkin again raises the open window; a refresh keeps the choices.
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionSvnCheckin_Bg(); }, 30000));
    // The same pointer shows that no second window replaced the first, which still holds the
    // choices made above.
    EXPECT_EQ(commitWindow(), commit);
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }, 30000));
    idle();
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), QStringList({S("a.txt"), S("u.txt")}));
    EXPECT_EQ(includeColumn(commit->table_view).value(S("a.txt")), S("X"));
    EXPECT_EQ(includeColumn(commit->table_view).value(S("u.txt")), S("X"));

    commit->ok_button->click();
    // The key goes away when the window closes. The log line is waited for separately, so the test
    // does not depend on which comes first. It quotes the first line of the message and the new
    // revision.
    ASSERT_TRUE(ksWaitFor([this] { return !app->hasSingleton(SvnMainWindowActions::commit_key); }, 30000));
    ASSERT_TRUE(ksWaitFor([this] { return logged->has(S("Committed \"Fix a\" as r4")); }, 30000));
    idle();
    // b.txt is still modified, and u.txt is no longer reported as unversioned because it went in
    // with the commit.
    EXPECT_EQ(svnText({S("status")}), S("M       b.txt\n"));
    const QString changed = svnText({S("log"), S("-q"), S("-v"), S("-r"), S("4"), repo.repoUrl()});
    EXPECT_TRUE(changed.contains(S("   M /a.txt\n   A /u.txt\n"))) << changed.toStdString();
    // Each changed path is printed with one run of three spaces before its letter, so a count of 2
    // means that a.txt and u.txt are the whole revision. A third path would make it 3.
    EXPECT_EQ(changed.count(S("   ")), 2) << changed.toStdString();
    EXPECT_TRUE(svnText({S("log"), S("-r"), S("4"), repo.repoUrl()}).contains(S("Fix a\nand more")));
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();
}

// A commit refused by the repository must lose nothing: the window, the message and the choice of
// files stay, the reason is shown, and a second OK succeeds once the cause is gone.
TEST_F(SvnWindow, ARefusedCommitKeepsTheWindowForAnotherOk) {
    // The hook refuses while the marker file exists.
    const QString refuse = repo.root() + S("/refuse");
    const QString hook = repo.repoPath() + S("/hooks/pre-commit");
    {
        QFile file(hook);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // What the hook writes to its error output travels back with the refusal, which is why the
        // same words are looked for in the window and in the log below. The path is quoted for the
        // shell.
        file.write("#!/bin/sh\nif [ -e '" + QFile::encodeName(refuse) +
                   "' ]; then\n  echo 'commits are frozen today' >&2\n  exit 1\nfi\n");
        // Closed before any commit runs it, since a system may refuse to execute a file that is
        // still open for writing.
        file.close();
        // Without the execute bit the hook could not run and would refuse nothing.
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        QFile marker(refuse);
        // Opening for writing creates the file. It may stay empty, because the hook tests for its
        // existence alone.
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }
    SvnMainWindowActions *act = actions();
    window->setFocusIsIn(S("tree"));
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionSvnCheckin_Bg(); }, 30000));
    KsSvnCommitDialog *commit = commitWindow();
    ASSERT_NE(commit, nullptr);
    ASSERT_TRUE(ksWaitFor([commit] { return !commit->getAllCommitIncludedFiles().isEmpty(); }));
    idle();
    commit->removeCommitIncludedFile(S("b.txt"));
    commit->message->setPlainText(S("Fix a\nand more"));
    // Becomes null when the window is destroyed, so the wait below can tell a closed window from
    // one that stays open without touching a dead object.
    QPointer<KsSvnCommitDialog> alive(commit);

    commit->ok_button->click();
    // Ends on either outcome, the window gone or its feedback shown, so a wrongly closed window
    // fails at once with its own message and not by a timeout.
    ASSERT_TRUE(ksWaitFor([&alive] { return alive.isNull() || !alive->feedback->isHidden(); }, 30000));
    idle();
    ASSERT_FALSE(alive.isNull()) << "the refused commit closed its window";
    EXPECT_EQ(commitWindow(), commit);
    EXPECT_TRUE(commit->isVisible());
    EXPECT_EQ(commit->message->toPlainText(), S("Fix a\nand more"));
    // b.txt was taken out before the refusal and must not come back with it.
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), QStringList{S("a.txt")});
    EXPECT_TRUE(commit->ok_button->isEnabled());
    EXPECT_TRUE(commit->feedback->text().contains(S("commits are frozen today")))
        << commit->feedback->text().toStdString();
    // The refusal must reach the log as exactly one error: none would hide it, and two would mean
    // that it is reported at more than one place.
    int reports = 0;
    for (const auto &[level, text] : logged->records) {
        EXPECT_FALSE(text.contains(S("Traceback"))) << text.toStdString();
        if (level == int(KsLogLevel::Error) && text.contains(S("commits are frozen today")))
            ++reports;
    }
    EXPECT_EQ(reports, 1);
    // The whole working copy is as before, a.txt included, so the refused commit left nothing half
    // done.
    EXPECT_EQ(svnText({S("status")}), S("M       a.txt\nM       b.txt\n?       u.txt\n"));

    // Checkin raises the same window rather than opening a second one.
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionSvnCheckin_Bg(); }, 30000));
    EXPECT_EQ(commitWindow(), commit);

    // With the marker gone the hook lets commits through. OK is clicked again with nothing
    // retyped.
    ASSERT_TRUE(QFile::remove(refuse));
    commit->ok_button->click();
    ASSERT_TRUE(ksWaitFor([this] { return !app->hasSingleton(SvnMainWindowActions::commit_key); }, 30000));
    idle();
    // Still r4: the refused attempt used up no revision number.
    EXPECT_TRUE(logged->has(S("Committed \"Fix a\" as r4")));
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(svnText({S("status")}), S("M       b.txt\n?       u.txt\n"));
    EXPECT_TRUE(svnText({S("log"), S("-r"), S("4"), repo.repoUrl()}).contains(S("Fix a\nand more")));
}

TEST_F(SvnWindow, CancelClosesTheWindowAndCommitsNothing) {
    SvnMainWindowActions *act = actions();
    window->setFocusIsIn(S("tree"));
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionSvnCheckin_Bg(); }, 30000));
    KsSvnCommitDialog *commit = commitWindow();
    ASSERT_NE(commit, nullptr);
    idle();
    commit->message->setPlainText(S("not this time"));
    QPointer<KsSvnCommitDialog> alive(commit);
    commit->buttons->button(QDialogButtonBox::Cancel)->click();
    // Checked straight after the click, with no wait: cancelling must release the key at once, so
    // that another Checkin does not find the closed window.
    EXPECT_FALSE(app->hasSingleton(SvnMainWindowActions::commit_key));
    // A second close, as the main window gives every tracked window, is absorbed.
    int closed = 0;
    // Replaced after the first close, so the counter sees just what the second one does. The raw
    // pointer is still in use here, so the event loop must not run between the click and this
    // close; the idle() below is where the window is deleted.
    commit->KsSvnCommitWindow::commitClosed = [&closed] { ++closed; };
    commit->close();
    EXPECT_EQ(closed, 0);
    idle();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(svnText({S("status")}), S("M       a.txt\nM       b.txt\n?       u.txt\n"));
}

// Include changes what the window will commit, not the working copy: the
// tick shows at once and the project is not scanned for it.
TEST_F(SvnWindow, IncludeShowsItsTickWithoutAScan) {
    // As in the program: the commit window reports to the main window.
    struct TopWindow {
        // Puts the application's top window back on each way out of the test, including the early
        // return of a failed ASSERT. The saved pointer is a QPointer, so a widget destroyed
        // meanwhile is restored as null.
        KsScmApp *app;
        QPointer<QWidget> saved;
        ~TopWindow() { app->top_window = saved; }
    } const top{app, app->top_window};
    app->top_window = window;
    SvnMainWindowActions *act = actions();
    window->setFocusIsIn(S("tree"));
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionSvnCheckin_Bg(); }, 30000));
    KsSvnCommitDialog *commit = commitWindow();
    ASSERT_NE(commit, nullptr);
    ASSERT_TRUE(ksWaitFor([commit] { return commit->getAllCommitIncludedFiles().size() == 2; }));
    idle();
    QAction *include = tool(commit, S("svn state"), S("Include"));
    ASSERT_NE(include, nullptr);
    // The project's counter of published scans is what shows below whether a click caused a scan.
    const ScmProjectPtr project = window->table_view->selectedScmProject();
    ASSERT_TRUE(project);
    struct Step {
        QStringList rows;
        // The entry's tick before the click, and the marks after it.
        bool ticked;
        // The expected marks of a.txt and b.txt; u.txt is expected to have none after each step.
        const char *a, *b;
    };
    // The steps build on each other, starting with both files included. The first click takes out
    // a.txt, the second finds a mixed selection and includes both, the third takes out b.txt and
    // the fourth puts it back.
    const Step steps[] = {
        {{S("a.txt")}, true, "", "X"},
        // Not every row is included: the click includes them all.
        {{S("a.txt"), S("b.txt")}, false, "X", "X"},
        {{S("b.txt")}, true, "X", ""},
        {{S("b.txt")}, false, "X", "X"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.rows.join(u' ').toStdString() + (step.ticked ? " ticked" : " not ticked"));
        selectRows(commit->table_view, step.rows);
        // The entry follows the selection without an explicit update here, so the test waits until
        // it shows this step's state before it clicks.
        ASSERT_TRUE(ksWaitFor([&] { return include->isEnabled() && include->isChecked() == step.ticked; }));
        // Read after the selection has settled and right before the click, so that earlier scans
        // are not blamed on Include.
        const quint64 scans = project->scansPublished();
        include->trigger();
        const QMap<QString, QString> wanted{{S("a.txt"), S(step.a)}, {S("b.txt"), S(step.b)}, {S("u.txt"), QString()}};
        // Compares the whole table, so a row that appears or disappears fails as well as a wrong
        // mark. It is repeated after idle() to catch a tick that does not last.
        ASSERT_TRUE(ksWaitFor([&] { return includeColumn(commit->table_view) == wanted; }));
        idle();
        EXPECT_EQ(includeColumn(commit->table_view), wanted);
        EXPECT_EQ(include->isChecked(), !step.ticked);
        EXPECT_EQ(project->scansPublished(), scans);
    }
    commit->message->setPlainText(S("ticked"));
    EXPECT_TRUE(commit->ok_button->isEnabled());
    EXPECT_EQ(commit->getAllCommitIncludedFiles(), QStringList({S("a.txt"), S("b.txt")}));
}

// A new empty repository and its fresh checkout at r0: the first file is
// added and checked in from the program, and the next check-in follows.
class SvnNewRepositoryWindow : public SvnWindow {
protected:
    // Leaves out the base's commits, so the repository has no revision beyond r0 and a.txt starts
    // out unversioned.
    void prepareWorkingCopy() override { repo.write(S("a.txt"), "one\n"); }
};

TEST_F(SvnNewRepositoryWindow, TakesItsFirstCommitAndTheNextThroughTheCommitWindow) {
    // Looks the entry up anew at each use and reports a missing one by its text; callers check for
    // null before they trigger it.
    auto entry = [this](const char *text) {
        QAction *action = menuEntry(S("&Svn Actions"), S(text));
        EXPECT_NE(action, nullptr) << text;
        return action;
    };
    // One complete check-in from the menu entry to the closed window. A failed ASSERT in here
    // returns from the lambda, not from the test, so the log line awaited after each call is what
    // shows that the commit went through.
    auto checkIn = [&](const QString &message) {
        window->setFocusIsIn(S("tree"));
        QAction *checkin = entry("Checkin…");
        ASSERT_TRUE(checkin && checkin->isEnabled());
        checkin->trigger();
        ASSERT_TRUE(ksWaitFor([this] { return commitWindow() != nullptr; }, 30000));
        KsSvnCommitDialog *commit = commitWindow();
        // Waits for exactly a.txt, the one file that either check-in may carry.
        ASSERT_TRUE(ksWaitFor([commit] { return commit->getAllCommitIncludedFiles() == QStringList{S("a.txt")}; }));
        idle();
        commit->message->setPlainText(message);
        ASSERT_TRUE(ksWaitFor([commit] { return commit->ok_button->isEnabled(); }));
        commit->ok_button->click();
        ASSERT_TRUE(ksWaitFor([this] { return !app->hasSingleton(SvnMainWindowActions::commit_key); }, 30000));
        idle();
    };
    // Confirms the starting point, on which the r1 and r2 expected below depend.
    ASSERT_EQ(svnText({S("info"), S("--show-item"), S("revision")}), S("0\n"));
    window->setFocusIsIn(S("table"));
    selectRows(window->table_view, {S("a.txt")});
    QAction *add = entry("Add file");
    ASSERT_TRUE(add && add->isEnabled());
    add->trigger();
    // Asks the svn command line at each poll, so the wait ends when the file is really scheduled
    // for addition and not when the table says so.
    ASSERT_TRUE(ksWaitFor([this] { return svnText({S("status")}) == S("A       a.txt\n"); }, 30000));
    idle();

    checkIn(S("first"));
    ASSERT_TRUE(ksWaitFor([this] { return logged->has(S("Committed \"first\" as r1")); }, 30000));
    repo.write(S("a.txt"), "one\ntwo\n");
    // The file was changed behind the program's back, so the refresh is what lets the second
    // Checkin find it.
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }, 30000));
    idle();
    checkIn(S("second"));
    ASSERT_TRUE(ksWaitFor([this] { return logged->has(S("Committed \"second\" as r2")); }, 30000));
    idle();
    EXPECT_EQ(svnText({S("status")}), QString());
    // Reading both revisions from the repository shows that each commit stored the contents of its
    // own moment.
    EXPECT_EQ(svnText({S("cat"), S("-r"), S("2"), repo.repoUrl() + S("/a.txt")}), S("one\ntwo\n"));
    EXPECT_EQ(svnText({S("cat"), S("-r"), S("1"), repo.repoUrl() + S("/a.txt")}), S("one\n"));
    for (const auto &[level, text] : logged->records) {
        EXPECT_FALSE(text.contains(S("Traceback"))) << text.toStdString();
        EXPECT_LT(level, int(KsLogLevel::Error)) << text.toStdString();
    }
}

// Each case edits the real properties dialog in the modal runner, accepts it, and then reads the
// properties back with svn.
TEST_F(SvnWindow, PropertiesSetChangedRemovedAndRefused) {
    SvnMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    // One line ends with CR LF and the other with LF, the mix that the end-of-line case below
    // needs.
    repo.commitFile(S("mixed.txt"), "dos\r\nunix\n");
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }, 30000));
    idle();

    struct Case {
        const char *what;
        const char *file;
        std::function<void(FilePropertiesDialog &)> edit;
        std::vector<std::pair<const char *, const char *>> expected;
        QStringList refused;  // parts of the message shown
    };
    auto line = [](FilePropertiesDialog &d, const char *name) {
        return dynamic_cast<QLineEdit *>(d.propertyRow(S(name))->value_ctrl);
    };
    auto check = [](FilePropertiesDialog &d, const char *name, bool on) {
        d.propertyRow(S(name))->checkbox->setChecked(on);
    };
    // The first three cases share a.txt and build on each other: properties are set, then two
    // values change, then two of the three properties go. Reordering them would break the
    // expectations.
    const Case cases[] = {
        {"set",
         "a.txt",
         [&](FilePropertiesDialog &d) {
             check(d, "svn:executable", true);
             check(d, "svn:mime-type", true);
             line(d, "svn:mime-type")->setText(S("text/x-c"));
             // A property without a row of its own goes in through the name and value fields. Once
             // it is set the dialog lists it, so the next case finds a row for "colour".
             d.new_name_ctrl->setText(S("colour"));
             d.new_value_ctrl->setText(S("blue"));
         },
         {{"svn:executable", "*"}, {"svn:mime-type", "text/x-c"}, {"colour", "blue"}},
         {}},
        {"changed",
         "a.txt",
         [&](FilePropertiesDialog &d) {
             line(d, "svn:mime-type")->setText(S("text/plain"));
             line(d, "colour")->setText(S("red"));
         },
         {{"svn:executable", "*"}, {"svn:mime-type", "text/plain"}, {"colour", "red"}},
         {}},
        {"removed",
         "a.txt",
         [&](FilePropertiesDialog &d) {
             // Clearing the box is how a property is removed; the value beside it is not touched.
             check(d, "svn:executable", false);
             check(d, "colour", false);
         },
         {{"svn:executable", "<none>"}, {"svn:mime-type", "text/plain"}, {"colour", "<none>"}},
         {}},
        // The library refuses an end-of-line style that the file does not
        // keep; the change after it is still made.
        {"inconsistent line ends",
         "mixed.txt",
         [&](FilePropertiesDialog &d) {
             check(d, "svn:eol-style", true);
             dynamic_cast<QComboBox *>(d.propertyRow(S("svn:eol-style"))->value_ctrl)->setCurrentText(S("LF"));
             check(d, "svn:keywords", true);
             line(d, "svn:keywords")->setText(S("Id"));
         },
         {{"svn:eol-style", "<none>"}, {"svn:keywords", "Id"}},
         {S("svn:eol-style: "), S("newline")}},
        {"no such style",
         "b.txt",
         [&](FilePropertiesDialog &d) {
             check(d, "svn:needs-lock", true);
             // Typed into the free fields, the name takes a value that the row's list of choices
             // is not asked for. The library rejects it, while svn:needs-lock in the same dialog
             // is still set.
             d.new_name_ctrl->setText(S("svn:eol-style"));
             d.new_value_ctrl->setText(S("sideways"));
         },
         {{"svn:eol-style", "<none>"}, {"svn:needs-lock", "*"}},
         {S("svn:eol-style: "), S("sideways")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList boxes;
        int dialogs = 0;
        // Stands in for the user at each modal dialog: message boxes are recorded and closed, the
        // properties dialog is edited and accepted, and other dialogs are rejected.
        KsScopedModalRunner runner([&](QDialog &d, const std::function<int()> &) {
            if (auto *message = qobject_cast<QMessageBox *>(&d)) {
                boxes << message->text() + u'\n' + message->informativeText();
                return int(QMessageBox::Close);
            }
            auto *dialog = dynamic_cast<FilePropertiesDialog *>(&d);
            if (!dialog)
                return int(QDialog::Rejected);
            ++dialogs;
            c.edit(*dialog);
            dialog->accept();
            // Returns what accept() left as the result, so a dialog that declined to close would
            // not pass for an accepted one.
            return dialog->result();
        });
        selectRows({S(c.file)});
        ASSERT_TRUE(ksRunRoutine([act] { return act->tableActionSvnProperties_Bg(); }, 30000));
        idle();
        EXPECT_EQ(dialogs, 1);
        for (const auto &[name, value] : c.expected)
            EXPECT_EQ(prop(name, c.file), S(value)) << name;
        if (c.refused.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
            // Cases without a refusal end here, having shown no message box at all.
            continue;
        }
        // One box for the whole dialog, naming the file and giving the refused property with the
        // library's reason.
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith(S("Some property changes of ") + S(c.file) + S(" were refused")))
            << boxes[0].toStdString();
        for (const QString &part : c.refused)
            EXPECT_TRUE(boxes[0].contains(part, Qt::CaseInsensitive)) << boxes[0].toStdString();
        // Both refusing cases concern svn:eol-style, so the name can be fixed here. The refusal
        // must be logged as well as shown.
        EXPECT_TRUE(logged->has(S("Cannot set property svn:eol-style of ") + S(c.file)));
    }
}

// The same two menu entries are used with the focus on the tree and then on the table, and the
// order of the titles in seen proves which dialog each one opened.
TEST_F(SvnWindow, EachWindowOpensFromTheMenus) {
    QStringList seen;
    KsScopedModalRunner runner([&](QDialog &d, const std::function<int()> &) {
        if (auto *info = dynamic_cast<InfoDialog *>(&d)) {
            seen << info->windowTitle();
            return int(QDialog::Rejected);
        }
        if (auto *folder = dynamic_cast<FolderPropertiesDialog *>(&d)) {
            seen << S("folder properties");
            SingleProperty *ignore = folder->propertyRow(S("svn:ignore"));
            // The folder dialog is accepted and not just dismissed, so the check of svn:ignore
            // below also covers writing from this path.
            ignore->checkbox->setChecked(true);
            dynamic_cast<QPlainTextEdit *>(ignore->value_ctrl)->setPlainText(S("*.o\n"));
            folder->accept();
            return folder->result();
        }
        if (dynamic_cast<FilePropertiesDialog *>(&d)) {
            seen << S("file properties");
            return int(QDialog::Rejected);
        }
        // An unplanned dialog is recorded too, which makes a count or the comparison of the titles
        // fail.
        seen << S("unexpected ") + d.windowTitle();
        return int(QDialog::Rejected);
    });

    window->setFocusIsIn(S("tree"));
    trigger(S("&Svn Information"), S("Information"));
    // Each dialog is waited for before the next entry is triggered, so that the titles arrive in a
    // known order.
    ASSERT_TRUE(ksWaitFor([&] { return seen.size() == 1; }));
    trigger(S("&Svn Information"), S("Properties"));
    ASSERT_TRUE(ksWaitFor([&] { return seen.size() == 2; }));
    idle();
    EXPECT_EQ(prop("svn:ignore", "."), S("*.o\n"));

    // Selecting also moves the focus to the table, so the entries that just opened for "." now
    // open for b.txt.
    selectRows({S("b.txt")});
    trigger(S("&Svn Information"), S("Information"));
    ASSERT_TRUE(ksWaitFor([&] { return seen.size() == 3; }));
    trigger(S("&Svn Information"), S("Properties"));
    ASSERT_TRUE(ksWaitFor([&] { return seen.size() == 4; }));
    idle();
    EXPECT_EQ(seen, QStringList(
                        {S("Svn Info for ."), S("folder properties"), S("Svn Info for b.txt"), S("file properties")}));

    window->setFocusIsIn(S("tree"));
    trigger(S("&Svn Actions"), S("Checkin") + QChar(0x2026));
    ASSERT_TRUE(ksWaitFor([this] { return commitWindow() != nullptr; }, 30000));
    KsSvnCommitDialog *commit = commitWindow();
    EXPECT_TRUE(commit->isVisible());
    EXPECT_EQ(commit->svn_project->projectName(), S("svnp"));
    // The window's own Subversion entries work on its table.
    idle();
    selectRows(commit->table_view, {S("b.txt")});
    commit->updateActionEnabledStates();
    QAction *info = tool(commit, S("svn info"), S("Info"));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isEnabled());
    info->trigger();
    // The fifth title comes from the commit window's own tool bar, which must act on its own
    // selection.
    ASSERT_TRUE(ksWaitFor([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen.back(), S("Svn Info for b.txt"));
}

}  // namespace
