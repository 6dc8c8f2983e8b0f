// The Subversion log-history window against a real repository over file://,
// opened from the main window's history entry: a copied file's history with
// the tags merged in, its colours and panes, the selections, and its Diff.
#include "tests/svn/ks_svn_window_support.h"
#include "tests/support/ks_screen_checks.h"

#include "svn/ks_svn_log_history_view.h"
#include "svn/ks_svn_project.h"
#include "svn/ks_svn_register_windows.h"

#include "foundation/ks_tracked_modeless.h"

#include <QAbstractItemModelTester>
#include <QDialog>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolBar>

namespace {

using namespace ks_svn_window_test;

// trunk/a.txt (r1, a two-line message), copied to b.txt (r2), the tags
// folder (r3), tag v1 (r4), a and b changed together (r5), tag v2 (r6).
// The project is a working copy of the trunk, its tags under /tags.
class SvnLogHistory : public SvnMainWindow {
protected:
    // The revision numbers and row positions in the tests below come from the exact order of these
    // commands. A further commit in between would shift every later revision, the expected table
    // rows and the Diff titles. The base SetUp runs first because repo and app are used right
    // after it.
    void SetUp() override {
        SvnMainWindow::SetUp();
        ksSvnRegisterWindows();
        const QString url = repo.repoUrl();
        repo.commitFile(S("trunk/a.txt"), "one\n", S("first line\nsecond line"));
        // This copy is made in the working copy, so it needs the commit on the next line to become
        // r2. The folder and the tags are made on URLs with -m, and each of those commands is a
        // commit by itself.
        repo.svn({S("copy"), S("trunk/a.txt"), S("trunk/b.txt")});
        repo.svn({S("commit"), S("-m"), S("copy a to b")});
        repo.svn({S("mkdir"), S("-m"), S("tags"), url + S("/tags")});
        repo.svn({S("copy"), S("-m"), S("tag v1"), url + S("/trunk"), url + S("/tags/v1")});
        // The tags folder and v1 were made straight in the repository, so the working copy takes
        // in r3 and r4 here, before its files are edited for r5.
        repo.svn({S("update")});
        // Each state of b.txt has its own text, "one" from the copy in r2 and "two" from r5, so
        // the Diff test can tell by the lines which revisions were compared.
        repo.write(S("trunk/a.txt"), "one more\n");
        repo.write(S("trunk/b.txt"), "two\n");
        repo.svn({S("commit"), S("-m"), S("edit a and b")});
        repo.svn({S("copy"), S("-m"), S("tag v2"), url + S("/trunk"), url + S("/tags/v2")});
        wc = repo.root() + S("/trunk-wc");
        repo.svn({S("checkout"), url + S("/trunk"), wc}, repo.root());
        openOn(wc, url + S("/tags"));
        app->prefs->view->diff_style = S("side-by-side");
    }
    // History windows still open are deleted before the base TearDown, and the main window is left
    // to it. The check of entry.second skips entries whose window is already gone.
    void TearDown() override {
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second && entry.second.data() != window)
                delete entry.second.data();
        SvnMainWindow::TearDown();
    }

    // An entry whose window is gone gives a null pointer, which qobject_cast passes through as
    // null, so it is skipped like a window of another type. The order is that of allWindows(), and
    // openFromEntry relies on it when it takes the last one.
    std::vector<KsSvnLogHistoryView *> historyWindows() const {
        std::vector<KsSvnLogHistoryView *> found;
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (auto *view = qobject_cast<KsSvnLogHistoryView *>(entry.second.data()))
                found.push_back(view);
        return found;
    }

    // The main window's history entry on the file, its options dialog
    // accepted; the window it opened.
    KsSvnLogHistoryView *openFromEntry(const QString &name) {
        // The row is selected before the action states are updated, so that the entry's enabled
        // state is checked for this file and not for an earlier selection.
        selectRows({name});
        window->updateActionEnabledStates();
        QAction *entry = menuEntry(S("&Svn Information"), S("Log History"));
        EXPECT_NE(entry, nullptr);
        if (!entry)
            return nullptr;
        EXPECT_TRUE(entry->isEnabled());
        // The count is taken before the trigger, because a test may already have a history window
        // open and a new one is recognised by the count growing.
        const size_t before = historyWindows().size();
        // The answer to the options dialog has to be in place before the trigger that brings the
        // dialog up.
        answer = [](QDialog &) { return int(QDialog::Accepted); };
        entry->trigger();
        // This is an EXPECT because the fatal ASSERT macros cannot be used in a function that
        // returns a value. On a timeout the function goes on and returns null, which the callers
        // assert against.
        EXPECT_TRUE(ksWaitFor([&] { return historyWindows().size() > before; }, 30000));
        idle();
        const auto all = historyWindows();
        return all.size() > before ? all.back() : nullptr;
    }

    // Rows are added one at a time to a cleared selection, so the window also passes through the
    // selections in between: {4, 1} is first row 4 alone, then both. An empty list just clears the
    // selection.
    static void selectCommits(KsSvnLogHistoryView *view, const std::vector<int> &rows) {
        view->log_table->clearSelection();
        for (int row : rows)
            view->log_table->selectionModel()->select(view->log_model->index(row, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Unlike selectCommits, this replaces the selection, so one changed path is selected
    // afterwards. The commit has to be selected first, since that decides which rows this table
    // has.
    static void selectChange(KsSvnLogHistoryView *view, int row) {
        view->changes_table->selectionModel()->select(view->changes_model->index(row, 0),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    static QToolBar *toolBarOf(QWidget *view, const QString &title) {
        for (QToolBar *bar : view->findChildren<QToolBar *>())
            if (bar->windowTitle() == title)
                return bar;
        return nullptr;
    }
    static QAction *diffTool(QWidget *view) {
        QToolBar *bar = toolBarOf(view, S("svn info"));
        if (!bar)
            return nullptr;
        for (QAction *action : bar->actions())
            if (action->text() == S("Diff"))
                return action;
        return nullptr;
    }
    // A cell without data turns into an empty string, so a missing tag and an empty one compare
    // equal here.
    static QString cell(const QAbstractItemModel &model, int row, int column) {
        return model.data(model.index(row, column)).toString();
    }

    QString wc;
};

TEST_F(SvnLogHistory, ACopiedFileShowsItsWholeHistoryWithTheTagsMergedIn) {
    KsSvnLogHistoryView *view = openFromEntry(S("b.txt"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), S("Commit Log for svnp:b.txt"));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->filename, S("b.txt"));
    ASSERT_NE(view->svn_project, nullptr);
    EXPECT_EQ(view->svn_project->projectName(), S("svnp"));

    const KsSvnLogHistoryModel &model = *view->log_model;
    struct Row {
        const char *revision, *tag, *message;
    };
    // Newest first; the copy is followed back to a.txt's first revision.
    const Row rows[] = {
        {"6", "v2", "tag v2"},    {"5", "", "edit a and b"}, {"4", "v1", "tag v1"},
        {"2", "", "copy a to b"}, {"1", "", "first line"},
    };
    // Six revisions give five rows: r3 made the tags folder and touched neither file, so it is not
    // in the history.
    ASSERT_EQ(model.rowCount(), int(std::size(rows)));
    const QColor blue(0, 0, 255);
    for (int row = 0; row < model.rowCount(); ++row) {
        const Row &want = rows[row];
        SCOPED_TRACE(row);
        EXPECT_EQ(cell(model, row, KsSvnLogHistoryModel::col_revision), S(want.revision));
        EXPECT_EQ(cell(model, row, KsSvnLogHistoryModel::col_tag), S(want.tag));
        EXPECT_EQ(cell(model, row, KsSvnLogHistoryModel::col_message), S(want.message));
        EXPECT_FALSE(cell(model, row, KsSvnLogHistoryModel::col_author).isEmpty());
        EXPECT_EQ(cell(model, row, KsSvnLogHistoryModel::col_date), model.dateStringForRow(row));
        EXPECT_EQ(model.revForRow(row), KsSvnRevision::ofNumber(QString::fromUtf8(want.revision).toLong()));
        const bool tag = *want.tag != '\0';
        for (int col = 0; col < model.columnCount(); ++col) {
            const QVariant fg = model.data(model.index(row, col), Qt::ForegroundRole);
            // Rows without a tag must give no colour at all, not a default one, so that the table
            // draws them in its own text colour.
            EXPECT_EQ(fg.isValid(), tag) << col;
            if (tag) {
                EXPECT_EQ(fg.value<QBrush>().color(), app->isDarkMode() ? QColor(128, 128, 255) : blue) << col;
            }
            const int align = model.data(model.index(row, col), Qt::TextAlignmentRole).toInt();
            // The role's value can hold vertical flags as well, so the horizontal part is masked
            // out before it is compared.
            EXPECT_EQ(align & Qt::AlignHorizontal_Mask,
                      col == KsSvnLogHistoryModel::col_revision ? Qt::AlignRight : Qt::AlignLeft)
                << col;
        }
        EXPECT_EQ(model.data(model.index(row, 0), Qt::UserRole).value<KsSvnLogEntry>().revision,
                  QString::fromUtf8(want.revision).toLong());
    }

    // The copy: its source and revision; a plain change has none.
    selectCommits(view, {3});
    // The reference is kept across the selections below: the same model object is refilled for
    // each commit, and each check reads its current rows.
    const KsSvnChangedFilesModel &changes = *view->changes_model;
    ASSERT_EQ(changes.rowCount(), 1);
    EXPECT_EQ(cell(changes, 0, KsSvnChangedFilesModel::col_action), S("A"));
    EXPECT_EQ(cell(changes, 0, KsSvnChangedFilesModel::col_path), S("/trunk/b.txt"));
    EXPECT_EQ(cell(changes, 0, KsSvnChangedFilesModel::col_copyfrom), S("/trunk/a.txt@1"));
    selectCommits(view, {1});
    ASSERT_EQ(changes.rowCount(), 2);
    EXPECT_EQ(cell(changes, 1, KsSvnChangedFilesModel::col_path), S("/trunk/b.txt"));
    EXPECT_EQ(cell(changes, 1, KsSvnChangedFilesModel::col_action), S("M"));
    EXPECT_EQ(cell(changes, 1, KsSvnChangedFilesModel::col_copyfrom), QString());
    // A tag row lists the copy into the tags folder.
    selectCommits(view, {0});
    ASSERT_EQ(changes.rowCount(), 1);
    EXPECT_EQ(cell(changes, 0, KsSvnChangedFilesModel::col_path), S("/tags/v2"));
    // The tag was copied from the trunk's URL without a revision, which means the newest one. That
    // was r5 at the time, the revision just before the tag's own r6.
    EXPECT_EQ(cell(changes, 0, KsSvnChangedFilesModel::col_copyfrom), S("/trunk@5"));
}

TEST_F(SvnLogHistory, PanesAndSelectionsFollowTheClicks) {
    KsSvnLogHistoryView *opened = openFromEntry(S("b.txt"));
    ASSERT_NE(opened, nullptr);
    // The same entries in a fresh window whose models are watched from the start.
    auto *view = new KsSvnLogHistoryView(app, S("watched"));
    // In Fatal mode a broken model rule ends the program at the faulty signal or call. The testers
    // are attached before the entries are loaded, so that the filling of both models is checked
    // too.
    QAbstractItemModelTester log_tester(view->log_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester changes_tester(view->changes_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    view->showCommitLogForFile(opened->svn_project, opened->filename, opened->log_model->entries());
    view->show();
    idle();
    EXPECT_EQ(view->focusIsIn(), S("commits"));
    EXPECT_EQ(view->log_model->headerData(KsSvnLogHistoryModel::col_revision, Qt::Horizontal).toString(),
              S("Revision"));
    EXPECT_EQ(view->changes_model->headerData(KsSvnChangedFilesModel::col_copyfrom, Qt::Horizontal).toString(),
              S("Copied from"));
    EXPECT_EQ(view->log_model->headerData(0, Qt::Vertical).toString(), QString());
    EXPECT_FALSE(view->commit_id->isVisible());
    EXPECT_EQ(view->changes_table->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(view->log_table->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_NE(toolBarOf(view, S("svn info")), nullptr);
    EXPECT_TRUE(view->isScmTypeActive(S("svn")));
    EXPECT_FALSE(view->isScmTypeActive(S("git")));

    // Several commits: the newest selected one (lowest row) fills the panes,
    // its whole message in the pane.
    selectCommits(view, {4, 1});
    // Row 4 was selected first, yet the list comes out in ascending order. The first element is
    // therefore the newest commit, here row 1 with r5.
    EXPECT_EQ(view->current_commit_selections, (std::vector<int>{1, 4}));
    EXPECT_EQ(view->commit_message->toPlainText(), S("edit a and b"));
    selectCommits(view, {4});
    EXPECT_EQ(view->commit_message->toPlainText(), S("first line\nsecond line"));
    // The first commit added the trunk folder with the file.
    ASSERT_EQ(view->changes_model->rowCount(), 2);
    EXPECT_EQ(view->changes_model->changesNode(1).path, S("/trunk/a.txt"));

    // A changed path chosen in a two-path commit; another commit's list
    // leaves no row of the old one selected.
    selectCommits(view, {1});
    ASSERT_EQ(view->changes_model->rowCount(), 2);
    selectChange(view, 1);
    view->changes_table->setFocus();
    view->setFocusIsIn(S("changes"));
    EXPECT_EQ(view->current_file_selection, (std::vector<int>{1}));
    EXPECT_EQ(view->changes_model->changesNode(1).path, S("/trunk/b.txt"));
    selectCommits(view, {3});
    EXPECT_EQ(view->changes_model->rowCount(), 1);
    // Row 1 was selected in r5's list of two paths, while r2's list has just row 0. A selection
    // carried over would point past the end of the model.
    EXPECT_TRUE(view->current_file_selection.empty());

    // No commit selected: the panes keep what they showed.
    view->log_table->clearSelection();
    EXPECT_TRUE(view->current_commit_selections.empty());
    EXPECT_EQ(view->commit_message->toPlainText(), S("copy a to b"));
    EXPECT_EQ(view->changes_model->rowCount(), 1);
    delete view;
}

TEST_F(SvnLogHistory, DiffOfCommitsAndOfAChangedPathFromTheWindow) {
    // The uncommitted text "three" differs from every committed state of b.txt, so a diff against
    // the working file cannot be mistaken for one between revisions.
    QFile file(wc + S("/b.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("three\n");
    file.close();
    KsSvnLogHistoryView *view = openFromEntry(S("b.txt"));
    ASSERT_NE(view, nullptr);
    QAction *diff = diffTool(view);
    ASSERT_NE(diff, nullptr);
    const auto date = [view](int row) { return view->dateStringForRow(row); };
    struct Case {
        const char *focus;
        std::vector<int> commits;
        int change;  // row of the changed-paths table, or -1
        bool enabled;
        QString title;
        QStringList old_lines, new_lines;
        QString left, right;
    };
    // The commit rows are 0 for r6, 1 for r5, 2 for r4, 3 for r2 and 4 for r1. So {3, 1} compares
    // r2 with r5, "one" against "two", and {1} alone compares r5 with the working file, "two"
    // against "three". Nothing selected, or three commits, leaves Diff disabled.
    const Case cases[] = {
        {"commits", {}, -1, false, {}, {}, {}, {}, {}},
        {"commits", {1}, -1, true, S("Diff b.txt"), {S("two")}, {S("three")}, S("r5 date ") + date(1), S("Working")},
        // The lower row is the older revision; r2 is where b.txt began.
        {"commits",
         {3, 1},
         -1,
         true,
         S("Diff b.txt"),
         {S("one")},
         {S("two")},
         S("r2 date ") + date(3),
         S("r5 date ") + date(1)},
        {"commits", {0, 1, 3}, -1, false, {}, {}, {}, {}, {}},
        // r5 changed both files; b.txt against r4.
        {"changes", {1}, 1, true, S("Diff /trunk/b.txt"), {S("one")}, {S("two")}, S("r4"), S("r5")},
        // An added path has nothing before it.
        {"changes", {3}, 0, false, {}, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.commits.size()));
        selectCommits(view, c.commits);
        // The path is chosen after the commit, because selecting the commit refills the table of
        // changed paths.
        if (c.change >= 0)
            selectChange(view, c.change);
        // The same Diff action serves both tables, and the focus decides which selection it uses.
        // Focus and selections are set before the states are updated, so that the check sees the
        // result of both.
        view->setFocusIsIn(S(c.focus));
        view->updateEnableStates();
        EXPECT_EQ(diff->isEnabled(), c.enabled);
        if (!c.enabled)
            continue;
        // Diffs of earlier cases are dropped, so that the wait ends on this case's own diff. The
        // idle() after the wait gives an unwanted second diff time to show up before the count is
        // checked.
        diffs.clear();
        diff->trigger();
        ASSERT_TRUE(ksWaitFor([this] { return !diffs.empty(); }));
        idle();
        ASSERT_EQ(diffs.size(), 1u);
        EXPECT_EQ(diffs[0].title, c.title);
        EXPECT_EQ(diffs[0].old_lines, c.old_lines);
        EXPECT_EQ(diffs[0].new_lines, c.new_lines);
        EXPECT_EQ(diffs[0].left, c.left);
        EXPECT_EQ(diffs[0].right, c.right);
    }
    // The context menu offers the same Diff.
    bool offered = false;
    for (QAction *action : view->log_context_menu->actions())
        offered = offered || action->text() == S("Diff");
    EXPECT_TRUE(offered);
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

TEST_F(SvnLogHistory, AnEmptyHistoryShowsAnEmptyTable) {
    auto *view = new KsSvnLogHistoryView(app, S("empty"));
    QAbstractItemModelTester tester(view->log_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // There is neither a project nor an entry here, so showing the window must work without a
    // first row to select and without using the project.
    view->showCommitLogForFile(nullptr, S("gone.txt"), {});
    view->show();
    idle();
    EXPECT_EQ(view->log_model->rowCount(), 0);
    EXPECT_TRUE(view->current_commit_selections.empty());
    EXPECT_TRUE(view->commit_message->toPlainText().isEmpty());
    EXPECT_EQ(view->changes_model->rowCount(), 0);
    // Titles show whole, "Revision" too, before any row gives a width.
    EXPECT_EQ(ks_test::clippedColumnTitles(view->log_table), "");
    EXPECT_EQ(ks_test::clippedColumnTitles(view->changes_table), "");
    delete view;
}

}  // namespace
