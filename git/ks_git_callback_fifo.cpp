/*
 * Moves git callback requests and replies between processes over named FIFOs; the server end and
 * the client end are both here. A client writes one frame, holding its reply FIFO's name, a NUL
 * and the request, into the shared request FIFO. The server reads it, opens that reply FIFO, has
 * the dispatcher produce an answer and writes it back as a frame. On the server, open() has to
 * succeed before serve() can do anything, and stop() ends its loop. FIFOs are opened without
 * blocking, so a failed open can show that the other side is gone.
 */
#include "git/ks_git_callback_fifo.h"

#include "git/ks_git_callback_protocol.h"

#if !defined(_WIN32)

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string errorText(int error) { return std::strerror(error); }

// A reader that went away must not end the process: SIGPIPE is held back
// on this thread while the object lives and a pending one is taken back.
class HoldBackSigpipe {
public:
    // A SIGPIPE raised by a write goes to the writing thread, so blocking it in this thread's mask
    // is enough; the write then just fails with EPIPE.
    HoldBackSigpipe() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
        m_was_blocked = sigismember(&m_old, SIGPIPE) == 1;
    }
    ~HoldBackSigpipe() {
        // Pending signals are taken before the old mask returns, as unblocking first would deliver
        // them. If the caller already had SIGPIPE blocked, a pending one may be the caller's own
        // and is left alone.
        if (!m_was_blocked) {
            const timespec zero{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &zero) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    HoldBackSigpipe(const HoldBackSigpipe &) = delete;
    HoldBackSigpipe &operator=(const HoldBackSigpipe &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_was_blocked = false;
};

// Sole owner of a file descriptor, closed on destruction; -1 stands for none. Moving leaves the
// source at -1, so a descriptor is not closed twice, and declaring the move operations rules out
// copies.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Fd &operator=(Fd &&other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.m_fd;
            other.m_fd = -1;
        }
        return *this;
    }
    void reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// O_NONBLOCK lets a read end open with no writer present and makes a write end fail with ENXIO
// when nobody reads, which the liveness checks below rely on. O_CLOEXEC keeps the descriptors out
// of programs started by exec.
constexpr int kOpenFifo = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;

bool isFifo(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Opens an existing FIFO without following a link; errno tells why not.
Fd openFifo(const std::string &path, int mode) {
    Fd fd(::open(path.c_str(), mode | kOpenFifo));
    // The type is checked on the open descriptor, so it holds for the very object that will be
    // used. errno is set after reset(), since close() may change it.
    if (fd.valid() && !isFifo(fd.get())) {
        fd.reset();
        errno = EINVAL;
    }
    return fd;
}

std::string loginName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    return std::to_string(static_cast<unsigned long>(::geteuid()));
}

// An explicit option wins over TMPDIR, and an unset or empty TMPDIR falls back to /tmp. Trailing
// slashes go, so "/var/tmp//" becomes "/var/tmp", while a lone "/" is kept.
std::string tempFolder(const KsGitCallbackTransportOptions &options) {
    std::string folder = options.temp_folder;
    if (folder.empty()) {
        const char *tmpdir = std::getenv("TMPDIR");
        folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
    }
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// mkdir -p with mode 0700 for every folder it makes; empty or why not.
std::string makeFolders(const std::string &path) {
    // For "/tmp/a/b" with only /tmp present, it calls itself for "/tmp/a", which makes that
    // folder, and then makes "b". Anything that exists counts as done here, even a file or a link;
    // open() examines the final folder afterwards.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0)
        return {};
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        std::string error = makeFolders(path.substr(0, slash));
        if (!error.empty())
            return error;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return path + ": " + errorText(errno);
    return {};
}

// Writes all of bytes to a non-blocking descriptor, waiting at most
// timeout_ms for room; alive() is asked while it waits.
template <typename Alive>
bool writeAll(int fd, std::string_view bytes, int timeout_ms, Alive alive) {
    // The deadline covers the whole message and is not extended by progress. It and alive() are
    // consulted only when the FIFO has no room.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (std::chrono::steady_clock::now() >= deadline || !alive())
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

// Server end of the channel, owner of the private folder and the request FIFO. m_folder stays
// empty until mkdtemp() succeeds, which tells the cleanup code whether there is anything to
// remove. The log is held by reference and must outlive the object.
class FifoTransport : public KsGitCallbackTransport {
public:
    FifoTransport(KsGitCallbackLog &log, KsGitCallbackTransportOptions options)
        : m_log(log), m_options(std::move(options)) {}
    // The folder has to be emptied first, because rmdir() fails while it has entries. serve() must
    // have returned by now, as it uses the same descriptors.
    ~FifoTransport() override {
        m_read.reset();
        m_keep_open.reset();
        if (!m_folder.empty()) {
            removeLeftovers();
            ::unlink(m_request_path.c_str());
            ::unlink((m_folder + "/" + ks_git_callback_lock_file).c_str());
            ::rmdir(m_folder.c_str());
        }
    }

    bool open() override {
        const std::string user_folder = tempFolder(m_options) + "/" + loginName();
        std::string error = makeFolders(user_folder);
        if (!error.empty()) {
            m_log.log(KsGitCallbackLogLevel::Error, "Failed to create directory - %s", {error});
            return false;
        }
        error = ksGitCallbackCheckPrivateFolder(user_folder);
        if (!error.empty()) {
            m_log.log(KsGitCallbackLogLevel::Error, "Cannot use the callback folder %s - %s", {user_folder, error});
            return false;
        }
        std::string pattern = user_folder + "/ScmKestrum-XXXXXX";
        // mkdtemp() replaces the six X characters in place, so it needs a writable, NUL-terminated
        // copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) {
            m_log.log(KsGitCallbackLogLevel::Error, "Failed to create directory - %s",
                      {pattern + ": " + errorText(errno)});
            return false;
        }
        m_folder = name.data();
        error = ksGitCallbackCheckPrivateFolder(m_folder);
        if (!error.empty()) {
            m_log.log(KsGitCallbackLogLevel::Error, "Cannot use the callback folder %s - %s", {m_folder, error});
            return false;
        }
        m_request_path = m_folder + "/" + ks_git_callback_request_fifo;
        if (::unlink(m_request_path.c_str()) != 0 && errno != ENOENT) {
            m_log.log(KsGitCallbackLogLevel::Error, "failed to unlink fifo - %s", {errorText(errno)});
            return false;
        }
        if (::mkfifo(m_request_path.c_str(), 0600) != 0) {
            m_log.log(KsGitCallbackLogLevel::Error, "failed to make fifo - %s", {errorText(errno)});
            return false;
        }
        // The read end comes first: a non-blocking open for writing fails with ENXIO while the
        // FIFO has no reader.
        m_read = openFifo(m_request_path, O_RDONLY);
        // Held open so that a reader never sees the end of the stream
        // between two programs, and poll() waits instead of spinning.
        if (m_read.valid())
            m_keep_open = openFifo(m_request_path, O_WRONLY);
        if (!m_read.valid() || !m_keep_open.valid()) {
            m_log.log(KsGitCallbackLogLevel::Error, "failed to open fifo - %s", {errorText(errno)});
            m_read.reset();
            return false;
        }
        m_running = true;
        return true;
    }

    std::string address() const override { return m_folder; }

    std::vector<std::string> pathsToRemove() const override {
        if (m_folder.empty())
            return {};
        // The folder comes last, so that removing the paths in order takes the files before the
        // folder that holds them.
        return {m_request_path, m_folder + "/" + ks_git_callback_lock_file, m_folder};
    }

    // Each round waits up to 100 ms, which bounds how long an idle loop takes to notice stop(). It
    // then drains the FIFO, answers refused requests and handles complete ones in turn on this
    // thread. A frame may be spread over several rounds, so the frame reader lives outside the
    // loop.
    void serve(KsGitCallbackDispatcher &dispatcher) override {
        HoldBackSigpipe hold;
        KsGitCallbackFrameReader reader;
        char buffer[4096];
        while (m_running.load() && m_read.valid()) {
            pollfd p{m_read.get(), POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            for (;;) {
                const ssize_t n = ::read(m_read.get(), buffer, sizeof buffer);
                // While m_keep_open holds a write end, an empty FIFO gives -1 with EAGAIN rather
                // than 0; either way the draining stops.
                if (n <= 0)
                    break;
                if (!reader.feed(std::string_view(buffer, std::size_t(n))))
                    m_log.log(KsGitCallbackLogLevel::Error, "Dropped a callback request that is too long", {});
            }
            while (auto head = reader.nextRefused())
                refuse(*head);
            while (auto frame = reader.next())
                handle(dispatcher, *frame);
        }
        // Closing the request FIFO tells waiting programs that no answer comes.
        m_read.reset();
        m_keep_open.reset();
    }

    void stop() override { m_running = false; }

    // A program ended by a signal (git's group ended by a Cancel while it
    // waits for its answer) leaves its reply FIFO. Only what a program of
    // ours makes goes: a FIFO of this user with a reply FIFO's name, in the
    // channel's folder while that is still a private folder of the user.
    void removeLeftovers() override {
        if (m_folder.empty())
            return;
        const int folder_fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder_fd < 0)
            return;
        // On success the stream owns folder_fd and closedir() closes it, so the calls that use the
        // descriptor have to come before that.
        DIR *listing = ::fdopendir(folder_fd);
        if (!listing) {
            ::close(folder_fd);
            return;
        }
        struct stat folder_st {};
        // The checks run on the open descriptor and the entries are looked up relative to it, so
        // the folder examined is the one that gets cleaned.
        if (::fstat(folder_fd, &folder_st) == 0 && folder_st.st_uid == ::geteuid() &&
            (folder_st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            // Named first: removing entries while listing may skip some.
            std::vector<std::string> names;
            while (const dirent *entry = ::readdir(listing))
                if (ksGitCallbackIsReplyFifoName(entry->d_name))
                    names.emplace_back(entry->d_name);
            for (const std::string &name : names) {
                struct stat st {};
                if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(st.st_mode) &&
                    st.st_uid == ::geteuid())
                    ::unlinkat(folder_fd, name.c_str(), 0);
            }
        }
        ::closedir(listing);
    }

private:
    // The reply FIFO named at the start of a request; invalid (after
    // logging why) when there is none.
    Fd openReply(const std::string &reply_name) {
        // The name comes from the request and is about to be joined to a path, so it is checked
        // first.
        if (!ksGitCallbackIsReplyFifoName(reply_name)) {
            m_log.log(KsGitCallbackLogLevel::Error, "Dropped a callback request without a reply fifo", {});
            return Fd();
        }
        Fd reply_fd = openFifo(m_folder + "/" + reply_name, O_WRONLY);
        if (!reply_fd.valid())
            m_log.log(KsGitCallbackLogLevel::Error, "Failed to open client fifo - %s", {errorText(errno)});
        return reply_fd;
    }

    // A program that has gone is told nothing: that is no failure.
    void reply(int fd, const std::string &message) {
        if (!readerWaits(fd))
            return;
        // alive() can be constant here, since a departing reader makes write() fail with EPIPE,
        // which is not logged. A reader that stays but takes nothing is given up after 5 seconds.
        if (!writeAll(fd, ksGitCallbackFrame(message), 5000, [] { return true; }) && errno != EPIPE)
            m_log.log(KsGitCallbackLogLevel::Error, "failed to write reply", {});
    }

    // Whether the program still has its reply FIFO open: a FIFO with no
    // reader any more reports an error to its writer.
    static bool readerWaits(int fd) {
        // No events are requested because poll() reports these three conditions regardless. The
        // zero timeout makes it a plain check that does not wait.
        pollfd p{fd, 0, 0};
        return ::poll(&p, 1, 0) >= 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    }

    void handle(KsGitCallbackDispatcher &dispatcher, const std::string &frame) {
        auto [reply_name, request] = ksGitCallbackSplitAtNul(frame);
        // Opened before the request is handled, so that nobody is asked
        // for a password that no program waits for any more.
        Fd reply_fd = openReply(reply_name);
        if (!reply_fd.valid())
            return;
        const int fd = reply_fd.get();
        // The dispatcher gets a callback with which it can ask whether the program still waits. fd
        // is only borrowed, so reply_fd has to stay alive until reply() returns.
        reply(fd, dispatcher.dispatchWhile(request, [fd] { return readerWaits(fd); }));
    }

    // The program that sent a refused request waits for an answer too.
    void refuse(const std::string &head) {
        // Without a NUL in the head the end of the reply name is unknown, so there is no FIFO to
        // answer on.
        const std::size_t nul = head.find('\0');
        if (nul == std::string::npos) {
            m_log.log(KsGitCallbackLogLevel::Error, "Dropped a callback request without a reply fifo", {});
            return;
        }
        Fd reply_fd = openReply(head.substr(0, nul));
        if (reply_fd.valid())
            reply(reply_fd.get(),
                  ksGitCallbackEncodeReply(ks_git_callback_not_answered, "Error: the callback request is too long"));
    }

    KsGitCallbackLog &m_log;
    KsGitCallbackTransportOptions m_options;
    std::string m_folder;
    std::string m_request_path;
    Fd m_read;
    Fd m_keep_open;
    // Atomic, so that stop() can be called from another thread while serve() is looping.
    std::atomic<bool> m_running{false};
};

// The server still has the request FIFO open for reading.
bool serverListens(const std::string &request_path) {
    // ENXIO means the FIFO has no reader and ENOENT that it was removed. Other errors, such as
    // running out of descriptors, say nothing about the server, so it counts as still there.
    Fd probe = openFifo(request_path, O_WRONLY);
    return probe.valid() || (errno != ENXIO && errno != ENOENT);
}

}  // namespace

std::string ksGitCallbackCheckPrivateFolder(const std::string &path) {
    // lstat() examines the entry itself, so a link to a good folder is still refused. Only write
    // access counts: mode 0755 passes, 0775 is refused for its group write bit.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return "cannot examine it: " + errorText(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "others can write to it";
    return {};
}

bool ksGitCallbackIsReplyFifoName(std::string_view name) {
    const std::string_view prefix = ks_git_callback_reply_fifo_prefix;
    // The prefix alone is refused, as something must follow it. After it, "4711-123" passes, while
    // "a/b" and "a.b" do not.
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    return true;
}

std::unique_ptr<KsGitCallbackTransport> ksMakeGitCallbackTransport(KsGitCallbackLog &log,
                                                                   const KsGitCallbackTransportOptions &options) {
    return std::make_unique<FifoTransport>(log, options);
}

std::vector<std::string> ksGitCallbackArguments(int argc, char **argv) { return {argv, argv + argc}; }

// Client end of the channel: one request, one reply. Locals are destroyed in reverse order, so on
// return the reply descriptors are closed first, then the reply FIFO is unlinked, and the signal
// mask is put back after that.
KsGitCallbackClientResult ksGitCallbackClientRequest(const std::string &address, const std::string &request) {
    KsGitCallbackClientResult result;
    if (address.empty()) {
        result.error = std::string("no callback channel is set (") + ks_git_callback_channel_variable + ")";
        return result;
    }
    std::string error = ksGitCallbackCheckPrivateFolder(address);
    if (!error.empty()) {
        result.error = "cannot use the callback folder " + address + " - " + error;
        return result;
    }
    HoldBackSigpipe hold;
    const std::string request_path = address + "/" + ks_git_callback_request_fifo;
    Fd request_fd = openFifo(request_path, O_WRONLY);
    if (!request_fd.valid()) {
        result.error = errno == ENXIO || errno == ENOENT ? std::string("the callback server is not running")
                                                         : "cannot open " + request_path + " - " + errorText(errno);
        return result;
    }

    // A reply FIFO of this program's own.
    std::string reply_name;
    std::string reply_path;
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    // mkfifo() refuses an existing name, so a clash moves on to the next number: a stamp of
    // 1000000010 gives 3, then 4. Other errors end the attempts at once, and so does the 101st
    // clash.
    for (int attempt = 0; reply_path.empty(); ++attempt) {
        const std::string name = ks_git_callback_reply_fifo_prefix + std::to_string(::getpid()) + "-" +
                                 std::to_string((stamp + unsigned(attempt)) % 1000000007ULL);
        const std::string path = address + "/" + name;
        if (::mkfifo(path.c_str(), 0600) == 0) {
            reply_name = name;
            reply_path = path;
        } else if (errno != EEXIST || attempt >= 100) {
            result.error = "cannot make a reply fifo - " + errorText(errno);
            return result;
        }
    }
    struct Unlink {
        std::string path;
        ~Unlink() { ::unlink(path.c_str()); }
    } remove_reply{reply_path};
    // Both ends are opened before the name is sent: the server's non-blocking open needs a reader
    // to be there, and the client's own write end keeps read() from reporting end of stream before
    // the server has opened the FIFO.
    Fd reply_fd = openFifo(reply_path, O_RDONLY);
    Fd reply_keep_open = reply_fd.valid() ? openFifo(reply_path, O_WRONLY) : Fd();
    if (!reply_fd.valid() || !reply_keep_open.valid()) {
        result.error = "cannot open the reply fifo - " + errorText(errno);
        return result;
    }

    // One program writes at a time, so a long request cannot interleave
    // with another's.
    {
        // Closing this descriptor at the end of the block releases the lock. The long wait for the
        // reply lies outside it, so other programs can send meanwhile.
        Fd lock(::open((address + "/" + ks_git_callback_lock_file).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC,
                       0600));
        if (!lock.valid() || ::flock(lock.get(), LOCK_EX) != 0) {
            result.error = "cannot lock the callback channel - " + errorText(errno);
            return result;
        }
        const std::string message = reply_name + std::string(1, '\0') + request;
        // The limit applies to the name, the NUL and the request together; a message of exactly
        // the maximum still goes out.
        if (message.size() > ks_git_callback_max_message) {
            result.error = "the request is too long for the callback server";
            return result;
        }
        const std::string frame = ksGitCallbackFrame(message);
        if (!writeAll(request_fd.get(), frame, 10000, [&] { return serverListens(request_path); })) {
            result.error = "the callback server did not take the request";
            return result;
        }
    }
    request_fd.reset();

    // No time limit: a person may be typing a password. The wait ends when
    // the whole reply is here or the server is gone.
    KsGitCallbackFrameReader reader;
    char buffer[4096];
    // Without data poll() gives up after 250 ms, so that the server is looked for again. A partial
    // frame stays in the reader until later reads complete it.
    for (;;) {
        pollfd p{reply_fd.get(), POLLIN, 0};
        if (::poll(&p, 1, 250) > 0) {
            for (;;) {
                const ssize_t n = ::read(reply_fd.get(), buffer, sizeof buffer);
                if (n <= 0)
                    break;
                if (!reader.feed(std::string_view(buffer, std::size_t(n)))) {
                    result.error = "the callback server sent a reply that is too long";
                    return result;
                }
            }
            if (auto reply = reader.next()) {
                result.ok = true;
                result.reply = std::move(*reply);
                return result;
            }
        }
        if (!serverListens(request_path)) {
            result.error = "the callback server has gone";
            return result;
        }
    }
}

#endif
