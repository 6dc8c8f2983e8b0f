/*
 * Keeps, for each thread, a list of the server connections it used and closes those past a count
 * or an idle limit. A use goes through ksHgConnectionUsed, which moves the connection to the
 * front, sweeps this thread's list and sees that the timer gets made. A tick of that timer sweeps
 * the GUI thread's list and queues the same sweep to the worker. The lists are thread-local and
 * need no lock; the limits are shared and copied under a mutex.
 */
#include "hg/ks_hg_connections.h"

#include "hg/ks_hg_client.h"

#include "foundation/ks_background_thread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::mutex g_limits_mutex;
KsHgConnectionLimits g_limits;

// The connections this thread used, the one used last first.
thread_local std::vector<std::weak_ptr<KsHgClient>> t_used;

bool onGuiThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Ends the servers past the limits; `current` is about to be used.
void endPastLimits(const KsHgClient *current) {
    const KsHgConnectionLimits limits = ksHgConnectionLimits();
    const auto now = std::chrono::steady_clock::now();
    int kept = 0;
    for (auto it = t_used.begin(); it != t_used.end();) {
        // Held as a shared pointer for the whole pass, so the client cannot vanish between the
        // tests and the close.
        const std::shared_ptr<KsHgClient> client = it->lock();
        // A closed one comes back at its next use.
        if (!client || (client.get() != current && !client->isOpen())) {
            it = t_used.erase(it);
            continue;
        }
        // The walk starts at the last used: with a limit of 6, the seventh open server meets kept
        // == 6 and is past. One that refuses to close between commands stays listed and still
        // counts.
        const bool past = kept >= limits.most_per_thread || now - client->lastUsed() >= limits.idle;
        if (client.get() != current && past && client->closeBetweenCommands()) {
            it = t_used.erase(it);
            continue;
        }
        ++kept;
        ++it;
    }
}

QPointer<QTimer> &idleTimer() {
    // The application owns the timer; the QPointer turns null when it is deleted, so no stale
    // pointer is left here.
    static QPointer<QTimer> timer;
    return timer;
}

// Half the idle limit, within 10 ms and 1 minute: 5 minutes gives 150 s, cut to 60 s, and 10 ms
// gives 5 ms, raised to 10 ms.
std::chrono::milliseconds tickOf(const KsHgConnectionLimits &limits) {
    using std::chrono::milliseconds;
    return std::clamp<milliseconds>(limits.idle / 2, milliseconds(10), std::chrono::minutes(1));
}

std::atomic<bool> g_timer_asked{false};
std::atomic<bool> g_worker_sweep_queued{false};

void idleTick() {
    ksHgEndIdleServers();
    // The worker's own, between two of its items. One at a time: a long
    // operation does not gather them.
    BackgroundWork *work = BackgroundWork::instance();
    // The exchange stands last, so the flag is set only when a sweep is really about to be queued.
    if (!work || !work->backgroundThreadStarted() || KsHgClient::serversRunning() == 0 ||
        g_worker_sweep_queued.exchange(true))
        return;
    work->runInBackground(
        [] {
            // Cleared before the sweep, so a tick that comes during it can queue the next one.
            g_worker_sweep_queued.store(false);
            ksHgEndIdleServers();
        },
        QStringLiteral("ksHgEndIdleServers"));
}

void makeIdleTimer() {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || idleTimer())
        return;
    auto *timer = new QTimer(app);
    timer->setInterval(tickOf(ksHgConnectionLimits()));
    QObject::connect(timer, &QTimer::timeout, timer, [] { idleTick(); });
    timer->start();
    idleTimer() = timer;
}

// Once, on the GUI thread: from another thread it is asked of the GUI
// runner, when there is one.
void askForIdleTimer() {
    // The plain load spares later uses the write; the exchange lets a single thread go on.
    if (g_timer_asked.load() || g_timer_asked.exchange(true))
        return;
    if (onGuiThread()) {
        makeIdleTimer();
        return;
    }
    if (BackgroundWork *work = BackgroundWork::instance()) {
        work->runInForeground([] { makeIdleTimer(); }, QStringLiteral("hg idle servers"));
        return;
    }
    // With no runner to ask, the flag is given back and a later use tries again.
    g_timer_asked.store(false);
}

}  // namespace

void ksHgSetConnectionLimits(const KsHgConnectionLimits &limits) {
    {
        std::lock_guard lock(g_limits_mutex);
        g_limits = limits;
    }
    if (QTimer *timer = idleTimer(); timer && onGuiThread())
        timer->setInterval(tickOf(limits));
}

KsHgConnectionLimits ksHgConnectionLimits() {
    std::lock_guard lock(g_limits_mutex);
    return g_limits;
}

void ksHgConnectionUsed(const std::shared_ptr<KsHgClient> &client) {
    client->markUsed();
    const auto it = std::find_if(t_used.begin(), t_used.end(),
                                 [&](const std::weak_ptr<KsHgClient> &used) { return used.lock() == client; });
    if (it != t_used.end())
        t_used.erase(it);
    t_used.insert(t_used.begin(), client);
    // `client` is spared even when its server is not running, and it takes the first place: with a
    // limit of 6, five others can stay.
    endPastLimits(client.get());
    askForIdleTimer();
}

void ksHgEndIdleServers() { endPastLimits(nullptr); }
