/*
 * Runs a caller's look at the server under a separate token while a timer thread watches the bound
 * and the operation's cancel count. Whichever ends the asking first records its reason and cancels
 * that token, and the result is then built from the reason. Running askings and operations ended
 * by a quit sit in two lists under one mutex, so a quit reaches both the askings under way and
 * those that begin later.
 */
#include "foundation/ks_server_look.h"

#include "foundation/ks_format.h"
#include "foundation/ks_logging.h"
#include "foundation/ks_translate.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

std::atomic<long long> g_limit_ms{20000};

enum class Ending { none, timed_out, cancelled_again, quit };

// One asking that runs: whatever ends it first says why.
struct Asking {
    KsCancelTokenPtr token = std::make_shared<KsCancelToken>(QStringLiteral("look"));
    // The cancelled operation it asks for (null for none).
    KsCancelTokenPtr operation;
    std::atomic<int> ending{int(Ending::none)};
    // How many logins its tool asked the user for wait on an answer.
    std::atomic<int> awaiting_user{0};

    // The exchange succeeds only while no reason is stored, so the first caller's reason stays and
    // the token is cancelled once, even when the timer and a quit arrive together.
    void end(Ending why) {
        int none = int(Ending::none);
        if (ending.compare_exchange_strong(none, int(why)))
            token->cancel();
    }
    Ending endedBy() const { return Ending(ending.load()); }
};

// Guards both running() and quitting(); they must be read and changed under the same lock for a
// quit not to slip between them.
std::mutex &runningMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<Asking>> &running() {
    static std::vector<std::shared_ptr<Asking>> list;
    return list;
}
// The operations a quit has ended.
std::vector<std::weak_ptr<KsCancelToken>> &quitting() {
    static std::vector<std::weak_ptr<KsCancelToken>> list;
    return list;
}

// Known to ksEndServerLooks while it lives. Its thread ends it at the bound,
// or when the operation is cancelled again: the Cancels counted before it
// began were for the operation.
class Registered {
public:
    Registered(std::shared_ptr<Asking> asking, KsCancelTokenPtr operation, std::chrono::milliseconds limit)
        : m_asking(std::move(asking)), m_operation(std::move(operation)) {
        bool quit = false;
        {
            // Joining the list and looking for an earlier quit happen under one lock.
            // ksEndServerLooks takes the same lock, so it either finds this asking in the list or
            // has already left its operation in quitting(). The null test matters because an
            // expired weak_ptr locks to null and would otherwise match an asking without an
            // operation.
            std::lock_guard lock(runningMutex());
            running().push_back(m_asking);
            for (const std::weak_ptr<KsCancelToken> &w : quitting())
                quit = quit || (m_operation && w.lock() == m_operation);
        }
        if (quit)
            m_asking->end(Ending::quit);
        // Read before the thread starts, as the baseline: if the count is 1 here, only a rise to 2
        // or more ends the asking.
        const int requests = m_operation ? m_operation->cancelRequests() : 0;
        m_timer = std::thread([this, limit, requests] {
            auto deadline = std::chrono::steady_clock::now() + limit;
            auto last = std::chrono::steady_clock::now();
            std::unique_lock lock(m_mutex);
            while (!m_done) {
                if (m_operation && m_operation->cancelRequests() > requests) {
                    m_asking->end(Ending::cancelled_again);
                    return;
                }
                // The time the user takes over a login is not the server's.
                const auto now = std::chrono::steady_clock::now();
                // Each round moves the deadline by the time since the last one. With a bound of 20
                // s and 5 s spent on a login, the asking ends about 25 s after it began.
                if (m_asking->awaiting_user.load() > 0)
                    deadline += now - last;
                last = now;
                if (now >= deadline) {
                    m_asking->end(Ending::timed_out);
                    return;
                }
                // Nothing signals a new Cancel or a change of awaiting_user here, so both are
                // polled every 20 ms; the condition variable only lets the destructor end the wait
                // early.
                m_done_cv.wait_for(lock, std::chrono::milliseconds(20));
            }
        });
    }
    // The thread uses this object's members, so it must be joined before they go. The flag is set
    // under m_mutex so that the wake-up cannot be lost between the thread's test and its wait.
    ~Registered() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_done_cv.notify_all();
        m_timer.join();
        std::lock_guard lock(runningMutex());
        std::erase(running(), m_asking);
    }
    Registered(const Registered &) = delete;
    Registered &operator=(const Registered &) = delete;

private:
    std::shared_ptr<Asking> m_asking;
    KsCancelTokenPtr m_operation;
    std::mutex m_mutex;
    std::condition_variable m_done_cv;
    bool m_done = false;
    std::thread m_timer;
};

// Four significant digits without trailing zeros: 20000 ms gives "20", 1500 ms gives "1.5".
QString seconds(std::chrono::milliseconds limit) { return QString::number(double(limit.count()) / 1000.0, 'g', 4); }

QString whyEnded(Ending ending, std::chrono::milliseconds limit) {
    switch (ending) {
    case Ending::timed_out:
        return ksFormat(T_("the server gave no answer within %s s"), seconds(limit));
    case Ending::cancelled_again:
        return T_("Cancel was pressed again while the server was asked");
    case Ending::quit:
        return T_("the program is quitting");
    case Ending::none:
        break;
    }
    return T_("the asking was ended");
}

}  // namespace

KsServerLook ksAskServer(const KsCancelTokenPtr &operation, const std::function<void()> &look,
                         const QString &doing_text, const QString &finish) {
    const std::chrono::milliseconds limit = ksServerLookLimit();
    const auto asking = std::make_shared<Asking>();
    asking->operation = operation;
    KsServerLook result;
    QString failure;
    // A cancelled operation can wait here for as long as the bound: the
    // status bar and the log say what for.
    const QString doing = doing_text.isEmpty() ? T_("asking the server what it has") : doing_text;
    if (operation)
        ksLog().info(ksFormat(T_("Cancelling %s: %s, for at most %s s"), operation->what(), doing, seconds(limit)));
    const KsRecoveryStep step(operation, doing, finish);
    {
        const Registered registered(asking, operation, limit);
        // An asking that a quit has already ended never calls look.
        if (asking->endedBy() == Ending::none) {
            try {
                const KsCancelScope scope(asking->token);
                look();
                result.answered = true;
            } catch (const KsCancelledError &) {
            } catch (const KsError &error) {
                failure = error.message().trimmed();
            }
        }
    }
    // An answer that came as the asking was ended may be cut short.
    if (asking->endedBy() != Ending::none) {
        result.answered = false;
        result.why = whyEnded(asking->endedBy(), limit);
    } else if (!result.answered) {
        // The general text serves when look threw KsCancelledError with no ending recorded, or a
        // KsError whose message is blank.
        result.why = failure.isEmpty() ? whyEnded(Ending::none, limit) : failure;
    }
    return result;
}

KsServerLookAwaitsUser::KsServerLookAwaitsUser(const KsCancelTokenPtr &operation) {
    if (!operation)
        return;
    std::lock_guard lock(runningMutex());
    for (const std::shared_ptr<Asking> &asking : running()) {
        if (asking->operation != operation)
            continue;
        ++asking->awaiting_user;
        // A shared_ptr with a null pointer still runs its deleter, so dropping m_held lowers each
        // count that was raised here. The captured asking stays alive until then. Being counts,
        // several waits on one asking may overlap.
        m_held.push_back(std::shared_ptr<void>(nullptr, [asking](void *) { --asking->awaiting_user; }));
    }
}

KsServerLookAwaitsUser::~KsServerLookAwaitsUser() = default;

void ksLogServerCouldNotTell(const QString &what, const QString &why) {
    ksLog().warning(ksFormat(T_("Cancelled: %s. Whether the server has it could not be told: %s"), what, why));
}

std::chrono::milliseconds ksServerLookLimit() { return std::chrono::milliseconds(g_limit_ms.load()); }

void ksSetServerLookLimit(std::chrono::milliseconds limit) { g_limit_ms.store(limit.count()); }

void ksEndServerLooks(const std::vector<KsCancelTokenPtr> &operations) {
    std::vector<std::shared_ptr<Asking>> live;
    {
        std::lock_guard lock(runningMutex());
        std::erase_if(quitting(), [](const std::weak_ptr<KsCancelToken> &w) { return w.expired(); });
        for (const KsCancelTokenPtr &operation : operations)
            quitting().push_back(operation);
        live = running();
    }
    // Ended from a copy, outside the lock, so that whatever cancelling a token sets off does not
    // run while the mutex is held.
    for (const std::shared_ptr<Asking> &asking : live)
        asking->end(Ending::quit);
}
