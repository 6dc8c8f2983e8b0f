/*
 * Checks in which order and on which thread background and GUI work runs, using a live worker and
 * the GUI event loop. Coroutine routines note their steps in a Trail and a Records handler catches
 * the log lines; the tests wait until enough has arrived and then compare. BackgroundWorkTest
 * sends ksLog() to Records during a test and drains the queues before it puts the old logger back.
 * The worker is shared and outlives a test, so whatever a step points to must stay alive until
 * that step has run. Two last tests cover calls that are refused on the wrong thread.
 */
#include "foundation/ks_background_thread.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_short_command.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using ks_test::ksWaitFor;
using ks_test::sharedWork;

std::string show(const QStringList &items) { return items.join(u' ').toStdString(); }

bool onGui() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// What ran, in order, and on which thread ("g" GUI, "w" other).
class Trail {
public:
    // The mark is taken from the calling thread, so the step itself has to call this. The lock is
    // needed because the GUI thread and the worker both append.
    void add(const QString &what) {
        std::lock_guard lock(m_mutex);
        m_items << what + (onGui() ? QStringLiteral("@g") : QStringLiteral("@w"));
    }
    QStringList items() const {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    qsizetype size() const { return items().size(); }

private:
    mutable std::mutex m_mutex;
    QStringList m_items;
};

// Messages and levels are two lists with a common index, filled under one lock so that a reader
// never finds one longer than the other. Readers get copies, since more records can arrive
// meanwhile.
class Records : public KsLogHandler {
public:
    QStringList messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    QStringList matching(const QString &part) const { return messages().filter(part); }
    // Gives the level of the first record with exactly this text, or -1 when there is none.
    int levelOf(const QString &message) const {
        std::lock_guard lock(m_mutex);
        const auto i = m_messages.indexOf(message);
        return i < 0 ? -1 : m_levels[i];
    }

protected:
    void emitRecord(const KsLogRecord &r) override {
        std::lock_guard lock(m_mutex);
        m_messages << r.message;
        m_levels << r.level;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    QList<int> m_levels;
};

// Runs on ksLog() with THREADING lines on; every record is kept.
class BackgroundWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        work = sharedWork();
        m_previous = ksLog().logger();
        m_logger = ksGetLogger(QStringLiteral("kstest.background"));
        m_logger->setLevel(KsLevel::Debug);
        m_logger->addHandler(records);
        ksLog().setLogger(m_logger);
        debug.debugLogThreading.enable();
        work->setThreadingOption(&debug.debugLogThreading);
    }
    void TearDown() override {
        // The last posted records arrive before the logger is switched back.
        drain();
        // The option is a member of this fixture's debug object and the shared worker outlives it,
        // so the pointer is taken back before the fixture goes.
        work->setThreadingOption(nullptr);
        ksLog().setLogger(m_previous);
        m_logger->removeHandler(records.get());
    }
    // Returns once what the worker and the GUI runner hold has run: a
    // marker goes through the worker and back through the GUI runner, behind
    // every item and record queued before it.
    void drain() {
        // Shared and not a plain local, because a wait that times out returns while the marker may
        // still be under way; the marker then writes to memory that still exists.
        auto back = std::make_shared<std::atomic<bool>>(false);
        work->runInBackground([w = work, back] { w->runInForeground([back] { *back = true; }); });
        EXPECT_TRUE(ksWaitFor([&] { return back->load(); })) << "the worker did not come back";
    }
    // The id of the scheduler whose start line names this reason.
    int schedulerId(const QString &reason) const {
        const QRegularExpression re(QStringLiteral("^THREADING ThreadSwitchScheduler\\((\\d+):") +
                                    QRegularExpression::escape(reason) + QStringLiteral("\\): start"));
        for (const QString &m : records->messages()) {
            auto match = re.match(m);
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
        return -1;
    }

    BackgroundWork *work = nullptr;
    KsDebug debug{&ksLog()};
    std::shared_ptr<Records> records = std::make_shared<Records>();

private:
    KsLogger *m_previous = nullptr;
    KsLogger *m_logger = nullptr;
};

// Work is queued just before a switch to the same thread, so the trail shows whether the switch
// went behind it. The second switchToBackground() is made on the worker already and still has to
// wait for W2.
KsTask<void> stepOrder(BackgroundWork *w, Trail *t) {
    t->add(QStringLiteral("R1"));
    w->runInForeground([t] { t->add(QStringLiteral("posted")); });
    co_await w->switchToForeground();
    t->add(QStringLiteral("R2"));
    w->runInBackground([t] { t->add(QStringLiteral("W1")); });
    co_await w->switchToBackground();
    t->add(QStringLiteral("R3"));
    w->runInBackground([t] { t->add(QStringLiteral("W2")); });
    co_await w->switchToBackground();
    t->add(QStringLiteral("R4"));
    co_await w->switchToForeground();
    t->add(QStringLiteral("R5"));
}

TEST_F(BackgroundWorkTest, StepsRunBehindWhatIsAlreadyQueued) {
    Trail trail;
    // The lambda only passes its captures on as arguments, which the coroutine frame keeps as
    // copies. If the lambda were the coroutine itself, it would read its captures through the
    // closure after a suspension, when the closure may be gone.
    KsHandler<> handler([w = work, t = &trail]() { return stepOrder(w, t); });
    auto fn = work->wrapWithThreadSwitcher(handler, QStringLiteral("order"));
    fn();
    // Only the first step ran inside the call, even though the handover
    // names the thread it is already on.
    EXPECT_EQ(trail.items(), QStringList{QStringLiteral("R1@g")});
    ASSERT_TRUE(ksWaitFor([&] { return trail.size() == 8; })) << show(trail.items());
    EXPECT_EQ(trail.items(), (QStringList{QStringLiteral("R1@g"), QStringLiteral("posted@g"), QStringLiteral("R2@g"),
                                          QStringLiteral("W1@w"), QStringLiteral("R3@w"), QStringLiteral("W2@w"),
                                          QStringLiteral("R4@w"), QStringLiteral("R5@g")}));
    const int id = schedulerId(QStringLiteral("order"));
    ASSERT_GT(id, 0);
    EXPECT_FALSE(records->matching(QStringLiteral("ThreadSwitchScheduler(%1:order): next").arg(id)).isEmpty());
}

KsTask<int> nestedValue(BackgroundWork *w, Trail *t) {
    t->add(QStringLiteral("N1"));
    co_await w->switchToBackground();
    t->add(QStringLiteral("N2"));
    co_return 42;
}

// The exception passes out of the nested routine to the co_await in outer(), where an ordinary
// catch takes it.
KsTask<int> nestedFailure(BackgroundWork *w) {
    co_await w->switchToForeground();
    throw KsError(QStringLiteral("nested"));
}

KsTask<void> outer(BackgroundWork *w, Trail *t, KsHandler<> plain) {
    t->add(QStringLiteral("O1"));
    const int v = co_await nestedValue(w, t);
    t->add(QStringLiteral("O2 %1").arg(v));
    // A handler that is no coroutine can be delegated to as well; it runs in place on the current
    // thread.
    co_await ksDelegate(plain);
    try {
        co_await nestedFailure(w);
    } catch (const KsError &e) {
        t->add(QStringLiteral("caught ") + e.message());
    }
    co_await w->switchToForeground();
    t->add(QStringLiteral("O3"));
}

TEST_F(BackgroundWorkTest, DelegationContinuesWhereTheNestedRoutineEnded) {
    Trail trail;
    KsHandler<> plain([t = &trail]() { t->add(QStringLiteral("plain")); });
    KsHandler<> handler([w = work, t = &trail, plain]() { return outer(w, t, plain); });
    work->wrapWithThreadSwitcher(handler, QStringLiteral("nested"))();
    // The nested routine's first part is in the outer one's first step (the
    // worker may already be running the next).
    EXPECT_EQ(trail.items().mid(0, 2), (QStringList{QStringLiteral("O1@g"), QStringLiteral("N1@g")}));
    ASSERT_TRUE(ksWaitFor([&] { return trail.size() == 7; })) << show(trail.items());
    // A nested routine does not switch back at its end. nestedValue() ends on the worker, so O2
    // and plain run there; nestedFailure() ends on the GUI thread, so the catch runs there.
    EXPECT_EQ(trail.items(), (QStringList{QStringLiteral("O1@g"), QStringLiteral("N1@g"), QStringLiteral("N2@w"),
                                          QStringLiteral("O2 42@w"), QStringLiteral("plain@w"),
                                          QStringLiteral("caught nested@g"), QStringLiteral("O3@g")}));
}

TEST_F(BackgroundWorkTest, MarkedPlainFunctionRunsToItsEndInsideTheCall) {
    struct Case {
        bool marked;
        bool scheduler_lines;
    } cases[] = {{true, true}, {false, false}};
    for (const auto &c : cases) {
        const QString reason = QStringLiteral("plain %1").arg(c.marked);
        bool ran = false;
        KsHandler<int> handler =
            c.marked ? thread_switcher<int>([&ran](int) { ran = true; }) : KsHandler<int>([&ran](int) { ran = true; });
        EXPECT_EQ(handler.requiresThreadSwitcher(), c.marked);
        // The mark brings a scheduler with its start and done lines, but a plain function has no
        // step to hand over, so ran is set before this call returns in both rows.
        work->wrapWithThreadSwitcher(handler, reason)(3);
        EXPECT_TRUE(ran);
        drain();
        const QStringList lines = records->matching(QStringLiteral("(%1:%2)").arg(schedulerId(reason)).arg(reason));
        if (c.scheduler_lines) {
            ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
            // The arguments are logged as a tuple, so the single 3 appears as (3,).
            EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": start '<handler>'( (3,), {} )"))) << lines[0].toStdString();
            EXPECT_TRUE(lines[1].contains(QStringLiteral("): done"))) << lines[1].toStdString();
        } else {
            EXPECT_EQ(schedulerId(reason), -1);
        }
    }
}

KsTask<void> numberedRun(BackgroundWork *w, Trail *t, int run) {
    t->add(QStringLiteral("a%1").arg(run));
    co_await w->switchToBackground();
    t->add(QStringLiteral("b%1").arg(run));
    co_await w->switchToForeground();
    t->add(QStringLiteral("c%1").arg(run));
}

TEST_F(BackgroundWorkTest, TwoRunsOfOneSchedulerShareItsIdAndBothFinish) {
    Trail trail;
    KsHandler<int, KsSecret> handler([w = work, t = &trail](int run, KsSecret) { return numberedRun(w, t, run); });
    auto fn = work->wrapWithThreadSwitcher(handler, QStringLiteral("menu: Twice"));
    // Both first steps run inside these two calls, but the worker may take b1 before a2 is
    // reached. So a1 before a2 is the one order checked across the runs, and the other steps are
    // only looked for.
    fn(1, KsSecret{QStringLiteral("hunter2")});
    fn(2, KsSecret{QStringLiteral("hunter2")});
    ASSERT_TRUE(ksWaitFor([&] { return trail.size() == 6; })) << show(trail.items());
    const QStringList items = trail.items();
    for (const char *step : {"a1@g", "b1@w", "c1@g", "a2@g", "b2@w", "c2@g"})
        EXPECT_TRUE(items.contains(QString::fromLatin1(step))) << step;
    EXPECT_LT(items.indexOf(QStringLiteral("a1@g")), items.indexOf(QStringLiteral("a2@g")));

    const QStringList starts = records->matching(QStringLiteral(":menu: Twice): start"));
    ASSERT_EQ(starts.size(), 2);
    const int id = schedulerId(QStringLiteral("menu: Twice"));
    for (const QString &line : starts)
        EXPECT_TRUE(line.startsWith(QStringLiteral("THREADING ThreadSwitchScheduler(%1:menu: Twice): start").arg(id)));
    // The KsSecret argument is masked in the start line, and the search below makes sure its text
    // is in no other record either.
    EXPECT_TRUE(starts[0].endsWith(QStringLiteral("( (1, '********'), {} )"))) << starts[0].toStdString();
    EXPECT_TRUE(records->matching(QStringLiteral("hunter2")).isEmpty());
    EXPECT_EQ(records->matching(QStringLiteral("(%1:menu: Twice): done").arg(id)).size(), 2);

    // A new wrapping is a new scheduler.
    work->wrapWithThreadSwitcher(handler, QStringLiteral("menu: Again"))(3, KsSecret{});
    EXPECT_GT(schedulerId(QStringLiteral("menu: Again")), id);
    // Waits for the third run as well, 6 + 3 = 9 steps, because they write to trail, which ends
    // with the test.
    EXPECT_TRUE(ksWaitFor([&] { return trail.size() == 9; })) << show(trail.items());
}

enum class FailAt { FirstStep, WorkerStep, GuiStep, NestedWorkerStep };

// Lives as a local in a coroutine frame and sets its flag when it is destroyed, which shows that a
// failed routine was released and not left suspended.
struct Guard {
    std::atomic<bool> *released;
    ~Guard() { released->store(true); }
};

// Has a Guard of its own: the exception leaves this frame and then the one of failing(), so both
// flags have to be set.
KsTask<void> failingNested(BackgroundWork *w, std::atomic<bool> *released) {
    Guard guard{released};
    co_await w->switchToBackground();
    throw KsError(QStringLiteral("boom"));
}

KsTask<void> failing(BackgroundWork *w, Trail *t, FailAt at, std::atomic<bool> *released,
                     std::atomic<bool> *nested_released) {
    Guard guard{released};
    t->add(QStringLiteral("s1"));
    if (at == FailAt::FirstStep)
        throw KsError(QStringLiteral("boom"));
    if (at == FailAt::NestedWorkerStep)
        co_await failingNested(w, nested_released);
    co_await w->switchToBackground();
    t->add(QStringLiteral("s2"));
    if (at == FailAt::WorkerStep)
        throw KsError(QStringLiteral("boom"));
    co_await w->switchToForeground();
    t->add(QStringLiteral("s3"));
    if (at == FailAt::GuiStep)
        throw KsError(QStringLiteral("boom"));
    co_await w->switchToBackground();
    t->add(QStringLiteral("s4"));
}

TEST_F(BackgroundWorkTest, FailureReleasesTheRoutineAndNoLaterStepRuns) {
    struct Case {
        FailAt at;
        const char *reason;
        const char *message;  // %1: the scheduler id
        // The message tells where the step ran. A first step fails inside the wrapper's call and
        // is logged under the scheduler, a later one under the worker or the GUI runner. In the
        // nested row the exception comes out before s2, so s1 is all that ran.
        QStringList ran;
    } cases[] = {
        {FailAt::FirstStep, "fail first", "ThreadSwitchScheduler(%1:fail first)", {QStringLiteral("s1@g")}},
        {FailAt::WorkerStep,
         "fail worker",
         "function failed on background thread",
         {QStringLiteral("s1@g"), QStringLiteral("s2@w")}},
        {FailAt::GuiStep,
         "fail gui",
         "foregroundProcess function failed",
         {QStringLiteral("s1@g"), QStringLiteral("s2@w"), QStringLiteral("s3@g")}},
        {FailAt::NestedWorkerStep, "fail nested", "function failed on background thread", {QStringLiteral("s1@g")}},
    };
    for (const auto &c : cases) {
        const QString reason = QString::fromLatin1(c.reason);
        Trail trail;
        std::atomic<bool> released{false};
        // Starts as true in the rows without a nested routine, where nothing would set it and the
        // wait would run out.
        std::atomic<bool> nested_released{c.at != FailAt::NestedWorkerStep};
        KsHandler<> handler([w = work, t = &trail, at = c.at, r = &released, n = &nested_released]() {
            return failing(w, t, at, r, n);
        });
        // Even a failure in the first step does not come out of this call; it is only logged.
        work->wrapWithThreadSwitcher(handler, reason)();
        ASSERT_TRUE(ksWaitFor([&] { return released && nested_released; })) << c.reason;
        QString message = QString::fromLatin1(c.message);
        if (message.contains(QStringLiteral("%1")))
            message = message.arg(schedulerId(reason));
        ASSERT_TRUE(ksWaitFor([&] { return records->messages().contains(message); }))
            << c.reason << ": no " << message.toStdString();
        // Any step that should not run has had its chance.
        drain();
        EXPECT_EQ(trail.items(), c.ran) << c.reason;
        const QStringList all = records->messages();
        // Two rows log the same text for the worker, so the last record with it is the one that
        // belongs to this row.
        const auto at = all.lastIndexOf(message);
        ASSERT_GE(at, 0);
        EXPECT_EQ(records->levelOf(message), KsLevel::Error) << c.reason;
        ASSERT_GT(all.size(), at + 1);
        EXPECT_EQ(all[at + 1], QStringLiteral("Traceback (most recent call last):")) << c.reason;
        EXPECT_TRUE(all.mid(at).contains(QStringLiteral("KsError: boom"))) << c.reason;
    }
    // The worker goes on after a failed item.
    std::atomic<bool> after{false};
    work->runInBackground([&after] { after = true; });
    EXPECT_TRUE(ksWaitFor([&] { return after.load(); }));
}

TEST_F(BackgroundWorkTest, BlockingGuiCallReturnsNothingWhenItsFunctionFails) {
    GetReturnFromCallingFunctionOnMainThread<int, int> call(
        work,
        [](int x) {
            if (!onGui())
                throw KsError(QStringLiteral("not on the GUI thread"));
            if (x < 0)
                throw KsError(QStringLiteral("negative"));
            return x + 1;
        },
        QStringLiteral("plusOne"));
    const std::pair<int, std::optional<int>> cases[] = {{6, 7}, {-1, std::nullopt}};
    for (const auto &[arg, expected] : cases) {
        // The outer optional tells whether the call came back at all, the inner one whether the
        // function gave a value. For 6 the inner one holds 7; for -1 the function throws and it is
        // empty.
        std::optional<std::optional<int>> result;
        std::atomic<bool> done{false};
        work->runInBackground([&, arg = arg] {
            // Written before done is set, so the GUI thread looks at result only after the worker
            // has finished with it.
            result = call(arg);
            done = true;
        });
        ASSERT_TRUE(ksWaitFor([&] { return done.load(); })) << arg;
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, expected) << arg;
    }
    ASSERT_TRUE(ksWaitFor([&] { return records->messages().contains(QStringLiteral("KsError: negative")); }));
    EXPECT_EQ(records->matching(QStringLiteral("foregroundProcess function failed")).size(), 1);
    // On the GUI thread the call throws instead of waiting for a function that this same thread
    // would have to run.
    EXPECT_THROW(call(1), KsError);
}

TEST_F(BackgroundWorkTest, DeferredCallRunsOnTheGuiThreadWithItsArguments) {
    Trail trail;
    auto deferred = work->deferRunInForeground(
        std::function<void(int)>([&trail](int n) { trail.add(QStringLiteral("got %1").arg(n)); }));
    work->runInBackground([deferred] { deferred(5); });
    ASSERT_TRUE(ksWaitFor([&] { return trail.size() > 0; }));
    EXPECT_EQ(trail.items(), QStringList{QStringLiteral("got 5@g")});
}

TEST_F(BackgroundWorkTest, WorkQueuedBeforeTheWorkerStartsRunsInOrder) {
    auto *fresh = new BackgroundWork;  // never deleted: its worker is never stopped
    Trail trail;
    for (int i = 1; i <= 3; ++i)
        fresh->runInBackground([&trail, i] { trail.add(QStringLiteral("item %1").arg(i)); });
    KsHandler<> handler([fresh, t = &trail]() { return numberedRun(fresh, t, 9); });
    // The first step needs no worker and runs at once, so a9 comes before the items queued
    // earlier. The switch then puts b9 behind item 3, and c9 goes back to the GUI thread.
    fresh->wrapWithThreadSwitcher(handler, QStringLiteral("early"))();
    // Lets the event loop turn for a while, so that anything that ran without the worker would
    // show in the trail.
    QTest::qWait(100);
    EXPECT_EQ(trail.items(), QStringList{QStringLiteral("a9@g")});
    fresh->startBackgroundThread();
    ASSERT_TRUE(ksWaitFor([&] { return trail.size() == 6; })) << show(trail.items());
    EXPECT_EQ(trail.items(),
              (QStringList{QStringLiteral("a9@g"), QStringLiteral("item 1@w"), QStringLiteral("item 2@w"),
                           QStringLiteral("item 3@w"), QStringLiteral("b9@w"), QStringLiteral("c9@g")}));
}

// Which token each step found as its thread's current one.
struct TokenSeen {
    std::mutex mutex;
    std::map<QString, KsCancelTokenPtr> seen;
    void note(const QString &step) {
        std::lock_guard lock(mutex);
        seen[step] = ksCurrentCancelToken();
    }
    // A step that was never noted makes std::map::at throw, so it fails the test and is not
    // mistaken for a step without a token.
    KsCancelTokenPtr at(const QString &step) {
        std::lock_guard lock(mutex);
        return seen.at(step);
    }
};

KsTask<void> nestedWorkerStep(BackgroundWork *w, TokenSeen *seen) {
    co_await w->switchToBackground();
    seen->note(QStringLiteral("nested worker"));
}

KsTask<void> operationRun(BackgroundWork *w, TokenSeen *seen, KsCancelTokenPtr token, ks_test::Gate *gate,
                          std::atomic<bool> *ended) {
    seen->note(QStringLiteral("gui before"));
    // Sets the token for the whole run and not just for this step: later steps find it on either
    // thread, those of a nested routine too, but it does not stay on the thread between steps.
    ksSetRunCancelToken(token);
    seen->note(QStringLiteral("gui after"));
    co_await w->switchToBackground();
    seen->note(QStringLiteral("worker"));
    co_await nestedWorkerStep(w, seen);
    // Holds the worker until the test has queued other work behind this run and cancelled the
    // token.
    gate->wait();
    co_await w->switchToForeground();
    seen->note(QStringLiteral("gui later"));
    *ended = true;
    // Comes after ended is set, so the cancel leaves the routine when all its steps have been
    // noted.
    token->throwIfCancelled();
}

TEST_F(BackgroundWorkTest, EveryStepOfAnOperationsRunFindsItsTokenAndNoOtherWorkDoes) {
    TokenSeen seen;
    ks_test::Gate gate;
    std::atomic<bool> ended{false};
    auto token = std::make_shared<KsCancelToken>(QStringLiteral("Push alpha"));
    KsHandler<> handler(
        [w = work, s = &seen, token, g = &gate, e = &ended] { return operationRun(w, s, token, g, e); });
    work->wrapWithThreadSwitcher(handler, QStringLiteral("operation"))();
    // Work queued behind the held run is no part of the operation.
    std::atomic<bool> other_ran{false};
    // Starts as the token, so a null at the end can only come from the item itself having looked.
    KsCancelTokenPtr other_saw = token;
    work->runInBackground([&] {
        other_saw = ksCurrentCancelToken();
        other_ran = true;
    });
    EXPECT_EQ(ksCurrentCancelToken(), nullptr) << "the GUI thread keeps no token after the step";
    token->cancel();
    gate.open();
    ASSERT_TRUE(ksWaitFor([&] { return ended && other_ran; }));
    // The routine sets ended before it throws, so the record about the cancel can come later and
    // needs a wait of its own.
    ASSERT_TRUE(ksWaitFor([&] { return !records->matching(QStringLiteral("Cancelled: ")).isEmpty(); }));
    drain();
    EXPECT_EQ(seen.at(QStringLiteral("gui before")), nullptr);
    for (const char *step : {"gui after", "worker", "nested worker", "gui later"})
        EXPECT_EQ(seen.at(QString::fromLatin1(step)), token) << step;
    EXPECT_EQ(other_saw, nullptr);
    // A cancel that reaches the boundary is one line, no traceback.
    EXPECT_EQ(records->matching(QStringLiteral("Cancelled: ")), QStringList{QStringLiteral("Cancelled: Push alpha")});
    EXPECT_EQ(records->levelOf(QStringLiteral("Cancelled: Push alpha")), KsLevel::Info);
    EXPECT_TRUE(records->matching(QStringLiteral("Traceback")).isEmpty());
    EXPECT_TRUE(records->matching(QStringLiteral("failed")).isEmpty());
}

}  // namespace

TEST(ThreadRules, TheGuiThreadsOwnCallsAreRefusedFromAnyOtherThread) {
    ks_test::sharedWork();
    EXPECT_NO_THROW(ksRequireGuiThread("a model reset"));
    std::optional<QString> refused;
    // An exception that leaves the function of a std::thread ends the program, so it is caught
    // here and its text handed over. The join comes before the text is read.
    std::thread other([&refused] {
        try {
            ksRequireGuiThread("a model reset");
        } catch (const KsAssertionError &error) {
            refused = error.message();
        }
    });
    other.join();
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, QStringLiteral("a model reset runs only on the GUI thread"));
}

TEST(ThreadRules, AWaitOnAToolIsRefusedOnTheGuiThreadAndRunsElsewhere) {
    ks_test::sharedWork();
    const auto run = [] {
        return ksRunShortCommand(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo ran")},
                                 QProcessEnvironment::systemEnvironment(), 10000, QStringLiteral("sh"));
    };
    // Written out as a try block because the text of the error is checked as well as its type.
    try {
        run();
        ADD_FAILURE() << "no KsAssertionError";
    } catch (const KsAssertionError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("ksRunShortCommand never runs on the GUI thread"));
    }
    std::optional<KsShortCommandResult> elsewhere;
    // A bare std::thread is enough here: the rule is to be off the GUI thread, not to be on the
    // worker.
    std::thread other([&] { elsewhere = run(); });
    other.join();
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere->failure);
    EXPECT_EQ(elsewhere->exit_code, 0);
    EXPECT_EQ(elsewhere->output, QByteArray("ran\n"));
}
