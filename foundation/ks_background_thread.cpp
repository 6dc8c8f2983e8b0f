/*
 * Runs functions on one worker thread or on the GUI thread, and moves a routine between them step
 * by step. runInBackground() fills a locked queue that run() empties in order; runInForeground()
 * posts through a queued signal to the thread the BackgroundWork lives on. queueNextSwitch() takes
 * one step and posts itself to the side that step asks for, until a step returns None. The
 * BackgroundWork must be created on the GUI thread, because its constructor records the current
 * thread as the foreground.
 */
#include "foundation/ks_background_thread.h"

#include "foundation/ks_error.h"

#include <QCoreApplication>

namespace {
std::atomic<int> g_scheduler_ids{0};
// Raised before a call is queued and lowered after it has run. A step that queues its successor
// takes the count from 1 to 2 and its own end takes it back to 1, so it stays above zero between
// steps.
std::atomic<int> g_in_flight{0};
BackgroundWork *g_instance = nullptr;

const char *targetName(KsStepTarget t) {
    return t == KsStepTarget::Background ? "switchToBackground" : "switchToForeground";
}
}  // namespace

void BackgroundThread::addWork(MarshalledCallPtr call) {
    // Logged before the push, because the move leaves call null.
    if (threading && threading->isEnabled())
        (*threading)(ksFormat("BackgroundThread.addWork( %r, %r )", call->fn_name, call->nargs));
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(call));
    }
    m_cond.notify_one();
}

void BackgroundThread::start() {
    // exchange() returns the earlier value, so a second start() finds true and makes no second
    // worker.
    if (m_started.exchange(true))
        return;
    std::thread worker([this] { run(); });
    // Read before detach(), after which the std::thread object no longer names a thread.
    m_id = worker.get_id();
    // A daemon: the process never waits for it.
    worker.detach();
}

void BackgroundThread::run() {
    for (;;) {
        MarshalledCallPtr call;
        {
            std::unique_lock lock(m_mutex);
            // The predicate is tested before sleeping, so items queued before start() are taken at
            // once, and a spurious wake-up goes back to sleep.
            m_cond.wait(lock, [this] { return !m_queue.empty(); });
            call = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // An exception leaving a thread's function would end the process, so it is caught per call
        // and the loop goes on.
        try {
            if (threading && threading->isEnabled())
                (*threading)(ksFormat("BackgroundThread.run dispatching %r", call->description()));
            (*call)();
        } catch (const KsCancelledError &cancelled) {
            ksLogCancelled(cancelled);
        } catch (...) {
            ksLog().exception(QStringLiteral("function failed on background thread"));
        }
        // The item (and a routine it owned) goes here, on the worker.
        call.reset();
        g_in_flight.fetch_sub(1);
    }
}

BackgroundWork::BackgroundWork(QObject *parent) : QObject(parent), m_foreground(QThread::currentThreadId()) {
    qRegisterMetaType<MarshalledCallPtr>();
    if (!g_instance)
        g_instance = this;
    // Connected at once so that nothing posted early is lost.
    connect(this, &BackgroundWork::foregroundProcessSignal, this, &BackgroundWork::runForegroundCall,
            Qt::QueuedConnection);
}

BackgroundWork::~BackgroundWork() {
    if (g_instance == this)
        g_instance = nullptr;
}

BackgroundWork *BackgroundWork::instance() { return g_instance; }

int BackgroundWork::nextSchedulerId() { return ++g_scheduler_ids; }

void BackgroundWork::setThreadingOption(KsDebugOption *option) {
    m_threading = option;
    m_thread.threading = option;
}

bool BackgroundWork::isForegroundThread() const { return QThread::currentThreadId() == m_foreground; }

void BackgroundWork::runInBackground(std::function<void()> fn, const QString &fn_name, int nargs) {
    threadingLog(ksFormat("runInBackground( %r, %r )", fn_name, nargs));
    g_in_flight.fetch_add(1);
    m_thread.addWork(std::make_shared<MarshalledCall>(MarshalledCall{std::move(fn), fn_name, nargs}));
}

void BackgroundWork::runInForeground(std::function<void()> fn, const QString &fn_name, int nargs) {
    // The queued connection defers the call even when the caller is already on the GUI thread.
    g_in_flight.fetch_add(1);
    emit foregroundProcessSignal(std::make_shared<MarshalledCall>(MarshalledCall{std::move(fn), fn_name, nargs}));
}

void BackgroundWork::startBackgroundThread() { m_thread.start(); }

void BackgroundWork::runForegroundCall(MarshalledCallPtr call) {
    try {
        threadingLog(ksFormat("__runInForeground( %r )", call->description()));
        (*call)();
    } catch (const KsCancelledError &cancelled) {
        ksLogCancelled(cancelled);
    } catch (...) {
        ksLog().exception(QStringLiteral("foregroundProcess function failed"));
    }
    call.reset();
    g_in_flight.fetch_sub(1);
}

void ksLogCancelled(const KsCancelledError &cancelled) {
    // A settled cancel has written its own line.
    if (dynamic_cast<const KsCancelSettledError *>(&cancelled))
        return;
    ksLog().info(ksFormat("Cancelled: %s", cancelled.message()));
}

int BackgroundWork::callsInFlight() { return g_in_flight.load(); }

void ksRequireGuiThread(const char *where) {
    // With no BackgroundWork yet the GUI thread is unknown, so the check passes.
    if (g_instance && !g_instance->isForegroundThread())
        throw KsAssertionError(QStringLiteral("%1 runs only on the GUI thread").arg(QString::fromUtf8(where)));
}

void ksRequireOffGuiThread(const char *where) {
    if (g_instance && g_instance->isForegroundThread())
        throw KsAssertionError(QStringLiteral("%1 never runs on the GUI thread").arg(QString::fromUtf8(where)));
}

void BackgroundWork::startRoutine(int id, const QString &reason, std::shared_ptr<KsRoutine> routine) {
    // The first step runs here, on the calling thread; its failure reaches the scheduler.
    queueNextSwitch(id, reason, std::move(routine));
}

void BackgroundWork::queueNextSwitch(int id, const QString &reason, std::shared_ptr<KsRoutine> routine) {
    threadingLog(ksFormat("ThreadSwitchScheduler(%d:%s): step of routine %d", id, reason, id));
    const KsStepTarget target = routine->step();
    if (target == KsStepTarget::None) {
        threadingLog(ksFormat("ThreadSwitchScheduler(%d:%s): done", id, reason));
        return;
    }
    threadingLog(
        ksFormat("ThreadSwitchScheduler(%d:%s): next %r", id, reason, QString::fromLatin1(targetName(target))));
    // The captured shared pointer keeps the routine alive while it waits in a queue; after a None
    // step no new copy is queued.
    auto next = [this, id, reason, routine]() { queueNextSwitch(id, reason, routine); };
    const QString name = QStringLiteral("queueNextSwitch");
    if (target == KsStepTarget::Background)
        runInBackground(std::move(next), name, 1);
    else
        runInForeground(std::move(next), name, 1);
}
