#include "foundation/ks_error.h"

#include "foundation/ks_url_mask.h"

#include <boost/core/demangle.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

KsError::KsError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()), m_stack(2, 64) {}

namespace {

std::string frameEntry(const boost::stacktrace::frame &frame) {
    const std::string name = frame.name();
    const std::string file = frame.source_file();
    const std::string shown = name.empty() ? std::string("??") : name;
    if (!file.empty())
        return "  File \"" + file + "\", line " + std::to_string(frame.source_line()) + ", in " + shown;
    return "  at " + shown;
}

std::string rawEntry(const boost::stacktrace::frame &frame) {
    char text[40];
    std::snprintf(text, sizeof text, "  at %p", frame.address());
    return text;
}

bool writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reading the debug information of the program and its libraries costs tens
// of MB that the reader keeps for the life of the process that read it: a
// short-lived child reads it, and only the entries come back. The child is
// a copy of this process, so the addresses mean the same there. nullopt
// when no child could be made.
std::optional<std::vector<std::string>> entriesFromChild(const std::vector<boost::stacktrace::frame> &frames) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(fds[0]);
        for (const boost::stacktrace::frame &frame : frames) {
            std::string entry = frameEntry(frame);
            entry.push_back('\0');
            if (!writeAll(fds[1], entry.data(), entry.size()))
                break;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    // A child that never answers (a lock that the fork copied held) is
    // ended: the entries are then the bare addresses.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[8192];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::vector<std::string> entries;
    size_t start = 0;
    for (size_t end; entries.size() < frames.size() && (end = got.find('\0', start)) != std::string::npos;
         start = end + 1)
        entries.push_back(got.substr(start, end - start));
    while (entries.size() < frames.size())
        entries.push_back(rawEntry(frames[entries.size()]));
    return entries;
}

}  // namespace

// The one thread that symbolises (the library keeps what it read per
// thread), with the entries found so far by address.
class KsSymboliser {
public:
    static KsSymboliser &instance() {
        static KsSymboliser *one = new KsSymboliser;  // lives as long as the process
        return *one;
    }

    // Runs job on the thread; its result completes pending.
    void submit(std::shared_ptr<KsPendingReport> pending, std::function<QStringList()> job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.emplace_back(std::move(pending), std::move(job));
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
        {
            std::lock_guard lock(m_cache_mutex);
            for (const boost::stacktrace::frame &frame : frames)
                if (!m_cache.contains(frame.address()))
                    unknown.push_back(frame);
        }
        if (!unknown.empty()) {
            std::optional<std::vector<std::string>> found = entriesFromChild(unknown);
            if (!found) {
                found.emplace();
                for (const boost::stacktrace::frame &frame : unknown)
                    found->push_back(frameEntry(frame));
            }
            std::lock_guard lock(m_cache_mutex);
            for (size_t i = 0; i < unknown.size(); ++i)
                m_cache.emplace(unknown[i].address(), QString::fromStdString((*found)[i]));
        }
        QStringList entries;
        std::lock_guard lock(m_cache_mutex);
        for (auto it = frames.rbegin(); it != frames.rend(); ++it)
            entries << m_cache.at(it->address());
        return entries;
    }

    bool onThread() const { return t_symboliser; }

private:
    static inline thread_local bool t_symboliser = false;

    void run() {
        t_symboliser = true;
        for (;;) {
            std::pair<std::shared_ptr<KsPendingReport>, std::function<QStringList()>> job;
            {
                std::unique_lock lock(m_mutex);
                m_cond.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            QStringList report;
            try {
                report = job.second();
            } catch (...) {
                report << QStringLiteral("(the failure's report could not be made)");
            }
            std::function<void(const QStringList &)> then;
            {
                std::lock_guard lock(job.first->m_mutex);
                job.first->m_report = report;
                job.first->m_ready = true;
                then = std::move(job.first->m_then);
            }
            job.first->m_ready_cond.notify_all();
            if (then) {
                try {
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
};

bool KsPendingReport::waitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    return m_ready_cond.wait_for(lock, wait, [this] { return m_ready; });
}

QStringList KsPendingReport::get() {
    std::unique_lock lock(m_mutex);
    m_ready_cond.wait(lock, [this] { return m_ready; });
    return m_report;
}

void KsPendingReport::whenReady(std::function<void(const QStringList &)> fn) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_ready) {
            m_then = std::move(fn);
            return;
        }
    }
    fn(m_report);
}

QStringList ksStackEntries(const boost::stacktrace::stacktrace &stack) {
    const std::vector<boost::stacktrace::frame> &frames = stack.as_vector();
    KsSymboliser &symboliser = KsSymboliser::instance();
    if (std::optional<QStringList> known = symboliser.cached(frames))
        return *known;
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

std::shared_ptr<KsPendingReport> ksFailureReportLater(std::exception_ptr error) {
    auto pending = std::make_shared<KsPendingReport>();
    KsSymboliser &symboliser = KsSymboliser::instance();
    symboliser.submit(pending, [error] { return ksFailureReport(error); });
    return pending;
}

QStringList ksCurrentStack(int skip) {
    boost::stacktrace::stacktrace st(size_t(2 + skip), 64);
    return ksStackEntries(st);
}
