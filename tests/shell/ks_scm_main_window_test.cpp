/*
 * Drives the main window through start-up, refresh, project switch and close on fake projects, and
 * once runs the built program under a virtual X server. A typical test registers its projects
 * before open(), acts through select(), selectFiles() or appActiveHandler(), and calls idle() so
 * that background work has ended before it checks anything. The fakes count their rescans in
 * update_count, so many checks compare it with a value taken beforehand. Their on_update hook lets
 * a test make a rescan fail, or hold it at a gate to look at the window halfway.
 */
#include "tests/shell/ks_mainwin_fixture.h"

#include "shell/ks_scm_preferences.h"
#include "shell/ks_scm_project_placeholder.h"
#include "tests/shell/ks_x11_grab.h"

#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_platform.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

using namespace Qt::Literals::StringLiterals;

namespace {

using MainWindowStartUp = MainWindowFixture;

// The test stores no last position, so the choice falls to the preferences order and not to the
// top row of the tree. Scanning is lazy: Gamma is scanned because it is selected, while beta's
// count stays at 0.
TEST_F(MainWindowStartUp, SelectsTheFirstProjectOfThePreferencesOrder) {
    // Gamma comes first in the preferences but is shown after beta.
    project(u"Gamma"_s, u"git"_s, {u"g.txt"_s});
    project(u"beta"_s, u"hg"_s, {u"b.txt"_s});
    open();
    EXPECT_EQ(selected(), u"Gamma:."_s);
    EXPECT_TRUE(logged->has(u"Loading selected project"_s));
    EXPECT_GE(made(u"Gamma"_s)->update_count.load(), 1);
    EXPECT_EQ(made(u"beta"_s)->update_count.load(), 0);
    EXPECT_EQ(window->table_view->table_model->rowCount(), 1);
    EXPECT_EQ(window->branches_ctrl->currentText(), u"main"_s);
    EXPECT_EQ(window->status_general->text(), u"Kestrum"_s);
    EXPECT_EQ(window->status_action->text(), u"Ready"_s);
    // Shown in ascending order without regard to case.
    const QModelIndex top = window->tree_sortfilter->index(0, 0);
    // A case-sensitive sort would put Gamma on top, because 'G' (71) comes before 'b' (98).
    EXPECT_EQ(top.data().toString(), u"beta"_s);
}

// Beta is second in the preferences, so its selection shows that a stored position wins over the
// order. The position is a project path plus a folder relative to it, and that folder is itself
// among those rescanned.
TEST_F(MainWindowStartUp, RestoresTheLastPosition) {
    project(u"Gamma"_s, u"git"_s, {u"g.txt"_s});
    auto beta = project(u"beta"_s, u"hg"_s, {u"src/lib/b.txt"_s});
    app->prefs->last_position = std::make_shared<LastPosition>(beta->path, u"src/lib"_s);
    open();
    EXPECT_EQ(selected(), u"beta:src/lib"_s);
    EXPECT_TRUE(logged->has(u"Loading project - beta"_s));
    EXPECT_TRUE(logged->has(u"Restoring session - src/lib"_s));
    EXPECT_TRUE(made(u"beta"_s)->update_folders.contains(u"src/lib"_s));
    EXPECT_EQ(window->folder_text->text(), QDir::toNativeSeparators(*beta->path + u"/src/lib"_s));
}

// The filter field's clear button is set up when the field is first used;
// typed text must still bring it, and it must clear the filter.
TEST_F(MainWindowStartUp, TheFilterFieldOffersItsClearButtonOnceUsed) {
    project(u"Gamma"_s, u"git"_s, {u"a.txt"_s, u"b.txt"_s});
    // Keyboard focus and a mouse that merely hovers both count as first use. Each gets a newly
    // opened window, since a field used in the round before would already have its button.
    for (const QEvent::Type first_use : {QEvent::FocusIn, QEvent::Enter}) {
        SCOPED_TRACE(int(first_use));
        open();
        QLineEdit *filter = window->filter_text;
        if (first_use == QEvent::FocusIn) {
            QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
            // sendEvent() delivers before it returns, so the button can be checked without waiting
            // for the event loop.
            QApplication::sendEvent(filter, &focus);
        } else {
            QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
            QApplication::sendEvent(filter, &enter);
        }
        EXPECT_TRUE(filter->isClearButtonEnabled());
        // "a.t" matches a.txt and not b.txt, so one of the two rows is left; clearing the text
        // must bring the count back to 2.
        QTest::keyClicks(filter, u"a.t"_s);
        idle();
        EXPECT_EQ(window->table_view->model()->rowCount(), 1);
        QToolButton *clear = nullptr;
        // QLineEdit has no accessor for its clear button, so it is found by the object name Qt
        // gives the button's action. Should that name change, the assertion below stops the test
        // before the null pointer is used.
        for (QToolButton *button : filter->findChildren<QToolButton *>())
            if (button->defaultAction() && button->defaultAction()->objectName() == u"_q_qlineeditclearaction"_s)
                clear = button;
        ASSERT_NE(clear, nullptr);
        clear->click();
        idle();
        EXPECT_TRUE(filter->text().isEmpty());
        EXPECT_EQ(window->table_view->model()->rowCount(), 2);
        closeWindow();
    }
}

// The main window drawn offscreen in both modes: the empty filter box's
// placeholder reads on the box, sampled from the pixels.
TEST_F(MainWindowStartUp, TheFilterPlaceholderReadsInLightAndDarkMode) {
    project(u"Gamma"_s, u"git"_s, {u"a.txt"_s});
    // The palette belongs to the application and outlives the window, so it is kept here and put
    // back after the dark round.
    const QPalette saved = app->palette();
    const PreferencesNodePtr defaults = app->prefs->getChildNode(u"projects_defaults"_s);
    ASSERT_NE(defaults, nullptr);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            app->setDarkPalette();
            defaults->setAttr(u"force_dark_mode"_s, true);
        }
        open();
        QLineEdit *filter = window->filter_text;
        ASSERT_TRUE(filter->text().isEmpty());
        const QImage image = filter->grab().toImage();
        // The box's own colour is the one most pixels have; the text is the
        // pixel that stands out most from it.
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        // The comparison is on the pixel counts, so the entry found is the most frequent colour
        // and its key is the box colour.
        const QColor box = QColor(std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                                      return a.second < b.second;
                                  })->first);
        // Inside the frame, where the text is drawn.
        double best = 1.0;
        // Four rows at the top and bottom and six columns at the left are skipped, so that a frame
        // line with strong contrast cannot pass for text. The search starts from 1.0, the ratio of
        // a colour to itself.
        for (int y = 4; y < image.height() - 4; ++y)
            for (int x = 6; x < image.width() / 2; ++x)
                best = std::max(best, ksContrastRatio(image.pixelColor(x, y), box));
        // 4.5 to 1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(best, 4.5) << "box " << box.name().toStdString();
        closeWindow();
        if (dark) {
            defaults->setAttr(u"force_dark_mode"_s, false);
            app->setPalette(saved);
        }
    }
}

// A stored path that matches no project is logged and then treated as if there were none, which
// leads to the first project of the preferences.
TEST_F(MainWindowStartUp, ALastPositionOfARemovedProjectFallsBackToTheFirstProject) {
    project(u"Gamma"_s, u"git"_s);
    project(u"beta"_s, u"hg"_s);
    app->prefs->last_position = std::make_shared<LastPosition>(u"/no/such/project"_s, u"."_s);
    open();
    EXPECT_TRUE(logged->has(u"Cannot find project: /no/such/project"_s));
    EXPECT_EQ(selected(), u"Gamma:."_s);
}

// The project is still found here and just its folder is missing, so the selection stops at the
// project's own row, ".", and does not move to another project.
TEST_F(MainWindowStartUp, ALastPositionOfAVanishedFolderKeepsTheProjectRow) {
    auto beta = project(u"beta"_s, u"hg"_s, {u"b.txt"_s});
    app->prefs->last_position = std::make_shared<LastPosition>(beta->path, u"gone"_s);
    open();
    EXPECT_EQ(selected(), u"beta:."_s);
}

// Two ways to fail are covered, a project folder that is gone and a project type without a
// backend. Neither may stop the start-up or hide the projects beside it.
TEST_F(MainWindowStartUp, ProjectsThatCannotBeOpenedArePlaceholders) {
    const QString lost = dir.path() + u"/lost-wc"_s;
    project(u"alive"_s, u"git"_s);
    project(u"lost"_s, u"git"_s, {}, lost);
    project(u"other"_s, u"svn"_s);
    open();
    EXPECT_TRUE(logged->has(u"Project lost folder %1 has been deleted"_s.arg(lost)));
    EXPECT_TRUE(logged->has(u"Unsupported project type 'svn'"_s));
    // The folder is checked before the backend is asked, so no fake project was ever made for
    // "lost".
    EXPECT_FALSE(fakeProjects().made.count(u"lost"_s));

    select(u"lost"_s);
    const ScmProjectPtr shown = window->table_view->selectedScmProject();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(std::dynamic_pointer_cast<ScmProjectPlaceholder>(shown));
    EXPECT_EQ(window->branches_ctrl->count(), 1);
    EXPECT_EQ(window->branches_ctrl->currentText(), u"-unknown-"_s);
    EXPECT_EQ(window->table_view->table_model->rowCount(), 0);
    EXPECT_EQ(window->folder_text->text(), QString());
}

// With no active type both backends' menus and the git tool bar stay hidden, but Add… must remain
// enabled, as it is how a first project gets in.
TEST_F(MainWindowStartUp, WithoutProjectsNothingIsSelectedAndNoBackendShows) {
    open();
    EXPECT_EQ(selected(), QString());
    EXPECT_FALSE(window->active_scm_type);
    EXPECT_FALSE(menuOf(u"&git"_s)->menuAction()->isVisible());
    EXPECT_FALSE(menuOf(u"&hg"_s)->menuAction()->isVisible());
    EXPECT_TRUE(toolBar(u"git left"_s)->isHidden());
    EXPECT_EQ(window->branches_ctrl->count(), 0);
    EXPECT_TRUE(window->folder_text->text().isEmpty());
    EXPECT_TRUE(menuEntry(u"&Project"_s, u"Add…"_s)->isEnabled());
}

// The message depends on the logger's level and not on the main window's own debug switch. The
// cases set the two against each other: Debug with the switch off logs it, Info with the switch on
// does not.
TEST_F(MainWindowStartUp, CompletionSaysDebugMessagesAreEnabledWhenTheLogIsAtDebugLevel) {
    KsLogger *logger = app->log->logger();
    ASSERT_NE(logger, nullptr);
    const int saved_level = logger->level();
    KsDebugOption &main_window_switch = app->debug_options->debugLogMainWindow;
    const bool saved_switch = main_window_switch.isEnabled();
    struct Case {
        int level;
        bool main_window_switch;
        bool logged;
    } cases[] = {
        {KsLevel::Debug, false, true},
        {KsLevel::Info, true, false},
    };
    for (const auto &c : cases) {
        logger->setLevel(c.level);
        main_window_switch.enable(c.main_window_switch);
        // The second case expects no message, so a record left from the first round would make it
        // fail.
        logged->records.clear();
        open();
        const auto &records = logged->records;
        const bool found = std::any_of(records.begin(), records.end(), [](const auto &r) {
            return r.first == KsLevel::Debug && r.second == u"Debug messages are enabled"_s;
        });
        EXPECT_EQ(found, c.logged) << "level " << c.level;
        closeWindow();
    }
    main_window_switch.enable(saved_switch);
    logger->setLevel(saved_level);
}

// Columns come back in ascending index order, so the result can be compared directly with the
// expected lists.
std::vector<int> visibleColumns(const KsScmMainWindow &window) {
    std::vector<int> shown;
    for (int col = 0; col < KsScmTableModel::col_num_columns; ++col)
        if (!window.table_view->isColumnHidden(col))
            shown.push_back(col);
    return shown;
}

// The order git, hg, git makes the window swap in both directions, so something shown for one
// backend and not hidden again is noticed. The staged column is expected for git alone.
TEST_F(MainWindowStartUp, SelectingAnotherBackendsProjectSwapsMenusToolBarsAndColumns) {
    project(u"alpha"_s, u"git"_s);
    project(u"beta"_s, u"hg"_s);
    project(u"delta"_s, u"git"_s);
    open();
    struct Case {
        const char *select;
        const char *active;
        std::vector<int> columns;
    } cases[] = {
        {"alpha",
         "git",
         {KsScmTableModel::col_staged, KsScmTableModel::col_status, KsScmTableModel::col_name,
          KsScmTableModel::col_date}},
        {"beta", "hg", {KsScmTableModel::col_status, KsScmTableModel::col_name, KsScmTableModel::col_date}},
        {"delta",
         "git",
         {KsScmTableModel::col_staged, KsScmTableModel::col_status, KsScmTableModel::col_name,
          KsScmTableModel::col_date}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.select);
        select(QString::fromUtf8(c.select));
        const QString active = QString::fromUtf8(c.active);
        const QString other = active == u"git" ? u"hg"_s : u"git"_s;
        EXPECT_EQ(window->active_scm_type.value_or(QString()), active);
        EXPECT_TRUE(menuOf(u"&"_s + active)->menuAction()->isVisible());
        EXPECT_FALSE(menuOf(u"&"_s + other)->menuAction()->isVisible());
        EXPECT_FALSE(toolBar(active + u" left"_s)->isHidden());
        EXPECT_FALSE(toolBar(active + u" right"_s)->isHidden());
        EXPECT_TRUE(toolBar(other + u" left"_s)->isHidden());
        EXPECT_TRUE(toolBar(other + u" right"_s)->isHidden());
        // The tree bar belongs to neither backend and must survive every swap.
        EXPECT_FALSE(toolBar(u"tree"_s)->isHidden());
        EXPECT_EQ(visibleColumns(*window), c.columns);
        // The backend's own enabler follows the active type.
        EXPECT_TRUE(menuEntry(u"&"_s + active, active + u" action"_s)->isEnabled());
    }
}

using MainWindowRefresh = MainWindowFixture;

// The hook throws on its first call, and the count is expected not to move for that rescan. The
// second activation then has to scan normally, which gives before + 1.
TEST_F(MainWindowRefresh, AFailedRescanLeavesTheWindowUsableAndTheNextRefreshRuns) {
    project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
    open();
    auto alpha = made(u"alpha"_s);
    const int before = alpha->update_count;
    auto fail_once = std::make_shared<std::atomic<bool>>(true);
    alpha->on_update = [fail_once](const QString &) {
        // exchange() returns the old value, true on the first call and false afterwards, so
        // exactly one rescan fails.
        if (fail_once->exchange(false))
            throw KsError(u"scan broke"_s);
    };
    window->appActiveHandler();
    idle();
    EXPECT_EQ(alpha->update_count, before);
    // The running flag and the tree's sorting are changed for the length of a refresh and have to
    // be restored on the error path as well.
    EXPECT_FALSE(KsScmMainWindow::singleton_update_table_running);
    EXPECT_TRUE(window->tree_view->isSortingEnabled());

    window->appActiveHandler();
    idle();
    EXPECT_EQ(alpha->update_count, before + 1);
    EXPECT_EQ(window->table_view->table_model->rowCount(), 1);
}

// Requests made during a refresh are merged into one that follows it. If before is 1, the blocked
// refresh makes it 2 and the single follow-up 3; a 4 would mean that both requests had been
// queued.
TEST_F(MainWindowRefresh, ARefreshAskedForDuringARefreshRunsAfterwardsOnce) {
    project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
    open();
    auto alpha = made(u"alpha"_s);
    const int before = alpha->update_count;
    auto gate = std::make_shared<ks_test::Gate>();
    auto entered = std::make_shared<std::atomic<int>>(0);
    alpha->on_update = [gate, entered](const QString &) {
        ++*entered;
        gate->wait();
    };
    window->appActiveHandler();
    // The rescan must already be inside the hook; requests sent earlier might be merged with the
    // first refresh instead of following it.
    ASSERT_TRUE(ksWaitFor([entered] { return entered->load() == 1; }));
    // Two requests while the rescan blocks: one refresh follows.
    window->appActiveHandler();
    window->appActiveHandler();
    gate->open();
    ASSERT_TRUE(ksWaitFor([alpha, before] { return alpha->update_count == before + 2; }));
    // idle() also waits for a refresh that is asked for and not yet started.
    idle();
    EXPECT_EQ(alpha->update_count, before + 2);
}

// Between the click on another project and the end of its rescan, the tree points at the new
// project while the table still lists the old one's files. An entry used in that gap would act on
// a project the user has just left, so entries stay off until the table has caught up.
TEST_F(MainWindowRefresh, WhileAProjectSwitchIsPendingNoEntryActsOnTheOldProject) {
    project(u"mine"_s, u"git"_s, {u"a.txt"_s});
    project(u"other"_s, u"git"_s, {u"b.txt"_s});
    open();
    select(u"mine"_s);
    QAction *entry = menuEntry(u"&git"_s, u"git action"_s);
    ASSERT_TRUE(entry);
    selectFiles({u"a.txt"_s});
    ASSERT_TRUE(entry->isEnabled());
    KsMainWindowActions &actions = *window->uiComponents(u"git"_s)->ui_actions;
    ASSERT_TRUE(actions.selectedTableProject());

    // The rescan of the project clicked waits on a latch.
    auto gate = std::make_shared<ks_test::Gate>();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    made(u"other"_s)->on_update = [gate, entered](const QString &) {
        entered->store(true);
        gate->wait();
    };
    // The view works on the sorting proxy, so the row of the underlying model has to be mapped
    // before it can be made current.
    window->tree_view->setCurrentIndex(window->tree_sortfilter->mapFromSource(rowOf(u"other"_s)));
    ASSERT_TRUE(ksWaitFor([entered] { return entered->load(); }));
    EXPECT_TRUE(window->projectSwitchPending());
    EXPECT_EQ(tableShows(), u"mine:."_s);

    // A click on a row of the old table runs the enabler pass: it must not
    // turn the entries back on, nor may any other pass.
    selectFiles({u"a.txt"_s});
    EXPECT_FALSE(entry->isEnabled());
    window->updateEnableStates();
    EXPECT_FALSE(entry->isEnabled());
    // Handlers that are still reached find no project to act on.
    EXPECT_FALSE(actions.selectedTableProject());

    gate->open();
    idle();
    EXPECT_FALSE(window->projectSwitchPending());
    EXPECT_EQ(tableShows(), u"other:."_s);
    EXPECT_TRUE(entry->isEnabled());
    ASSERT_TRUE(actions.selectedTableProject());
    EXPECT_EQ(actions.selectedTableProject()->projectName(), u"other"_s);
}

// The counts are compared per project, so a rescan that went to the selected project by mistake
// shows up as well as one that did not happen.
TEST_F(MainWindowRefresh, AnOperationOnAnotherProjectRescansThatProjectOnly) {
    project(u"mine"_s, u"git"_s, {u"a.txt"_s});
    project(u"other"_s, u"git"_s, {u"b.txt"_s});
    open();
    select(u"mine"_s);
    auto mine = made(u"mine"_s), other = made(u"other"_s);
    const int mine_before = mine->update_count, other_before = other->update_count;
    // As at the end of an operation of "other" while "mine" is shown.
    ASSERT_TRUE(ksRunRoutine([&] { return window->rescanProject_Bg(other); }));
    idle();
    EXPECT_EQ(other->update_count, other_before + 1);
    EXPECT_EQ(mine->update_count, mine_before);
    EXPECT_EQ(tableShows(), u"mine:."_s);
    // On the selected project itself, one rescan.
    ASSERT_TRUE(ksRunRoutine([&] { return window->rescanProject_Bg(mine); }));
    idle();
    // Rescanning the shown project also refreshes the table, and that must not cost a second scan.
    EXPECT_EQ(mine->update_count, mine_before + 1);
    EXPECT_EQ(other->update_count, other_before + 1);
}

// The window is built by hand here, not with open(), so that an activation can be sent while
// init_state is not yet complete.
TEST_F(MainWindowRefresh, ActivationRefreshesOnlyOnceStartUpIsComplete) {
    project(u"alpha"_s, u"git"_s);
    window = new KsScmMainWindow(app, &recordingShell());
    // Still being built: activation is ignored.
    window->appActiveHandler();
    window->show();
    ASSERT_TRUE(ksWaitFor([this] { return window->init_state == KsScmMainWindow::INIT_STATE_COMPLETE; }));
    idle();
    auto alpha = made(u"alpha"_s);
    // The single scan is the one of the start-up: the early activation was dropped, not kept for
    // later.
    EXPECT_EQ(alpha->update_count, 1);
    window->appActiveHandler();
    idle();
    EXPECT_EQ(alpha->update_count, 2);
}

// Moving to src inside alpha, which open() has already scanned, leaves its count at 1. Changing to
// beta swaps the backend's menus and columns too, and that must not start a second scan.
TEST_F(MainWindowRefresh, TheSelectedProjectOfAnotherBackendIsRescannedOnce) {
    project(u"alpha"_s, u"git"_s, {u"src/a.txt"_s});
    project(u"beta"_s, u"hg"_s);
    open();
    select(u"alpha"_s, u"src"_s);
    EXPECT_EQ(made(u"alpha"_s)->update_count, 1);
    select(u"beta"_s);
    EXPECT_EQ(made(u"beta"_s)->update_count, 1);
}

// The home folder is passed in, so the results do not depend on who runs the test. "/home/u" and
// "/home/u/" both become "~/.", while "/home/user2/proj" stays absolute: it begins with the same
// characters but does not lie below the home folder.
TEST(MainWindowPathField, HomeRelativeOrAbsolute) {
    if (ks_platform::isWindows())
        GTEST_SKIP();
    struct Case {
        std::optional<QString> folder;
        const char *shown;
    } cases[] = {
        {std::nullopt, ""},
        {u"/home/u"_s, "~/."},
        {u"/home/u/"_s, "~/."},
        {u"/home/u/work/proj"_s, "~/work/proj"},
        {u"/home/user2/proj"_s, "/home/user2/proj"},
        {u"/srv/proj"_s, "/srv/proj"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KsScmMainWindow::displayFolder(c.folder, u"/home/u"_s), QString::fromUtf8(c.shown))
            << c.folder.value_or(u"<none>"_s).toStdString();
}

using MainWindowClose = MainWindowFixture;

TEST_F(MainWindowClose, ClosingStoresPositionAndGeometryAndARestartRestoresThem) {
    project(u"Gamma"_s, u"git"_s);
    auto beta = project(u"beta"_s, u"hg"_s, {u"src/b.txt"_s});
    open();
    // Its folders are known once it was scanned.
    select(u"beta"_s);
    select(u"beta"_s, u"src"_s);
    window->resize(777, 555);
    // A window system may apply a resize later, so the close has to wait until the size to be
    // stored is in effect.
    ASSERT_TRUE(ksWaitFor([&] { return window->size() == QSize(777, 555); }));
    closeWindow();

    ASSERT_TRUE(app->prefs->last_position);
    EXPECT_EQ(app->prefs->last_position->project_path, beta->path);
    EXPECT_EQ(app->prefs->last_position->path, u"src"_s);
    ASSERT_TRUE(app->prefs->main_window->geometry);

    // A restart reads what the close wrote.
    app->prefs_manager->readPreferences();
    // The application's pointer is set again from the manager, so that the checks below look at
    // what was read from disk.
    app->prefs = app->prefs_manager->getPreferences();
    ASSERT_TRUE(app->prefs->last_position);
    EXPECT_EQ(app->prefs->last_position->path, u"src"_s);
    EXPECT_EQ(app->prefs->getAllProjects().size(), 2u);

    window = new KsScmMainWindow(app, &recordingShell());
    // The size is checked before show(), so the geometry has to be restored while the window is
    // being built.
    EXPECT_EQ(window->size(), QSize(777, 555));
    window->show();
    ASSERT_TRUE(ksWaitFor([this] { return window->init_state == KsScmMainWindow::INIT_STATE_COMPLETE; }));
    idle();
    EXPECT_EQ(selected(), u"beta:src"_s);

    // With nothing selected the last position is cleared.
    window->tree_view->clearSelection();
    // The cleared selection has to be processed before the close, which stores whatever is
    // selected at that moment.
    idle();
    closeWindow();
    EXPECT_FALSE(app->prefs->last_position);
}

}  // namespace

namespace {

// Two rough measures that together tell a drawn window from an empty screen.
struct Shot {
    // Stops at 1000, where measure() no longer collects new colours.
    int distinct = 0;
    double lit = 0;  // share of pixels that are not black
};

Shot measure(const KsX11Image &image) {
    std::set<std::uint32_t> colours;
    qsizetype lit = 0;
    for (std::uint32_t pixel : image.rgb) {
        // The cap keeps the set small on a large image; the test asks for more than 20 colours,
        // far below it.
        if (colours.size() < 1000)
            colours.insert(pixel);
        if (pixel != 0)
            ++lit;
    }
    return {int(colours.size()), image.rgb.empty() ? 0.0 : double(lit) / double(image.rgb.size())};
}

// Runs the real executable in a temporary home and judges it by its pixels, its log and its exit
// code. A missing build, a missing Xvfb or a server that will not start skips the test, since none
// of these says anything about the program.
TEST(MainWindowScreenshot, TwoProjectsUnderXvfbAreNotBlank) {
    const QByteArray build = qgetenv("KS_BUILD_DIR");
    const QString program = QFile::decodeName(build) + u"/scm-kestrum"_s;
    if (build.isEmpty() || !QFileInfo(program).isExecutable())
        GTEST_SKIP() << "KS_BUILD_DIR does not name a build with the program";
    const QString xvfb_program = QStandardPaths::findExecutable(u"Xvfb"_s);
    if (xvfb_program.isEmpty())
        GTEST_SKIP() << "no Xvfb";

    // Two projects of a backend the program lacks: both show as placeholders.
    QTemporaryDir home;
    const QString prefs_dir = home.path() + u"/.ScmKestrum"_s;
    QDir().mkpath(prefs_dir);
    {
        // The preferences file is written by the same manager class the program uses, inside a
        // block of its own so that the manager is gone before the program starts.
        ks_scm_preferences::PreferencesManager manager(scmTestApp(), *scmTestApp()->log,
                                                       prefs_dir + u"/ScmKestrum.xml"_s, {}, {});
        manager.readPreferences();
        for (const QString &name : {u"alpha"_s, u"beta"_s}) {
            const QString path = home.path() + u'/' + name;
            QDir().mkpath(path);
            QFile file(path + u"/readme.txt"_s);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            auto record = std::make_shared<Project>(name);
            record->scm_type = u"git"_s;
            record->path = path;
            manager.prefs->addProject(record);
        }
        manager.writePreferences();
    }

    // Servers started at the same moment by other test runs can race for one
    // display number, and the loser ends: a server counts once it answers.
    QProcess xvfb;
    QString display;
    for (int attempt = 0; attempt < 3 && display.isEmpty(); ++attempt) {
        // With -displayfd 1 the server picks a free display number itself and writes it to its
        // standard output. -br makes the root window black, so areas nobody painted do not count
        // as lit.
        xvfb.start(xvfb_program, {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-br"_s,
                                  u"-nolisten"_s, u"tcp"_s});
        QByteArray number;
        const QDeadlineTimer xvfb_deadline(ks_test::wait_limit_ms);
        // The number is complete only at its newline, as one read may return just the first digit
        // of "99". The loop also ends when the server exits or the time is up.
        while (!xvfb_deadline.hasExpired() && !number.contains('\n') && xvfb.state() != QProcess::NotRunning) {
            xvfb.waitForReadyRead(100);
            number += xvfb.readAllStandardOutput();
        }
        const QString candidate = u":"_s + QString::fromLatin1(number.trimmed());
        // The wait also returns true when the server has died, to avoid sitting out the whole
        // limit. That is why the state is checked once more after it.
        const bool answers =
            number.contains('\n') && ksWaitFor([&] {
                return xvfb.state() == QProcess::NotRunning || ksGrabX11Root(candidate.toStdString()).has_value();
            }) &&
            xvfb.state() != QProcess::NotRunning;
        if (answers) {
            display = candidate;
        } else {
            // A QProcess cannot be started again while it still runs, so the failed server must be
            // gone before the next attempt.
            xvfb.kill();
            xvfb.waitForFinished();
        }
    }
    if (display.isEmpty())
        GTEST_SKIP() << "no X server could start";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME leads the program to the preferences written above, and the xcb platform makes it draw
    // on the X display even if the test itself runs offscreen.
    env.insert(u"HOME"_s, home.path());
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"DISPLAY"_s, display);
    env.insert(u"LANG"_s, u"C.UTF-8"_s);
    QProcess app_process;
    app_process.setProcessEnvironment(env);
    app_process.setWorkingDirectory(home.path());
    app_process.start(program, {u"--noredirect"_s});
    ASSERT_TRUE(app_process.waitForStarted(10000));

    const QString log_file = prefs_dir + u"/ScmKestrum.log"_s;
    std::optional<KsX11Image> image;
    Shot shot;
    bool selected = false;
    // Up to 150 rounds of 200 ms give the program about 30 seconds plus the time for the grabs.
    // waitForFinished() serves as the pause and returns early if the program ends.
    for (int i = 0; i < 150 && app_process.state() == QProcess::Running; ++i) {
        app_process.waitForFinished(200);
        QFile log(log_file);
        // Once the text was seen the flag stays set; until then the log is opened afresh each
        // round, because the program is still writing it.
        selected = selected || (log.open(QIODevice::ReadOnly) && log.readAll().contains("Loading selected project"));
        image = ksGrabX11Root(display.toStdString());
        if (image)
            shot = measure(*image);
        // The log line alone is not enough, as it may be written before the window has been
        // painted.
        if (selected && shot.distinct > 20 && shot.lit > 0.2)
            break;
    }
    // The picture is saved before the checks on it, so a failed run leaves something to look at.
    if (image && !build.isEmpty()) {
        QImage png(image->width, image->height, QImage::Format_RGB32);
        // The pixels are stored row by row: at a width of 1024, the pixel at x 5, y 2 has index 2
        // * 1024 + 5 = 2053.
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                png.setPixel(x, y, image->rgb[size_t(y) * size_t(image->width) + size_t(x)]);
        png.save(QFile::decodeName(build) + u"/ks-main-window-xvfb.png"_s);
    }
    // terminate() asks the program to quit and does not kill it. The exit code 0 and the "Writing
    // preferences" line checked below show that it went through its normal close.
    app_process.terminate();
    EXPECT_TRUE(app_process.waitForFinished(30000));
    EXPECT_EQ(app_process.exitCode(), 0) << app_process.readAllStandardError().toStdString();
    // The server goes last, because the program needs its display until it has closed.
    xvfb.terminate();
    xvfb.waitForFinished(10000);

    ASSERT_TRUE(image) << "the X display could not be read";
    EXPECT_TRUE(selected);
    EXPECT_GT(shot.distinct, 20);
    EXPECT_GT(shot.lit, 0.2);
    QFile log(log_file);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    // Both projects are recorded as git, so the log must show that the type was accepted and that
    // the git program was resolved to an absolute path, hence the slash in the next check.
    EXPECT_FALSE(logged.contains("Unsupported project type 'git'"));
    EXPECT_TRUE(logged.contains("Git using program /"));
    EXPECT_TRUE(logged.contains("Writing preferences"));
}

}  // namespace
