/*
 * Backs the application's logging calls with the shared ksLog() object: set-up only writes a debug
 * line to it, log() hands out its address, and trace records are dropped. The log pane is a
 * read-only text edit that no log record reaches from here. A caught failure goes to ksLog() one
 * report entry at a time.
 */
#include "foundation/ks_app_links.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QPointer>
#include <QTextEdit>

#include <cstdio>

namespace ks_links {

// ---- logging (stand-in: records go to standard error) ----

namespace {
class DroppingFacade : public ThreadSafeLogFacade {
public:
    void log(KsLogLevel, const QString &) override {}
};
}  // namespace

struct AppLogging::Private {
    DroppingFacade trace;
};

AppLogging::AppLogging(KsApp *) : d(std::make_unique<Private>()) {}
AppLogging::~AppLogging() = default;
void AppLogging::setupLogging(const QStringList &) { ksLog().debug(QStringLiteral("Debug is enabled")); }
ThreadSafeLogFacade *AppLogging::log() const { return &ksLog(); }
ThreadSafeLogFacade *AppLogging::trace() const { return &d->trace; }

struct KsLogLink::Private {
    QPointer<QTextEdit> pane;
};

KsLogLink::KsLogLink(KsApp *) : d(std::make_unique<Private>()) {
    d->pane = new QTextEdit;
    d->pane->setReadOnly(true);
}
KsLogLink::~KsLogLink() = default;
QWidget *KsLogLink::logWidget() const { return d->pane; }
void KsLogLink::clearLog() {
    // The QPointer turns null once the pane is deleted.
    if (d->pane)
        d->pane->clear();
}
void KsLogLink::initStyles() {}
void KsLogLink::excepthook(std::exception_ptr failure) {
    ksLog().error(QStringLiteral("excepthook called"));
    for (const QString &entry : ksFailureReport(failure))
        ksLog().error(entry);
}

// A null stream makes fflush() flush every open C output stream.
void flushLogs() { std::fflush(nullptr); }

}  // namespace ks_links
