/*
 * Keeps a process-wide set of running child process groups, so that all of them can be sent
 * SIGTERM at once. The set is read and changed under one mutex. ksEndChildGroup signals just the
 * group it is given and leaves the set as it is.
 */
#include "foundation/ks_child_groups.h"

#include <QtGlobal>

#include <mutex>
#include <set>

#include <csignal>

namespace {
// Never destroyed: a thread that outlives main (a server's reaper) may still
// end a group while the program's statics go.
std::mutex &groupsMutex() {
    static auto *m = new std::mutex;
    return *m;
}
std::set<pid_t> &groups() {
    static auto *running = new std::set<pid_t>;
    return *running;
}

void signalGroup(pid_t group, int signal) {
#ifndef Q_OS_WIN
    // A negative id makes kill reach the whole group; 0 would mean the program's own group.
    if (group > 0)
        ::kill(-group, signal);
#else
    (void)group;
    (void)signal;
#endif
}
}  // namespace

void ksChildGroupStarted(pid_t group) {
    if (group <= 0)
        return;
    std::lock_guard lock(groupsMutex());
    groups().insert(group);
}

void ksChildGroupEnded(pid_t group) {
    std::lock_guard lock(groupsMutex());
    groups().erase(group);
}

void ksTerminateChildGroups() {
    std::lock_guard lock(groupsMutex());
    for (pid_t group : groups())
        signalGroup(group, SIGTERM);
}

void ksEndChildGroup(pid_t group, const std::function<bool()> &ended, std::chrono::milliseconds grace) {
    if (group <= 0)
        return;
    signalGroup(group, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + grace;
    // The loop has no pause of its own, so `ended` sets the pace. It is asked before the clock is
    // read, so even a grace of 0 asks once.
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= until) {
#ifndef Q_OS_WIN
            signalGroup(group, SIGKILL);
#endif
            return;
        }
    }
}
