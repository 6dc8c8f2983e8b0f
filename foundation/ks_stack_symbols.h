#pragma once
// The frames of a traceback named by scm-kestrum-symbols, a program of its
// own: it starts clean (no lock or descriptor of this process), and it keeps
// what it read of the debug information, so this process never holds it.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The naming program to start; by default the one beside the running program.
void ksSetSymbolsProgramPath(const std::string &path);

// Used from one thread at a time.
class KsSymbolsClient {
public:
    KsSymbolsClient() = default;
    KsSymbolsClient(const KsSymbolsClient &) = delete;
    KsSymbolsClient &operator=(const KsSymbolsClient &) = delete;

    // One entry per address, nullopt when the naming program cannot be
    // started or ends without an answer. A frame it did not name in time is
    // its bare address.
    std::optional<std::vector<std::string>> entries(const std::vector<const void *> &addresses);

private:
    bool start();
    void stop();
    enum class Exchange { Answered, Gone, TimedOut };
    Exchange exchange(const std::string &request, size_t count, std::string &answer);

    int m_fd = -1;
    pid_t m_pid = 0;
    pid_t m_owner = 0;
};
