#pragma once
// A tool the test holds (a hook or filter that notes its pid in a marker
// file and waits), and how long the GUI thread stood still meanwhile.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>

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

class GapMeter {
public:
    GapMeter() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_since.restart());
            ++m_ticks;
        });
        m_timer.setInterval(50);
        m_since.start();
        m_timer.start();
    }
    // Ends the measure; what follows no longer counts.
    void stop() {
        if (!m_timer.isActive())
            return;
        m_longest = std::max(m_longest, m_since.elapsed());
        m_timer.stop();
    }
    // The wait going on now counts too.
    qint64 longest() const { return m_timer.isActive() ? std::max(m_longest, m_since.elapsed()) : m_longest; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

}  // namespace ks_test
