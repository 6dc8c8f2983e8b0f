// The git commit, stash, status, annotate and history windows opened from the
// main window's menus on real repositories, and what their own controls do.
#include "git/ks_git_annotate.h"
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_stash_dialogs.h"
#include "git/ks_git_status_view.h"
#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_table_view.h"
#include "tests/git/ks_git_window_fixture.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

using ks_test::L;
using ks_test::trackedWindows;

// Opens the git windows from the main window's menus, works their own widgets and compares the
// outcome with what git says about the repository. A test usually builds a repository, calls
// openOn to show it in a main window that is also the program's top window, and then triggers a
// menu entry. Modeless windows are found again through the singleton key or the list of tracked
// windows, and modal dialogs are answered by callbacks installed beforehand. Many results arrive
// later through the event loop, so the tests wait for a condition before they read a window.
QString S(const char *text) { return QString::fromUtf8(text); }

// Keeps the windows a test opens from outliving it, and puts back the program's top window, which
// openOn replaces.
class GitWindows : public GitWindow {
protected:
    void TearDown() override {
        // The modeless windows go before the main window's own tear-down. The list holds guarded
        // pointers, so a window that was already deleted reads as null and is skipped.
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
        GitWindow::TearDown();
        app->top_window = saved_top;
    }

    // A repository with two committed files, one modified, one untracked.
    QString workRepo(const QString &name) {
        const QString repo = repos.newRepo(name);
        repos.write(repo, S("a.txt"), "one\n");
        repos.write(repo, S("b.txt"), "one\n");
        repos.commitAll(repo, S("first"));
        repos.write(repo, S("a.txt"), "two\n");
        repos.write(repo, S("u.txt"), "new\n");
        return repo;
    }
    // The main window as the program's top window, as at start-up: the
    // windows it opens send their refreshes and status texts there.
    void openOn(const QString &name, const QString &repo) {
        // The project is added before the main window opens, so it can be selected without
        // touching the tree model. A project added later has to be put into the tree by hand, as
        // the status test does.
        addGit(name, repo);
        saved_top = app->top_window;
        open();
        app->top_window = window;
        select(name);
    }
    // Sorted, so that comparisons do not depend on the order in which the view shows the files.
    QStringList rowNames(QAbstractItemModel *model) {
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, KsScmTableModel::col_name).data().toString();
        names.sort();
        return names;
    }
    // Opens the window through the menu and fetches it by its singleton key. The rows arrive after
    // the window does, so it waits for the first one, which means the repository must have
    // something to list. Returns null if no window came up; callers assert on that.
    KsGitCommitDialog *openCommit() {
        window->setFocusIsIn(S("tree"));
        trigger(S("&Git Actions"), S("Commit…"));
        auto *dialog = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
        EXPECT_TRUE(dialog);
        if (dialog) {
            EXPECT_TRUE(ksWaitFor([dialog] { return dialog->table_view->model()->rowCount() > 0; }));
        }
        idle();
        return dialog;
    }
    // Finds an action by the title of its tool bar and its text. Null means that the window has no
    // such entry, which the annotate test relies on.
    QAction *toolOf(QWidget *w, const QString &bar, const QString &text) {
        for (QToolBar *tool_bar : w->findChildren<QToolBar *>())
            if (tool_bar->windowTitle() == bar)
                for (QAction *a : tool_bar->actions())
                    if (a->text() == text)
                        return a;
        return nullptr;
    }
    // Newest first, as git lists them. The empty text is handled apart because splitting it would
    // give a list with one empty string instead of an empty list.
    QStringList stashSubjects(const QString &repo) {
        const QString text = repos.gitText(repo, L({"stash", "list", "--format=%gs"}));
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }

    // A guarded pointer, so a window that dies during the test is restored as null and not as a
    // dangling address.
    QPointer<QWidget> saved_top;
};

// OK needs two things at once, a message that is not blank and a staged file. The same messages
// are tried before and after staging to show that neither is enough alone.
TEST_F(GitWindows, CommitWindowShowsTheChangesAndKeepsOkOffWithoutMessageOrStagedFile) {
    const QString repo = workRepo(S("commit"));
    openOn(S("commit"), repo);
    KsGitCommitDialog *dialog = openCommit();
    ASSERT_TRUE(dialog);
    // The first word is the window's own title; the second is the project, which happens to be
    // named "commit".
    EXPECT_EQ(dialog->windowTitle(), S("Commit commit - ") + app->app_name_parts.join(u' '));
    // Watches the model for the rest of the test and aborts on a change that breaks the item model
    // rules, such as rows appearing without notice.
    QAbstractItemModelTester tester(dialog->table_view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The clean file is hidden until the View switch shows it.
    EXPECT_EQ(rowNames(dialog->table_view->model()), L({"a.txt", "u.txt"}));
    QAction *unchanged = nullptr;
    for (QAction *top : dialog->menuBar()->actions())
        if (top->menu() && top->text() == u"&View")
            for (QAction *entry : top->menu()->actions())
                if (entry->text() == u"Show Controlled and Not Changed files")
                    unchanged = entry;
    ASSERT_TRUE(unchanged);
    EXPECT_FALSE(unchanged->isChecked());
    unchanged->trigger();
    EXPECT_EQ(rowNames(dialog->table_view->model()), L({"a.txt", "b.txt", "u.txt"}));
    // Switched back off, so the rest of the test works with the changed files only.
    unchanged->trigger();
    EXPECT_EQ(dialog->filter_text->maxLength(), 256);

    // While nothing is staged no message turns OK on; once a.txt is staged only the last one does.
    // Trimming takes blanks and newlines off both ends but keeps those inside: "  Fix a\n\nbody
    // \n" becomes "Fix a\n\nbody".
    const struct {
        const char *message;
        bool ok_unstaged;
        bool ok_staged;
        const char *trimmed;
    } messages[] = {
        {"", false, false, ""},
        {" \n\t \n", false, false, ""},
        {"  Fix a\n\nbody \n", false, true, "Fix a\n\nbody"},
    };
    for (const auto &m : messages) {
        dialog->message->setPlainText(S(m.message));
        EXPECT_EQ(dialog->ok_button->isEnabled(), m.ok_unstaged) << m.message;
        EXPECT_EQ(dialog->getMessage(), S(m.trimmed));
    }

    // Staging in the window's own table: OK follows once the refresh has
    // reached the window.
    dialog->table_view->selectionModel()->clearSelection();
    // The row is looked up by name, since its position depends on how the view sorts.
    for (int row = 0; row < dialog->table_view->model()->rowCount(); ++row)
        if (dialog->table_view->model()->index(row, KsScmTableModel::col_name).data() == S("a.txt"))
            dialog->table_view->selectionModel()->select(dialog->table_view->model()->index(row, 0),
                                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The tool bar's actions depend on where the focus is and what is selected, so the focus is
    // set by hand and the states are worked out again before Stage is used.
    dialog->setFocusIsIn(S("table"));
    dialog->updateActionEnabledStates();
    QAction *stage = toolOf(dialog, S("git state"), S("Stage"));
    ASSERT_TRUE(stage);
    ASSERT_TRUE(stage->isEnabled());
    stage->trigger();
    // The letter in the first column means staged, with a blank second column for no further
    // change. Before the click the same file read " M a.txt".
    ASSERT_TRUE(ksWaitFor([&] { return status(repo).startsWith(S("M  a.txt")); })) << s(status(repo));
    idle();
    for (const auto &m : messages) {
        dialog->message->setPlainText(S(m.message));
        EXPECT_EQ(dialog->ok_button->isEnabled(), m.ok_staged) << m.message;
    }
}

// Two repositories get the same staged change, so a commit made in the wrong one would succeed and
// show up in its history.
TEST_F(GitWindows, OkCommitsTheWindowsOwnProjectAndClosesItOnce) {
    const QString repo = workRepo(S("mine"));
    const QString other = workRepo(S("other"));
    repos.git(repo, L({"add", "a.txt"}));
    repos.git(other, L({"add", "a.txt"}));
    addGit(S("other"), other);
    openOn(S("mine"), repo);
    KsGitCommitDialog *dialog = openCommit();
    ASSERT_TRUE(dialog);
    // The window may be deleted once it closes, so later code asks this guarded pointer and not
    // the raw one.
    QPointer<KsGitCommitDialog> guarded(dialog);
    int accepted = 0;
    int closed = 0;
    QObject::connect(dialog, &KsScmCommitWindow::commitAccepted, [&] { ++accepted; });
    QObject::connect(dialog, &KsScmCommitWindow::commitClosed, [&] { ++closed; });
    // Another project selected meanwhile: the window still commits its own.
    select(S("other"));
    dialog->message->setPlainText(S("Second\n\nwith a body\n"));
    ASSERT_TRUE(dialog->ok_button->isEnabled());
    dialog->ok_button->click();
    // Either outcome counts as closed: the window is deleted, or it still exists but is hidden.
    ASSERT_TRUE(ksWaitFor([&] { return !guarded || !guarded->isVisible(); }));
    idle();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(closed, 1);
    // The key must be free again, or the menu entry would find the old window the next time.
    EXPECT_FALSE(app->hasSingleton(GitMainWindowActions::commit_key));
    EXPECT_EQ(repos.gitText(repo, L({"log", "-1", "--format=%B"})), S("Second\n\nwith a body"));
    // The staged a.txt went into the commit, and the untracked file was left alone.
    EXPECT_EQ(status(repo), S("?? u.txt"));
    // Still only its first commit, although this project was the selected one when OK was clicked.
    EXPECT_EQ(repos.gitText(other, L({"rev-list", "--count", "HEAD"})), S("1"));
    // Closed again as the main window closes: nothing more.
    if (guarded)
        guarded->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(GitWindows, CommitClosedIsSentOnceWhicheverWayTheWindowCloses) {
    const QString repo = workRepo(S("close"));
    // Together with the message typed below, a staged file makes a commit possible, so the count
    // at the end shows that closing did not make one.
    repos.git(repo, L({"add", "a.txt"}));
    openOn(S("close"), repo);
    const struct {
        const char *how;
        std::function<void(KsGitCommitDialog &)> close;
    } ways[] = {
        {"Cancel", [](KsGitCommitDialog &d) { d.buttons->button(QDialogButtonBox::Cancel)->click(); }},
        {"close button", [](KsGitCommitDialog &d) { d.close(); }},
    };
    for (const auto &way : ways) {
        // The second round also shows that the window can be opened again after the first was
        // closed.
        KsGitCommitDialog *dialog = openCommit();
        ASSERT_TRUE(dialog) << way.how;
        QPointer<KsGitCommitDialog> guarded(dialog);
        int closed = 0;
        QObject::connect(dialog, &KsScmCommitWindow::commitClosed, [&] { ++closed; });
        dialog->message->setPlainText(S("not committed"));
        way.close(*dialog);
        idle();
        EXPECT_EQ(closed, 1) << way.how;
        EXPECT_FALSE(app->hasSingleton(GitMainWindowActions::commit_key)) << way.how;
        // A closed window may still exist. It must then be hidden, and closing it once more must
        // not send the signal again; it is deleted so that the next round begins without it.
        if (guarded) {
            EXPECT_FALSE(guarded->isVisible()) << way.how;
            guarded->close();
            EXPECT_EQ(closed, 1) << way.how;
            delete guarded.data();
        }
    }
    EXPECT_EQ(repos.gitText(repo, L({"rev-list", "--count", "HEAD"})), S("1"));
}

TEST_F(GitWindows, StashSaveWithAndWithoutAMessageThenPickAndPop) {
    const QString repo = workRepo(S("stash"));
    openOn(S("stash"), repo);
    // Git puts this short id into the subject of a stash saved without a message, and the proposed
    // message begins with it too.
    const QString short_head = repos.gitText(repo, L({"rev-parse", "--short", "HEAD"}));
    DialogAnswers answers;
    QString proposed;
    std::optional<QString> typed;  // none: Cancel
    // Answers only the stash dialog; the empty result leaves any other dialog to the fixture.
    answers.other = [&](QDialog &dialog) -> std::optional<int> {
        auto *save = dynamic_cast<KsGitStashSave *>(&dialog);
        if (!save)
            return std::nullopt;
        // The proposal is read before the field is overwritten, and also when the dialog is going
        // to be cancelled.
        proposed = save->message->text();
        EXPECT_TRUE(save->ok_button->isEnabled());
        if (!typed)
            return int(QDialog::Rejected);
        save->message->setText(*typed);
        return int(QDialog::Accepted);
    };
    auto installed = answers.install();

    // The expected lists grow from row to row, newest first. Cancel stashes nothing, "  first
    // stash  " is trimmed, and a message of blanks counts as none, so git writes its own "WIP on
    // main" subject from the commit.
    const struct {
        std::optional<QString> message;
        const char *change;  // written to a.txt before the save
        QStringList subjects;
    } saves[] = {
        {std::nullopt, "cancelled\n", {}},
        {S("  first stash  "), "first\n", {S("On main: first stash")}},
        {S("   "), "second\n", {S("WIP on main: ") + short_head + S(" first"), S("On main: first stash")}},
    };
    for (const auto &save : saves) {
        SCOPED_TRACE(save.change);
        // Each save needs a change of its own, because the stash before it took the last one away.
        // The text left by the cancelled round is simply overwritten.
        repos.write(repo, S("a.txt"), save.change);
        // The file was changed behind the window's back, so the table is refreshed before the menu
        // entry is used.
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        typed = save.message;
        trigger(S("&Git Actions"), S("Stash Save"));
        EXPECT_TRUE(proposed.startsWith(short_head + S(" change at "))) << s(proposed);
        EXPECT_EQ(stashSubjects(repo), save.subjects);
    }
    // The stash also took the last change; the untracked file stays.
    EXPECT_EQ(status(repo), S("?? u.txt"));

    // Pop the older stash, picked in the list.
    QStringList listed;
    // Starts as true, so that the later check for false can only pass if the dialog was really
    // read.
    bool ok_before = true;
    answers.other = [&](QDialog &dialog) -> std::optional<int> {
        auto *pick = dynamic_cast<KsGitStashPick *>(&dialog);
        if (!pick)
            return std::nullopt;
        QAbstractItemModel *model = pick->stashes_table->QTableView::model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Each row is kept as id|branch|message, and compared after the dialog has closed.
        for (int row = 0; row < model->rowCount(); ++row)
            listed << model->index(row, 0).data().toString() + u'|' + model->index(row, 1).data().toString() + u'|' +
                          model->index(row, 2).data().toString();
        ok_before = pick->ok_button->isEnabled();
        EXPECT_EQ(pick->ok_button->text(), S("Stash Pop"));
        // Row 1 is the older stash, "first stash"; popping it shows that the pick is honoured and
        // not just the top entry.
        pick->stashes_table->selectRow(1);
        EXPECT_TRUE(ksWaitFor([pick] { return pick->ok_button->isEnabled(); }));
        EXPECT_EQ(pick->getStashId(), S("stash@{1}"));
        return int(QDialog::Accepted);
    };
    window->setFocusIsIn(S("tree"));
    trigger(S("&Git Actions"), S("Stash Pop…"));
    EXPECT_FALSE(ok_before);
    // The branch has its own column, so the message column shows neither "On main:" nor "WIP on
    // main:" but only what follows.
    EXPECT_EQ(listed, (QStringList{S("stash@{0}|main|") + short_head + S(" first"), S("stash@{1}|main|first stash")}));
    EXPECT_EQ(repos.read(repo, S("a.txt")), QByteArray("first\n"));
    EXPECT_EQ(stashSubjects(repo), QStringList{S("WIP on main: ") + short_head + S(" first")});
    // The pop appears in the log as an apply of the picked entry; that the entry also left the
    // list is checked just above.
    EXPECT_TRUE(logged->has(S("Git stash apply stash@{1}")));
}

// The list moves under the open pick dialog (a pull stashes, say): the
// entry the user picked is popped, or none when it is gone.
TEST_F(GitWindows, StashPopPopsTheEntryThatWasPickedWhereverTheListMovedIt) {
    const QString repo = workRepo(S("moving"));
    openOn(S("moving"), repo);
    // One way for the list to change while the dialog is open, with what must be true afterwards.
    struct Case {
        const char *name;
        QStringList meanwhile;  // git, while the dialog is open
        QByteArray content;     // a.txt afterwards
        QStringList subjects;   // left on the list
        bool gone;
    };
    // At the start newer is stash@{0} and picked is stash@{1}. A push moves picked to stash@{2},
    // and it must still be the one popped. Dropping stash@{1} leaves only newer, so a.txt keeps
    // its committed "one" and an error is logged.
    const std::vector<Case> cases{
        {"another stash on top", L({"stash", "push", "-q", "-m", "pull"}), "picked\n",
         L({"On main: pull", "On main: newer"}), false},
        {"the picked one dropped", L({"stash", "drop", "-q", "stash@{1}"}), "one\n", L({"On main: newer"}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Brings every case to the same start: tracked files as committed and no stashes, whatever
        // the repository set-up or the case before left.
        repos.git(repo, L({"reset", "-q", "--hard"}));
        repos.git(repo, L({"stash", "clear"}));
        // The order matters: the last one pushed is on top, which puts "picked" in row 1.
        for (const char *message : {"picked", "newer"}) {
            repos.write(repo, S("a.txt"), QByteArray(message) + "\n");
            repos.git(repo, L({"stash", "push", "-q", "-m", message}));
        }
        // The push during the dialog needs a change to stash. The drop case must stay clean, since
        // its a.txt is compared with the committed text.
        if (!c.meanwhile.contains(S("drop")))
            repos.write(repo, S("a.txt"), "pull\n");
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        DialogAnswers answers;
        answers.other = [&](QDialog &dialog) -> std::optional<int> {
            auto *pick = dynamic_cast<KsGitStashPick *>(&dialog);
            if (!pick)
                return std::nullopt;
            pick->stashes_table->selectRow(1);
            EXPECT_TRUE(ksWaitFor([pick] { return pick->getStashId() == S("stash@{1}"); }));
            // Runs after the dialog has read its list and the row is picked, so the id on show is
            // out of date when the dialog is accepted.
            repos.git(repo, c.meanwhile);
            // Accepting hands back the entry picked before the list moved.
            return int(QDialog::Accepted);
        };
        auto installed = answers.install();
        window->setFocusIsIn(S("tree"));
        trigger(S("&Git Actions"), S("Stash Pop…"));
        EXPECT_EQ(repos.read(repo, S("a.txt")), c.content);
        EXPECT_EQ(stashSubjects(repo), c.subjects);
        bool said_gone = false;
        // Only the beginning and the end of the message are compared, since the stash is named in
        // between, and it must have been logged as an error.
        for (const auto &record : logged->records)
            said_gone =
                said_gone || (record.first == int(KsLogLevel::Error) && record.second.startsWith(S("The stash ")) &&
                              record.second.endsWith(S(" is no longer on the stash list")));
        EXPECT_EQ(said_gone, c.gone);
        // The error of one case must not be found again by the next.
        logged->records.clear();
    }
}

// Builds the dialog directly from a list, with no repository behind it. With nothing to pick, OK
// stays off and there is no stash id to return.
TEST_F(GitWindows, StashPickOfAnEmptyListOffersOnlyCancel) {
    KsGitStashPick pick(app, nullptr, {});
    EXPECT_EQ(pick.stashes_table->QTableView::model()->rowCount(), 0);
    EXPECT_FALSE(pick.ok_button->isEnabled());
    EXPECT_EQ(pick.getStashId(), std::nullopt);
    // A multi-line message shows its first line.
    KsGitStashPick one(app, nullptr, {KsGitStashInfo{S("stash@{0}"), S("main"), S("top line\nsecond line"), {}}});
    EXPECT_EQ(one.stashes_table->QTableView::model()->index(0, 2).data().toString(), S("top line"));
}

// Prepares one file for each kind of change: staged as modified, new, deleted and renamed, and
// unstaged as modified, deleted and untracked, on top of two commits that were not pushed.
TEST_F(GitWindows, StatusListsUnpushedStagedAndUntrackedInOrder) {
    const QString bare = repos.newBareRemote();
    const QString repo = repos.cloneOf(bare, S("status"));
    for (const char *name : {"m.txt", "d.txt", "r.txt", "um.txt", "ud.txt", "z/b.txt"})
        repos.write(repo, S(name), QByteArray(name) + " one\n");
    repos.commitAll(repo, S("pushed"));
    // Sets the line between pushed and unpushed: the two commits that follow are the ones the
    // first field must list.
    repos.git(repo, L({"push", "-q", "origin", "main"}));
    repos.write(repo, S("x.txt"), "x\n");
    repos.commitAll(repo, S("second\n\nbody of second"));
    repos.write(repo, S("y.txt"), "y\n");
    repos.commitAll(repo, S("third"));
    repos.write(repo, S("m.txt"), "changed\n");
    repos.write(repo, S("n.txt"), "new\n");
    repos.write(repo, S("z/b.txt"), "changed\n");
    repos.git(repo, L({"add", "m.txt", "n.txt", "z/b.txt"}));
    // git rm and git mv stage their change themselves, unlike the edit and the plain file removal
    // further down, which stay out of the index.
    repos.git(repo, L({"rm", "-q", "d.txt"}));
    repos.git(repo, L({"mv", "r.txt", "r2.txt"}));
    repos.write(repo, S("um.txt"), "changed\n");
    QFile::remove(repo + S("/ud.txt"));
    repos.write(repo, S("a-untracked.txt"), "u\n");
    openOn(S("status"), repo);

    trigger(S("&Git Information"), S("Status"));
    ASSERT_EQ(trackedWindows<KsGitStatusView>().size(), 1u);
    KsGitStatusView *view = trackedWindows<KsGitStatusView>().front();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), S("Status for status"));
    const QString third = repos.gitText(repo, L({"rev-parse", "HEAD"}));
    const QString second = repos.gitText(repo, L({"rev-parse", "HEAD~1"}));
    // Newest first, and only the subject line of each: the body of the second commit does not
    // appear.
    EXPECT_EQ(view->unpushed->toPlainText(), S("\"third\" id ") + third + S("\n\"second\" id ") + second);
    // Sorted by the kind of change and then by name, which is why z/b.txt comes before n.txt.
    EXPECT_EQ(view->staged->toPlainText(),
              S("Deleted: d.txt\nModified: m.txt\nModified: z/b.txt\nNew file: n.txt\nRenamed: r.txt -> r2.txt"));
    // This field also takes unstaged changes to tracked files: ud.txt and um.txt are known to git
    // but were not staged.
    EXPECT_EQ(view->untracked->toPlainText(), S("Deleted: ud.txt\nModified: um.txt\nNew file: a-untracked.txt"));

    // Each command opens a new window; a clean repository without a remote
    // shows three empty fields.
    const QString clean = repos.newRepo(S("clean"));
    repos.write(clean, S("a.txt"), "a\n");
    repos.commitAll(clean, S("only"));
    addGit(S("clean"), clean);
    // The main window is already open, so the new project has to be put into its tree before it
    // can be selected.
    window->tree_model->addProject(app->prefs->getProject(S("clean")));
    idle();
    select(S("clean"));
    trigger(S("&Git Information"), S("Status"));
    ASSERT_EQ(trackedWindows<KsGitStatusView>().size(), 2u);
    // The first window stays open beside the new one, so it is told apart by its pointer.
    for (KsGitStatusView *v : trackedWindows<KsGitStatusView>()) {
        if (v == view)
            continue;
        EXPECT_EQ(v->windowTitle(), S("Status for clean"));
        for (QPlainTextEdit *field : {v->unpushed, v->staged, v->untracked})
            EXPECT_EQ(field->toPlainText(), QString());
    }
}

// Three commits touch different lines of one file, so a line credited to the wrong commit shows at
// once.
TEST_F(GitWindows, AnnotateShowsTheCommitOfEachLine) {
    const QString repo = repos.newRepo(S("annotate"));
    repos.write(repo, S("f.txt"), "one\ntwo\nthree\n");
    repos.commitAll(repo, S("c1"));
    repos.write(repo, S("f.txt"), "one\nTWO\nthree\nfour\n");
    repos.commitAll(repo, S("c2"));
    repos.write(repo, S("f.txt"), "ONE\nTWO\nthree\nfour\n");
    repos.commitAll(repo, S("c3 subject\n\nc3 body"));
    const QString c1 = repos.gitText(repo, L({"rev-parse", "HEAD~2"}));
    const QString c2 = repos.gitText(repo, L({"rev-parse", "HEAD~1"}));
    const QString c3 = repos.gitText(repo, L({"rev-parse", "HEAD"}));
    openOn(S("annotate"), repo);
    // The file is committed and unchanged, and such files are hidden in the table by default;
    // without this it could not be selected.
    window->table_view->setShowControlledAndNotChangedFiles(true);
    idle();
    selectFiles(L({"f.txt"}));
    trigger(S("&Git Information"), S("Annotate"));
    ASSERT_TRUE(ksWaitFor([] { return !trackedWindows<KsGitAnnotateView>().empty(); }));
    KsGitAnnotateView *view = trackedWindows<KsGitAnnotateView>().front();
    EXPECT_EQ(view->windowTitle(), S("Annotation of f.txt"));
    QAbstractItemModelTester tester(view->annotate_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // c1 wrote three lines, c2 changed the second and added the fourth, and c3 changed the first.
    // Only "three" is therefore still credited to c1.
    const struct {
        QString id;
        const char *text;
    } lines[] = {{c3, "ONE"}, {c2, "TWO"}, {c1, "three"}, {c2, "four"}};
    ASSERT_EQ(view->annotate_model->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        auto cell = [&](int col) { return view->annotate_model->index(row, col).data().toString(); };
        EXPECT_EQ(cell(KsAnnotateModel::col_revision), lines[row].id) << row;
        // Rows count from 0 but the line numbers shown count from 1.
        EXPECT_EQ(cell(KsAnnotateModel::col_line_num).toInt(), row + 1) << row;
        EXPECT_EQ(cell(KsAnnotateModel::col_line_text), S(lines[row].text)) << row;
    }
    // The selected line's commit message.
    view->annotate_table->selectRow(0);
    // The message arrives some time after the row is selected. Waiting for text from the body
    // shows that the whole message is there and not only its subject.
    EXPECT_TRUE(ksWaitFor([&] { return view->commit_message->toPlainText().contains(S("c3 body")); }))
        << s(view->commit_message->toPlainText());
    // No git entries in this window.
    EXPECT_EQ(toolOf(view, S("git info"), S("Diff")), nullptr);
    for (QAction *top : view->menuBar()->actions())
        EXPECT_FALSE(top->text().contains(S("Git"))) << s(top->text());
}

// The log has four commits, newest first: e3 in row 0, e2 in row 1, e1 in row 2 and pushed in row
// 3. The later steps rely on these positions.
TEST_F(GitWindows, HistoryFromItsMenuEntryListsTheCommitsAndItsActionsRewriteThem) {
    const QString bare = repos.newBareRemote();
    const QString repo = repos.cloneOf(bare, S("history"));
    repos.write(repo, S("base.txt"), "base\n");
    repos.commitAll(repo, S("pushed"));
    repos.git(repo, L({"push", "-q", "origin", "main"}));
    for (const char *name : {"e1", "e2", "e3"}) {
        repos.write(repo, S(name) + S(".txt"), QByteArray(name) + "\n");
        // Makes e3 the second commit to touch base.txt, so the history of that file has two
        // entries. The std::string turns this into a comparison of text and not of pointers.
        if (name == std::string("e3"))
            repos.write(repo, S("base.txt"), "base changed\n");
        repos.commitAll(repo, S(name));
    }
    openOn(S("history"), repo);
    DialogAnswers answers;
    int confirmations = 0;
    // Accepts the history options as they are offered, and counts the rebase confirmations so that
    // the test can check the user is asked exactly once.
    answers.other = [&](QDialog &dialog) -> std::optional<int> {
        if (dynamic_cast<KsScmLogHistoryOptions *>(&dialog))
            return int(QDialog::Accepted);
        if (dynamic_cast<KsRebaseConfirmDialog *>(&dialog)) {
            ++confirmations;
            return int(QDialog::Accepted);
        }
        return std::nullopt;
    };
    auto installed = answers.install();
    window->setFocusIsIn(S("tree"));
    trigger(S("&Git Information"), S("Commit History"));
    // The view appears before its log is loaded, so all four rows are waited for.
    ASSERT_TRUE(ksWaitFor([] {
        auto views = trackedWindows<KsGitLogHistoryView>();
        return !views.empty() && views.front()->isVisible() && views.front()->log_model->rowCount() == 4;
    }));
    KsGitLogHistoryView *view = trackedWindows<KsGitLogHistoryView>().front();
    EXPECT_EQ(view->windowTitle(), S("Commit Log for history"));
    QAbstractItemModelTester tester(view->log_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(view->log_model->commitForRow(0), repos.gitText(repo, L({"rev-parse", "HEAD"})));

    // A file's history from the table: the commits that changed it.
    window->table_view->setShowControlledAndNotChangedFiles(true);
    idle();
    selectFiles(L({"base.txt"}));
    trigger(S("&Git Information"), S("Commit History"));
    KsGitLogHistoryView *file_view = nullptr;
    // Looks for a visible history window other than the first, since both stay open.
    ASSERT_TRUE(ksWaitFor([&] {
        for (KsGitLogHistoryView *v : trackedWindows<KsGitLogHistoryView>())
            if (v != view && v->isVisible())
                file_view = v;
        return file_view != nullptr;
    }));
    EXPECT_EQ(file_view->windowTitle(), S("Commit Log for base.txt"));
    // Fatal on purpose: the next lines take commits 0 and 1 from the model and need both to be
    // there.
    ASSERT_EQ(file_view->log_model->rowCount(), 2);
    EXPECT_EQ(file_view->log_model->commitNode(0)->commitMessageHeadline(), S("e3"));
    EXPECT_EQ(file_view->log_model->commitNode(1)->commitMessageHeadline(), S("pushed"));

    // Drop e2 (row 1) through the window; git runs in the project's own
    // environment, with the callback program as its editor.
    view->log_table->clearSelection();
    view->log_table->selectionModel()->select(view->log_model->index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The drop must be offered for the selected commit before it is run directly below.
    ASSERT_TRUE(view->enablerTableGitRebaseDrop());
    ASSERT_TRUE(ksRunRoutine([view] { return view->tableActionGitRebaseDrop(); }, 30000));
    idle();
    EXPECT_EQ(confirmations, 1);
    // e2 is gone from the middle, while e3, e1 and the pushed commit keep their order.
    EXPECT_EQ(repos.gitText(repo, L({"log", "--format=%s"})).split(u'\n'), L({"e3", "e1", "pushed"}));
    // The file that only e2 added must also have left the working tree.
    EXPECT_FALSE(repos.exists(repo, S("e2.txt")));
    // The open window has to catch up with the rewritten history by itself, from four rows to
    // three.
    ASSERT_TRUE(ksWaitFor([view] { return view->log_model->rowCount() == 3; }));
}

}  // namespace
