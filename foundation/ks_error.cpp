/*
 * Turns failures into report lines: a traceback and a "Type: message" summary. A KsError captures
 * its stack when it is built, but naming the addresses is left to one detached thread, which takes
 * jobs from a queue and completes a KsPendingReport for each. Callers whose frames are all cached
 * get their answer without that thread; others block on the pending report, or carry on with
 * ksFailureReportLater. Ending the naming goes through the same queue, so it runs after the jobs
 * submitted before it.
 */
#include "foundation/ks_error.h"

#include "foundation/ks_stack_symbols.h"
#include "foundation/ks_symbols_entry.h"
#include "foundation/ks_url_mask.h"

#include <boost/core/demangle.hpp>

#include <deque>
#include <optional>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

// m_what is built from m_message because message has already been moved from, which relies on
// m_message being declared first. It is a member so that the pointer what() returns stays valid as
// long as the error. The stack leaves out its first two frames and holds at most 64.
KsError::KsError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()), m_stack(2, 64) {}

namespace {

std::string frameEntry(const boost::stacktrace::frame &frame) {
    return ksSymbolsEntry(frame.name(), frame.source_file(), frame.source_line());
}

}  // namespace

// The one thread that symbolises (the library keeps what it read per
// thread), with the entries found so far by address.
class KsSymboliser {
public:
    static KsSymboliser &instance() {
        // Never deleted, because the detached thread uses its mutexes and queue until the process
        // ends.
        static KsSymboliser *one = new KsSymboliser;  // lives as long as the process
        return *one;
    }

    // Runs job on the thread; its result completes pending.
    void submit(std::shared_ptr<KsPendingReport> pending, std::function<QStringList()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.emplace_back(std::move(pending), std::move(job));
            // Tested under m_mutex, so two first callers cannot start two threads. The new thread
            // finds the job already queued once it gets the lock.
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_cond.notify_one();
    }

    // The entries of frames whose addresses are known, none when one is not.
    std::optional<QStringList> cached(const std::vector<boost::stacktrace::frame> &frames) {
        std::lock_guard lock(m_cache_mutex);
        QStringList entries;
        // Boost lists the innermost frame first and reports want it last, hence the backward walk.
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            auto found = m_cache.find(it->address());
            if (found == m_cache.end())
                return std::nullopt;
            entries << found->second;
        }
        return entries;
    }

    // On the thread.
    QStringList symbolise(const std::vector<boost::stacktrace::frame> &frames) {
        std::vector<boost::stacktrace::frame> unknown;
        std::unordered_map<const void *, QString> bare;
        {
            // The lock is given up before the slow naming, so that cached() on other threads need
            // not wait for it. Only this thread adds to m_cache, so the list of unknown frames
            // stays right in between.
            std::lock_guard lock(m_cache_mutex);
            for (const boost::stacktrace::frame &frame : frames)
                if (!m_cache.contains(frame.address()))
                    unknown.push_back(frame);
        }
        if (!unknown.empty()) {
            std::vector<const void *> addresses;
            for (const boost::stacktrace::frame &frame : unknown)
                addresses.push_back(frame.address());
            // The entries are matched to unknown by index below, so there must be one for each
            // address, in the same order.
            std::optional<std::vector<std::string>> found = m_names.entries(addresses);
            // Without the naming program, here: what is read is then kept.
            if (!found) {
                found.emplace();
                for (const boost::stacktrace::frame &frame : unknown)
                    found->push_back(frameEntry(frame));
            }
            std::lock_guard lock(m_cache_mutex);
            // A recursive call puts the same address in unknown more than once; emplace then keeps
            // the first entry.
            for (size_t i = 0; i < unknown.size(); ++i) {
                // A frame left bare is named at the next traceback.
                if ((*found)[i] == ksSymbolsRawEntry(unknown[i].address()))
                    bare.emplace(unknown[i].address(), QString::fromStdString((*found)[i]));
                else
                    m_cache.emplace(unknown[i].address(), QString::fromStdString((*found)[i]));
            }
        }
        QStringList entries;
        std::lock_guard lock(m_cache_mutex);
        for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
            const auto named = m_cache.find(it->address());
            // at() throws for an address it lacks, but the loop above has put each unknown frame
            // in either m_cache or bare.
            entries << (named != m_cache.end() ? named->second : bare.at(it->address()));
        }
        return entries;
    }

    // On the thread.
    std::optional<std::string> endNaming() { return m_names.finish(); }

    bool started() {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

    bool onThread() const { return t_symboliser; }

private:
    // True on the symbolising thread alone; ksStackEntries uses it to avoid waiting for itself.
    static inline thread_local bool t_symboliser = false;

    void run() {
        t_symboliser = true;
        for (;;) {
            std::pair<std::shared_ptr<KsPendingReport>, std::function<QStringList()>> job;
            {
                std::unique_lock lock(m_mutex);
                // The condition covers spurious wake-ups and jobs queued before this thread began
                // to wait.
                m_cond.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            QStringList report;
            // An exception leaving the thread would end the process, and a job without a result
            // would leave get() waiting for ever.
            try {
                report = job.second();
            } catch (...) {
                report << QStringLiteral("(the failure's report could not be made)");
            }
            std::function<void(const QStringList &)> then;
            {
                // m_ready is set and m_then taken under one lock, the one whenReady holds for its
                // test. A callback is thus either stored in time and run here, or run by whenReady
                // itself, never both.
                std::lock_guard lock(job.first->m_mutex);
                job.first->m_report = report;
                job.first->m_ready = true;
                then = std::move(job.first->m_then);
            }
            job.first->m_ready_cond.notify_all();
            if (then) {
                try {
                    // Called without the lock, so the callback may itself call get() on this
                    // report.
                    then(report);
                } catch (...) {
                }
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<std::pair<std::shared_ptr<KsPendingReport>, std::function<QStringList()>>> m_jobs;
    bool m_started = false;
    std::mutex m_cache_mutex;
    std::unordered_map<const void *, QString> m_cache;
    KsSymbolsClient m_names;  // the thread's own
};

bool KsPendingReport::waitFor(std::chrono::milliseconds wait) {
    // A false result only means that the time ran out; the job goes on and the report can still be
    // fetched later.
    std::unique_lock lock(m_mutex);
    return m_ready_cond.wait_for(lock, wait, [this] { return m_ready; });
}

QStringList KsPendingReport::get() {
    std::unique_lock lock(m_mutex);
    // There is no time limit. On the symbolising thread this must not be called for an unfinished
    // report, as that thread would be waiting for its own work.
    m_ready_cond.wait(lock, [this] { return m_ready; });
    return m_report;
}

void KsPendingReport::whenReady(std::function<void(const QStringList &)> fn) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_ready) {
            // One callback is held: a second call before the report is ready replaces the first.
            m_then = std::move(fn);
            return;
        }
    }
    // Read without the lock, since the report does not change once it is ready.
    fn(m_report);
}

QStringList ksStackEntries(const boost::stacktrace::stacktrace &stack) {
    const std::vector<boost::stacktrace::frame> &frames = stack.as_vector();
    KsSymboliser &symboliser = KsSymboliser::instance();
    if (std::optional<QStringList> known = symboliser.cached(frames))
        return *known;
    // ksFailureReport runs as a job and comes through here; submitting another job and waiting for
    // it would block the thread for ever.
    if (symboliser.onThread())
        return symboliser.symbolise(frames);
    auto pending = std::make_shared<KsPendingReport>();
    symboliser.submit(pending, [&symboliser, frames] { return symboliser.symbolise(frames); });
    return pending->get();
}

// A failure's text may name a URL as a tool gave it; the summary goes to
// logs and dialogs, so no login in it survives.
static QString summaryOf(std::exception_ptr error) {
    try {
        // A null pointer must not be rethrown; it falls through to "NoError".
        if (error)
            std::rethrow_exception(error);
        return QStringLiteral("NoError");
    } catch (const KsError &e) {
        // KsError has to be caught before std::exception, its base, or its own typeName() would be
        // lost.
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
        // With a null error nothing is thrown, so the report is just the heading and "NoError".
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

std::shared_ptr<KsPendingReport> ksFailureReportLater(std::exception_ptr error) {
    auto pending = std::make_shared<KsPendingReport>();
    KsSymboliser &symboliser = KsSymboliser::instance();
    // The copied exception_ptr keeps the exception alive until the job has run.
    symboliser.submit(pending, [error] { return ksFailureReport(error); });
    return pending;
}

std::optional<std::string> ksEndSymbolsProgram() {
    KsSymboliser &symboliser = KsSymboliser::instance();
    // Without this test, submit would start the thread only to end a program that was never used.
    if (!symboliser.started())
        return std::nullopt;
    std::optional<std::string> fault;
    auto pending = std::make_shared<KsPendingReport>();
    // Capturing fault by reference works because get() below does not return until the job is
    // done.
    symboliser.submit(pending, [&symboliser, &fault] {
        fault = symboliser.endNaming();
        return QStringList();
    });
    pending->get();
    return fault;
}

QStringList ksCurrentStack(int skip) {
    boost::stacktrace::stacktrace st(size_t(2 + skip), 64);
    return ksStackEntries(st);
}
