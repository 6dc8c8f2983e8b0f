#pragma once
// A line read on the worker for a window that must not wait on it (the
// About box's tool versions).

#include "foundation/ks_background_thread.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// queue() starts a read unless one runs or one has succeeded; text()
// answers at once (empty until a read has ended). A read that failed is
// tried again at the next queue(); one that gave no line (it was
// cancelled) leaves the text as it was.
class KsReadOnWorker {
public:
    struct Line {
        QString text;
        bool ok = true;
    };
    using Read = std::function<std::optional<Line>()>;
    // make: called on the caller's thread only when a read starts, it gives
    // the read to run on the worker.
    void queue(const std::function<Read()> &make, const QString &what) {
        BackgroundWork *work = BackgroundWork::instance();
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->running || m_state->succeeded || !work)
                return;
            m_state->running = true;
        }
        Read read;
        try {
            read = make();
        } catch (...) {
            std::lock_guard lock(m_state->mutex);
            m_state->running = false;
            throw;
        }
        work->runInBackground(
            [state = m_state, read = std::move(read)] {
                std::optional<Line> line;
                try {
                    line = read();
                } catch (...) {
                    std::lock_guard lock(state->mutex);
                    state->running = false;
                    throw;
                }
                std::lock_guard lock(state->mutex);
                state->running = false;
                if (line) {
                    state->line = line->text;
                    state->succeeded = line->ok;
                }
            },
            what);
    }
    std::optional<QString> text() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->line;
    }

private:
    struct State {
        std::mutex mutex;
        bool running = false;
        bool succeeded = false;
        std::optional<QString> line;
    };
    // Shared with a read still queued when this object goes.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
