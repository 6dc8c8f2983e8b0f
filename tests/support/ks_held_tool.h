#pragma once
// A tool the test holds (a hook or filter that notes its pid in a marker
// file and waits), and how long the GUI thread stood still meanwhile.

#include "tests/support/ks_test_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QThread>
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

// Writes an executable script at `path` for a hook or a filter: while `arm`
// exists it notes its pid in `marker` and waits until `release` exists (a
// minute at most); a filter passes its content on. Unarmed, it passes at once
// (scans run it too).
inline bool writeHoldingScript(const QString &path, const QString &arm, const QString &release,
                               const QString &marker) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("#!/bin/sh\n"
                           "if [ -e '%1' ]; then\n"
                           "  echo $$ > '%3.tmp' && mv '%3.tmp' '%3'\n"
                           "  i=0\n"
                           "  while [ ! -e '%2' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "fi\n"
                           "[ \"$1\" = filter ] && exec cat\n"
                           "exit 0\n")
                .arg(arm, release, marker)
                .toUtf8());
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// Writes an executable wrapper at `path` of the real tool `program`: a call
// whose first argument is `first_arg` runs `failure` (a shell command) while
// `<dir>/fail` exists, and while `<dir>/hold` exists notes its pid in
// `marker` and waits until `release` exists (a minute at most). Every call
// then runs the real tool.
inline bool writeFirstArgWrapper(const QString &path, const QString &program, const QString &first_arg,
                                 const QString &failure, const QString &dir, const QString &marker,
                                 const QString &release) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QStringLiteral("#!/bin/sh\n"
                           "if [ \"$1\" = %5 ]; then\n"
                           "  if [ -e '%1/fail' ]; then %6; fi\n"
                           "  if [ -e '%1/hold' ]; then\n"
                           "    echo $$ > '%2.tmp' && mv '%2.tmp' '%2'\n"
                           "    i=0\n"
                           "    while [ ! -e '%3' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                           "  fi\n"
                           "fi\n"
                           "exec '%4' \"$@\"\n")
                .arg(dir, marker, release, program, first_arg, failure)
                .toUtf8());
    f.close();
    return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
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
    // The figure a benchmark compares its gaps with; read after stop(). A
    // test asserts gapBoundOf(the hold) instead, which a loaded machine
    // cannot reach.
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

// How long a test holds a tool while it watches the GUI thread. A call that
// waits for the tool there stands still for all of it; what a loaded
// machine takes from the thread stays far below half of it.
inline constexpr qint64 kHoldMs = 2000;

// What the GUI thread's longest wait must stay under while a tool is held
// that long: a count of tool calls on the GUI thread that stays 0 tells the
// rest.
inline constexpr qint64 gapBoundOf(qint64 hold_ms) { return hold_ms / 2; }

// Runs the GUI thread's event loop for hold_ms while the tool stays held,
// as the window would; the longest wait of its timer meanwhile.
inline qint64 longestGapWhileHeld(qint64 hold_ms = kHoldMs) {
    GapMeter gaps;
    const QDeadlineTimer held(hold_ms);
    // The wait's own loop, with the end of the hold as its outcome.
    ksWaitFor([&held] { return held.hasExpired(); }, int(hold_ms) + wait_limit_ms);
    gaps.stop();
    return gaps.longest();
}

}  // namespace ks_test
