/*
 * Keeps a registry of named log switches and turns them on from a comma-separated option text.
 * Each switch writes to the shared log facade only while enabled. An option word is converted to a
 * member name and looked up in the registry, so enabling it there also affects the reference
 * member of that name.
 */
#include "foundation/ks_debug.h"

#include "foundation/ks_error.h"
#include "foundation/ks_format.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>

namespace {
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

KsDebugOption::KsDebugOption(ThreadSafeLogFacade *log, QString label) : m_log(log), m_label(std::move(label)) {
    // KsDebug creates its switches during its own construction, so a null facade given to it
    // throws from here too.
    if (!m_log)
        throw KsError(QStringLiteral("a debug switch needs a log facade"));
}

void KsDebugOption::operator()(const QString &msg) const {
    if (m_enabled)
        m_log->debug(ksFormat("%s %s", m_label, msg));
}

QString KsDebugOption::description() const { return ksFormat("<KsDebugOption: %s enabled=%r>", m_label, m_enabled); }

QString ksRepr(const KsDebugOption &option) { return option.description(); }

KsDebugSpeedOption::KsDebugSpeedOption(ThreadSafeLogFacade *log, QString label)
    : KsDebugOption(log, std::move(label)), m_start(nowSeconds()), m_last(m_start) {}

// Logs the seconds since the start and since the previous message: start 10.0, last 12.0 and now
// 12.5 give 2.500000 and 0.500000. A restart logs zero for both. Calls made while disabled leave
// both times untouched.
void KsDebugSpeedOption::operator()(const QString &msg, bool restart) {
    if (!m_enabled)
        return;
    const double now = nowSeconds();
    if (restart) {
        m_start = now;
        m_last = now;
    }
    m_log->debug(ksFormat("SPEED %.6f %.6f %s", now - m_start, now - m_last, msg));
    m_last = now;
}

KsDebug::KsDebug(ThreadSafeLogFacade *log) : m_log(log) {}

KsDebug::~KsDebug() = default;

std::unique_ptr<KsDebugOption> KsDebug::addDebugOption(const QString &name) const {
    return std::make_unique<KsDebugOption>(m_log, name);
}

// The vector holds pointers to the switches, so references returned earlier stay valid when it
// grows.
KsDebugOption &KsDebug::registerOption(const char *attributeName, const QString &label) {
    m_options.emplace_back(QString::fromLatin1(attributeName), addDebugOption(label));
    return *m_options.back().second;
}

KsDebugSpeedOption &KsDebug::registerSpeedOption(const char *attributeName, const QString &label) {
    auto opt = std::make_unique<KsDebugSpeedOption>(m_log, label);
    auto *raw = opt.get();
    m_options.emplace_back(QString::fromLatin1(attributeName), std::move(opt));
    return *raw;
}

KsDebugOption *KsDebug::option(const QString &attributeName) const {
    for (const auto &[name, opt] : m_options)
        if (name == attributeName)
            return opt.get();
    return nullptr;
}

QStringList KsDebug::attributeNames() const {
    QStringList names;
    for (const auto &entry : m_options)
        names << entry.first;
    return names;
}

// Empty pieces are dropped, so "tree--model" still gives debugLogTreeModel. "MainWindow" is
// lowered first and gives debugLogMainwindow, which selects no switch.
QString ksDebugAttributeName(const QString &word) {
    QString name = QStringLiteral("debugLog");
    for (const QString &piece : word.trimmed().toLower().split(u'-')) {
        if (piece.isEmpty())
            continue;
        name += piece.left(1).toUpper() + piece.mid(1);
    }
    return name;
}

void KsDebug::setDebug(const QString &str_options) {
    for (const QString &raw : str_options.split(u',')) {
        const QString piece = raw.trimmed().toLower();
        // An empty piece, as in "app,,diff", is reported as unknown, and the pieces after it are
        // still handled.
        KsDebugOption *opt = piece.isEmpty() ? nullptr : option(ksDebugAttributeName(piece));
        if (opt) {
            opt->enable();
            continue;
        }
        const QString line = ksFormat("Unknown debug option %s - see ks_debug for available options", piece);
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
}
