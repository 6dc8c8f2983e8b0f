#include "foundation/ks_tracked_modeless.h"

#include "foundation/ks_platform.h"

#include <QCoreApplication>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A big window's rows and text are mostly made on the worker thread, whose
// arena keeps what is freed: once a window is gone, that is given back.
// Queued, so that it comes after the window's children are deleted too;
// on a thread of its own, so that the GUI thread does not wait for it.
void releaseFreedMemorySoon() {
    static std::atomic<bool> pending{false};
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || pending.exchange(true))
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            std::thread([] {
                pending = false;
                ks_platform::releaseFreedMemory();
            }).detach();
        },
        Qt::QueuedConnection);
}

}  // namespace

KsTrackedModeless::KsTrackedModeless(QWidget *window) : m_window(window), m_uid(++uid) {
    all_windows.emplace(m_uid, window);
}

KsTrackedModeless::~KsTrackedModeless() {
    m_tracked = false;
    all_windows.erase(m_uid);
    releaseFreedMemorySoon();
}

void KsTrackedModeless::trackedCloseEvent(QCloseEvent *event) {
    // A window that refused to close stays open and registered.
    if (event->isAccepted())
        untrack();
}

void KsTrackedModeless::untrack() {
    if (!m_tracked)
        return;
    m_tracked = false;
    all_windows.erase(m_uid);
    // Nothing else owns a parentless window.
    m_window->deleteLater();
}

void KsTrackedModeless::closeAllWindows() {
    std::vector<QPointer<QWidget>> snapshot;
    for (const auto &entry : all_windows)
        snapshot.push_back(entry.second);
    for (const auto &window : snapshot)
        if (window)
            window->close();
}

KsTrackedModelessQWidget::KsTrackedModelessQWidget() : KsTrackedWindow<QWidget>(nullptr) {}

void closeAllWindows() { KsTrackedModeless::closeAllWindows(); }
