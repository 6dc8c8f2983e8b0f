#pragma once
// A TCP proxy on 127.0.0.1 for tests of a server that stops answering: it
// forwards to a port on 127.0.0.1 until it is told to go silent; from then
// on it accepts connections and never answers them (what the client sends
// is read and dropped), and the connections it forwarded go quiet too. It
// runs on a thread of its own, so a test's GUI thread stays free.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace ks_test {

class SilentProxy {
public:
    explicit SilentProxy(int target_port);
    ~SilentProxy();
    SilentProxy(const SilentProxy &) = delete;
    SilentProxy &operator=(const SilentProxy &) = delete;

    // 0 when the proxy could not listen.
    int port() const { return m_port; }
    // The silence ends by itself after limit_ms, when the proxy closes the
    // connections it held: a fault that blocks a test's GUI thread on them
    // then fails the test instead of hanging it.
    void goSilent(int limit_ms = 20000);
    // Goes silent, as goSilent does, at the first answer of the server that
    // comes once the file exists: a client that made the file before its
    // next request waits for that request's answer for good.
    void goSilentOnceExists(const std::string &path, int limit_ms = 20000);
    // Goes silent as above once a client sends the pattern (a request of
    // the protocol): what comes before it is answered, it never is.
    void goSilentWhenSent(const std::string &pattern, int limit_ms = 20000);
    // Forwards again; the connections held silent so far are closed.
    void forwardAgain();
    // Connections accepted while silent that the client still holds open.
    int silentConnections() const { return m_silent_open.load(); }

private:
    void run();
    void wake() const;

    int m_target_port;
    int m_port = 0;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_silent{false};
    std::atomic<long long> m_silent_until_ms{0};
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_silent_open{0};
    std::mutex m_trigger_mutex;
    std::string m_trigger_path;
    int m_trigger_limit_ms = 0;
    std::string m_pattern;
    std::atomic<bool> m_pattern_armed{false};
    int m_pattern_limit_ms = 20000;
    std::thread m_thread;
};

}  // namespace ks_test
