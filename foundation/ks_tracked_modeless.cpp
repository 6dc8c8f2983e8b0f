#include "foundation/ks_tracked_modeless.h"

#include <vector>

KsTrackedModeless::KsTrackedModeless(QWidget *window) : m_window(window), m_uid(++uid) {
    all_windows.emplace(m_uid, window);
}

KsTrackedModeless::~KsTrackedModeless() {
    m_tracked = false;
    all_windows.erase(m_uid);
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
