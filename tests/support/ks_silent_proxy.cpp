/*
 * Relays TCP connections between a client and a local port until told to hold its tongue, so tests
 * can see how a client copes with a server that stops answering. One thread, in run(), owns the
 * list of connections and does the socket work; the public methods only set atomics or guarded
 * fields and write a byte to a pipe that ends its poll. A connection that went silent has lost its
 * server side and is never forwarded again: it waits until the client leaves, the silence ends or
 * the proxy is destroyed.
 */
#include "tests/support/ks_silent_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

namespace ks_test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Leaves -1 behind, so closing twice does no harm and the checks for a descriptor below zero hold.
void closeFd(int &fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

// One client connection: forwarded to the target, or held silent (server -1).
struct Connection {
    int client = -1;
    // -1 also tells the loop in run() to skip this side.
    int server = -1;
    bool silent = false;
};

// m_port is set and the thread started only once each earlier step has worked, so a failure leaves
// port() at 0 and nothing to join.
SilentProxy::SilentProxy(int target_port) : m_target_port(target_port) {
    // Non-blocking at both ends: run() drains the pipe until a read fails, and wake() must not
    // hang on a full one.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return;
    // Port 0 lets the kernel choose a free port; getsockname then writes the chosen one into addr.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_listen, 16) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        closeFd(m_listen);
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

SilentProxy::~SilentProxy() {
    // The flag comes before the wake-up, or the thread could look at it too early and sleep
    // through another poll.
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, because run() polls these descriptors.
    closeFd(m_listen);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

namespace {

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void SilentProxy::goSilent(int limit_ms) {
    // The deadline goes first: run() reads it once it sees m_silent, and an old value, 0 at the
    // start, would end the silence at once.
    m_silent_until_ms = nowMs() + limit_ms;
    m_silent = true;
    wake();
}

void SilentProxy::goSilentOnceExists(const std::string &path, int limit_ms) {
    std::lock_guard lock(m_trigger_mutex);
    m_trigger_path = path;
    m_trigger_limit_ms = limit_ms;
}

void SilentProxy::goSilentWhenSent(const std::string &pattern, int limit_ms) {
    // The pattern and its limit have no lock. Setting m_pattern_armed last hands them over to the
    // proxy's thread, which reads them only after seeing the flag.
    m_pattern = pattern;
    m_pattern_limit_ms = limit_ms;
    m_pattern_armed = true;
}

void SilentProxy::forwardAgain() {
    {
        std::lock_guard lock(m_trigger_mutex);
        // An awaited file that has not appeared yet is forgotten too.
        m_trigger_path.clear();
    }
    m_silent = false;
    // Only a request: the connections belong to run(), which closes the silent ones in its next
    // round.
    m_release = true;
    wake();
}

void SilentProxy::wake() const {
    if (m_wake[1] >= 0) {
        const char byte = 1;
        // The result does not matter, as a full pipe already wakes the poll.
        [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &byte, 1);
    }
}

void SilentProxy::run() {
    std::vector<Connection> connections;
    auto countSilent = [&] {
        int n = 0;
        for (const Connection &c : connections)
            n += c.silent ? 1 : 0;
        m_silent_open = n;
    };
    // Moves the later entries down by one, which is why the loops that call it run from the back.
    auto drop = [&](size_t i) {
        closeFd(connections[i].client);
        closeFd(connections[i].server);
        connections.erase(connections.begin() + long(i));
    };
    // Whether the awaited file exists: the silence starts now.
    auto triggered = [this] {
        std::lock_guard lock(m_trigger_mutex);
        if (m_trigger_path.empty() || ::access(m_trigger_path.c_str(), F_OK) != 0)
            return false;
        // Cleared so that one file starts one silence.
        m_trigger_path.clear();
        m_silent_until_ms = nowMs() + m_trigger_limit_ms;
        return true;
    };
    char buffer[16384];
    while (!m_stop) {
        // The poll below lasts 200 ms at most, so a limit of 20000 ms is noticed by about 20200 ms
        // even without traffic.
        if (m_silent && nowMs() >= m_silent_until_ms)
            forwardAgain();
        // Reads and clears in one step, so a request made meanwhile is kept for the next round.
        if (m_release.exchange(false)) {
            for (size_t i = connections.size(); i-- > 0;)
                if (connections[i].silent)
                    drop(i);
            countSilent();
        }
        // Slots 0 and 1 are the pipe and the listener; connection i has slots 2 + 2i and 3 + 2i,
        // so i = 2 has 6 and 7.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Connection &c : connections) {
            fds.push_back({c.client, POLLIN, 0});
            // poll ignores a negative descriptor, but the slot is still needed to keep the pairs
            // in step.
            fds.push_back({c.server, short(c.server >= 0 ? POLLIN : 0), 0});
        }
        if (::poll(fds.data(), nfds_t(fds.size()), 200) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN)
            while (::read(m_wake[0], buffer, sizeof buffer) > 0) {
            }
        // Read once, so the whole round works with the same answer.
        const bool silent = m_silent.load();
        // Forwarded connections made before the silence go quiet with it.
        if (silent)
            for (Connection &c : connections)
                if (!c.silent) {
                    closeFd(c.server);
                    c.silent = true;
                }
        // Connections first: the indexes of fds follow the list as it was.
        for (size_t i = connections.size(); i-- > 0;) {
            const pollfd &from_client = fds[2 + 2 * i];
            const pollfd &from_server = fds[3 + 2 * i];
            Connection &c = connections[i];
            bool gone = false;
            if (from_client.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::read(c.client, buffer, sizeof buffer);
                if (n > 0 && !c.silent && m_pattern_armed &&
                    std::string_view(buffer, size_t(n)).find(m_pattern) != std::string_view::npos) {
                    m_pattern_armed = false;
                    goSilent(m_pattern_limit_ms);
                    // The request just read is not passed on, since c is silent by the send below.
                    // The other connections follow in the next round, which goSilent() brings on
                    // at once.
                    closeFd(c.server);
                    c.silent = true;
                }
                if (n <= 0)
                    gone = true;
                else if (!c.silent && c.server >= 0 && ::send(c.server, buffer, size_t(n), MSG_NOSIGNAL) != n)
                    gone = true;
            }
            // triggered() comes last because it uses up the trigger: it may run only when an
            // answer is really waiting.
            if (!gone && c.server >= 0 && (from_server.revents & (POLLIN | POLLHUP | POLLERR)) && triggered()) {
                // This answer and every later one are held back.
                m_silent = true;
                for (Connection &other : connections)
                    if (!other.silent) {
                        // This includes c itself, so the block below finds no server and the
                        // answer stays unread.
                        closeFd(other.server);
                        other.silent = true;
                    }
            }
            if (!gone && c.server >= 0 && (from_server.revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(c.server, buffer, sizeof buffer);
                if (n <= 0 || ::send(c.client, buffer, size_t(n), MSG_NOSIGNAL) != n)
                    gone = true;
            }
            if (gone)
                drop(i);
        }
        if (fds[1].revents & POLLIN) {
            Connection c;
            c.client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (c.client >= 0) {
                c.silent = silent;
                if (!silent) {
                    c.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                    // When the target refuses, the client is closed as well and sees a lost
                    // connection, not silence. Its -1 then keeps it out of the list.
                    sockaddr_in target = loopback(m_target_port);
                    if (c.server < 0 || ::connect(c.server, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0)
                        closeFd(c.client);
                }
                if (c.client >= 0)
                    connections.push_back(c);
                else
                    closeFd(c.server);
            }
        }
        // Counted at the end of a round, so silentConnections() can lag shortly behind the client.
        countSilent();
    }
    for (size_t i = connections.size(); i-- > 0;)
        drop(i);
    m_silent_open = 0;
}

}  // namespace ks_test
