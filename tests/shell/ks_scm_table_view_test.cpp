/*
 * Shows a real table view over a scripted fake project and checks what it does with the user's
 * selection, keys, clicks, filter and columns. The fixture puts files on disk, scans the project
 * and then hands its tree to the view; a test selects rows by name and acts through the view's
 * methods or simulated input. Commands for an editor or the shell end in hooks that append to
 * vectors, and reports to the main window are read from the fake host. The repository action is
 * tried both as a direct call and as a coroutine run to its end. The last test needs no project
 * and checks the base table's row layout.
 */
#include "shell/ks_scm_table_view.h"

#include "foundation/ks_app.h"
#include "tests/support/ks_fake_backend.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "tests/support/ks_screen_checks.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using Col = KsScmTableModel::Column;

using ks_test::L;

// The path is relative to the project folder, as in "sub/x.txt". The second argument is the
// unstaged state letter, M or D in these tests.
KsFakeFile file(const char *path, const char *unstaged = "") {
    KsFakeFile f;
    f.path = QString::fromUtf8(path);
    f.unstaged = QString::fromUtf8(unstaged);
    return f;
}

// Makes the parent folders first, because opening a file for writing does not create them. The
// file ends up empty and is closed when f goes out of scope.
void touch(const QString &path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

// A shown table over a fake project in a temporary folder: a.txt, b.txt and
// c.txt on disk and known to the backend, gone.txt known only to the backend,
// extra.txt only on disk; sorted by name so rows are predictable.
class TableViewFixture : public ::testing::Test {
protected:
    // The order matters: files on disk, then the scan, then the view with its hooks and testers,
    // and the tree node last, so that the first filling of the table already runs under the
    // testers.
    void SetUp() override {
        // A fatal failure here also keeps the test body from running, so no test works on a folder
        // that could not be made.
        ASSERT_TRUE(dir.isValid());
        for (const char *name : {"a.txt", "b.txt", "c.txt", "extra.txt"})
            touch(dir.filePath(QString::fromUtf8(name)));
        project = KsFakeProject::create(QStringLiteral("proj"), dir.path());
        project->setScript({file("a.txt", "M"), file("b.txt"), file("c.txt"), file("gone.txt", "D")});
        project->updateState(QStringLiteral("."));
        view = std::make_unique<KsScmTableView>(nullptr, &host);
        // Each call adds one entry, the folder and then the files, so a test can count the calls
        // as well as compare their contents.
        view->edit_file_command = [this](KsApp *, const QString &folder, const QStringList &files) {
            edited.push_back({folder, files});
        };
        view->shell_open_command = [this](KsApp *, const QString &folder, const QStringList &files) {
            opened.push_back({folder, files});
        };
        // Fatal mode aborts as soon as a model breaks the item model rules, at the signal that
        // broke them. One tester watches the source model and the other the sorted proxy, since
        // either can go wrong alone.
        model_tester = std::make_unique<QAbstractItemModelTester>(
            view->table_model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy_tester = std::make_unique<QAbstractItemModelTester>(
            view->table_sortfilter, QAbstractItemModelTester::FailureReportingMode::Fatal);
        view->setScmProjectTreeNode(project->tree());
        // Gives the rows a, b, c, extra, gone at 0 to 4. The double click test relies on b.txt
        // being row 1 and c.txt row 2.
        view->sortByColumn(Col::col_name, Qt::AscendingOrder);
        view->resize(900, 400);
        view->show();
        // Simulated clicks and the screen grab need a window that is really on the screen, not
        // just one that was asked to show.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Selects the shown rows with these names.
    void select(const std::vector<const char *> &names) {
        // Works on the selection alone and does not move the current row. An empty list just
        // clears the selection, and a name without a shown row is passed over without an error.
        view->clearSelection();
        auto *proxy = view->table_sortfilter;
        for (const char *name : names) {
            for (int r = 0; r < proxy->rowCount(); ++r) {
                if (proxy->index(r, Col::col_name).data().toString() == QString::fromUtf8(name))
                    view->selectionModel()->select(proxy->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
            }
        }
    }

    // Declared first and so destroyed last: the view and the project are gone before the folder is
    // removed.
    QTemporaryDir dir;
    std::shared_ptr<KsFakeProject> project;
    // Declared before the view, which holds a pointer to it and so must be destroyed first.
    KsFakeHost host;
    std::unique_ptr<KsScmTableView> view;
    // Both testers come after the view, so they are destroyed before it and the models reached
    // through it.
    std::unique_ptr<QAbstractItemModelTester> model_tester;
    std::unique_ptr<QAbstractItemModelTester> proxy_tester;
    std::vector<std::pair<QString, QStringList>> edited;
    std::vector<std::pair<QString, QStringList>> opened;
};

// The question gets all selected paths in one call, the execute function gets them one by one, and
// the finaliser runs once for the whole run. A "no" stops both of the latter. With nothing
// selected the finaliser does not run either, although the answer would be yes.
TEST_F(TableViewFixture, ViewRepoRunsPerPathAfterConfirmation) {
    struct Case {
        const char *label;
        std::vector<const char *> selection;
        std::optional<bool> answer;  // none: no question given
        // The paths the question received; empty when it must not have seen any.
        QStringList asked;
        QStringList executed;
        // Counts runs, not files: three executed paths still give 1.
        int finalised;
    };
    const Case cases[] = {
        {"three rows, yes",
         {"a.txt", "b.txt", "gone.txt"},
         true,
         L({"a.txt", "b.txt", "gone.txt"}),
         L({"a.txt", "b.txt", "gone.txt"}),
         1},
        {"answered no", {"a.txt", "b.txt"}, false, L({"a.txt", "b.txt"}), {}, 0},
        {"no question", {"c.txt"}, std::nullopt, {}, L({"c.txt"}), 1},
        {"nothing selected", {}, true, {}, {}, 0},
    };
    for (const Case &c : cases) {
        select(c.selection);
        QStringList asked;
        QStringList executed;
        int finalised = 0;
        // Stays empty when the case has no answer, which tells the action to go ahead without
        // asking.
        KsScmTableView::AreYouSureFunction question;
        if (c.answer)
            question = [&](const QStringList &paths) {
                asked = paths;
                return *c.answer;
            };
        // The callbacks may hold locals by reference because this form has run them by the time it
        // returns; the checks below depend on that.
        view->tableActionViewRepo(
            [&](const ScmProjectPtr &p, const QString &path) {
                EXPECT_EQ(p, project);
                executed.append(path);
            },
            question,
            [&](const ScmProjectPtr &p) {
                EXPECT_EQ(p, project);
                ++finalised;
            });
        EXPECT_EQ(asked, c.asked) << c.label;
        EXPECT_EQ(executed, c.executed) << c.label;
        EXPECT_EQ(finalised, c.finalised) << c.label;
    }
}

// The paths handed out are relative to the project, not to the shown folder: the row x.txt in sub
// arrives as "sub/x.txt".
TEST_F(TableViewFixture, ViewRepoInASubfolderAndAfterTheFolderIsGone) {
    touch(dir.filePath(QStringLiteral("sub/x.txt")));
    project->setScript({file("sub/x.txt", "M")});
    project->updateState(QStringLiteral("."));
    // The folder node is taken after the scan, since sub exists only in the tree that the new
    // script produced.
    view->setScmProjectTreeNode(project->tree()->getFolder(QStringLiteral("sub")));
    select({"x.txt"});
    QStringList executed;
    auto run = [&] {
        view->tableActionViewRepo([&](const ScmProjectPtr &, const QString &path) { executed.append(path); },
                                  [](const QStringList &) { return true; });
    };
    run();
    EXPECT_EQ(executed, L({"sub/x.txt"}));

    // Rows the backend still names stay selected, but the folder is gone.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    // The first run left "sub/x.txt" here; without clearing it the check for an empty list would
    // fail whatever the second run did.
    executed.clear();
    run();
    EXPECT_TRUE(executed.isEmpty());
}

// A per-file routine that hops to the worker and back, recording where each
// step ran.
struct Trace {
    // Steps are recorded from the worker as well as from the GUI thread, so the append has to be
    // guarded.
    std::mutex mutex;
    // The test reads this without the lock, which holds because it does so only after the routine
    // has ended.
    QStringList events;
    void add(const QString &e) {
        std::lock_guard lock(mutex);
        events.append(e);
    }
};

// The parameters are taken by value so that they live in the coroutine's frame. A reference could
// dangle after the first suspension, when the caller's temporaries are gone.
KsTask<void> executeRoutine(std::shared_ptr<Trace> trace, QString path) {
    trace->add(QStringLiteral("start ") + path);
    co_await BackgroundWork::switchToBackground();
    // The suffix is added if the hop did not leave the GUI thread. The expected text is plain
    // "worker a.txt", so a missed hop shows up as a differing event.
    trace->add(QStringLiteral("worker ") + path +
               (ksTestBackgroundWork().isForegroundThread() ? QStringLiteral(" gui") : QString()));
    co_await BackgroundWork::switchToForeground();
    trace->add(QStringLiteral("end ") + path);
}

// All three events of a.txt must come before "start c.txt", although each routine suspends twice:
// the action awaits one file to its end before it starts the next, and finalises after the last.
TEST_F(TableViewFixture, ViewRepoBgDelegatesToRoutinesOneAfterAnother) {
    select({"a.txt", "c.txt"});
    auto trace = std::make_shared<Trace>();
    // This handler wraps a function that returns a task, while the failing one below wraps a plain
    // function; the action accepts both kinds.
    KsScmTableView::ExecuteHandler execute(
        [trace](ScmProjectPtr, QString path) { return executeRoutine(trace, std::move(path)); },
        QStringLiteral("executeRoutine"));
    KsScmTableView::FinaliseHandler finalise(
        [trace](ScmProjectPtr p) { trace->add(QStringLiteral("finalise ") + p->projectName()); });
    QStringList asked;
    // A local pointer lets the closures copy it instead of reaching the view through the fixture.
    KsScmTableView *v = view.get();
    // The call comes back only when the routine has ended, true for success. That is why asked can
    // be captured by reference and read right after.
    ASSERT_TRUE(ksTestRunRoutine([=, &asked]() {
        return v->tableActionViewRepo_Bg(
            execute,
            [&asked](const QStringList &paths) {
                asked = paths;
                return true;
            },
            finalise);
    }));
    EXPECT_EQ(asked, L({"a.txt", "c.txt"}));
    EXPECT_EQ(trace->events, L({"start a.txt", "worker a.txt", "end a.txt", "start c.txt", "worker c.txt", "end c.txt",
                                "finalise proj"}));

    // A failing file ends the run: no later file, no finaliser.
    trace->events.clear();
    // Throws on the first file, while a.txt and c.txt are both still selected. The run must report
    // false and leave only a.txt in the trace.
    KsScmTableView::ExecuteHandler failing([trace](ScmProjectPtr, QString path) {
        trace->add(path);
        throw KsError(QStringLiteral("tool failed"));
    });
    // The empty braces stand for no question, so the run starts at once.
    EXPECT_FALSE(ksTestRunRoutine([=]() { return v->tableActionViewRepo_Bg(failing, {}, finalise); }));
    EXPECT_EQ(trace->events, L({"a.txt"}));
}

// Each helper reads the current selection, but they judge it differently: file existence is
// checked on disk, while file states come from the project. The names gone.txt and extra.txt each
// satisfy just one of the two.
TEST_F(TableViewFixture, SelectionHelpers) {
    select({});
    EXPECT_FALSE(view->enablerTableFilesExists());
    EXPECT_TRUE(view->selectedAllFileStates().empty());

    select({"gone.txt"});
    EXPECT_FALSE(view->enablerTableFilesExists());  // named by the backend, not on disk
    ASSERT_EQ(view->selectedAllFileStates().size(), 1u);

    select({"a.txt", "extra.txt"});
    EXPECT_TRUE(view->enablerTableFilesExists());
    EXPECT_EQ(view->tableSelectedFiles(), L({"a.txt", "extra.txt"}));
    // extra.txt has no state in the project.
    auto states = view->selectedAllFileStates();
    // Two rows are selected but one state comes back: a row without a state is left out, not
    // returned as a null entry.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], project->getFileState(QStringLiteral("a.txt")));
    EXPECT_EQ(view->selectedScmProject(), project);
    // The project's own folder is named ".", while its absolute path carries no such suffix.
    EXPECT_EQ(view->selectedRelativeFolder(), QStringLiteral("."));
    EXPECT_EQ(view->selectedAbsoluteFolder(), dir.path());
    // Only a lower bound is checked, because clearing and selecting may each cause a report.
    EXPECT_GT(host.enable_state_updates, 0);
}

TEST_F(TableViewFixture, KeysAndDoubleClickEditOrOpenExistingFiles) {
    select({"a.txt", "gone.txt"});
    // Only a.txt is expected: gone.txt is selected too but is not on disk. The files are absolute
    // paths even though the folder is passed beside them.
    const std::pair<QString, QStringList> expected{dir.path(), QStringList{dir.filePath(QStringLiteral("a.txt"))}};
    QTest::keyClick(view.get(), Qt::Key_E);
    // Shift makes no difference to the command, and Return edits as well, so three key presses
    // give three entries.
    QTest::keyClick(view.get(), Qt::Key_E, Qt::ShiftModifier);
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_EQ(edited.size(), 3u);
    EXPECT_EQ(edited[0], expected);
    QTest::keyClick(view.get(), Qt::Key_O);
    QTest::keyClick(view.get(), Qt::Key_O, Qt::ShiftModifier);
    EXPECT_EQ(opened.size(), 2u);

    // Other keys reach the table: Down moves the current row.
    const QModelIndex before = view->currentIndex();
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_NE(view->currentIndex(), before);
    // Still three entries, so Down was not also taken as a command.
    EXPECT_EQ(edited.size(), 3u);

    // A double click edits the whole selection.
    view->setCurrentIndex(view->table_sortfilter->index(1, Col::col_name));  // b.txt
    const QRect row = view->visualRect(view->table_sortfilter->index(2, Col::col_name));
    edited.clear();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, row.center());
    ASSERT_FALSE(edited.empty());
    // Only the last call is compared, and sorted first, so the order in which the selected rows
    // are reported does not matter.
    QStringList files = edited.back().second;
    files.sort();
    EXPECT_EQ(files, (QStringList{dir.filePath(QStringLiteral("b.txt")), dir.filePath(QStringLiteral("c.txt"))}));

    // Nothing selected: nothing is edited.
    select({});
    edited.clear();
    QTest::keyClick(view.get(), Qt::Key_E);
    EXPECT_TRUE(edited.empty());
}

TEST_F(TableViewFixture, HeaderClicksAndVisibleColumns) {
    // Starts on another column, so that the first click on the name is a change of column and not
    // a second click on the same one.
    view->sortByColumn(Col::col_status, Qt::AscendingOrder);
    QHeaderView *header = view->horizontalHeader();
    auto click = [&](int column) {
        // Aims 5 pixels inside the left edge of the section, at half the header's height. The
        // position is asked for at each click, so it follows the current column widths.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    click(Col::col_name);
    EXPECT_EQ(view->table_sort_column, Col::col_name);
    EXPECT_EQ(view->table_sort_order, Qt::AscendingOrder);
    click(Col::col_name);
    EXPECT_EQ(view->table_sort_order, Qt::DescendingOrder);
    // In descending order the rows are gone, extra, c, b, a, which shows that the proxy was really
    // sorted and not just the stored order changed.
    EXPECT_EQ(view->table_sortfilter->index(0, Col::col_name).data().toString(), QStringLiteral("gone.txt"));
    click(Col::col_status);
    EXPECT_EQ(view->table_sort_column, Col::col_status);
    // A new column starts ascending again; the descending order of the name column is not carried
    // over.
    EXPECT_EQ(view->table_sort_order, Qt::AscendingOrder);

    // Until a backend sets the columns, all six show, also after filtering.
    view->setFilterText(QStringLiteral("TXT"));
    for (int c = 0; c < Col::col_num_columns; ++c)
        EXPECT_FALSE(view->isColumnHidden(c)) << c;
    view->setVisibleColumns({Col::col_status, Col::col_name, Col::col_date});
    // The text may match anywhere in the name: "a" is the start of a.txt and the last letter
    // before the dot in extra.txt.
    view->setFilterText(QStringLiteral("a"));
    EXPECT_TRUE(view->isColumnHidden(Col::col_include));
    EXPECT_TRUE(view->isColumnHidden(Col::col_staged));
    EXPECT_FALSE(view->isColumnHidden(Col::col_name));
    EXPECT_EQ(view->table_sortfilter->rowCount(), 2);  // a.txt, extra.txt
}

// Every title shows whole: in bold (the header's look for the selected
// rows' columns), in the header's own font, and also for a column that was
// hidden while the widths were set.
TEST_F(TableViewFixture, ColumnTitlesAreNotClipped) {
    struct Case {
        const char *name;
        int header_point_size;  // 0: the view's font
        bool hidden_while_set;
    };
    for (const Case &c :
         {Case{"default font", 0, false}, Case{"larger header font", 20, false}, Case{"hidden while set", 0, true}}) {
        SCOPED_TRACE(c.name);
        // Taken afresh from the view for each case, so the 20 points of the second case do not
        // leak into the third.
        QFont font = view->font();
        if (c.header_point_size)
            font.setPointSize(c.header_point_size);
        view->horizontalHeader()->setFont(font);
        if (c.hidden_while_set)
            view->setVisibleColumns({Col::col_name});
        // Run again for each case, because this is where the widths are set. In the last case only
        // the name column is visible at this moment, and the others appear afterwards.
        view->completeInit();
        view->setVisibleColumns(
            {Col::col_include, Col::col_staged, Col::col_status, Col::col_name, Col::col_date, Col::col_type});
        // The bold titles appear only with a selected row, so the selection must come before the
        // check.
        select({"a.txt"});
        EXPECT_EQ(ks_test::clippedColumnTitles(view.get()), "");
    }
}

TEST_F(TableViewFixture, ReportsFocusAndContextMenuToTheHost) {
    view->setFocus();
    // Focus arrives through the event loop, so it cannot be checked right after setFocus().
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return view->hasFocus(); }));
    EXPECT_EQ(host.focus_is_in, QStringLiteral("table"));
    // The signal is raised directly, with a position in viewport coordinates. The host must get it
    // in screen coordinates, mapped from the viewport: mapping from the view itself would be off
    // by the height of the header.
    emit view->customContextMenuRequested(QPoint(3, 4));
    ASSERT_EQ(host.context_menus.size(), 1u);
    EXPECT_EQ(host.context_menus[0], view->viewport()->mapToGlobal(QPoint(3, 4)));
}

// A rescan that changes a row's state but not its place: the whole row is
// repainted in its new colour, the sort column too, though its text and
// place stayed. Read from what the window shows, not from a fresh drawing.
TEST_F(TableViewFixture, ARowWhoseStateChangedIsRepaintedInItsNewColour) {
    // Counts the strongly blue pixels in the row's name cell. Pure blue (0, 0, 255) counts; white
    // fails on red and green, and black fails on blue. A row that is not shown gives -1, which the
    // waits for more than 0 treat as not there yet.
    auto bluePixels = [this](const char *name) {
        int row = -1;
        for (int r = 0; r < view->table_sortfilter->rowCount(); ++r)
            if (view->table_sortfilter->index(r, Col::col_name).data().toString() == QString::fromUtf8(name))
                row = r;
        if (row < 0)
            return -1;
        const QRect cell = view->visualRect(view->table_sortfilter->index(row, Col::col_name));
        const QImage shown = view->screen()->grabWindow(view->winId()).toImage();
        // The cell's rectangle is relative to the viewport, but the picture starts at the view's
        // corner, so the header's height must be added.
        const QPoint origin = view->viewport()->mapTo(view.get(), cell.topLeft());
        int count = 0;
        for (int y = origin.y(); y < origin.y() + cell.height(); ++y)
            for (int x = origin.x(); x < origin.x() + cell.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                count += c.blue() > 180 && c.red() < 90 && c.green() < 90;
            }
        return count;
    };
    // a.txt is modified from the start: what the window shows can be read.
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return bluePixels("a.txt") > 0; }));
    // Checked after the wait above, when the window is known to be painted; before that, 0 would
    // prove nothing.
    EXPECT_EQ(bluePixels("b.txt"), 0);
    // Only b.txt differs from the first script. Its name is unchanged, so it keeps row 1.
    project->setScript({file("a.txt", "M"), file("b.txt", "M"), file("c.txt"), file("gone.txt", "D")});
    project->updateState(QStringLiteral("."));
    view->table_model->refreshTable(project->tree());
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return bluePixels("b.txt") > 0; }));
}

// The height is the font's line spacing times a factor, cut to a whole number: a spacing of 17
// gives int(23.8) = 23 with the default 1.4 and int(18.7) = 18 with 1.1.
TEST(TableViewBase, FixedRowsOfScaledHeight) {
    KsTableView plain;
    // The second argument is the height factor and the third turns the alternating row colours
    // off.
    KsTableView annotate(nullptr, 1.1, false);
    const int spacing = plain.fontMetrics().lineSpacing();
    EXPECT_EQ(plain.verticalHeader()->defaultSectionSize(), int(spacing * 1.4));
    EXPECT_EQ(annotate.verticalHeader()->defaultSectionSize(), int(spacing * 1.1));
    EXPECT_TRUE(plain.alternatingRowColors());
    EXPECT_FALSE(annotate.alternatingRowColors());
    EXPECT_EQ(plain.verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_FALSE(plain.showGrid());
    EXPECT_FALSE(plain.wordWrap());
}

}  // namespace
