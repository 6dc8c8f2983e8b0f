/*
 * Compares two lists of lines on a detached thread and passes the laid-out pane slices to a
 * receiver on the GUI thread. The engine sends its events to a Gatherer, which forwards them to a
 * DiffProcessor without panes and takes a slice whenever enough has gathered. Each slice is posted
 * through Shared, the state that the load object, the thread and the queued calls hold together,
 * so it outlives the load object. Stopping sets one flag, which is tested at the engine's events,
 * when a call is posted and again when that call runs.
 */
#include "textviews/ks_diff_side_by_side_load.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_logging.h"
#include "textviews/ks_diff_engine.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using namespace Qt::Literals::StringLiterals;

// Raised before a thread starts and lowered as its last step, so a stopped comparison still counts
// until its thread has wound up.
std::atomic<int> g_running{0};

// Thrown on the comparison's thread once it is stopped.
struct Stopped {};

}  // namespace

struct DiffSideBySideLoad::Shared {
    Shared(Receiver r, BackgroundWork *runner) : receiver(std::move(r)), m_runner(runner) {}
    // From the comparison's thread: the call reaches the GUI thread unless
    // the comparison has been stopped. The runner is the application's and
    // may be gone once the windows have closed, so it is used only under
    // the lock that stop() takes.
    void post(std::function<void()> fn, const QString &name) {
        // Test and call share one lock, so once stop() has returned no call to the runner is under
        // way or can begin.
        const std::lock_guard lock(m_mutex);
        if (!stopped.load())
            m_runner->runInForeground(std::move(fn), name);
    }
    void stop() {
        const std::lock_guard lock(m_mutex);
        stopped = true;
    }

    // Atomic because the Gatherer reads it at each event without taking the lock.
    std::atomic<bool> stopped{false};
    // GUI thread only.
    Receiver receiver;

private:
    std::mutex m_mutex;
    BackgroundWork *const m_runner;
};

namespace {

// The engine's sink: each event to a processor without panes, its slices
// handed over as they fill.
class Gatherer : public DiffEventSink {
public:
    using Hand = std::function<void(DiffSideBySideLoad::Slices &&)>;
    Gatherer(const std::atomic<bool> &stopped, int row_columns, Hand hand)
        : m_stopped(stopped), m_hand(std::move(hand)), m_processor(row_columns) {
        // One long line produces many rows within a single event; without this hook they would all
        // land in one slice and a stop would wait for the whole line.
        m_processor.row_ended = [this] { next(); };
    }
    // The hook above holds this, so a copy would report its rows to the original.
    Gatherer(const Gatherer &) = delete;
    Gatherer &operator=(const Gatherer &) = delete;

    void addNormalLine(const QString &line) override {
        m_processor.addNormalLine(line);
        next();
    }
    void addDeletedLine(const QString &line) override {
        m_processor.addDeletedLine(line);
        next();
    }
    void addInsertedLine(const QString &line) override {
        m_processor.addInsertedLine(line);
        next();
    }
    void addChangedLineBegin() override {
        m_processor.addChangedLineBegin();
        next();
    }
    void addChangedLineReplace(const QString &old_text, const QString &new_text) override {
        m_processor.addChangedLineReplace(old_text, new_text);
        next();
    }
    void addChangedLineDelete(const QString &old_text) override {
        m_processor.addChangedLineDelete(old_text);
        next();
    }
    void addChangedLineInsert(const QString &new_text) override {
        m_processor.addChangedLineInsert(new_text);
        next();
    }
    void addChangedLineEqual(const QString &text) override {
        m_processor.addChangedLineEqual(text);
        next();
    }
    void addChangedLineEnd() override {
        m_processor.addChangedLineEnd();
        next();
    }
    void addEnd() override {
        m_processor.addEnd();
        // Hands over the remainder below the limits; nothing goes out if the last slice was taken
        // exactly at the end.
        if (m_processor.gatheredLines() > 0 || m_processor.gatheredBytes() > 0)
            hand();
    }

private:
    void next() {
        // Events return nothing to the engine, so an exception is the way out of it. Relaxed order
        // is enough: the flag guards no other data here, and post() tests it again under the lock.
        if (m_stopped.load(std::memory_order_relaxed))
            throw Stopped{};
        // A slice may end inside a line: the next one goes on where it ends.
        if (m_processor.gatheredLines() >= DiffSideBySideLoad::slice_lines ||
            m_processor.gatheredBytes() >= DiffSideBySideLoad::slice_bytes)
            hand();
    }
    void hand() { m_hand(m_processor.takeSlices()); }

    const std::atomic<bool> &m_stopped;
    Hand m_hand;
    DiffProcessor m_processor;
};

}  // namespace

DiffSideBySideLoad::DiffSideBySideLoad(QStringList left, QStringList right, int row_columns, Receiver receiver)
    : m_shared(std::make_shared<Shared>(std::move(receiver), BackgroundWork::instance())) {
    BackgroundWork *runner = BackgroundWork::instance();
    if (!runner) {
        // Runs within the constructor, so capturing this is sound; an exception goes to the caller
        // instead of the log.
        Gatherer gatherer(m_shared->stopped, row_columns,
                          [this](Slices &&slices) { m_shared->receiver.slices(slices); });
        Difference(gatherer).filecompare(left, right);
        m_shared->receiver.ended();
        return;
    }
    g_running.fetch_add(1);
    // Takes its own reference to Shared and not this, since the load object may be destroyed while
    // the thread runs.
    std::thread([shared = m_shared, row_columns, left = std::move(left), right = std::move(right)] {
        auto hand = [&shared](Slices &&slices) {
            // std::function needs a copyable callable; the shared pointer keeps such a copy from
            // duplicating the text.
            auto handed = std::make_shared<Slices>(std::move(slices));
            shared->post(
                [shared, handed] {
                    // A stop may come between queueing and running.
                    if (!shared->stopped)
                        shared->receiver.slices(*handed);
                },
                u"DiffSideBySideLoad slices"_s);
            if (slice_hook)
                slice_hook();
        };
        try {
            Gatherer gatherer(shared->stopped, row_columns, hand);
            Difference(gatherer).filecompare(left, right);
        } catch (const Stopped &) {
        } catch (...) {
            // An exception leaving a thread's function would end the program.
            ksLog().exception(u"function failed on background thread"_s);
        }
        // The window shows what came, and is complete.
        shared->post(
            [shared] {
                if (!shared->stopped)
                    shared->receiver.ended();
            },
            u"DiffSideBySideLoad ended"_s);
        // After the final post, so a count of zero means no comparison will use the runner again.
        g_running.fetch_sub(1);
    }).detach();
}

DiffSideBySideLoad::~DiffSideBySideLoad() { stop(); }

void DiffSideBySideLoad::stop() { m_shared->stop(); }

int DiffSideBySideLoad::running() { return g_running.load(); }
