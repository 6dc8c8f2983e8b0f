#include "textviews/ks_diff_side_by_side_load.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_logging.h"
#include "textviews/ks_diff_engine.h"

#include <atomic>
#include <thread>

namespace {

using namespace Qt::Literals::StringLiterals;

std::atomic<int> g_running{0};

// Thrown on the comparison's thread once it is stopped.
struct Stopped {};

}  // namespace

struct DiffSideBySideLoad::Shared {
    explicit Shared(Receiver r) : receiver(std::move(r)) {}
    std::atomic<bool> stopped{false};
    // GUI thread only.
    Receiver receiver;
};

namespace {

// The engine's sink: each event to a processor without panes, its slices
// handed over as they fill.
class Gatherer : public DiffEventSink {
public:
    using Hand = std::function<void(DiffSideBySideLoad::Slices &&)>;
    Gatherer(const std::atomic<bool> &stopped, Hand hand) : m_stopped(stopped), m_hand(std::move(hand)) {
        m_processor.row_ended = [this] { next(); };
    }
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
        if (m_processor.gatheredLines() > 0 || m_processor.gatheredBytes() > 0)
            hand();
    }

private:
    void next() {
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

DiffSideBySideLoad::DiffSideBySideLoad(QStringList left, QStringList right, Receiver receiver)
    : m_shared(std::make_shared<Shared>(std::move(receiver))) {
    BackgroundWork *runner = BackgroundWork::instance();
    if (!runner) {
        Gatherer gatherer(m_shared->stopped, [this](Slices &&slices) { m_shared->receiver.slices(slices); });
        Difference(gatherer).filecompare(left, right);
        m_shared->receiver.ended();
        return;
    }
    g_running.fetch_add(1);
    std::thread([shared = m_shared, runner, left = std::move(left), right = std::move(right)] {
        auto hand = [&shared, runner](Slices &&slices) {
            auto handed = std::make_shared<Slices>(std::move(slices));
            runner->runInForeground(
                [shared, handed] {
                    if (!shared->stopped)
                        shared->receiver.slices(*handed);
                },
                u"DiffSideBySideLoad slices"_s);
            if (slice_hook)
                slice_hook();
        };
        try {
            Gatherer gatherer(shared->stopped, hand);
            Difference(gatherer).filecompare(left, right);
        } catch (const Stopped &) {
        } catch (...) {
            ksLog().exception(u"function failed on background thread"_s);
        }
        // The window shows what came, and is complete.
        runner->runInForeground(
            [shared] {
                if (!shared->stopped)
                    shared->receiver.ended();
            },
            u"DiffSideBySideLoad ended"_s);
        g_running.fetch_sub(1);
    }).detach();
}

DiffSideBySideLoad::~DiffSideBySideLoad() { stop(); }

void DiffSideBySideLoad::stop() { m_shared->stopped = true; }

int DiffSideBySideLoad::running() { return g_running.load(); }
