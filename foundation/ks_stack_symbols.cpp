#include "foundation/ks_stack_symbols.h"

#include "foundation/ks_symbols_entry.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// How long the naming program has to greet, and then to answer a request.
// Its first answer reads the debug information of a large program, a second
// or so, and many seconds on a loaded machine; a later one is quick, and a
// traceback does not wait much longer than that.
constexpr auto kGreetingTime = std::chrono::seconds(10);
constexpr auto kFirstAnswerTime = std::chrono::seconds(30);
constexpr auto kAnswerTime = std::chrono::seconds(5);

std::mutex g_program_mutex;
std::string g_program;

std::string readLink(const char *path) {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path, buffer, sizeof buffer);
    return n > 0 && size_t(n) < sizeof buffer ? std::string(buffer, size_t(n)) : std::string();
}

std::string programPath() {
    {
        std::lock_guard lock(g_program_mutex);
        if (!g_program.empty())
            return g_program;
    }
    const std::string self = readLink("/proc/self/exe");
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1) + "scm-kestrum-symbols";
}

// The running program's own file, as the naming program can open it: its
// path, or, once a rebuild has replaced it, the file this process runs.
const std::string &mainModule() {
    static const std::string module = [] {
        const std::string self = readLink("/proc/self/exe");
        const std::string deleted = " (deleted)";
        if (self.empty() || (self.size() > deleted.size() && self.ends_with(deleted)))
            return "/proc/" + std::to_string(::getpid()) + "/exe";
        return self;
    }();
    return module;
}

}  // namespace

void ksSetSymbolsProgramPath(const std::string &path) {
    std::lock_guard lock(g_program_mutex);
    g_program = path;
}

std::optional<std::vector<std::string>> KsSymbolsClient::entries(const std::vector<const void *> &addresses) {
    std::vector<std::string> result(addresses.size());
    std::vector<size_t> asked;
    std::string request;
    for (size_t i = 0; i < addresses.size(); ++i) {
        // dladdr1 takes the loader's lock that dlopen holds, never the one
        // held through dl_iterate_phdr's callbacks.
        Dl_info info{};
        link_map *map = nullptr;
        if (!::dladdr1(addresses[i], &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) || !map) {
            result[i] = ksSymbolsRawEntry(addresses[i]);
            continue;
        }
        const std::string module = map->l_name && map->l_name[0] ? std::string(map->l_name) : mainModule();
        char offset[32];
        std::snprintf(offset, sizeof offset, "%zx", size_t(uintptr_t(addresses[i]) - uintptr_t(map->l_addr)));
        request += module;
        request.push_back('\0');
        request += offset;
        request.push_back('\0');
        if (info.dli_sname)
            request += info.dli_sname;
        request.push_back('\0');
        asked.push_back(i);
    }
    if (asked.empty())
        return result;
    request.push_back('\0');
    std::string answer;
    Exchange outcome = Exchange::Gone;
    // A naming program that has ended since, or that ended before its
    // greeting (it failed, or was ended), is started again once; one that
    // ended before its greeting twice in a row is not started again.
    for (int attempt = 0; attempt < 2 && outcome == Exchange::Gone && answer.empty(); ++attempt) {
        const Start started = start();
        if (started == Start::Unavailable)
            break;
        if (started == Start::Ended)
            continue;
        outcome = exchange(request, asked.size(), answer, m_answered ? kAnswerTime : kFirstAnswerTime);
        if (outcome != Exchange::Answered)
            stop();
        else
            m_answered = true;
    }
    // A silent one is not waited for again.
    if (outcome == Exchange::TimedOut)
        refuse();
    // One that cannot answer at all leaves the naming to this process; one
    // that stopped answering leaves the rest bare.
    if (outcome == Exchange::Gone && answer.empty())
        return std::nullopt;
    size_t at = 0;
    for (size_t i : asked) {
        const size_t end = answer.find('\0', at);
        if (end == std::string::npos) {
            result[i] = ksSymbolsRawEntry(addresses[i]);
            continue;
        }
        result[i] = answer.substr(at, end - at);
        at = end + 1;
        // An answer of another form is not taken for names.
        if (!ksSymbolsEntryHasForm(result[i])) {
            stop();
            refuse();
            return std::nullopt;
        }
    }
    return result;
}

void KsSymbolsClient::refuse() {
    m_refused = programPath();
    m_ended_at_start = 0;
}

KsSymbolsClient::Start KsSymbolsClient::start() {
    // A copy of this process made by fork shares the socket: it starts its own.
    if (m_pid > 0 && m_owner == ::getpid())
        return Start::Ready;
    if (m_fd >= 0)
        ::close(m_fd);
    m_pid = 0;
    m_fd = -1;
    const std::string program = programPath();
    if (program.empty() || program == m_refused || ::access(program.c_str(), X_OK) != 0)
        return Start::Unavailable;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return Start::Unavailable;
    // Above the standard descriptors, so that dup2 onto them clears
    // close-on-exec.
    int child = pair[1];
    if (child <= 2) {
        child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 3);
        ::close(pair[1]);
        if (child < 0) {
            ::close(pair[0]);
            return Start::Unavailable;
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_adddup2(&actions, child, 0);
    ::posix_spawn_file_actions_adddup2(&actions, child, 1);
    // In a sanitized build a report of its own goes where this program's go.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(KS_LEAK_CHECK) && \
    !defined(KS_UNDEFINED_CHECK)
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#endif
    // Nothing else of this process: a pipe it closes must reach its end.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    ::close(child);
    if (rc != 0) {
        ::close(pair[0]);
        return Start::Unavailable;
    }
    m_fd = pair[0];
    m_pid = pid;
    m_owner = ::getpid();
    // Before anything is asked, it names the protocol it speaks.
    std::string greeting;
    m_answered = false;
    const Exchange greeted = exchange({}, 1, greeting, kGreetingTime);
    // One that ended before it greeted may be the naming program that failed
    // at start, or was ended as it started: it is started again, and its end
    // is looked at. A silent one, or another program, is not.
    m_own_end = greeted == Exchange::Gone;
    if (greeted != Exchange::Answered || greeting != std::string(ksSymbolsGreeting) + '\0') {
        stop();
        if (greeted == Exchange::Gone && ++m_ended_at_start < 2)
            return Start::Ended;
        refuse();
        return Start::Unavailable;
    }
    m_ended_at_start = 0;
    m_own_end = true;
    return Start::Ready;
}

void KsSymbolsClient::reaped(int status) {
    // Another program's end tells nothing of the naming program; one ended
    // from outside (by this client, or by a test) is no fault of its own.
    if (m_fault || !m_own_end || (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
        (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        return;
    m_fault = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                : "ended by signal " + std::to_string(WTERMSIG(status));
}

void KsSymbolsClient::stop() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_pid > 0) {
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (r == 0) {
            ::kill(m_pid, SIGKILL);
            while ((r = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
            }
        }
        if (r == m_pid)
            reaped(status);
    }
    m_pid = 0;
}

std::optional<std::string> KsSymbolsClient::finish() {
    if (m_pid > 0 && m_owner == ::getpid()) {
        ::close(m_fd);
        m_fd = -1;
        // A sanitized one checks for leaks as it ends.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        pid_t r;
        while ((r = ::waitpid(m_pid, &status, WNOHANG)) == 0 || (r < 0 && errno == EINTR)) {
            if (std::chrono::steady_clock::now() > until) {
                stop();
                const std::optional<std::string> fault = std::exchange(m_fault, std::nullopt);
                return fault ? fault : std::optional<std::string>("did not end at the end of its input");
            }
            ::usleep(10000);
        }
        if (r == m_pid)
            reaped(status);
        m_pid = 0;
    }
    return std::exchange(m_fault, std::nullopt);
}

KsSymbolsClient::Exchange KsSymbolsClient::exchange(const std::string &request, size_t count, std::string &answer,
                                                     std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    size_t sent = 0;
    size_t ended = 0;
    while (ended < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Exchange::TimedOut;
        pollfd p{m_fd, short(POLLIN | (sent < request.size() ? POLLOUT : 0)), 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Exchange::Gone;
        if (ready == 0)
            return Exchange::TimedOut;
        if (sent < request.size() && (p.revents & POLLOUT)) {
            // MSG_NOSIGNAL: a naming program that has gone fails the send,
            // it does not end this process.
            const ssize_t n = ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return Exchange::Gone;
            if (n > 0)
                sent += size_t(n);
        }
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[8192];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return Exchange::Gone;
            answer.append(buffer, size_t(n));
            for (ssize_t i = 0; i < n; ++i)
                ended += buffer[i] == '\0';
        }
    }
    return Exchange::Answered;
}
