// The end of an operation that may change a working copy: it leaves the
// status bar, then its own project is rescanned once, whichever project is
// selected and however it ended, then the routine reports the outcome. One
// that only reads is not rescanned.
#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_shown_state.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_cancel.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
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
        project->setScript({KsFakeFile{u"a.txt"_s, {}, u"M"_s, true, false, false, true},
                            KsFakeFile{u"new.txt"_s, {}, u"A"_s, true, false, false, true},
                            KsFakeFile{u"ndir/n.txt"_s, {}, u"A"_s, true, false, false, true}});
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

    void SetUp() override {
        MainWindowFixture::SetUp();
        project(u"alpha"_s, u"git"_s, {u"a.txt"_s});
        project(u"beta"_s, u"git"_s, {u"a.txt"_s});
        open();
        for (const QString &name : {u"alpha"_s, u"beta"_s}) {
            auto hold = std::make_shared<Hold>();
            holds[name] = hold;
            made(name)->on_update = [hold](const QString &) { hold->onScan(); };
        }
        select(u"alpha"_s);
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

    // A scan armed to wait: the project's one hook, set once.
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
        void onScan() {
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

}  // namespace
