#pragma once
// The frames of a traceback named by scm-kestrum-symbols, a program of its
// own: it starts clean (no lock or descriptor of this process), and it keeps
// what it read of the debug information, so this process never holds it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// The naming program to start; by default the one beside the running program.
void ksSetSymbolsProgramPath(const std::string &path);

// Ends the naming program, if one was started, and tells what went wrong at
// its end or at the end of one before it since the last call (a sanitizer's
// report makes its status), else nothing; the next traceback starts it
// again. The test programs do it last.
std::optional<std::string> ksEndSymbolsProgram();

// Used from one thread at a time.
class KsSymbolsClient {
public:
    KsSymbolsClient() = default;
    KsSymbolsClient(const KsSymbolsClient &) = delete;
    KsSymbolsClient &operator=(const KsSymbolsClient &) = delete;

    // One entry per address, nullopt when the naming program cannot be
    // started, does not greet with the protocol's name, ends without an
    // answer or answers in another form. A frame it did not name in time is
    // its bare address (ksSymbolsRawEntry).
    std::optional<std::vector<std::string>> entries(const std::vector<const void *> &addresses);

    // Ends the naming program as the end of its input does and waits for it
    // (a few seconds at most): what went wrong at the end of this one or of
    // one before it since the last call (a status of its own, a signal),
    // else nothing.
    std::optional<std::string> finish();

private:
    enum class Start { Ready, Ended, Unavailable };
    // Ended: it ended before its greeting.
    Start start();
    void stop();
    // The program of this path is not started again in this run: it was
    // silent, or it is not the naming program.
    void refuse();
    void reaped(int status);
    enum class Exchange { Answered, Gone, TimedOut };
    Exchange exchange(const std::string &request, size_t count, std::string &answer, std::chrono::milliseconds bound);

    int m_fd = -1;
    pid_t m_pid = 0;
    pid_t m_owner = 0;
    // Its end tells of the naming program: it greeted as the naming program
    // does, or it ended before it greeted at all.
    bool m_own_end = false;
    // This program has answered a request: its debug information is read.
    bool m_answered = false;
    // Starts in a row that ended before the greeting: one that always dies
    // at start is not started for every traceback of the run.
    int m_ended_at_start = 0;
    std::string m_refused;
    std::optional<std::string> m_fault;
};
