#pragma once
// A tool the test holds (a hook or filter that notes its pid in a marker
// file and waits), and how long the GUI thread stood still meanwhile.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <signal.h>

namespace ks_test {

// The pid a held hook or filter wrote into `marker`, or 0 before it ran.
inline pid_t pidIn(const QString &marker) {
    QFile f(marker);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return pid_t(f.readAll().trimmed().toInt());
}

// A process that ended and waits to be reaped counts as gone.
inline bool processGone(pid_t pid) {
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// The longest wait of a 50 ms timer of the GUI thread's event loop, from
// the meter's making until stop().
//
// Measure the stretch where a tool is held and the GUI thread has nothing
// of its own to do: the work it does once the tool ends is not a wait, and
// on a loaded machine it can take longer than any bound for a wait.
//
// A loaded machine also makes an idle thread wait for its turn, so the
// meter keeps a thread of its own that wakes every 50 ms: what the GUI
// thread may lose is 100 ms, more by twice what the machine took from that
// thread. A call that holds the GUI thread holds it for the whole stretch
// and stays far past the bound either way.
class GapMeter {
public:
    GapMeter() : m_reference([this] { measureMachine(); }) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
            ++m_ticks;
        });
        m_timer.setInterval(50);
        m_since.start();
        m_timer.start();
    }
    ~GapMeter() { stop(); }
    GapMeter(const GapMeter &) = delete;
    GapMeter &operator=(const GapMeter &) = delete;

    // Ends the measure; what follows no longer counts.
    void stop() {
        if (m_timer.isActive()) {
            m_longest = std::max(m_longest, m_since.elapsed());
            m_timer.stop();
        }
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        if (m_reference.joinable())
            m_reference.join();
    }
    // The wait going on now counts too.
    qint64 longest() const { return m_timer.isActive() ? std::max(m_longest, m_since.elapsed()) : m_longest; }
    int ticks() const { return m_ticks; }
    // What the GUI thread's longest wait must stay under; read after stop().
    qint64 bound() const {
        std::lock_guard lock(m_mutex);
        return 100 + 2 * std::max<qint64>(0, m_machine_longest - 50);
    }

private:
    void measureMachine() {
        using clock = std::chrono::steady_clock;
        std::unique_lock lock(m_mutex);
        auto last = clock::now();
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopping; })) {
            const auto now = clock::now();
            const qint64 gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            m_machine_longest = std::max(m_machine_longest, gap);
            last = now;
        }
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_ticks = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    qint64 m_machine_longest = 0;
    std::thread m_reference;
};

}  // namespace ks_test
