// The end of an operation that may change a working copy: it leaves the
// status bar, then its own project is rescanned once, whichever project is
// selected and however it ended, then the routine reports the outcome. One
// that only reads is not rescanned.
#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_shown_state.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_cancel.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// How the routine ends its operation: end_Bg once done, end_Bg with the
// failure it caught, or no end_Bg at all (an early return, after a cancel
// or not), which leaves it to the operation's destructor.
enum class End { done, cancelled, failed, returned, cancelled_returned };

// What the routine saw when it reported the outcome.
struct Report {
    bool made = false;
    quint64 scans = 0;
    QStringList rows;
};

KsTask<void> runThenFlag(std::function<KsTask<void>()> make, std::shared_ptr<std::atomic<bool>> ended) {
    co_await make();
    *ended = true;
}

class OperationEnd : public MainWindowFixture {
protected:
    // A step armed to wait (a project's scan, its one hook, set once; an
    // operation's tool call).
    struct Hold {
        void arm() {
            std::lock_guard lock(mutex);
            armed = true;
            open = false;
            reached = false;
        }
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
        void pass() {
            std::unique_lock lock(mutex);
            if (!std::exchange(armed, false))
                return;
            reached = true;
            opened.wait(lock, [this] { return open; });
        }
        std::mutex mutex;
        std::condition_variable opened;
        bool armed = false;
        bool open = false;
        std::atomic<bool> reached{false};
    };
    // An operation of the project: its tool adds new.txt and ndir/n.txt, then
    // the operation ends as `end` says, then its dialog would open.
    static KsTask<void> operationRoutine(KsMainWindowComponents *wiring, QPointer<KsScmMainWindow> window,
                                         std::shared_ptr<KsFakeProject> project, bool reads_only, End end,
                                         std::shared_ptr<Report> report) {
        const QString what = u"Pull "_s + project->projectName();
        std::optional<KsScmOperation> operation;
        if (reads_only)
            operation.emplace(KsScmOperation::ReadsOnly{}, *wiring, project, what);
        else
            operation.emplace(*wiring, project, what);
        project->setScript(toolsWork());
        std::exception_ptr failure;
        switch (end) {
        case End::done:
            co_await operation->end_Bg();
            break;
        case End::cancelled: {
            operation->token()->cancel();
            const std::exception_ptr cancelled = std::make_exception_ptr(KsCancelledError(what));
            failure = co_await operation->end_Bg(cancelled);
            break;
        }
        case End::failed: {
            const std::exception_ptr refused = std::make_exception_ptr(KsError(u"refused"_s));
            failure = co_await operation->end_Bg(refused);
            break;
        }
        case End::cancelled_returned:
            operation->token()->cancel();
            co_return;
        case End::returned:
            co_return;
        }
        if (!window)
            co_return;
        report->made = true;
        report->scans = project->scansPublished();
        report->rows = heldRowNames(*window->table_view->table_model);
        (void)failure;
    }

    // What the tool leaves in the working copy.
    static std::vector<KsFakeFile> toolsWork() {
        return {KsFakeFile{u"a.txt"_s, {}, u"M"_s, true, false, false, true},
                KsFakeFile{u"new.txt"_s, {}, u"A"_s, true, false, false, true},
                KsFakeFile{u"ndir/n.txt"_s, {}, u"A"_s, true, false, false, true}};
    }
    // The same for every object of the project's working copy: the one an
    // operation holds, the one the tree holds now, and any made later.
    static void toolChanges(const QString &name, const std::shared_ptr<KsFakeProject> &held) {
        fakeProjects().scripts[name] = toolsWork();
        held->setScript(toolsWork());
        if (const std::shared_ptr<KsFakeProject> now = fakeProjects().made[name])
            now->setScript(toolsWork());
    }

    // An operation of the project object a window holds, which may no
    // longer be the tree's: meanwhile() runs while it runs, in its first
    // step, then the tool changes the working copy and the operation ends
    // by end_Bg (done) or by its destructor (returned).
    static KsTask<void> operationAround(KsMainWindowComponents *wiring, std::shared_ptr<KsFakeProject> project,
                                        End end, std::function<void()> meanwhile) {
        KsScmOperation operation(*wiring, project, u"Pull "_s + project->projectName());
        if (meanwhile)
            meanwhile();
        toolChanges(project->projectName(), project);
        if (end == End::done)
            co_await operation.end_Bg();
    }

    // An operation whose frame waits on the worker at the latch (its tool
    // call), then ends there by its destructor (returned) or back on the
    // GUI thread by end_Bg (done).
    static KsTask<void> operationHeldOnWorker(KsMainWindowComponents *wiring, std::shared_ptr<KsFakeProject> project,
                                              End end, std::shared_ptr<Hold> latch) {
        KsScmOperation operation(*wiring, project, u"Pull "_s + project->projectName());
        co_await KsApp::switchToBackground();
        latch->pass();
        project->setScript(toolsWork());
        if (end == End::returned)
            co_return;
        co_await KsApp::switchToForeground();
        co_await operation.end_Bg();
    }

    void SetUp() override {
        MainWindowFixture::SetUp();
        project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
        project(u"beta"_s, u"git"_s, {u"a.txt"_s});
        open();
        holdScans();
        select(u"alpha"_s);
    }
    void holdScans() {
        for (const QString &name : {u"alpha"_s, u"beta"_s}) {
            auto hold = std::make_shared<Hold>();
            holds[name] = hold;
            made(name)->on_update = [hold](const QString &) { hold->pass(); };
        }
    }
    void TearDown() override {
        release();
        MainWindowFixture::TearDown();
    }
    // Starts the routine through the thread switcher; true once it ended.
    std::shared_ptr<std::atomic<bool>> start(std::function<KsTask<void>()> make) {
        auto ended = std::make_shared<std::atomic<bool>>(false);
        KsHandler<> handler([make, ended] { return runThenFlag(make, ended); });
        app->wrapWithThreadSwitcher(std::move(handler), u"test"_s)();
        return ended;
    }
    std::shared_ptr<std::atomic<bool>> startOperation(const QString &name, bool reads_only, End end,
                                                      const std::shared_ptr<Report> &report) {
        KsMainWindowComponents *wiring = window->uiComponents(u"git"_s);
        const QPointer<KsScmMainWindow> w = window;
        const std::shared_ptr<KsFakeProject> p = made(name);
        return start([wiring, w, p, reads_only, end, report] {
            return operationRoutine(wiring, w, p, reads_only, end, report);
        });
    }
    // The project's next scan waits on the worker until release().
    void holdNextScan(const QString &name) { holds.at(name)->arm(); }
    bool scanHeld(const QString &name) const { return holds.at(name)->reached; }
    void release() {
        for (auto &[name, hold] : holds)
            hold->release();
    }
    QStringList folders(const QString &name) { return ks_test::shownFolders(*window->tree_model, rowOf(name)); }
    int linesOf(const QString &text) const {
        int found = 0;
        for (const auto &record : logged->records)
            found += record.second == text ? 1 : 0;
        return found;
    }

    std::map<QString, std::shared_ptr<Hold>> holds;
};

// The order: the operation is gone from the status bar and from the running
// set (with its "Cancelled" line written) before the rescan's scan starts,
// and the scan is shown before the routine reports; once, whether it was
// done, failed or cancelled, ended by end_Bg or by its destructor.
TEST_F(OperationEnd, ItEndsThenItsProjectIsRescannedOnceThenItReports) {
    const struct Case {
        const char *name;
        End end;
        bool reports;  // the routine goes on after end_Bg
    } cases[] = {
        {"done", End::done, true},
        {"cancelled", End::cancelled, true},
        {"failed", End::failed, true},
        {"an early return", End::returned, false},
        {"an early return after a cancel", End::cancelled_returned, false},
    };
    const QString path = *app->prefs->getProject(u"alpha"_s)->path;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        made(u"alpha"_s)->setScript({KsFakeFile{u"a.txt"_s, {}, u"M"_s, true, false, false, true}});
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        logged->records.clear();
        const quint64 scans = made(u"alpha"_s)->scansPublished();
        holdNextScan(u"alpha"_s);
        auto report = std::make_shared<Report>();
        const auto ended = startOperation(u"alpha"_s, false, c.end, report);

        ASSERT_TRUE(ksWaitFor([&] { return scanHeld(u"alpha"_s); })) << "no rescan followed";
        EXPECT_FALSE(window->status_operation->isVisible());
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_FALSE(ksScmOperationRuns(path));
        EXPECT_FALSE(report->made) << "the routine reported before the rescan";
        if (c.end == End::cancelled) {
            EXPECT_EQ(linesOf(u"Cancelled: Pull alpha"_s), 1);
        }
        release();
        ASSERT_TRUE(ksWaitFor([&] { return bool(*ended); }));
        idle();

        const QStringList rows = heldRowNames(*window->table_view->table_model);
        EXPECT_EQ(rows, (QStringList{u"a.txt"_s, u"new.txt"_s}));
        EXPECT_EQ(folders(u"alpha"_s), QStringList{u"ndir"_s});
        EXPECT_EQ(made(u"alpha"_s)->scansPublished() - scans, 1u);
        EXPECT_EQ(report->made, c.reports);
        if (c.reports) {
            EXPECT_EQ(report->scans - scans, 1u);
            EXPECT_EQ(report->rows, rows);
        }
        if (c.end == End::cancelled) {
            EXPECT_EQ(linesOf(u"Cancelled: Pull alpha"_s), 1);
        }
    }
}

// What is rescanned: nothing for one that only reads; another project's
// own row (its new folder shows) and not the selected one, also while a
// scan of the selected project runs.
TEST_F(OperationEnd, ItRescansItsOwnProjectAndNothingForOneThatOnlyReads) {
    const struct Case {
        const char *name;
        const char *project;
        bool reads_only;
        End end;
        bool selected_scan_runs;
        quint64 own_scans;
    } cases[] = {
        {"reads only, done", "alpha", true, End::done, false, 0},
        {"reads only, cancelled", "alpha", true, End::cancelled_returned, false, 0},
        {"another project's, done", "beta", false, End::done, false, 1},
        {"another project's, cancelled", "beta", false, End::cancelled, false, 1},
        {"another project's, ended by its destructor", "beta", false, End::returned, false, 1},
        {"another project's while a scan of the selected one runs", "beta", false, End::done, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : {u"alpha"_s, u"beta"_s})
            made(name)->setScript({KsFakeFile{u"a.txt"_s, {}, u"M"_s, true, false, false, true}});
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        const QString name = QString::fromUtf8(c.project);
        const quint64 own = made(name)->scansPublished();
        const quint64 selected = made(u"alpha"_s)->scansPublished();
        const QStringList selected_folders = folders(u"alpha"_s);

        std::shared_ptr<std::atomic<bool>> refreshed;
        if (c.selected_scan_runs) {
            holdNextScan(u"alpha"_s);
            refreshed = start([this] { return window->updateTableView_Bg(std::nullopt); });
            ASSERT_TRUE(ksWaitFor([&] { return scanHeld(u"alpha"_s); }));
        }
        auto report = std::make_shared<Report>();
        const auto ended = startOperation(name, c.reads_only, c.end, report);
        if (refreshed) {
            // It ends while the scan is held; its rescan waits for the worker.
            ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(*app->prefs->getProject(name)->path); }));
            release();
            ASSERT_TRUE(ksWaitFor([&] { return bool(*refreshed); }));
        }
        ASSERT_TRUE(ksWaitFor([&] { return bool(*ended); }));
        idle();

        EXPECT_EQ(made(name)->scansPublished() - own, c.own_scans);
        EXPECT_EQ(folders(name), c.own_scans ? QStringList{u"ndir"_s} : QStringList());
        EXPECT_EQ(tableShows(), u"alpha:."_s);
        if (name != u"alpha") {
            EXPECT_EQ(made(u"alpha"_s)->scansPublished() - selected, c.selected_scan_runs ? 1u : 0u);
            EXPECT_EQ(folders(u"alpha"_s), selected_folders);
            EXPECT_EQ(heldRowNames(*window->table_view->table_model), QStringList{u"a.txt"_s});
        } else {
            EXPECT_FALSE(heldRowNames(*window->table_view->table_model).contains(u"new.txt"_s));
        }
    }
}

// What becomes of the operation's project: deleted and added again (a new
// object at the same working copy) before it started, so that a window
// holds the old object, or while it runs; or removed while it runs.
enum class Change { added_again_before, added_again, removed };

struct ElsewhereCase {
    const char *name;
    Change change;
    End end;
};

void PrintTo(const ElsewhereCase &c, std::ostream *os) { *os << c.name; }

class OperationEndElsewhere : public OperationEnd, public testing::WithParamInterface<ElsewhereCase> {
protected:
    // Project › Delete of the selected project, answered Yes.
    void deleteSelected() {
        KsScopedModalRunner yes([](QDialog &, const std::function<int()> &) { return int(QMessageBox::Yes); });
        QAction *entry = menuEntry(u"&Project"_s, u"Delete"_s);
        ASSERT_TRUE(entry && entry->isEnabled());
        entry->trigger();
        idle();
    }
    // The record added again as the wizard's last step adds one: a new
    // project object at the same path, selected.
    void addAgain(const std::shared_ptr<Project> &record) {
        app->prefs->addProject(record);
        const auto added = start([this, record] { return window->addProjectToTree_Bg(record); });
        ASSERT_TRUE(ksWaitFor([&] { return bool(*added); }));
        idle();
    }
};

// The end rescans the project the tree holds at the operation's working
// copy: the new object once, the old one not at all; a project removed is
// not scanned (its tool does not run in its folder).
TEST_P(OperationEndElsewhere, TheEndRescansTheProjectTheTreeHoldsAtItsPath) {
    const ElsewhereCase &c = GetParam();
    const std::shared_ptr<KsFakeProject> held = made(u"alpha"_s);
    const std::shared_ptr<Project> record = app->prefs->getProject(u"alpha"_s);
    const QString path = *record->path;
    const auto again = std::make_shared<Project>(u"alpha"_s, u"git"_s, path);
    quint64 new_scans = 0;
    const auto change = [&] {
        deleteSelected();
        if (c.change == Change::removed) {
            EXPECT_EQ(tableShows(), u"beta:."_s);
            return;
        }
        addAgain(again);
        EXPECT_NE(made(u"alpha"_s), held);
        EXPECT_EQ(tableShows(), u"alpha:."_s);
        new_scans = made(u"alpha"_s)->scansPublished();
    };
    if (c.change == Change::added_again_before)
        change();
    const int held_updates = held->update_count;
    std::function<void()> meanwhile;
    if (c.change != Change::added_again_before)
        meanwhile = change;
    KsMainWindowComponents *wiring = window->uiComponents(u"git"_s);
    const End end = c.end;
    const auto ended = start([wiring, held, end, meanwhile] { return operationAround(wiring, held, end, meanwhile); });
    ASSERT_TRUE(ksWaitFor([&] { return bool(*ended); }));
    idle();

    EXPECT_FALSE(ksScmOperationRuns(path));
    EXPECT_EQ(held->update_count, held_updates) << "the old object was scanned";
    if (c.change == Change::removed) {
        EXPECT_FALSE(window->tree_model->indexFromFavorite(path, u"."_s).isValid());
        EXPECT_EQ(tableShows(), u"beta:."_s);
        EXPECT_EQ(heldRowNames(*window->table_view->table_model), QStringList{u"a.txt"_s});
        return;
    }
    const std::shared_ptr<KsFakeProject> now = made(u"alpha"_s);
    EXPECT_EQ(now->scansPublished() - new_scans, 1u);
    EXPECT_EQ(tableShows(), u"alpha:."_s);
    EXPECT_EQ(heldRowNames(*window->table_view->table_model), (QStringList{u"a.txt"_s, u"new.txt"_s}));
    EXPECT_EQ(folders(u"alpha"_s), QStringList{u"ndir"_s});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OperationEndElsewhere,
    testing::Values(ElsewhereCase{"AddedAgainBeforeItStartedDone", Change::added_again_before, End::done},
                    ElsewhereCase{"AddedAgainBeforeItStartedEndedByItsDestructor", Change::added_again_before,
                                  End::returned},
                    ElsewhereCase{"AddedAgainWhileItRunsDone", Change::added_again, End::done},
                    ElsewhereCase{"AddedAgainWhileItRunsEndedByItsDestructor", Change::added_again, End::returned},
                    ElsewhereCase{"RemovedWhileItRunsDone", Change::removed, End::done},
                    ElsewhereCase{"RemovedWhileItRunsEndedByItsDestructor", Change::removed, End::returned}),
    [](const testing::TestParamInfo<ElsewhereCase> &info) { return std::string(info.param.name); });

// The main window goes while the operation's frame waits on the worker:
// its end reads nothing of it, whether end_Bg ends it back on the GUI
// thread or its destructor does on the worker.
TEST_F(OperationEnd, AMainWindowDeletedWhileItsFrameRunsOnTheWorkerIsNotRead) {
    for (End end : {End::done, End::returned}) {
        SCOPED_TRACE(end == End::done ? "ended by end_Bg" : "ended by its destructor on the worker");
        if (!window) {
            open();
            select(u"alpha"_s);
        }
        const QString path = *app->prefs->getProject(u"alpha"_s)->path;
        const std::shared_ptr<KsFakeProject> project = made(u"alpha"_s);
        const quint64 scans = project->scansPublished();
        KsMainWindowComponents *wiring = window->uiComponents(u"git"_s);
        auto latch = std::make_shared<Hold>();
        latch->arm();
        const auto ended =
            start([wiring, project, end, latch] { return operationHeldOnWorker(wiring, project, end, latch); });
        ASSERT_TRUE(ksWaitFor([&] { return bool(latch->reached); }));
        ASSERT_TRUE(ksScmOperationRuns(path));
        delete window;
        window = nullptr;
        latch->release();
        ASSERT_TRUE(ksWaitFor([&] { return bool(*ended) && !ksScmOperationRuns(path); }));
        ASSERT_TRUE(ksWaitFor([] { return BackgroundWork::callsInFlight() == 0; }));
        EXPECT_EQ(project->scansPublished(), scans);
    }
}

}  // namespace
