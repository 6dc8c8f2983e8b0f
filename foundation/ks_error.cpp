#include "foundation/ks_error.h"

#include "foundation/ks_url_mask.h"

#include <boost/core/demangle.hpp>

#include <typeinfo>

KsError::KsError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()), m_stack(2, 64) {}

QStringList ksStackEntries(const boost::stacktrace::stacktrace &stack) {
    QStringList entries;
    const auto &frames = stack.as_vector();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        const std::string name = it->name();
        const std::string file = it->source_file();
        QString entry;
        if (!file.empty())
            entry = QStringLiteral("  File \"%1\", line %2, in %3")
                        .arg(QString::fromStdString(file))
                        .arg(it->source_line())
                        .arg(QString::fromStdString(name.empty() ? std::string("??") : name));
        else
            entry = QStringLiteral("  at %1").arg(QString::fromStdString(name.empty() ? std::string("??") : name));
        entries << entry;
    }
    return entries;
}

// A failure's text may name a URL as a tool gave it; the summary goes to
// logs and dialogs, so no login in it survives.
static QString summaryOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
        return QStringLiteral("NoError");
    } catch (const KsError &e) {
        return e.typeName() + QStringLiteral(": ") + e.message();
    } catch (const std::exception &e) {
        return QString::fromStdString(boost::core::demangle(typeid(e).name())) + QStringLiteral(": ") +
               QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("UnknownException: a failure of unknown type");
    }
}

QString ksFailureSummary(std::exception_ptr error) { return ksMaskUrls(summaryOf(error)); }

QStringList ksFailureReport(std::exception_ptr error) {
    QStringList report;
    report << QStringLiteral("Traceback (most recent call last):");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const KsError &e) {
        report << ksStackEntries(e.stack());
    } catch (...) {
        report << QStringLiteral("  (no stack recorded for this failure)");
    }
    report << ksFailureSummary(error);
    return report;
}

QStringList ksCurrentFailureReport() { return ksFailureReport(std::current_exception()); }

QStringList ksCurrentStack(int skip) {
    boost::stacktrace::stacktrace st(size_t(2 + skip), 64);
    return ksStackEntries(st);
}
