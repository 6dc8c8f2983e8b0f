// The Subversion actions of the log-history and commit windows, driven
// through stand-ins of those windows, and check-in and history from the
// main window, on real repositories over file://.
#include "tests/svn/ks_svn_window_support.h"

#include "svn/ks_svn_commit_dialog.h"
#include "svn/ks_svn_register_windows.h"

#include "textviews/ks_log_history_options_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QToolBar>

namespace {

using namespace ks_svn_window_test;

// Five commits alternate between two files, so a.txt has revisions 1, 3 and 5 and the other file
// has 2 and 4. History is listed newest first, which makes rows 0, 1 and 2 of a.txt's log r5, r3
// and r1. The row numbers in the tests below depend on this order of commits.
class SvnHistoryDiff : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("a.txt"), "one\n", S("r1"));
        // The blank and the percent sign make the name one that must be escaped in a URL, and the
        // CRLF line ends test how stored text is split into lines.
        repo.commitFile(S("b 100%.txt"), "x\r\ny\r\n", S("r2"));
        repo.commitFile(S("a.txt"), "two\n", S("r3"));
        repo.commitFile(S("b 100%.txt"), "x\r\nz\r\n", S("r4"));
        repo.commitFile(S("a.txt"), "three\n", S("r5"));
        // This change is left uncommitted, so "four" can only come from the working copy and
        // "three" only from r5.
        repo.write(S("a.txt"), "four\n");
        openOn();
        app->prefs->view->diff_style = S("side-by-side");
    }
    // A history window over the path's log, newest first.
    std::unique_ptr<SvnMainWindowActions> historyOf(const QString &path) {
        history.showCommitLogForFile(project(), path, project()->cmdCommitLogForFile(path));
        return actionsFor(&history, false);
    }
    FakeHistoryWindow history;
};

TEST_F(SvnHistoryDiff, EnablerFollowsTheFocusTheSelectionAndTheAction) {
    auto act = historyOf(S("a.txt"));
    ASSERT_EQ(history.entries.size(), 3u);
    // File rows 0, 1 and 2 are a modified, an added and a deleted path. Only the modified one has
    // a text both before and after the commit.
    history.changes = {{S("/a.txt"), u'M', {}, {}}, {S("/new.txt"), u'A', {}, {}}, {S("/old.txt"), u'D', {}, {}}};
    // With the focus on the commits, one or two rows may be compared but not three. With the focus
    // on the changed paths, a commit and a modified path are both needed. An added path alone
    // turns the action off, but {0, 1} stays on because a modified path is selected with it.
    struct Case {
        const char *focus;
        std::vector<int> commits, files;
        bool enabled;
    } cases[] = {
        {"commits", {}, {}, false},        {"commits", {0}, {}, true},  {"commits", {0, 2}, {}, true},
        {"commits", {0, 1, 2}, {}, false}, {"changes", {1}, {0}, true}, {"changes", {1}, {1}, false},
        {"changes", {1}, {2}, false},      {"changes", {1}, {}, false}, {"changes", {}, {0}, false},
        {"changes", {1}, {0, 1}, true},    {"other", {0}, {0}, false},
    };
    for (const Case &c : cases) {
        history.focus = S(c.focus);
        history.commits = c.commits;
        history.files = c.files;
        EXPECT_EQ(act->enablerTableSvnDiffLogHistory(), c.enabled)
            << c.focus << " " << c.commits.size() << " commits, " << c.files.size() << " files";
    }
    // Outside a history window it is never enabled.
    EXPECT_FALSE(actions().enablerTableSvnDiffLogHistory());
}

TEST_F(SvnHistoryDiff, CommitsOfAFileAgainstTheWorkingCopyOrEachOther) {
    auto act = historyOf(S("a.txt"));
    // left and old_lines describe the older side, right and new_lines the newer one. A single row
    // is compared with the working copy: row 1 is r3, so "two" stands against "four".
    struct Case {
        std::vector<int> rows;
        QStringList old_lines, new_lines;
        const char *left, *right;
    } cases[] = {
        {{0}, {S("three")}, {S("four")}, "r5 date day5", "Working"},
        {{1}, {S("two")}, {S("four")}, "r3 date day3", "Working"},
        // The older of two is the lower row, whatever order they came in.
        {{0, 2}, {S("one")}, {S("three")}, "r1 date day1", "r5 date day5"},
        {{1, 2}, {S("one")}, {S("two")}, "r1 date day1", "r3 date day3"},
    };
    for (const Case &c : cases) {
        // The recorded diffs add up over runs, so they are cleared for the count of one below to
        // speak for this case only.
        diffs.clear();
        history.commits = c.rows;
        EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
        ASSERT_EQ(diffs.size(), 1u);
        EXPECT_EQ(diffs[0].title, S("Diff a.txt"));
        EXPECT_EQ(diffs[0].old_lines, c.old_lines) << c.left;
        EXPECT_EQ(diffs[0].new_lines, c.new_lines) << c.left;
        EXPECT_EQ(diffs[0].left, S(c.left));
        EXPECT_EQ(diffs[0].right, S(c.right));
    }
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

// A folder's diff arrives as unified diff text in new_lines, not as two sides, so the checks look
// for lines with a plus or minus sign.
TEST_F(SvnHistoryDiff, AFolderAsDiffTextOrInMeld) {
    auto act = historyOf(S("."));
    // The root also has revision 0.
    ASSERT_EQ(history.entries.size(), 6u);
    // Rows 0 and 2 are r5 and r3. Between them a.txt went from "two" to "three", and the
    // uncommitted "four" must stay out.
    history.commits = {0, 2};
    EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].title, S("Diff ."));
    EXPECT_TRUE(diffs[0].new_lines.contains(S("+three"))) << s(diffs[0].new_lines.join(u'\n'));
    EXPECT_TRUE(diffs[0].new_lines.contains(S("-two")));
    EXPECT_FALSE(diffs[0].new_lines.contains(S("+four")));

    // One commit: against the working copy.
    diffs.clear();
    // Row 0 is r5, so the diff to the working copy removes "three" and adds "four".
    history.commits = {0};
    EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_TRUE(diffs[0].new_lines.contains(S("+four"))) << s(diffs[0].new_lines.join(u'\n'));
    EXPECT_TRUE(diffs[0].new_lines.contains(S("-three")));

    // The recording shell now reports that meld is there and notes the call instead of starting
    // it. The same object is handed out on each call, so the flag is put back at the end. Row 0 is
    // still the selected commit.
    recordingShell().meld = true;
    recordingShell().calls.clear();
    app->prefs->view->diff_style = S("meld");
    diffs.clear();
    EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
    EXPECT_TRUE(diffs.empty());
    ASSERT_EQ(recordingShell().calls.size(), 1);
    EXPECT_TRUE(recordingShell().calls[0].startsWith(S("meld-folder ")));
    // The last argument is the working copy itself, so meld shows the files on disk as the newer
    // side.
    EXPECT_TRUE(recordingShell().calls[0].endsWith(u' ' + repo.wcPath())) << s(recordingShell().calls[0]);
    recordingShell().meld = false;
}

// The older side is the commit's number minus one, not the revision in which the path last
// changed. For r4 that is r3, although the file was last committed in r2, whose text r3 still
// holds.
TEST_F(SvnHistoryDiff, AChangedPathAgainstTheRevisionBefore) {
    auto act = historyOf(S("."));
    history.focus = S("changes");
    // Row 1 is r4; the name needs escaping in a URL.
    history.commits = {1};
    // The second path is made up, but marked as modified so that its kind does not stop it and the
    // request gets as far as the library.
    history.changes = {{S("/b 100%.txt"), u'M', {}, {}}, {S("/gone.txt"), u'M', {}, {}}};
    history.files = {0};
    EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].title, S("Diff /b 100%.txt"));
    // Stored texts are compared as lines, without their line ends.
    EXPECT_EQ(diffs[0].old_lines, (QStringList{S("x"), S("y")}));
    EXPECT_EQ(diffs[0].new_lines, (QStringList{S("x"), S("z")}));
    EXPECT_EQ(diffs[0].left, S("r3"));
    EXPECT_EQ(diffs[0].right, S("r4"));

    // A path the repository never had: the library's error, no window.
    diffs.clear();
    history.files = {1};
    // The action itself still runs to its end: the failure shows up as a logged error, not as an
    // exception or a hang.
    EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
    EXPECT_TRUE(diffs.empty());
    EXPECT_FALSE(errors().isEmpty());
}

TEST_F(SvnHistoryDiff, FileDiffsOfTheMainWindowShowNoChangeForAnUnchangedLineEnd) {
    // The earlier lines keep their CRLF ends and one line is added, so a comparison that kept the
    // carriage returns on one side would report the first two lines as changed.
    repo.write(S("b 100%.txt"), "x\r\nz\r\nmore\r\n");
    // The file was changed after the window opened, so the table has to be refreshed before its
    // row is used.
    EXPECT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));
    selectRows({S("b 100%.txt")});
    EXPECT_TRUE(run([this] { return actions().tableActionSvnDiffBaseVsWorking(); }));
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].old_lines, (QStringList{S("x"), S("z")}));
    EXPECT_EQ(diffs[0].new_lines, (QStringList{S("x"), S("z"), S("more")}));
}

// The input is a text already split at line feeds, so a text that ends in one leaves an empty last
// piece. That piece is dropped, but just one: "a", "", "" keeps an empty second line. A carriage
// return at the end of a piece goes away, and one in the middle splits it, so "a\rb" becomes two
// lines. A text with no content has no lines at all.
TEST(SvnLinesAsWorking, LineEndsAndTheFinalEmptyPiece) {
    struct Case {
        QStringList stored, expected;
    } cases[] = {
        {{S("a"), S("b"), S("")}, {S("a"), S("b")}}, {{S("a\r"), S("b\r"), S("")}, {S("a"), S("b")}},
        {{S("a\rb"), S("")}, {S("a"), S("b")}},      {{S("a"), S("b")}, {S("a"), S("b")}},
        {{S("a"), S(""), S("")}, {S("a"), S("")}},   {{S("")}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksSvnLinesAsWorking(c.stored), c.expected) << s(c.stored.join(u'|'));
}

// The commit window's operations on its include set.

class SvnCommitOps : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("kept.txt"), "k\n");
        repo.write(S("kept.txt"), "k2\n");
        repo.write(S("new.txt"), "n\n");
        repo.write(S("other.txt"), "o\n");
        openOn();
        act = actionsFor(&commit, true);
        // Answers a message box by clicking Yes. Another kind of dialog fails the test and is
        // rejected, so the action can carry on and the test does not hang.
        answer = [](QDialog &dialog) {
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            EXPECT_TRUE(box);
            if (box)
                box->button(QMessageBox::Yes)->click();
            return box ? box->result() : int(QDialog::Rejected);
        };
    }
    FakeCommitWindow commit;
    std::unique_ptr<SvnMainWindowActions> act;
};

TEST_F(SvnCommitOps, AddIncludesRevertExcludes) {
    selectRows({S("new.txt"), S("other.txt")});
    EXPECT_TRUE(act->enablerTableSvnAdd());
    EXPECT_TRUE(run([this] { return act->tableActionSvnAddAndInclude_Bg(); }));
    EXPECT_EQ(svnStatus(S("new.txt")), S("A"));
    EXPECT_EQ(commit.included, (std::set<QString>{S("new.txt"), S("other.txt")}));

    // new.txt was included by the add above and kept.txt was not. Reverting both drops the first
    // from the set, does no harm for the second, and leaves other.txt in.
    selectRows({S("new.txt"), S("kept.txt")});
    EXPECT_TRUE(act->enablerTableSvnRevert());
    EXPECT_TRUE(run([this] { return act->tableActionSvnRevertAndExclude_Bg(); }));
    // One question covers both files.
    EXPECT_EQ(dialogs, QStringList{S("QMessageBox")});
    EXPECT_EQ(commit.included, std::set<QString>{S("other.txt")});
    EXPECT_EQ(svnStatus(S("kept.txt")), S(""));
    // The added file left version control and is still on disk.
    EXPECT_EQ(svnStatus(S("new.txt")), S("?"));
    EXPECT_EQ(repo.read(S("new.txt")), QByteArray("n\n"));
}

TEST_F(SvnCommitOps, AFailedAddIsNotIncluded) {
    selectRows({S("new.txt")});
    // Added behind the window's back after the row was selected, so the window still takes the
    // file for unversioned and its own add fails.
    repo.svn({S("add"), S("new.txt")});
    EXPECT_TRUE(run([this] { return act->tableActionSvnAddAndInclude_Bg(); }));
    EXPECT_TRUE(commit.included.empty());
    EXPECT_FALSE(errors().isEmpty());
}

TEST_F(SvnCommitOps, IncludeFollowsTheCheckedStateOfTheSelection) {
    repo.svn({S("add"), S("new.txt"), S("other.txt")});
    // Both files were added outside the window, so the table must be read again before their rows
    // can be acted on as added.
    EXPECT_TRUE(run([this] { return window->updateTableView_Bg(std::nullopt); }));
    // The steps build on each other: included is the whole set after the step, not what the step
    // changed. The empty selection at the end leaves the set as it was and the check off.
    struct Step {
        QStringList rows;
        bool checked;
        std::set<QString> included;
        bool checker_after;
    } steps[] = {
        {{S("kept.txt")}, true, {S("kept.txt")}, true},
        {{S("new.txt"), S("other.txt")}, true, {S("kept.txt"), S("new.txt"), S("other.txt")}, true},
        // Only some of these are included: unchecking removes them all.
        {{S("kept.txt"), S("new.txt")}, false, {S("other.txt")}, false},
        {{}, true, {S("other.txt")}, false},
    };
    for (const Step &step : steps) {
        selectRows(step.rows);
        EXPECT_TRUE(run([this, &step] { return act->tableActionCommitInclude_Bg(step.checked); }));
        // Selected again so that the checker is asked about these rows, whatever selection the
        // action left behind.
        selectRows(step.rows);
        EXPECT_EQ(commit.included, step.included) << s(step.rows.join(u' '));
        EXPECT_EQ(act->checkerActionCommitInclude(), step.checker_after) << s(step.rows.join(u' '));
    }
    // kept.txt was taken out in the third step and other.txt is still in. The check needs the
    // whole selection to be included, so this mixed one reads as unchecked.
    selectRows({S("kept.txt"), S("other.txt")});
    EXPECT_FALSE(act->checkerActionCommitInclude());
    selectRows({S("other.txt")});
    EXPECT_TRUE(act->checkerActionCommitInclude());
}

// Check-in from the main window through a stand-in commit window.

TEST_F(SvnMainWindow, CheckinCommitsTheIncludedFilesOnly) {
    // These two commits are r1 and r2, which is why the check-in below is expected to become r3.
    repo.commitFile(S("a.txt"), "a\n");
    repo.commitFile(S("b.txt"), "b\n");
    repo.write(S("a.txt"), "a2\n");
    repo.write(S("b.txt"), "b2\n");
    std::unique_ptr<FakeCommitWindow> commit;
    int made = 0;
    // The test owns the window and the caller gets a bare pointer. made counts the calls, so a
    // second window instead of a raised one would show.
    ksSvnWindows().commit_window = [&](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
        ++made;
        commit = std::make_unique<FakeCommitWindow>();
        commit->svn_project = std::move(p);
        return commit.get();
    };
    openOn();
    EXPECT_TRUE(actions().enablerSvnCheckin());
    EXPECT_TRUE(run([this] { return actions().treeActionSvnCheckin_Bg(); }));
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->shown, 1);
    // The open window is registered under this key for as long as it is open, and the entry is
    // gone again once the commit has closed it.
    EXPECT_TRUE(app->hasSingleton(SvnMainWindowActions::commit_key));
    // A second check-in raises the open window.
    EXPECT_TRUE(run([this] { return actions().treeActionSvnCheckin_Bg(); }));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(commit->raised, 1);

    // Only the first line of the message is expected in the log line.
    commit->message = S("first line\nmore");
    // b.txt is modified as well but left out, and so must still show "M" after the commit.
    commit->included = {S("a.txt")};
    commit->commitAccepted();
    // The commit goes on after commitAccepted returns, so the test waits for the window to be
    // closed and then lets the remaining events run before it looks at the results.
    EXPECT_TRUE(ksWaitFor([&] { return commit->closed == 1; }, 30000));
    idle();
    EXPECT_TRUE(logged->has(S("Committed \"first line\" as r3")));
    EXPECT_FALSE(commit->running);
    EXPECT_FALSE(app->hasSingleton(SvnMainWindowActions::commit_key));
    EXPECT_EQ(svnStatus(S("a.txt")), S(""));
    EXPECT_EQ(svnStatus(S("b.txt")), S("M"));
    EXPECT_TRUE(logged->has(S("Check in svnp")));
}

// History from the main window, with the tags of the project's tags URL.

TEST_F(SvnMainWindow, HistoryWithATagShowsTheTagAmongTheCommits) {
    // Revisions from here: r1 adds the file, r2 makes the tags folder, r3 copies trunk to the tag,
    // and r4 and r5 change the file.
    repo.commitFile(S("trunk/a.txt"), "1\n", S("one"));
    repo.svn({S("mkdir"), S("-m"), S("tags"), repo.repoUrl() + S("/tags")});
    repo.svn({S("copy"), S("-m"), S("tag it"), repo.repoUrl() + S("/trunk"), repo.repoUrl() + S("/tags/v1")});
    repo.commitFile(S("trunk/a.txt"), "2\n", S("two"));
    repo.commitFile(S("trunk/a.txt"), "3\n", S("three"));
    // A second working copy, rooted at trunk, makes the file plain "a.txt" and puts the tags URL
    // outside the checked-out tree.
    const QString wc = repo.root() + S("/trunk-wc");
    repo.svn({S("checkout"), repo.repoUrl() + S("/trunk"), wc}, repo.root());

    std::vector<std::unique_ptr<FakeHistoryWindow>> made;
    QStringList titles;
    // Each request gets its own window, and made keeps the earlier ones alive so that both can be
    // compared.
    ksSvnWindows().log_history_view = [&](KsScmApp *, const QString &title) -> KsSvnLogHistoryWindow * {
        titles << title;
        made.push_back(std::make_unique<FakeHistoryWindow>());
        return made.back().get();
    };
    openOn(wc, repo.repoUrl() + S("/tags"));
    selectRows({S("a.txt")});
    ASSERT_TRUE(actions().enablerTableSvnLogHistory());

    QStringList offered;
    std::optional<QString> choose;
    // Notes which tags the options dialog offers, then accepts it. While choose is empty the
    // dialog keeps its own defaults.
    answer = [&](QDialog &dialog) {
        auto *options = dynamic_cast<KsLogHistoryOptions *>(&dialog);
        EXPECT_TRUE(options);
        if (!options)
            return int(QDialog::Rejected);
        offered.clear();
        if (options->tag_choice)
            for (int i = 0; i < options->tag_choice->count(); ++i)
                offered << options->tag_choice->itemText(i);
        if (choose) {
            // Showing by tag has to be switched on as well as naming the tag.
            options->radio_show_tag->setChecked(true);
            options->tag_choice->setCurrentText(*choose);
        }
        return int(QDialog::Accepted);
    };

    // All the commits, with no tag chosen: the tag row sits by revision.
    EXPECT_TRUE(run([this] { return actions().tableActionSvnLogHistory_Bg(); }));
    EXPECT_EQ(offered, QStringList{S("v1")});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(titles, QStringList{S("Commit Log for svnp:a.txt")});
    auto rows = [](const FakeHistoryWindow &w) {
        QStringList out;
        for (const KsSvnLogEntry &e : w.entries)
            out << (e.is_tag ? S("tag ") + e.tag_name : e.message) + u'@' + QString::number(e.revision);
        return out;
    };
    // r2 is absent because it only made the tags folder and did not touch the file. The tag counts
    // as r3, so its row falls between r4 and r1.
    EXPECT_EQ(rows(*made[0]), (QStringList{S("three@5"), S("two@4"), S("tag v1@3"), S("one@1")}));
    EXPECT_EQ(made[0]->filename, S("a.txt"));

    // With the tag: from the latest back to the tag's revision.
    choose = S("v1");
    EXPECT_TRUE(run([this] { return actions().tableActionSvnLogHistory_Bg(); }));
    ASSERT_EQ(made.size(), 2u);
    // The range ends at the tag's own revision, so r1 is no longer listed.
    EXPECT_EQ(rows(*made[1]), (QStringList{S("three@5"), S("two@4"), S("tag v1@3")}));
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

}  // namespace

namespace {

// The commit window's own "svn state" tool bar, in the real window.
TEST_F(SvnMainWindow, CommitWindowStateToolsChangeTheIncludedFiles) {
    repo.commitFile(S("kept.txt"), "k\n");
    repo.write(S("kept.txt"), "k2\n");
    repo.write(S("new.txt"), "n\n");
    ksSvnRegisterWindows();
    openOn();
    EXPECT_TRUE(run([this] { return actions().treeActionSvnCheckin_Bg(); }));
    auto *commit = dynamic_cast<KsSvnCommitDialog *>(app->getSingleton(SvnMainWindowActions::commit_key));
    ASSERT_TRUE(commit);
    QToolBar *state = nullptr;
    // The tool bar is found by its title and its tools by their text, so renaming either breaks
    // this lookup and not the feature.
    for (QToolBar *bar : commit->findChildren<QToolBar *>())
        if (bar->windowTitle() == u"svn state")
            state = bar;
    ASSERT_TRUE(state);
    // A missing tool is reported by name here; the null pointer then stops the test at the
    // assertion below, before it is used.
    auto tool = [&](const char *text) -> QAction * {
        for (QAction *action : state->actions())
            if (action->text() == S(text))
                return action;
        ADD_FAILURE() << text;
        return nullptr;
    };
    // Rows are matched by the name column. Select adds to what is selected, hence the clearing
    // first, and the explicit update makes the tools' enabled and checked states follow the new
    // selection before the test reads them.
    auto selectInCommit = [&](const QStringList &names) {
        QItemSelectionModel *sel = commit->table_view->selectionModel();
        sel->clearSelection();
        QAbstractItemModel *model = commit->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (names.contains(model->index(row, KsScmTableModel::col_name).data().toString()))
                sel->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        commit->updateActionEnabledStates();
    };
    QAction *add = tool("Add");
    QAction *include = tool("Include");
    ASSERT_TRUE(add && include && tool("Revert"));
    EXPECT_TRUE(include->isCheckable());

    selectInCommit({S("new.txt")});
    EXPECT_TRUE(add->isEnabled());
    add->trigger();
    idle();
    EXPECT_EQ(svnStatus(S("new.txt")), S("A"));
    EXPECT_TRUE(commit->allIncludedFiles().contains(S("new.txt")));

    // Unchecking Include takes the selected path out; checking puts it back.
    selectInCommit({S("kept.txt")});
    EXPECT_TRUE(include->isEnabled());
    // The test does not assume whether the file starts out included. It notes the state, and since
    // triggering a checkable action flips its check, one trigger must reverse membership and a
    // second must restore it.
    const bool was = include->isChecked();
    EXPECT_EQ(was, commit->allIncludedFiles().contains(S("kept.txt")));
    include->trigger();
    idle();
    EXPECT_NE(commit->allIncludedFiles().contains(S("kept.txt")), was);
    include->trigger();
    idle();
    EXPECT_EQ(commit->allIncludedFiles().contains(S("kept.txt")), was);
    commit->closeWindow();
    idle();
    EXPECT_FALSE(app->hasSingleton(SvnMainWindowActions::commit_key));
}

}  // namespace

namespace {

// History into the real log-history window, where the build has one.
TEST_F(SvnMainWindow, HistoryOpensTheLogHistoryWindowWithTheTagRow) {
    // Called for its effect, not its result, before the test asks whether a log-history window is
    // available.
    ksMakeSvnFactory();
    if (!ksSvnWindows().log_history_view)
        GTEST_SKIP() << "this build has no Subversion log-history window";
    // The tag copy is r3 and the second change r4, with r2 making only the tags folder. The
    // window's rows are therefore expected to be 4, 3 and 1.
    repo.commitFile(S("trunk/a.txt"), "1\n", S("one"));
    repo.svn({S("mkdir"), S("-m"), S("tags"), repo.repoUrl() + S("/tags")});
    repo.svn({S("copy"), S("-m"), S("tag it"), repo.repoUrl() + S("/trunk"), repo.repoUrl() + S("/tags/v1")});
    repo.commitFile(S("trunk/a.txt"), "2\n", S("two"));
    const QString wc = repo.root() + S("/trunk-wc");
    repo.svn({S("checkout"), repo.repoUrl() + S("/trunk"), wc}, repo.root());
    openOn(wc, repo.repoUrl() + S("/tags"));
    selectRows({S("a.txt")});
    // Accepts the options as they stand, with no tag chosen, so the history is not cut off at the
    // tag.
    answer = [](QDialog &) { return int(QDialog::Accepted); };
    EXPECT_TRUE(run([this] { return actions().tableActionSvnLogHistory_Bg(); }));
    KsSvnLogHistoryWindow *history = nullptr;
    // The action does not hand its window back, so the test looks for it among the visible
    // top-level widgets.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *h = dynamic_cast<KsSvnLogHistoryWindow *>(w); h && w->isVisible())
            history = h;
    ASSERT_TRUE(history);
    EXPECT_EQ(history->historyFilename(), S("a.txt"));
    EXPECT_EQ(history->revForRow(0), 4);
    EXPECT_EQ(history->revForRow(1), 3);
    EXPECT_EQ(history->revForRow(2), 1);
    // This real window is not owned by the test, so it is closed here and does not stay open for
    // the tests that follow.
    if (history->window())
        history->window()->close();
}

}  // namespace
