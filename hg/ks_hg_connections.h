#pragma once
// The command-server connections each thread uses, the one used last
// first. A thread keeps the servers of the few projects it used last; a
// server beyond them, or one idle for a while, is ended between two of its
// commands. The connection stays with its project, and its next command
// starts a new server, as after a server that failed to start.
//
// A connection belongs to its thread and takes no lock, so only that thread
// ends its servers: at its next use of any connection, or for the idle ones
// from a timer of the GUI thread, which ends its own and queues the
// worker's to the worker (between two of its items). Ending a server never
// waits for the process to end.

#include <chrono>
#include <memory>

class KsHgClient;

struct KsHgConnectionLimits {
    // So many servers a thread keeps running: clicking between a handful
    // of projects never waits for one to start.
    int most_per_thread = 6;
    // A server unused for so long is ended.
    std::chrono::milliseconds idle = std::chrono::minutes(5);
};
// For tests and benchmarks; the GUI thread, or before the timer runs.
void ksHgSetConnectionLimits(const KsHgConnectionLimits &limits);
KsHgConnectionLimits ksHgConnectionLimits();

// This thread is about to use the connection: it is the thread's last
// used, and the thread's other servers past the limits are ended.
void ksHgConnectionUsed(const std::shared_ptr<KsHgClient> &client);
// Ends this thread's servers that were idle past the limit.
void ksHgEndIdleServers();
