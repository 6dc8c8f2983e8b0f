// The Mercurial log-history window over a fixed history: opened from the
// main window with a date range, its tables, the changed files of a commit,
// the Diff entry over every kind of selection, and its models.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_look_alike_names.h"

#include "hg/ks_hg_log_history_view.h"

#include "shell/ks_main_window_components.h"

#include "textviews/ks_log_history_options_dialog.h"

#include "foundation/ks_dialog.h"

#include <QAbstractItemModelTester>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <cstdio>
#include <set>

namespace {

// Runs the Mercurial log-history window against a repository on disk and checks what its tables,
// labels and Diff action give. SetUp swaps the show_text hook of ksDiffViews() for one that
// collects each diff's title and lines in diffs, then opens the main window with the project
// selected. A test gets its view through the menu or from loaded(), selects rows, sets the focus,
// triggers Diff, and calls idle() before it reads diffs. A derived fixture brings another
// repository by overriding makeRepo.
class HgHistoryWindow : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        // ksDiffViews() hands out shared state that outlives one test, so the old hooks are copied
        // before show_text is replaced.
        saved_views = ksDiffViews();
        // The feed has ended: hg's text came whole.
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &feed) {
            diffs.emplace_back(title, feed->allLines());
        };
        // makeRepo is virtual and runs from SetUp, not from a constructor, so a derived fixture's
        // override is the one called. The repository has to exist before it is registered and the
        // main window opens.
        repo = makeRepo();
        addHg(QStringLiteral("hist"), repo);
        open();
        select(QStringLiteral("hist"));
        window->setFocusIsIn(QStringLiteral("tree"));
    }
    void TearDown() override {
        // The replaced hook captures this fixture; left in place, it would write into the diffs of
        // a destroyed object.
        ksDiffViews() = saved_views;
        HgWindowBase::TearDown();
    }
    virtual QString makeRepo() { return ksHgMakeHistoryRepo(hgfx); }

    // Asks hg itself for the full hash, so the expected text does not come from the view under
    // test.
    QString node(int rev) const {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QString::number(rev),
                                  QStringLiteral("-T"), QStringLiteral("{node}")});
    }
    // A role without data gives an empty string here, so a comparison with QString() cannot tell a
    // missing value from an empty one.
    static QString cell(const QAbstractItemModel *model, int row, int column, int role = Qt::DisplayRole) {
        return model->index(row, column).data(role).toString();
    }
    // Revision numbers from the top row down, so comparing the result checks the order as well as
    // the content.
    static std::vector<int> revsOf(const KsHgLogHistoryView &view) {
        std::vector<int> revs;
        for (int row = 0; row < view.log_model->rowCount(); ++row)
            revs.push_back(view.log_model->revisionForRow(row));
        return revs;
    }
    // Rows depend on what was loaded, so tests look a revision up instead of fixing its row. Gives
    // -1 when the revision is not listed.
    static int rowOfRev(const KsHgLogHistoryView &view, int rev) {
        for (int row = 0; row < view.log_model->rowCount(); ++row)
            if (view.log_model->revisionForRow(row) == rev)
                return row;
        return -1;
    }
    static void selectCommits(KsHgLogHistoryView &view, const std::vector<int> &rows) {
        // Select only adds to a selection, so rows of an earlier call would stay selected without
        // this.
        view.log_table->clearSelection();
        // Rows are added one by one, so with several rows the view passes through the smaller
        // selections first: {0, 2} is a selection of row 0 alone before it is both.
        for (int row : rows)
            view.log_table->selectionModel()->select(view.log_model->index(row, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Looks the file up by path, the second half of a (status, path) pair. A path that is not
    // listed leaves the table with no selection, so the changed files of the right commit must be
    // loaded first.
    static void selectFile(KsHgLogHistoryView &view, const QString &path) {
        view.changes_table->clearSelection();
        for (int row = 0; row < view.changes_model->rowCount(); ++row)
            if (view.changes_model->changesNode(row).second == path)
                view.changes_table->selectionModel()->select(view.changes_model->index(row, 0),
                                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // A project history window made here, loaded.
    KsHgLogHistoryView *loaded(KsHgLogHistoryRequest request = {}) {
        auto *view = new KsHgLogHistoryView(app, QStringLiteral("Commit Log for hist"), hg_factory.get());
        // The testers are attached while the models are still empty, so they also watch the
        // signals sent while the history is loaded. The fixture keeps them, and they go on
        // checking after this function returns.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(view->log_model));
        testers.push_back(std::make_unique<QAbstractItemModelTester>(view->changes_model));
        // Relies on SetUp having selected the project's row in the main window.
        auto project = std::dynamic_pointer_cast<HgProject>(window->table_view->selectedScmProject());
        // The lambda copies the view pointer, project and request, so the routine does not depend
        // on this function's locals. EXPECT is used because gtest's ASSERT macros need a function
        // that returns void.
        EXPECT_TRUE(ksRunRoutine([=] { return view->showCommitLogForRepository_Bg(project, request); }));
        return view;
    }

    KsDiffViews saved_views;
    // One (title, lines) pair per diff shown, in the order they were shown; tests compare its size
    // before and after an action.
    std::vector<std::pair<QString, QStringList>> diffs;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    QString repo;
};

TEST_F(HgHistoryWindow, ADateRangeFromTheMenuWithTheChangedFilesAndTheirDiffs) {
    int asked = 0;
    // Answers the modal dialog in the user's place while the menu entry is being triggered. A
    // dialog of another type is rejected and not counted, so asked == 1 shows that the options
    // dialog came up exactly once.
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) {
        auto *options = dynamic_cast<KsLogHistoryOptions *>(&dialog);
        if (!options)
            return int(QDialog::Rejected);
        ++asked;
        EXPECT_EQ(options->radio_show_tag, nullptr);
        options->radio_show_only->click();
        // With the limit off, the two dates alone decide which commits are listed.
        options->use_limit->setChecked(false);
        options->use_since->setChecked(true);
        options->since->setSelectedDate(QDate(2024, 1, 11));
        options->use_until->setChecked(true);
        options->until->setSelectedDate(QDate(2024, 1, 13));
        return int(QDialog::Accepted);
    });
    // The runner must already be in place here, as this entry opens the options dialog.
    trigger(QStringLiteral("&Hg Information"), QStringLiteral("Commit History…"));
    auto *view = shownWindow<KsHgLogHistoryView>();
    ASSERT_NE(view, nullptr) << logText();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Commit Log for hist"));
    EXPECT_EQ(view->commit_id_label->text(), QStringLiteral("Changeset"));
    // Newest first, and both end days count. Rev 3 is dated 2024-01-13 10:00:00, so an upper bound
    // at the midnight that begins January 13 would lose it.
    EXPECT_EQ(revsOf(*view), (std::vector<int>{3, 2, 1}));
    const QAbstractItemModel *log = view->log_model;
    // Rows 0, 1 and 2 are revs 3, 2 and 1, so the middle, empty tag belongs to the feature commit.
    const QStringList tags{cell(log, 0, KsHgLogHistoryModel::col_tag), cell(log, 1, KsHgLogHistoryModel::col_tag),
                           cell(log, 2, KsHgLogHistoryModel::col_tag)};
    EXPECT_EQ(tags, (QStringList{QStringLiteral("release"), QString(), QStringLiteral("v1.0")}));
    EXPECT_EQ(cell(log, 0, KsHgLogHistoryModel::col_message), QStringLiteral("merge feature"));
    EXPECT_EQ(cell(log, 0, KsHgLogHistoryModel::col_commit_id), QStringLiteral("3:") + node(3));
    EXPECT_EQ(cell(log, 0, KsHgLogHistoryModel::col_date), QStringLiteral("2024-01-13 10:00:00"));
    // Masked because the alignment value may carry vertical flags besides the horizontal one.
    EXPECT_EQ(log->index(0, KsHgLogHistoryModel::col_commit_id).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              int(Qt::AlignRight));
    EXPECT_EQ(log->headerData(KsHgLogHistoryModel::col_commit_id, Qt::Horizontal).toString(),
              QStringLiteral("Commit ID"));

    // The feature commit: its changeset, message and changed files.
    selectCommits(*view, {1});
    EXPECT_EQ(view->commit_id->text(), QStringLiteral("2:") + node(2));
    EXPECT_EQ(view->commit_message->toPlainText(), QStringLiteral("feature work"));
    // Compared as a set, so the order in which the files are listed does not matter.
    std::set<std::pair<QString, QString>> changes(view->changes_model->all_changes.begin(),
                                                  view->changes_model->all_changes.end());
    EXPECT_EQ(changes, (std::set<std::pair<QString, QString>>{{QStringLiteral("M"), QStringLiteral("b.txt")},
                                                              {QStringLiteral("A"), QStringLiteral("f.txt")}}));
    for (int row = 0; row < view->changes_model->rowCount(); ++row)
        EXPECT_EQ(cell(view->changes_model, row, KsHgChangedFilesModel::col_copyfrom), QString());

    // Diff of the modified file against the commit's parent.
    QAction *diff = toolOf(view, QStringLiteral("hg info"), QStringLiteral("Diff"));
    ASSERT_NE(diff, nullptr);
    // Diff works on the focused table: with "changes" it takes the selected file, with "commits"
    // the selected revisions.
    view->setFocusIsIn(QStringLiteral("changes"));
    selectFile(*view, QStringLiteral("b.txt"));
    ASSERT_TRUE(diff->isEnabled());
    diff->trigger();
    // hg answers on the worker; the diff shows after.
    idle();
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].first, QStringLiteral("Diff b.txt"));
    EXPECT_TRUE(diffs[0].second.contains(QStringLiteral("+b2"))) << diffs[0].second.join(u'\n').toStdString();

    // Diff of two commits: the project between them.
    view->setFocusIsIn(QStringLiteral("commits"));
    // Rows 0 and 2 are revs 3 and 1. Their diff has to carry what rev 2 brought in between: the b2
    // line in b.txt and the new f.txt.
    selectCommits(*view, {0, 2});
    ASSERT_TRUE(diff->isEnabled());
    diff->trigger();
    idle();
    ASSERT_EQ(diffs.size(), 2u);
    EXPECT_EQ(diffs[1].first, QStringLiteral("Diff Project hist"));
    const QStringList &lines = diffs[1].second;
    EXPECT_TRUE(lines.contains(QStringLiteral("+b2")) && lines.contains(QStringLiteral("+f")))
        << lines.join(u'\n').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("+a2"))) << lines.join(u'\n').toStdString();
}

TEST_F(HgHistoryWindow, DiffFollowsTheFocusAndEverySelection) {
    KsHgLogHistoryView *view = loaded();
    EXPECT_EQ(revsOf(*view), (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
    // hg reports "tip" as a tag of the newest changeset; it moves with every commit and must not
    // show up as a tag of the user's.
    for (int row = 0; row < view->log_model->rowCount(); ++row)
        EXPECT_NE(cell(view->log_model, row, KsHgLogHistoryModel::col_tag), QStringLiteral("tip")) << row;
    // The enabler and the action are called directly, so the action can also be run in cases where
    // a disabled menu entry would block it.
    auto *act = dynamic_cast<HgMainWindowActions *>(view->ui_component->ui_actions.get());
    ASSERT_NE(act, nullptr);
    // With revs 6 to 0 listed newest first, rev 2 is in row 4. The cases below hold rows, not
    // revision numbers.
    const int feature = rowOfRev(*view, 2);
    const struct Case {
        const char *what;
        const char *focus;
        std::vector<int> commits;
        const char *file;  // selected changed file of the first commit, if any
        bool diff;
    } cases[] = {
        {"no commit", "commits", {}, nullptr, false},
        {"one commit", "commits", {feature}, nullptr, true},
        {"two commits", "commits", {0, feature}, nullptr, true},
        {"three commits", "commits", {0, 1, feature}, nullptr, false},
        {"a modified file", "changes", {feature}, "b.txt", true},
        {"an added file", "changes", {feature}, "f.txt", false},
        {"no file", "changes", {feature}, nullptr, false},
        {"commits, focus in the files", "changes", {0, feature}, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Commits are selected with the focus on their own table, and the focus of the case is set
        // last, so the enabler sees the final state.
        view->setFocusIsIn(QStringLiteral("commits"));
        selectCommits(*view, c.commits);
        if (c.file)
            selectFile(*view, QString::fromUtf8(c.file));
        view->setFocusIsIn(QString::fromUtf8(c.focus));
        EXPECT_EQ(act->enablerTableHgDiffLogHistory(), c.diff);
        const size_t before = diffs.size();
        // Runs even where the enabler says no: the action must then still end normally and show
        // nothing.
        EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDiffLogHistory_Bg(); }));
        // A file's unified diff is compared on the worker; the window follows.
        idle();
        // The count grows by one for an enabled case and stays as it was for the others, so an
        // unwanted diff fails here as well as a missing one.
        EXPECT_EQ(diffs.size(), before + (c.diff ? 1 : 0));
    }

    // Clearing the commit selection keeps the commit on show, but its file
    // has no commit to be diffed in any more.
    view->setFocusIsIn(QStringLiteral("commits"));
    selectCommits(*view, {feature});
    selectFile(*view, QStringLiteral("b.txt"));
    view->log_table->clearSelection();
    view->setFocusIsIn(QStringLiteral("changes"));
    // Label and file list still describe rev 2, with its two files b.txt and f.txt; only the
    // enabler reacts to the lost selection.
    EXPECT_EQ(view->commit_id->text(), QStringLiteral("2:") + node(2));
    EXPECT_EQ(view->changes_model->rowCount(), 2);
    EXPECT_FALSE(act->enablerTableHgDiffLogHistory());

    // A new content leaves no selected row behind.
    view->setFocusIsIn(QStringLiteral("commits"));
    selectCommits(*view, {0, 1});
    // Diff has to be on first, or finding it off after setContents would prove nothing.
    ASSERT_TRUE(act->enablerTableHgDiffLogHistory());
    KsHgLogHistoryContents again;
    // The same commits are put back, so the rows once selected exist again. The selection must
    // still be dropped, not carried over by row number.
    again.all_commit_nodes = view->log_model->contents().all_commit_nodes;
    view->log_model->setContents(std::move(again));
    EXPECT_TRUE(view->current_commit_selections.empty());
    EXPECT_FALSE(act->enablerTableHgDiffLogHistory());
}

TEST_F(HgHistoryWindow, AChangedFileIsDiffedAgainstTheFirstParentNotTheRevisionBefore) {
    // Two heads on top of 6: rev 8's parent is 6, not 7, and a.txt differs
    // in all three.
    hgfx.hg(repo, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("6")});
    hgfx.write(repo, QStringLiteral("a.txt"), "other head\n");
    hgfx.commitAll(repo, QStringLiteral("other head"));
    // Going back to 6 makes the next commit a sibling of rev 7 instead of its child.
    hgfx.hg(repo, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("6")});
    hgfx.write(repo, QStringLiteral("a.txt"), "a1\na2\na3\nthis head\n");
    hgfx.commitAll(repo, QStringLiteral("this head"));
    KsHgLogHistoryView *view = loaded();
    ASSERT_EQ(view->log_model->revisionForRow(0), 8);
    view->setFocusIsIn(QStringLiteral("commits"));
    selectCommits(*view, {0});
    selectFile(*view, QStringLiteral("a.txt"));
    view->setFocusIsIn(QStringLiteral("changes"));
    QAction *diff = toolOf(view, QStringLiteral("hg info"), QStringLiteral("Diff"));
    ASSERT_NE(diff, nullptr);
    ASSERT_TRUE(diff->isEnabled());
    diff->trigger();
    idle();
    ASSERT_EQ(diffs.size(), 1u);
    const QStringList &lines = diffs[0].second;
    const std::string text = lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("+this head"))) << text;
    // Rev 7 holds the line "other head", so a diff against the previous revision number would show
    // it as removed.
    EXPECT_FALSE(lines.contains(QStringLiteral("-other head"))) << text;
    EXPECT_FALSE(lines.contains(QStringLiteral("-a3"))) << text;
}

TEST_F(HgHistoryWindow, AnEmptyHistoryKeepsDiffOff) {
    // The range ends in January 2023, before the commits of this history, so the request succeeds
    // with no rows.
    KsHgLogHistoryView *view = loaded({std::nullopt, ksHgMidnight(2023, 1, 1), ksHgMidnight(2023, 1, 2)});
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->log_model->rowCount(), 0);
    // Works the action states out again, so the check below sees the state for an empty table.
    view->updateEnableStates();
    QAction *diff = toolOf(view, QStringLiteral("hg info"), QStringLiteral("Diff"));
    ASSERT_NE(diff, nullptr);
    EXPECT_FALSE(diff->isEnabled());
}

// Names hg gives as bytes that are not all UTF-8 text, each beside a name
// that prints alike, changed in a commit and again by a merge; and texts
// that begin with U+FEFF.
//   0  every name with "<label> 1"
//   1  every name with "<label> 2"; its message and author begin with U+FEFF
//   2  from 0 on a branch whose name begins with U+FEFF: side.txt
//   3  2 merged with 1: every name changed against its first parent, 2
//   4  the tag of 1, whose name begins with U+FEFF
class HgHistoryNames : public HgHistoryWindow {
protected:
    // Builds the history listed above. The order of the steps fixes the revision numbers the tests
    // use, so a commit added in between would shift them.
    QString makeRepo() override {
        const QString names_repo = hgfx.newRepo(QStringLiteral("names"));
        names = ks_test::lookAlikeNames();
        names.push_back({"not UTF-8", QByteArray("lat\xe9.txt"), false});
        // 0xC3 opens a two-byte UTF-8 sequence and the name ends there. A decoder that drops the
        // broken byte would turn it into "a", the next entry.
        names.push_back({"a cut sequence", QByteArray("a\xc3"), false});
        names.push_back({"the cut sequence's look-alike", QByteArray("a"), true});
        // The literal is in two parts because a hex escape takes every hex digit that follows:
        // joined, \xbf and the b of bom would be read as one escape.
        names.push_back({"a byte-order mark", QByteArray("\xef\xbb\xbf" "bom.txt"), true});
        names.push_back({"no byte-order mark either", QByteArray("bom.txt"), true});
        // Each file holds its own label and the version, such as "not UTF-8 1", so a diff's text
        // tells which of two look-alike names it was made from.
        auto writeAll = [&](const char *version) {
            for (const auto &name : names)
                EXPECT_TRUE(ks_test::writeRawFile(names_repo, name.bytes, QByteArray(name.label) + ' ' + version + '\n'))
                    << name.label;
        };
        auto hg = [&](const QStringList &args) { hgfx.hg(names_repo, args); };
        writeAll("1");
        hgfx.commitAll(names_repo, QStringLiteral("base"));
        writeAll("2");
        hg({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-u"), bom + QStringLiteral("Author"),
            QStringLiteral("-m"), bom + QStringLiteral("second")});
        // Back to rev 0, where every file still holds version 1; the new branch starts from there.
        hg({QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("0")});
        // hg only notes the branch name here; the commit of side.txt below is the first to carry
        // it.
        hg({QStringLiteral("branch"), QStringLiteral("-q"), bom + QStringLiteral("side")});
        hgfx.write(names_repo, QStringLiteral("side.txt"), "side\n");
        hgfx.commitAll(names_repo, QStringLiteral("side"));
        // Rev 2 is the working copy's parent and so becomes the merge's first parent. It still has
        // version 1 of each name and rev 1 brings version 2, so the merge changes them all.
        hg({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("1")});
        hgfx.commitAll(names_repo, QStringLiteral("merge"));
        // Tagging makes a commit of its own, which is rev 4.
        hg({QStringLiteral("tag"), QStringLiteral("-r"), QStringLiteral("1"), bom + QStringLiteral("tag")});
        return names_repo;
    }
    // Removes those files by their raw bytes, before the base class tears down.
    void TearDown() override {
        // Names that are not UTF-8 are beyond the temporary folder's removal.
        for (const auto &name : names)
            if (!name.utf8)
                std::remove((QFile::encodeName(repo) + '/' + name.bytes).constData());
        HgHistoryWindow::TearDown();
    }

    const QString bom = QStringLiteral("\ufeff");
    std::vector<ks_test::LookAlikeName> names;
};

TEST_F(HgHistoryNames, EachChangedFileIsListedAndDiffedByItsOwnName) {
    KsHgLogHistoryView *view = loaded();
    ASSERT_EQ(revsOf(*view), (std::vector<int>{4, 3, 2, 1, 0})) << logText();
    QAction *diff = toolOf(view, QStringLiteral("hg info"), QStringLiteral("Diff"));
    ASSERT_NE(diff, nullptr);
    std::set<std::pair<QString, QString>> expected;
    // Expected paths go through ksDecodeFileName, so names that are not UTF-8 have a text form to
    // compare with the listed one.
    for (const auto &name : names)
        expected.emplace(QStringLiteral("M"), ksDecodeFileName(name.bytes));
    // Rev 1 against 0 and rev 3 against 2 both go from version 1 to version 2, so the same
    // expectations serve the commit and the merge.
    for (const int rev : {1, 3}) {
        SCOPED_TRACE(rev == 1 ? "the commit" : "the merge");
        view->setFocusIsIn(QStringLiteral("commits"));
        selectCommits(*view, {rowOfRev(*view, rev)});
        const std::set<std::pair<QString, QString>> listed(view->changes_model->all_changes.begin(),
                                                           view->changes_model->all_changes.end());
        EXPECT_EQ(listed, expected);
        for (const auto &name : names) {
            SCOPED_TRACE(name.label);
            const QString path = ksDecodeFileName(name.bytes);
            // The previous round left the focus in the changed files; it goes back before the
            // commit is selected anew.
            view->setFocusIsIn(QStringLiteral("commits"));
            selectCommits(*view, {rowOfRev(*view, rev)});
            selectFile(*view, path);
            view->setFocusIsIn(QStringLiteral("changes"));
            ASSERT_TRUE(diff->isEnabled());
            const size_t before = diffs.size();
            diff->trigger();
            idle();
            ASSERT_EQ(diffs.size(), before + 1) << logText();
            const QStringList &lines = diffs.back().second;
            const QString label = QString::fromUtf8(name.label);
            // For the label "not UTF-8" these are "-not UTF-8 1" and "+not UTF-8 2". The diff of a
            // look-alike file would carry another label.
            EXPECT_TRUE(lines.contains(u'-' + label + QStringLiteral(" 1")) &&
                        lines.contains(u'+' + label + QStringLiteral(" 2")))
                << lines.join(u'\n').toStdString();
        }
    }

    // The texts keep their leading U+FEFF.
    const KsHgLogFullPtr &second = view->log_model->commitNode(rowOfRev(*view, 1));
    EXPECT_EQ(second->message, bom + QStringLiteral("second"));
    EXPECT_EQ(second->author, bom + QStringLiteral("Author"));
    EXPECT_EQ(cell(view->log_model, rowOfRev(*view, 1), KsHgLogHistoryModel::col_tag), bom + QStringLiteral("tag"));
    EXPECT_EQ(view->log_model->commitNode(rowOfRev(*view, 2))->branch, bom + QStringLiteral("side"));
    // A merge commit takes the branch of its first parent, here rev 2.
    EXPECT_EQ(view->log_model->commitNode(rowOfRev(*view, 3))->branch, bom + QStringLiteral("side"));
    // A name hg could not find might only leave a trace in the log, so no record may reach Error
    // level.
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();
}

}  // namespace
