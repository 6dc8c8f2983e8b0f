#pragma once
// The process groups of the tools that run now. A tool is started in a group
// of its own so that a cancel ends it with its hooks and helpers; the
// program ends them too when it ends, since they no longer share its group.

#include <sys/types.h>

#include <chrono>
#include <functional>

// Any thread.
void ksChildGroupStarted(pid_t group);
void ksChildGroupEnded(pid_t group);
// Sends SIGTERM to every group that runs.
void ksTerminateChildGroups();

// Ends the group of a child the caller waits for: SIGTERM, which lets a
// tool remove its lock files, then SIGKILL when `ended` (polled; it may
// wait a little itself) has not turned true within the grace.
void ksEndChildGroup(pid_t group, const std::function<bool()> &ended,
                     std::chrono::milliseconds grace = std::chrono::milliseconds(1000));
