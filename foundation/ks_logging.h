#pragma once
// PLACEHOLDER API (the logging implementation replaces this file's body but
// keeps these declarations): the thread-safe log facade every part uses.

#include <QString>

enum class KsLogLevel : int { Debug = 10, Info = 20, InfoHeader = 21, Warning = 30, Error = 40, Critical = 50 };

class ThreadSafeLogFacade {
public:
    virtual ~ThreadSafeLogFacade() = default;
    virtual void log(KsLogLevel level, const QString &msg);
    void infoheader(const QString &msg) { log(KsLogLevel::InfoHeader, msg); }
    void info(const QString &msg) { log(KsLogLevel::Info, msg); }
    void warning(const QString &msg) { log(KsLogLevel::Warning, msg); }
    void error(const QString &msg) { log(KsLogLevel::Error, msg); }
    void critical(const QString &msg) { log(KsLogLevel::Critical, msg); }
    void debug(const QString &msg) { log(KsLogLevel::Debug, msg); }
    // Inside a catch block: msg at error level, then the failure's report.
    void exception(const QString &msg);
    // msg at info level, then the current call stack.
    void stack(const QString &msg);
};

// The main logger's facade (the application's `log`). Usable before the
// logging set-up: records then go to standard error.
ThreadSafeLogFacade &ksLog();
