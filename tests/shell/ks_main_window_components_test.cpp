/*
 * Checks how one backend's menus, toolbars and actions are bound to a window and how its actions
 * choose a diff viewer. A fake factory makes the components, setMainWindow binds them to a test
 * window and its table, and setTopWindow names the window that gets status texts and progress.
 * Diff requests end in the hooks of ksDiffViews or in a recording shell. Both are shared by the
 * whole process, so the recorder and the fixture put their state back. Unified differences are
 * made on the worker and must be waited for, while the side-by-side and Meld routes are checked
 * straight after the call.
 */
#include "shell/ks_main_window_components.h"
#include "shell/ks_scm_host.h"
#include "shell/ks_scm_progress.h"
#include "shell/ks_scm_table_view.h"
#include "tests/shell/ks_mainwin_fakes.h"

#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include "foundation/ks_platform.h"
#include "foundation/ks_tracked_modeless.h"
#include "textviews/ks_diff_side_by_side_view.h"
#include "textviews/ks_diff_unified_view.h"

#include "textviews/ks_diff_text_area.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A window hosting one backend's pair, as a commit window or the main
// window would.
class TestHost : public KsMainWindow, public KsScmMainWindowHost, public KsScmTopWindow, public KsScmTableHost {
public:
    // The label is a child of the window. Members are destroyed before the window deletes its
    // children, so the label outlives the progress that uses it.
    TestHost() : KsMainWindow(scmTestApp()), label(new QLabel(this)), progress(label) {
        table = new KsScmTableView(scmTestApp(), this, this);
    }
    KsMainWindow *hostMainWindow() override { return this; }
    KsScmApp *hostApp() const override { return scmTestApp(); }
    bool isScmTypeActive(const QString &scm_type) const override { return scm_type == active; }
    QString focusIsIn() const override { return focus; }
    void updateActionEnabledStates() override { updateEnableStates(); }
    void setFocusIsIn(const QString &area) override { focus = area; }
    void tableContextMenu(const QPoint &) override {}
    KsDebugOption *hostDebugLog() const override { return nullptr; }
    ScmProjectTreeNodePtr selectedScmProjectTreeNode() const override { return nullptr; }
    bool projectSwitchPending() const override { return false; }
    void projectActionSettings() override {}
    void setStatusGeneral(const std::optional<QString> &text) override { general << text.value_or(u"<none>"_s); }
    void setStatusAction(const std::optional<QString> &text) override { action << text.value_or(u"<none>"_s); }
    KsScmProgress *getProgress() override { return &progress; }
    KsTask<void> updateTableView_Bg(std::optional<QString>) override {
        ++refreshes;
        co_return;
    }

    QString active;
    // Read by callTreeOrTableFunction to pick its function; a test changes it to move the focus
    // without real widgets.
    QString focus = QStringLiteral("tree");
    QStringList general;
    QStringList action;
    int refreshes = 0;
    // Must stay above progress: members are initialised in the order of their declaration, and
    // progress is given this pointer.
    QLabel *label;
    KsScmProgress progress;
    KsScmTableView *table;
};

// Diff windows replaced by recorders for one test.
class DiffRecorder {
public:
    // Saves the whole set of hooks and then replaces show_text; side_by_side changes when a test
    // calls sideBySide, and unified_diff stays the real one. The hook captures this object, so the
    // recorder must live until the last window it waits for has been shown.
    DiffRecorder() : m_saved(ksDiffViews()) {
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &feed) {
            shown << title;
            m_feed = feed;
        };
    }
    // Puts back the whole set, including hooks that a test has changed itself after making the
    // recorder.
    ~DiffRecorder() { ksDiffViews() = m_saved; }
    // An empty hook is how a run without the side-by-side window looks to the code under test.
    void sideBySide(bool available) {
        if (!available) {
            ksDiffViews().side_by_side = nullptr;
            return;
        }
        // The prefix "side " lets one list tell the two kinds of window apart: "side T" against
        // "T".
        ksDiffViews().side_by_side = [this](KsScmApp *, const QString &title, const QStringList &, const QString &,
                                            const QStringList &,
                                            const QString &) { shown << QStringLiteral("side ") + title; };
    }
    // The lines of the window last shown, once the comparison that brings
    // them has ended.
    QStringList textLines() const {
        // Without a feed this fails the test but still goes on, and the caller gets an empty list
        // instead of a null access.
        EXPECT_TRUE(m_feed && ks_test::ksWaitFor([this] { return m_feed->isEnded(); }));
        return m_feed ? m_feed->allLines() : QStringList();
    }
    QStringList shown;

private:
    KsDiffViews m_saved;
    KsDiffLineFeedPtr m_feed;
};

// The application, with its stored diff style, and the recording shell outlive each test. The
// style is saved and put back because binding a window may rewrite it, and Meld is off at the
// start and the end so that no test inherits it.
class Components : public ::testing::Test {
protected:
    void SetUp() override {
        saved_style = scmTestApp()->prefs->view->diff_style;
        recordingShell().calls.clear();
        recordingShell().meld = false;
    }
    void TearDown() override {
        scmTestApp()->prefs->view->diff_style = saved_style;
        recordingShell().meld = false;
    }
    // Binds in full: the window and its table first, then the menu and both toolbars, then the top
    // window. Tests that need no menus or toolbars call setMainWindow alone.
    std::unique_ptr<KsMainWindowComponents> made(TestHost &host, const QString &name = QStringLiteral("alpha")) {
        auto components = factory(name).uiComponents();
        components->setMainWindow(&host, host.table);
        components->setupMenuBar(host.menuBar(), KsAddMenu(&host));
        components->setupToolBarAtLeft(KsAddToolBar(&host), KsAddTool(&host));
        components->setupToolBarAtRight(KsAddToolBar(&host), KsAddTool(&host));
        components->setTopWindow(&host);
        return components;
    }
    KsFakeUiFactory &factory(const QString &name) {
        // The factory names just the status and name columns; the hidden columns that the tests
        // expect follow from this set.
        factories.push_back(std::make_unique<KsFakeUiFactory>(
            name, std::set<int>{KsScmTableModel::col_status, KsScmTableModel::col_name}));
        return *factories.back();
    }
    QString saved_style;
    // Held by pointer, so a factory keeps its address when the vector grows. As a member of the
    // fixture it also outlives the components, which are locals of the test.
    std::vector<std::unique_ptr<KsFakeUiFactory>> factories;
};

// Lists the hidden columns in ascending order, so an expected list must be written in column order
// too.
std::vector<int> hiddenColumns(const KsScmTableView &table) {
    std::vector<int> hidden;
    for (int col = 0; col < KsScmTableModel::col_num_columns; ++col)
        if (table.isColumnHidden(col))
            hidden.push_back(col);
    return hidden;
}

TEST_F(Components, ShowAndHideTheBackendsPiecesAndColumns) {
    TestHost host;
    auto components = made(host);
    ASSERT_EQ(components->all_menus.size(), 1u);
    ASSERT_EQ(components->all_toolbars.size(), 2u);
    components->hideUiComponents();
    EXPECT_FALSE(components->all_menus[0]->menuAction()->isVisible());
    // isHidden is asked, not isVisible: the host window is never shown, and a toolbar in it would
    // count as not visible in either state.
    EXPECT_TRUE(components->all_toolbars[0]->isHidden());
    EXPECT_TRUE(components->all_toolbars[1]->isHidden());
    // Hiding before any backend was shown leaves all columns in view; the columns are set when a
    // backend is shown.
    EXPECT_TRUE(hiddenColumns(*host.table).empty());

    components->showUiComponents();
    EXPECT_TRUE(components->all_menus[0]->menuAction()->isVisible());
    EXPECT_FALSE(components->all_toolbars[0]->isHidden());
    // The columns that the factory does not name.
    const std::vector<int> shown_hidden{KsScmTableModel::col_include, KsScmTableModel::col_staged,
                                        KsScmTableModel::col_date, KsScmTableModel::col_type};
    EXPECT_EQ(hiddenColumns(*host.table), shown_hidden);

    // Hiding leaves the columns until the next backend is shown.
    components->hideUiComponents();
    EXPECT_EQ(hiddenColumns(*host.table), shown_hidden);
}

TEST_F(Components, ContextMenusAreKeptAsHandedOver) {
    TestHost host;
    auto components = made(host);
    // Null until a menu is handed over, so a caller has to expect that there is none.
    EXPECT_EQ(components->getTableContextMenu(), nullptr);
    EXPECT_EQ(components->getTreeContextMenu(), nullptr);
    QMenu tree_menu, table_menu;
    components->setupTreeContextMenu(&tree_menu, KsAddMenu(&host));
    components->setupTableContextMenu(&table_menu, KsAddMenu(&host));
    EXPECT_EQ(components->getTreeContextMenu(), &tree_menu);
    EXPECT_EQ(components->getTableContextMenu(), &table_menu);
}

TEST_F(Components, AnotherWindowsPairReportsInTheTopWindow) {
    TestHost top;
    TestHost commit_window;
    auto components = factory(u"alpha"_s).uiComponents();
    // The top window is named before the main window here, the other way round from made(); both
    // orders have to work.
    components->setTopWindow(&top);
    // A window without a table is allowed. The actions then have no table view, and their
    // selection is empty.
    components->setMainWindow(&commit_window, nullptr);
    components->setStatusAction(u"Committing"_s);
    components->ui_actions->setStatusGeneral(u"general"_s);
    components->ui_actions->setStatusAction();
    EXPECT_EQ(top.action, (QStringList{u"Committing"_s, u"<none>"_s}));
    EXPECT_EQ(top.general, QStringList{u"general"_s});
    EXPECT_TRUE(commit_window.action.isEmpty());
    // Progress follows the top window, while main_window stays the window that was bound.
    EXPECT_EQ(components->progress, &top.progress);
    EXPECT_EQ(components->ui_actions->progress, &top.progress);
    EXPECT_EQ(components->main_window, &commit_window);
    EXPECT_EQ(components->ui_actions->table_view, nullptr);
    EXPECT_TRUE(components->ui_actions->tableSelectedAllFileStates().empty());
    EXPECT_EQ(components->debugLog, &scmTestApp()->debug_options->debugLogMainWindow);
}

TEST_F(Components, BindingToNoWindowIsABrokenRule) {
    auto components = factory(u"alpha"_s).uiComponents();
    // Unlike the table, the window itself is required, and a null one throws instead of being
    // ignored.
    EXPECT_THROW(components->setMainWindow(nullptr, nullptr), KsAssertionError);
}

TEST_F(Components, BindingCorrectsADiffStyleThisRunCannotShow) {
    // Each row gives the stored style, whether Meld and the side-by-side window are available, and
    // the style expected after binding. The fallback is unified even if another viewer is there:
    // "meld" without Meld becomes "unified" although side by side is available.
    struct Case {
        const char *style;
        bool meld;
        bool side_by_side;
        const char *after;
    } cases[] = {
        {"side-by-side", false, false, "unified"}, {"side-by-side", true, true, "side-by-side"},
        {"meld", false, true, "unified"},          {"meld", true, false, "meld"},
        {"unified", true, true, "unified"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        DiffRecorder recorder;
        recorder.sideBySide(c.side_by_side);
        recordingShell().meld = c.meld;
        scmTestApp()->prefs->view->diff_style = QString::fromUtf8(c.style);
        TestHost host;
        auto components = factory(u"alpha"_s).uiComponents();
        // Binding alone makes the correction, so the viewers and the style have to be set before
        // this call.
        components->setMainWindow(&host, host.table);
        EXPECT_EQ(scmTestApp()->prefs->view->diff_style, QString::fromUtf8(c.after));
    }
}

TEST_F(Components, DiffTwoFilesFollowsTheStoredStyle) {
    struct Case {
        const char *style;
        bool meld;
        bool side_by_side;
        const char *route;  // meld, side, text or nothing
    } cases[] = {
        {"meld", true, true, "meld"},          {"meld", false, true, "text"},  // meld went away during the run
        {"side-by-side", false, true, "side"}, {"side-by-side", true, false, "text"},
        {"unified", true, true, "text"},       {"no-such-style", true, true, "nothing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        DiffRecorder recorder;
        // With no unified-diff writer the text route could not be taken, so an empty result takes
        // its place here. The recorder was made first and puts the hook back at the end of the
        // round.
        if (!ksDiffViews().unified_diff)
            ksDiffViews().unified_diff = [](const QStringList &, const QStringList &) { return QStringList(); };
        recorder.sideBySide(c.side_by_side);
        recordingShell().calls.clear();
        TestHost host;
        auto components = factory(u"alpha"_s).uiComponents();
        components->setMainWindow(&host, host.table);
        // Meld and the style are set after binding on purpose: binding would have corrected a
        // style that cannot be shown. This way diffTwoFiles meets the mismatch itself and has to
        // fall back to text.
        recordingShell().meld = c.meld;
        scmTestApp()->prefs->view->diff_style = QString::fromUtf8(c.style);
        components->ui_actions->diffTwoFiles(u"T"_s, {u"a"_s}, {u"b"_s}, u"left"_s, u"right"_s);
        const QString route = QString::fromUtf8(c.route);
        if (route == u"meld") {
            // Asserted because the next line reads the first call.
            ASSERT_EQ(recordingShell().calls.size(), 1);
            // The recorded call has the home folder first and then the last two arguments of
            // diffTwoFiles, not the title.
            EXPECT_EQ(recordingShell().calls[0], u"meld %1 left right"_s.arg(ks_platform::getHomeFolder()));
            EXPECT_TRUE(recorder.shown.isEmpty());
        } else if (route == u"side") {
            EXPECT_EQ(recorder.shown, QStringList{u"side T"_s});
        } else if (route == u"text") {
            // The comparison runs on the worker; the window follows.
            EXPECT_TRUE(ks_test::ksWaitFor([&] { return !recorder.shown.isEmpty(); }));
            EXPECT_EQ(recorder.shown, QStringList{u"T"_s});
            EXPECT_TRUE(recordingShell().calls.isEmpty());
        } else {
            // An unknown style is not treated as unified: no viewer has been asked for when the
            // call returns.
            EXPECT_TRUE(recorder.shown.isEmpty());
            EXPECT_TRUE(recordingShell().calls.isEmpty());
        }
    }
}

TEST_F(Components, UnifiedTextOfTwoLineLists) {
    if (!ksDiffViews().unified_diff)
        GTEST_SKIP() << "no unified-diff writer in this build";
    DiffRecorder recorder;
    TestHost host;
    auto components = factory(u"alpha"_s).uiComponents();
    components->setMainWindow(&host, host.table);
    scmTestApp()->prefs->view->diff_style = u"unified"_s;

    components->ui_actions->diffTwoFiles(u"changed"_s, {u"a"_s, u"b"_s, u"c"_s}, {u"a"_s, u"x"_s, u"c"_s}, u"old"_s,
                                         u"new"_s);
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return recorder.shown.size() == 1; }));
    EXPECT_EQ(recorder.textLines(),
              (QStringList{u"--- "_s, u"+++ "_s, u"@@ -1,3 +1,3 @@"_s, u" a"_s, u"-b"_s, u"+x"_s, u" c"_s}));
    // Equal texts open an empty window.
    components->ui_actions->diffTwoFiles(u"same"_s, {u"a"_s}, {u"a"_s}, u"old"_s, u"new"_s);
    // The recorder adds to its list, so the second window makes two entries, and the feed read
    // below is that of the second.
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return recorder.shown.size() == 2; }));
    EXPECT_EQ(recorder.shown, (QStringList{u"changed"_s, u"same"_s}));
    // Equal texts give no lines at all, not even the two header lines.
    EXPECT_TRUE(recorder.textLines().isEmpty());
}

// The unified difference of two files is made on the worker: while an
// operation holds the worker, the window waits and the GUI thread answers;
// then the window opens with the difference.
TEST_F(Components, TheUnifiedDiffOfTwoFilesWaitsForTheWorker) {
    if (!ksDiffViews().unified_diff)
        GTEST_SKIP() << "no unified-diff writer in this build";
    DiffRecorder recorder;
    TestHost host;
    auto components = factory(u"alpha"_s).uiComponents();
    components->setMainWindow(&host, host.table);
    scmTestApp()->prefs->view->diff_style = u"unified"_s;

    // Keeps the worker busy until it is opened. The shared_ptr below owns nothing, but its deleter
    // runs even for a null pointer, so the gate opens when the test leaves early at an assertion.
    // In a passing run it is opened twice.
    ks_test::Gate gate;
    // Opened however the test ends: the worker goes on.
    const std::shared_ptr<void> opened(nullptr, [&gate](void *) { gate.open(); });
    // Atomic because the worker sets it while the GUI thread reads it.
    std::atomic<bool> holding{false};
    BackgroundWork::instance()->runInBackground([&] {
        holding = true;
        gate.wait();
    });
    // Waits until the worker is really held. If the diff were asked for earlier, nothing would
    // show that it waits its turn.
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return holding.load(); }));
    components->ui_actions->diffTwoFiles(u"held"_s, {u"a"_s, u"b"_s}, {u"a"_s, u"x"_s}, u"old"_s, u"new"_s);
    bool served = false;
    // The event loop has to run for this timer to fire, so its arrival shows that the GUI thread
    // was not blocked by the request.
    QTimer::singleShot(0, [&] { served = true; });
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return served; }));
    EXPECT_TRUE(recorder.shown.isEmpty()) << "the difference was made on the GUI thread";
    // Frees the worker, which can then make the difference; the window follows on the GUI thread.
    gate.open();
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return recorder.shown.size() == 1; }));
    EXPECT_EQ(recorder.textLines(), (QStringList{u"--- "_s, u"+++ "_s, u"@@ -1,2 +1,2 @@"_s, u" a"_s, u"-b"_s, u"+x"_s}));
}

TEST_F(Components, ShowDiffTextOpensTheUnifiedDiffWindow) {
    TestHost host;
    auto components = factory(u"alpha"_s).uiComponents();
    components->setMainWindow(&host, host.table);
    // The list of windows is shared by the process, so the ids are kept and the new window is
    // found as the one not among them.
    const auto before = KsTrackedModeless::allWindows();
    // The lines are already at hand, so this needs no comparison on the worker, and the text can
    // be read straight after the call.
    components->ui_actions->showDiffText(
        u"the title"_s, KsDiffLineFeed::ofLines({u"--- "_s, u"+++ "_s, u"@@ -1 +1 @@"_s, u"-a"_s, u"+b"_s}));
    KsDiffViewText *shown = nullptr;
    for (const auto &[uid, window] : KsTrackedModeless::allWindows())
        if (!before.count(uid))
            shown = qobject_cast<KsDiffViewText *>(window.data());
    // Null if no window was opened and also if the new one is of another class, as qobject_cast
    // then gives null.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), u"the title"_s);
    EXPECT_TRUE(shown->isVisible());
    // Each line ends with a newline, the last one too.
    EXPECT_EQ(shown->textArea()->toPlainText(), u"--- \n+++ \n@@ -1 +1 @@\n-a\n+b\n"_s);
    shown->close();
}

TEST_F(Components, TheSideBySideStyleOpensTheSideBySideWindow) {
    if (!have_side_by_side())
        GTEST_SKIP() << "no side-by-side window in this build";
    TestHost host;
    auto components = factory(u"alpha"_s).uiComponents();
    // Set before binding: the side-by-side window exists in this build, so binding must leave the
    // style as it is. No recorder is used here, so the real window opens.
    scmTestApp()->prefs->view->diff_style = u"side-by-side"_s;
    components->setMainWindow(&host, host.table);
    EXPECT_EQ(scmTestApp()->prefs->view->diff_style, u"side-by-side"_s);
    const auto before = KsTrackedModeless::allWindows();
    components->ui_actions->diffTwoFiles(u"two sides"_s, {u"a"_s}, {u"b"_s}, u"old"_s, u"new"_s);
    DiffSideBySideView *shown = nullptr;
    for (const auto &[uid, window] : KsTrackedModeless::allWindows())
        if (!before.count(uid))
            shown = qobject_cast<DiffSideBySideView *>(window.data());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->windowTitle(), u"two sides"_s);
    EXPECT_TRUE(shown->isVisible());
    shown->close();
}

TEST_F(Components, MeldIsStartedFromTheHomeFolder) {
    TestHost host;
    auto components = factory(u"alpha"_s).uiComponents();
    components->setMainWindow(&host, host.table);
    // Turned on after binding; the style plays no part, as diffMeldFolder goes to Meld directly.
    recordingShell().meld = true;
    components->ui_actions->diffMeldFolder(u"/some/folder"_s);
    // The home folder comes first in the recorded call, then the folder to compare.
    EXPECT_EQ(recordingShell().calls, QStringList{u"meld-folder %1 /some/folder"_s.arg(ks_platform::getHomeFolder())});
}

// Goes to the worker and back before it answers, so a caller has to wait for the value and cannot
// get it within the same call.
KsTask<int> routineAnswer(int value) {
    co_await KsApp::switchToBackground();
    co_await KsApp::switchToForeground();
    co_return value;
}

// The arguments are a plain pointer and a shared pointer taken by value, because the coroutine
// keeps copies of them while it is suspended. The host itself must live until the routine has
// ended; the test waits for that.
KsTask<void> dispatchBoth(TestHost *host, std::shared_ptr<std::vector<int>> got) {
    // A plain function and a routine go into the same call, and both have to give an int to the
    // co_await.
    const std::function<int()> plain_tree = [] { return 1; };
    const std::function<KsTask<int>()> routine_table = [] { return routineAnswer(2); };
    got->push_back(co_await host->callTreeOrTableFunction_Bg<int>(plain_tree, routine_table));
    // The focus moves between the two calls, and each call has to look at it anew.
    host->focus = u"table"_s;
    got->push_back(co_await host->callTreeOrTableFunction_Bg<int>(plain_tree, routine_table));
}

TEST_F(Components, TreeOrTableDispatchFollowsTheLastFocus) {
    TestHost host;
    // The two functions answer differently, so the result tells which one ran.
    const std::function<bool()> tree = [] { return true; };
    const std::function<bool()> table = [] { return false; };
    host.focus = u"tree"_s;
    EXPECT_TRUE(host.callTreeOrTableFunction(tree, table));
    host.focus = u"table"_s;
    EXPECT_FALSE(host.callTreeOrTableFunction(tree, table));
    // Neither the tree nor the table: the dispatch throws instead of choosing one of them.
    host.focus = u"commits"_s;
    EXPECT_THROW(host.callTreeOrTableFunction(tree, table), KsAssertionError);

    host.focus = u"tree"_s;
    auto got = std::make_shared<std::vector<int>>();
    // The routine is run to its end before the results are read, so the list needs no lock.
    ASSERT_TRUE(ksRunRoutine([&host, got] { return dispatchBoth(&host, got); }));
    // 1 comes from the plain tree function, 2 from the table routine after its trip to the worker.
    EXPECT_EQ(*got, (std::vector<int>{1, 2}));
}

}  // namespace
