#pragma once
// Small helpers shared by the test programs.

#include "foundation/ks_background_thread.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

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

inline QStringList L(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *item : items)
        out.append(QString::fromUtf8(item));
    return out;
}

}  // namespace ks_test
