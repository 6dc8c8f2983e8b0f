#pragma once
// A writer that gives every reader of a FIFO the same content, until it goes:
// what a FIFO with a writer is to a tool that reads it.

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace ks_test {

class KsFifoWriter {
public:
    KsFifoWriter(QByteArray path, QByteArray content) : m_path(std::move(path)), m_content(std::move(content)) {
        m_thread = std::thread([this] {
            // A reader that goes first makes the write fail, not end us.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            while (!m_stop.load()) {
                // Waits in the open until a reader comes; the end is such a
                // reader too.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                if (!m_stop.load())
                    (void)!::write(fd, m_content.constData(), size_t(m_content.size()));
                ::close(fd);
            }
        });
    }
    ~KsFifoWriter() {
        m_stop.store(true);
        // Lets a writer that waits for a reader out of its open.
        const int reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_thread.join();
        if (reader >= 0)
            ::close(reader);
    }
    KsFifoWriter(const KsFifoWriter &) = delete;
    KsFifoWriter &operator=(const KsFifoWriter &) = delete;

private:
    QByteArray m_path;
    QByteArray m_content;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace ks_test
