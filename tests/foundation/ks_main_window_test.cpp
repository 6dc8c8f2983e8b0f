/*
 * Exercises the main window's menu and tool bar entries, its startup step and the registry of
 * tracked windows, all inside the test process. Entries are built with handlers, enablers and
 * checkers, and a pass of updateEnableStates carries the predicates' answers to the actions.
 * Routine handlers move between the GUI thread and the application's worker, which the tests share
 * through work(), so a test that swaps the worker's threading option or the icon source has to put
 * the old one back. The registry is shared too and is emptied before its windows are counted.
 */
#include "foundation/ks_main_window.h"
#include "foundation/ks_tracked_modeless.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTest>
#include <QToolBar>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The application's worker.
BackgroundWork *work() { return ksApp()->backgroundWork(); }

// Captures the lines of the THREADING switch while a test runs.
class CapturingLog : public ThreadSafeLogFacade {
public:
    // The level is dropped and only the text is kept. The lock keeps an append made on one thread
    // apart from a read through taken() on another.
    void log(KsLogLevel, const QString &msg) override {
        std::lock_guard lock(mutex);
        lines << msg;
    }
    // Returns a copy and leaves the lines in place, so a second call gives the earlier lines
    // again.
    QStringList taken() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    QStringList lines;
};

// Swaps the worker's threading option for as long as the object lives. The tests declare it before
// their window, so the window is destroyed first and the option is still there while that happens.
class ThreadingCapture {
public:
    ThreadingCapture() : m_option(&m_log, QStringLiteral("THREADING")), m_previous(work()->threading()) {
        m_option.enable();
        work()->setThreadingOption(&m_option);
    }
    ~ThreadingCapture() {
        // Let queued steps that log through the switch finish first.
        QTest::qWait(20);
        // Must happen before the members go: the worker would otherwise keep a pointer to a
        // destroyed option.
        work()->setThreadingOption(m_previous);
    }
    QStringList lines() { return m_log.taken(); }

private:
    // The order of these members matters: m_option is given the address of m_log, so the log has
    // to be built before it and destroyed after it.
    CapturingLog m_log;
    KsDebugOption m_option;
    KsDebugOption *m_previous;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        work();
        // Records each requested name and answers with a small red pixmap, so the tests need no
        // image files and a requested icon is never null. The lambda holds this fixture, which is
        // why TearDown has to restore the previous source.
        previous_icons = KsMainWindow::setIconSource([this](const QString &name) {
            icon_names << name;
            QPixmap pixmap(8, 8);
            pixmap.fill(Qt::red);
            return QIcon(pixmap);
        });
    }
    void TearDown() override { KsMainWindow::setIconSource(previous_icons); }
    QStringList icon_names;
    KsMainWindow::IconSource previous_icons;
};

// Counts the calls of each named predicate and answers from a table.
struct Predicates {
    // A name missing here is answered with false, because operator[] inserts a default value.
    std::map<QString, bool> answers;
    std::map<QString, int> calls;
    // Each call makes a separate handler, but handlers of the same name share one counter, which
    // is how a test can tell asking by name from asking by entry. The handler points back to this
    // object and keeps its own copy of the name.
    KsStateHandler operator()(const QString &name) {
        return KsStateHandler(name, [this, name] {
            ++calls[name];
            return answers[name];
        });
    }
};

// Three entries carry enablerStage in three separate handlers. A count of 1 after a pass means the
// predicate was asked once and its answer was applied to all three.
TEST_F(MainWindowTest, OnePassEvaluatesEveryPredicateOnceByName) {
    KsMainWindow window(ksApp());
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("File"));
    QMenu *context = new QMenu(&window);
    QToolBar *bar = window._addToolBar(QStringLiteral("Tools"));
    Predicates p;
    p.answers = {{u"enablerStage"_s, true}, {u"enablerCommit"_s, false}, {u"checkerShowAll"_s, false}};
    std::vector<bool> show_all_states;

    QAction *stage = window._addMenu(menu, u"Stage"_s, KsHandler<>([] {}), p(u"enablerStage"_s));
    QAction *stage_tool = window._addTool(bar, u"Stage"_s, KsHandler<>([] {}), p(u"enablerStage"_s));
    QAction *stage_context = window._addMenu(context, u"Stage"_s, KsHandler<>([] {}), p(u"enablerStage"_s));
    QAction *commit = window._addMenu(menu, u"Commit"_s, KsHandler<>([] {}), p(u"enablerCommit"_s));
    QAction *plain = window._addMenu(menu, u"About"_s, KsHandler<>([] {}));
    // The two empty arguments stand for the enabler and the icon. The checker at the end is what
    // makes the entry checkable, and its handler receives the new state.
    QAction *show_all =
        window._addMenu(menu, u"Show all"_s, KsHandler<bool>([&](bool state) { show_all_states.push_back(state); }), {},
                        {}, p(u"checkerShowAll"_s));
    EXPECT_FALSE(plain->isCheckable());
    EXPECT_TRUE(show_all->isCheckable());

    window.updateEnableStates();
    EXPECT_EQ(p.calls[u"enablerStage"_s], 1);
    EXPECT_EQ(p.calls[u"enablerCommit"_s], 1);
    EXPECT_EQ(p.calls[u"checkerShowAll"_s], 1);
    EXPECT_TRUE(stage->isEnabled() && stage_tool->isEnabled() && stage_context->isEnabled());
    EXPECT_FALSE(commit->isEnabled());
    EXPECT_FALSE(show_all->isChecked());
    // The checker's false matches the state the entry starts in, so nothing toggles and the
    // handler stays quiet.
    EXPECT_TRUE(show_all_states.empty());

    // Everything the predicates read changes; one pass follows all of it.
    p.answers = {{u"enablerStage"_s, false}, {u"enablerCommit"_s, true}, {u"checkerShowAll"_s, true}};
    window.updateEnableStates();
    EXPECT_FALSE(stage->isEnabled() || stage_tool->isEnabled() || stage_context->isEnabled());
    EXPECT_TRUE(commit->isEnabled());
    EXPECT_TRUE(show_all->isChecked());
    // The pass itself turned the check mark on, and that change ran the handler once with true.
    EXPECT_EQ(show_all_states, std::vector<bool>{true});
    // The same answer again changes nothing and runs no handler.
    window.updateEnableStates();
    EXPECT_EQ(show_all_states, std::vector<bool>{true});
    EXPECT_EQ(p.calls[u"enablerStage"_s], 3);

    // Forced: every entry with an enabler goes off without asking it; the
    // others stay on; checkers are still asked.
    p.answers[u"enablerStage"_s] = true;
    window.updateEnableStates(true);
    EXPECT_EQ(p.calls[u"enablerStage"_s], 3);
    // Three ordinary passes and the forced one make 4, while enablerStage stays at 3 and its new
    // answer, true, has no effect.
    EXPECT_EQ(p.calls[u"checkerShowAll"_s], 4);
    EXPECT_FALSE(stage->isEnabled() || stage_tool->isEnabled() || commit->isEnabled());
    EXPECT_TRUE(plain->isEnabled());
    EXPECT_TRUE(show_all->isEnabled());
    EXPECT_TRUE(show_all->isChecked());
}

TEST_F(MainWindowTest, PassRequestedDuringAPassIsDroppedAndAFailureEndsOnlyThatPass) {
    KsMainWindow window(ksApp());
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("File"));
    int first_calls = 0;
    int second_calls = 0;
    bool fail = false;
    QAction *first = window._addMenu(menu, u"First"_s, KsHandler<>([] {}), KsStateHandler(u"first"_s, [&] {
                                         ++first_calls;
                                         // Were this call not dropped, the enabler would call
                                         // itself without end.
                                         window.updateEnableStates();  // re-entry: dropped
                                         if (fail)
                                             throw KsError(QStringLiteral("enabler failed"));
                                         return true;
                                     }));
    QAction *second = window._addMenu(menu, u"Second"_s, KsHandler<>([] {}), KsStateHandler(u"second"_s, [&] {
                                          ++second_calls;
                                          return true;
                                      }));

    window.updateEnableStates();
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(second_calls, 1);

    fail = true;
    // Switched off by hand to leave a trace: had the failing pass gone on to this entry, its
    // enabler's true would have switched it on again.
    second->setEnabled(false);
    EXPECT_THROW(window.updateEnableStates(), KsError);
    EXPECT_EQ(second_calls, 1);
    EXPECT_FALSE(second->isEnabled());

    fail = false;
    window.updateEnableStates();
    // The first enabler ran in the good pass, the failing pass and this one; the second missed the
    // failing one, hence 3 and 2. It also shows that the failure did not leave the window
    // believing a pass is still running, which would have dropped this call.
    EXPECT_EQ(first_calls, 3);
    EXPECT_EQ(second_calls, 2);
    EXPECT_TRUE(first->isEnabled() && second->isEnabled());
}

// A routine handler: first step at once on the GUI thread, one on the
// worker, the last back on the GUI thread.
struct StepRecord {
    std::mutex mutex;
    std::vector<std::pair<int, bool>> steps;  // run number, on the GUI thread
    // Needs no lock: it is raised after the switch back to the GUI thread, and the test reads it
    // there.
    int finished = 0;
    void add(int run, bool gui) {
        std::lock_guard lock(mutex);
        steps.emplace_back(run, gui);
    }
};

// The coroutine goes on after the call that started it has returned, so the record must outlive
// its last step. The run number is passed by value and stays fixed for the whole run.
KsTask<void> threeSteps(StepRecord *record, int run) {
    record->add(run, work()->isForegroundThread());
    co_await BackgroundWork::switchToBackground();
    record->add(run, work()->isForegroundThread());
    co_await BackgroundWork::switchToForeground();
    record->add(run, work()->isForegroundThread());
    ++record->finished;
}

TEST_F(MainWindowTest, RoutineHandlerRunsItsStepsEachTimeTheEntryIsChosen) {
    ThreadingCapture capture;
    KsMainWindow window(ksApp());
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("File"));
    StepRecord record;
    int runs = 0;
    int plain_calls = 0;
    // The run number is taken when the entry is triggered, so two triggers give runs 1 and 2 even
    // if their later steps interleave.
    QAction *refresh =
        window._addMenu(menu, u"Refresh"_s, KsHandler<>([&]() { return threeSteps(&record, ++runs); }, u"refresh"_s));
    QAction *plain = window._addTool(window._addToolBar(u"Tools"_s), u"Plain"_s, KsHandler<>([&] { ++plain_calls; }));

    // Hold the worker so that only the first steps can have run.
    std::atomic<bool> gate{false};
    // The background steps of both runs wait behind this one until the gate opens. Until then
    // nothing on the worker touches the record, so its steps can be read below without the lock.
    work()->runInBackground([&gate] {
        while (!gate)
            std::this_thread::yield();
    });
    refresh->trigger();
    refresh->trigger();
    ASSERT_EQ(record.steps.size(), 2u);
    EXPECT_TRUE(record.steps[0].second && record.steps[1].second);
    // An ordinary handler runs at once, even with the worker held and two routines unfinished.
    plain->trigger();
    EXPECT_EQ(plain_calls, 1);
    gate = true;

    ASSERT_TRUE(ks_test::ksWaitFor([&] { return record.finished == 2; }));
    // The steps of the two runs may be mixed in the record, so they are sorted by run and only the
    // order within each run is checked.
    std::map<int, std::vector<bool>> by_run;
    for (const auto &[run, gui] : record.steps)
        by_run[run].push_back(gui);
    EXPECT_EQ(by_run[1], (std::vector<bool>{true, false, true}));
    EXPECT_EQ(by_run[2], (std::vector<bool>{true, false, true}));

    // Both runs come from the one scheduler made when the menu was built.
    const QStringList starts = capture.lines().filter(u":menu: Refresh): start"_s);
    ASSERT_EQ(starts.size(), 2);
    EXPECT_TRUE(starts[0].contains(u":menu: Refresh): start 'refresh'"_s)) << starts[0].toStdString();
    EXPECT_EQ(starts[0].section(u':', 0, 0), starts[1].section(u':', 0, 0));
}

class InitWindow : public KsMainWindow {
public:
    InitWindow() : KsMainWindow(ksApp()) {
        // The first name given becomes the current area, as the completion test checks; a window
        // without this call starts in "tree".
        setFocusIsInNames({u"commits"_s, u"changes"_s});
        // Set last in the constructor, so that completeInit can tell whether it began before
        // construction was done.
        built = true;
    }
    KsTask<void> completeInit() override {
        seen_built = built;
        steps.push_back(work()->isForegroundThread());
        co_await app_switch_bg();
        steps.push_back(work()->isForegroundThread());
        co_await BackgroundWork::switchToForeground();
        steps.push_back(work()->isForegroundThread());
        ++completions;
    }
    static KsSwitchAwaiter app_switch_bg() { return BackgroundWork::switchToBackground(); }
    bool built = false;
    bool seen_built = false;
    std::vector<bool> steps;
    int completions = 0;
};

TEST_F(MainWindowTest, CompletionStepRunsOnceFromTheEventLoopThroughTheSwitcher) {
    ThreadingCapture capture;
    InitWindow window;
    // The event loop has not run since the constructor, so a step recorded here would mean that
    // the completion was started directly.
    EXPECT_TRUE(window.steps.empty());
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return window.completions == 1; }));
    EXPECT_TRUE(window.seen_built);
    EXPECT_EQ(window.steps, (std::vector<bool>{true, false, true}));
    // Gives a second, unwanted completion time to show up before the count is checked again.
    QTest::qWait(20);
    EXPECT_EQ(window.completions, 1);
    EXPECT_EQ(capture.lines().filter(u":main_window.completeInit): start"_s).size(), 1);

    // The focus areas of a history window.
    EXPECT_EQ(window.focusIsIn(), u"commits"_s);
    window.setFocusIsIn(u"changes"_s);
    EXPECT_EQ(window.focusIsIn(), u"changes"_s);
    // A name outside the window's list is refused and the current area stays as it was.
    EXPECT_THROW(window.setFocusIsIn(u"tree"_s), KsAssertionError);
    EXPECT_EQ(window.focusIsIn(), u"changes"_s);
}

TEST_F(MainWindowTest, EntriesIconsRolesGroupsAndToolBarStyle) {
    KsMainWindow window(ksApp());
    EXPECT_EQ(window.focusIsIn(), u"tree"_s);
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("View"));
    auto *group = new QActionGroup(&window);
    // A menu entry without an icon name still asks the source for the blank image. The tool bar
    // entry without one, further down, asks for nothing and keeps a null icon.
    QAction *blank =
        window._addMenu(menu, u"Prefs"_s, KsHandler<>([] {}), {}, {}, {}, nullptr, QAction::PreferencesRole);
    QAction *diff = window._addMenu(menu, u"Diff"_s, KsHandler<>([] {}), {}, u"toolbar_images/diff.png"_s, {}, group);
    EXPECT_EQ(icon_names, (QStringList{u"toolbar_images/blank.png"_s, u"toolbar_images/diff.png"_s}));
    EXPECT_FALSE(blank->icon().isNull());
    EXPECT_EQ(blank->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(diff->actionGroup(), group);

    icon_names.clear();
    // The style text comes back wrapped in a QToolButton rule; a bar made without one has an empty
    // style sheet.
    QToolBar *bar = window._addToolBar(u"Logo"_s, u"font-size: 20pt; width: 40px; color: #cc0000"_s);
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    EXPECT_EQ(bar->styleSheet(), u"QToolButton{font-size: 20pt; width: 40px; color: #cc0000}"_s);
    QAction *text_only = window._addTool(bar, u"Git"_s, KsHandler<>([] {}));
    QAction *with_icon = window._addTool(bar, u"Push"_s, KsHandler<>([] {}), {}, u"toolbar_images/push.png"_s);
    EXPECT_TRUE(text_only->icon().isNull());
    EXPECT_EQ(text_only->text(), u"Git"_s);
    EXPECT_FALSE(with_icon->icon().isNull());
    EXPECT_EQ(icon_names, QStringList{u"toolbar_images/push.png"_s});
    EXPECT_TRUE(window._addToolBar(u"Plain"_s)->styleSheet().isEmpty());
}

// ---- tracked modeless windows

class RefusingWindow : public KsTrackedModelessQWidget {
public:
    bool refuse = true;

protected:
    // While refusing, the event never reaches the base class, so the window stays open and
    // registered.
    void closeEvent(QCloseEvent *event) override {
        if (refuse) {
            event->ignore();
            return;
        }
        KsTrackedModelessQWidget::closeEvent(event);
    }
};

class TrackedMainWindow : public KsTrackedWindow<KsMainWindow> {
public:
    TrackedMainWindow() : KsTrackedWindow<KsMainWindow>(ksApp()) {}
    int closes = 0;

protected:
    void closeEvent(QCloseEvent *event) override {
        // Counted before the base class sees the event, so a repeated close would show as 2.
        ++closes;
        KsTrackedWindow<KsMainWindow>::closeEvent(event);
    }
};

// Delivers the pending deferred deletions of all objects now, without waiting for the event loop.
// The null checks on closed windows depend on it.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(KsTrackedModeless, RegistryFollowsOpeningAndClosing) {
    work();
    KsTrackedModeless::closeAllWindows();
    flushDeletes();
    ASSERT_TRUE(KsTrackedModeless::allWindows().empty());
    KsTrackedModeless::closeAllWindows();  // empty: nothing happens

    // Numbers keep increasing and are never reused.
    auto *first = new KsTrackedModelessQWidget();
    // The first window holds base and the two in the loop take base + 1 and base + 2, so the next
    // one gets base + 3 although all three are gone by then.
    const int base = first->trackedUid();
    for (int i = 0; i < 2; ++i)
        (new KsTrackedModelessQWidget())->close();
    first->close();
    flushDeletes();
    EXPECT_TRUE(KsTrackedModeless::allWindows().empty());
    QPointer<TrackedMainWindow> main_like = new TrackedMainWindow();
    EXPECT_EQ(main_like->trackedUid(), base + 3);

    auto *refusing = new RefusingWindow();
    QPointer<KsTrackedModelessQWidget> plain = new KsTrackedModelessQWidget();
    refusing->close();
    // The main window, the refusing one and the plain one: the close just before was ignored, so
    // it removed nothing.
    EXPECT_EQ(KsTrackedModeless::allWindows().size(), 3u);

    // Closed windows leave the registry and are deleted later; one that
    // refuses to close stays open and registered.
    closeAllWindows();
    EXPECT_EQ(main_like->closes, 1);
    const auto left = KsTrackedModeless::allWindows();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->second.data(), refusing);
    flushDeletes();
    EXPECT_TRUE(main_like.isNull());
    EXPECT_TRUE(plain.isNull());

    // A window closed earlier is not closed a second time.
    refusing->refuse = false;
    refusing->close();
    flushDeletes();
    KsTrackedModeless::closeAllWindows();
    EXPECT_TRUE(KsTrackedModeless::allWindows().empty());
}

}  // namespace
