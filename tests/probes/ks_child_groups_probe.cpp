// Ends tool groups after main has returned, as a server's reaper thread may:
// the exit handler below runs after the statics made later are destroyed.
// Exits 0 when both groups got the SIGTERM, else says what it saw.
#include "foundation/ks_child_groups.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

namespace {

pid_t g_first = 0;

// A child in a group of its own that waits to be ended (or ends itself).
pid_t startGroup() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::alarm(30);
        for (;;)
            ::pause();
    }
    ::setpgid(pid, pid);
    return pid;
}

bool endedByTerm(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

void afterMain() {
    const pid_t second = startGroup();
    ksChildGroupStarted(second);
    ksTerminateChildGroups();
    const bool first_ended = endedByTerm(g_first);
    const bool second_ended = endedByTerm(second);
    ksChildGroupEnded(g_first);
    ksChildGroupEnded(second);
    if (!first_ended || !second_ended) {
        std::printf("first ended by SIGTERM: %d, second: %d\n", int(first_ended), int(second_ended));
        std::fflush(stdout);
        ::_exit(3);
    }
    std::printf("both ended\n");
    std::fflush(stdout);
    ::_exit(0);
}

} // namespace

int main() {
    // Registered before the groups' statics exist, so it runs after they
    // would be destroyed.
    std::atexit(afterMain);
    g_first = startGroup();
    ksChildGroupStarted(g_first);
    return 0;
}
