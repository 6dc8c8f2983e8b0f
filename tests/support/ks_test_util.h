#pragma once
// Small helpers shared by the test programs.

#include "foundation/ks_background_thread.h"
#include "foundation/ks_tracked_modeless.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QString>
#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ks_test {

// The process's one BackgroundWork, started; never deleted, as the worker is never stopped.
inline BackgroundWork *sharedWork() {
    if (!BackgroundWork::instance())
        new BackgroundWork;
    BackgroundWork *work = BackgroundWork::instance();
    if (!work->backgroundThreadStarted())
        work->startBackgroundThread();
    return work;
}

// The build folder that holds the programs the tests run: KS_BUILD_DIR as
// CTest sets it, else the folder above the test program's own.
inline QString buildDir() {
    const QString dir = qEnvironmentVariable("KS_BUILD_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..") : dir;
}

// A latch the test opens: wait() holds the thread that calls it (a worker
// step, say) until open() is called, without polling.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// The tracked windows of that kind, shown or not, oldest first.
template <typename W>
std::vector<W *> trackedWindows() {
    std::vector<W *> out;
    for (const auto &entry : KsTrackedModeless::allWindows())
        if (auto *w = dynamic_cast<W *>(entry.second.data()))
            out.push_back(w);
    return out;
}

inline QStringList L(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

// The name of a parametrised case from its label: a valid identifier, the
// same on every run (letters and digits kept, anything else an underscore).
inline std::string caseName(std::string_view label) {
    std::string name(label);
    for (char &ch : name)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
            ch = '_';
    return name;
}

// Long enough for a loaded machine running many test programs at once; a
// wait that succeeds returns as soon as its condition holds.
inline constexpr int wait_limit_ms = 30000;

// Spins the event loop until `done()` holds or `timeout_ms` passes; answers
// whether it held. Use it under ASSERT_TRUE / EXPECT_TRUE so a timeout fails;
// `done()` is asked once more after the deadline, so a late change still counts.
template <typename Predicate>
bool ksWaitFor(Predicate done, int timeout_ms = wait_limit_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (true) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // deleteLater() outside a running loop is only honoured when asked for.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
}

}  // namespace ks_test
