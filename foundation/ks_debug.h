#pragma once
// Named debug switches, enabled by --debug with the words of their member
// names after the debugLog prefix (debugLogMainWindow <- main-window).

#include "foundation/ks_logging.h"

#include <QString>

#include <map>
#include <memory>
#include <vector>

class KsDebugOption {
public:
    KsDebugOption(ThreadSafeLogFacade *log, QString label);
    virtual ~KsDebugOption() = default;
    void enable(bool state = true) { m_enabled = state; }
    bool isEnabled() const { return m_enabled; }
    explicit operator bool() const { return m_enabled; }
    void operator()(const QString &msg) const;
    const QString &label() const { return m_label; }
    QString description() const;

protected:
    ThreadSafeLogFacade *m_log;
    QString m_label;
    bool m_enabled = false;
};

class KsDebugSpeedOption : public KsDebugOption {
public:
    KsDebugSpeedOption(ThreadSafeLogFacade *log, QString label);
    void operator()(const QString &msg, bool restart = false);

private:
    double m_start;
    double m_last;
};

QString ksRepr(const KsDebugOption &option);

class KsDebug {
public:
    explicit KsDebug(ThreadSafeLogFacade *log);
    virtual ~KsDebug();
    KsDebug(const KsDebug &) = delete;
    KsDebug &operator=(const KsDebug &) = delete;

    // A new, disabled switch with this label; the caller keeps it.
    std::unique_ptr<KsDebugOption> addDebugOption(const QString &name) const;
    void setDebug(const QString &str_options);
    // The switch held under an attribute name such as "debugLogMainWindow".
    KsDebugOption *option(const QString &attributeName) const;
    // Attribute names in the order the switches were declared.
    QStringList attributeNames() const;
    ThreadSafeLogFacade *logFacade() const { return m_log; }

protected:
    KsDebugOption &registerOption(const char *attributeName, const QString &label);
    KsDebugSpeedOption &registerSpeedOption(const char *attributeName, const QString &label);

private:
    ThreadSafeLogFacade *m_log;
    std::vector<std::pair<QString, std::unique_ptr<KsDebugOption>>> m_options;

public:
    // Declared after the registry so that they register into it.
#define KS_DEBUG_SWITCH(attr, label) KsDebugOption &attr = registerOption(#attr, QStringLiteral(label))
    KsDebugSpeedOption &debugLogSpeed = registerSpeedOption("debugLogSpeed", QStringLiteral("SPEED"));
    KS_DEBUG_SWITCH(debugLogApp, "APP");
    KS_DEBUG_SWITCH(debugLogThreading, "THREADING");
    KS_DEBUG_SWITCH(debugLogMainWindow, "MAIN WINDOW");
    KS_DEBUG_SWITCH(debugLogTreeModel, "TREE MODEL");
    KS_DEBUG_SWITCH(debugLogTreeModelNode, "TREE MODEL NODE");
    KS_DEBUG_SWITCH(debugLogTableModel, "TABLE MODEL");
    KS_DEBUG_SWITCH(debugLogDiff, "DIFF");
};

// The attribute name that a --debug word selects ("main-window" ->
// "debugLogMainWindow").
QString ksDebugAttributeName(const QString &word);
