/*
 * Passes prompt functions through a mutex-guarded queue, from the threads that add them to the
 * thread that drains it in arrival order, and keeps an atomic count of cancelled logins.
 */
#include "git/ks_git_gui_prompts.h"

#include "foundation/ks_logging.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <deque>
#include <mutex>

namespace {

std::mutex &queueMutex() {
    static std::mutex m;
    return m;
}

std::deque<std::function<void()>> &queue() {
    static std::deque<std::function<void()>> q;
    return q;
}

}  // namespace

void ksGitQueueGuiPrompt(std::function<void()> prompt) {
    std::lock_guard lock(queueMutex());
    queue().push_back(std::move(prompt));
}

void ksGitAnswerWaitingPrompts() {
    while (true) {
        std::function<void()> prompt;
        {
            // The lock ends before the prompt runs, so a prompt can queue another one without
            // deadlocking; this same loop then runs that one too.
            std::lock_guard lock(queueMutex());
            if (queue().empty())
                return;
            prompt = std::move(queue().front());
            queue().pop_front();
        }
        try {
            prompt();
        } catch (...) {
            // Caught here so that the prompts behind this one still run.
            ksLog().exception(QStringLiteral("A git login prompt failed"));
        }
    }
}

namespace {
std::atomic<unsigned> s_cancelled{0};
}  // namespace

unsigned ksGitLoginsCancelled() { return s_cancelled.load(); }
void ksGitNoteLoginCancelled() { ++s_cancelled; }

bool ksGitOnGuiThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
