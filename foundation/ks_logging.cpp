#include "foundation/ks_logging.h"

#include "foundation/ks_error.h"

#include <cstdio>

void ThreadSafeLogFacade::log(KsLogLevel, const QString &msg) {
    std::fprintf(stderr, "%s\n", msg.toUtf8().constData());
}

void ThreadSafeLogFacade::exception(const QString &msg) {
    error(msg);
    for (const QString &entry : ksCurrentFailureReport())
        error(entry);
}

void ThreadSafeLogFacade::stack(const QString &msg) {
    info(msg);
    for (const QString &entry : ksCurrentStack(1))
        info(entry);
}

ThreadSafeLogFacade &ksLog() {
    static ThreadSafeLogFacade facade;
    return facade;
}
