#pragma once
// The program's own failures. Each records the stack where it was thrown so
// that the boundaries that log it can show where it came from.

#include <QString>
#include <QStringList>

#include <boost/stacktrace.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class KsError : public std::exception {
public:
    explicit KsError(QString message);
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }
    // Short type name used in reports ("KsError", "ParseError", ...).
    virtual QString typeName() const { return QStringLiteral("KsError"); }
    const boost::stacktrace::stacktrace &stack() const { return m_stack; }

private:
    QString m_message;
    std::string m_what;
    boost::stacktrace::stacktrace m_stack;
};

// Declares a subclass with its own type name in one line.
#define KS_DECLARE_ERROR(Name, Base)                                        \
    class Name : public Base {                                              \
    public:                                                                 \
        using Base::Base;                                                   \
        QString typeName() const override { return QStringLiteral(#Name); } \
    }

// A broken rule of the code itself, not of the user's input.
KS_DECLARE_ERROR(KsAssertionError, KsError);

// The report of a failure: "Traceback (most recent call last):", the frames
// of the throw site (innermost last) and "Type: message". Each entry may hold
// several lines.
QStringList ksFailureReport(std::exception_ptr error);
// The report of the failure being handled (inside a catch block).
QStringList ksCurrentFailureReport();
// The current call stack, innermost last, without this call itself.
QStringList ksCurrentStack(int skip = 0);
// The stack's frames as report entries, innermost last.
QStringList ksStackEntries(const boost::stacktrace::stacktrace &stack);
// "Type: message" of a failure.
QString ksFailureSummary(std::exception_ptr error);

// Symbolising a stack costs much (the debug information is read, by a
// program of its own so that this process does not keep it): it happens on
// one thread of its own, and what it found is kept per address. A report
// being made there:
class KsPendingReport {
public:
    // Whether it is ready within the wait.
    bool waitFor(std::chrono::milliseconds wait);
    QStringList get();
    // Runs fn with the report: at once when it is ready, else on the
    // symbolising thread once it is.
    void whenReady(std::function<void(const QStringList &report)> fn);

private:
    friend class KsSymboliser;
    std::mutex m_mutex;
    std::condition_variable m_ready_cond;
    bool m_ready = false;
    QStringList m_report;
    std::function<void(const QStringList &)> m_then;
};
// ksFailureReport, made on the symbolising thread.
std::shared_ptr<KsPendingReport> ksFailureReportLater(std::exception_ptr error);
