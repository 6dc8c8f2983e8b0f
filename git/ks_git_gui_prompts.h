#pragma once
// Prompts of git's callback program that the GUI thread answers. A prompt is
// queued here and the GUI thread is woken to answer it; while the GUI thread
// itself waits on a git command, the runner answers the queued prompts from
// its wait, since the thread would never get to them otherwise.

#include "foundation/ks_error.h"

#include <functional>

// Any thread: queue a prompt. The caller also posts ksGitAnswerWaitingPrompts
// to the GUI thread's event loop.
void ksGitQueueGuiPrompt(std::function<void()> prompt);
// GUI thread: runs the queued prompts (each once, whoever comes first).
void ksGitAnswerWaitingPrompts();
// Whether the calling thread is the GUI thread.
bool ksGitOnGuiThread();

// The user cancelled a login git asked for, and git gave up; the message
// names the git command.
KS_DECLARE_ERROR(KsGitLoginCancelled, KsError);
// How many logins the user has cancelled in this run: a command that fails
// while the count went up failed because of it.
unsigned ksGitLoginsCancelled();
void ksGitNoteLoginCancelled();
