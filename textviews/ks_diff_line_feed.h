#pragma once
// The lines of a difference on their way from the worker, where a tool's
// output is read, decoded and split, to the window that shows them on the
// GUI thread. The producer adds slices as the output arrives; the window
// takes each from the event loop as it comes, so no size of output holds the
// GUI thread, and a window closed before the end ends the read.

#include "foundation/ks_cancel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class KsDiffLineFeed : public std::enable_shared_from_this<KsDiffLineFeed> {
public:
    // Tab stops of the shown text, in columns.
    static constexpr qsizetype tab_width = 8;

    // Complete lines: the text of each followed by LF, and where each starts.
    struct Slice {
        QString text;
        std::vector<qsizetype> starts;
        qsizetype lineCount() const { return qsizetype(starts.size()); }
        // Without its LF.
        QStringView line(qsizetype i) const;
    };
    using SlicePtr = std::shared_ptr<const Slice>;

    // cancel_on_close: the operation whose read fills the feed, cancelled
    // when the window closes before the end.
    explicit KsDiffLineFeed(KsCancelTokenPtr cancel_on_close = {});
    KsDiffLineFeed(const KsDiffLineFeed &) = delete;
    KsDiffLineFeed &operator=(const KsDiffLineFeed &) = delete;

    // A feed that already holds all the lines and has ended.
    static std::shared_ptr<KsDiffLineFeed> ofLines(const QStringList &lines);
    // The same of a tool's whole output, as addText takes it.
    static std::shared_ptr<KsDiffLineFeed> ofText(const QString &text);

    // The producer, one thread at a time. UTF-8 output as it arrives, cut
    // anywhere: a line is complete at its LF, and the lines are those of
    // the whole output decoded at once.
    void addOutput(QByteArrayView utf8);
    // Output already decoded: a line is complete at its LF, so a last LF
    // leaves no empty line after it.
    void addText(const QString &text);
    // addOutput as the output callback of a tool's run.
    std::function<void(const QByteArray &)> outputSink() {
        return [this](const QByteArray &utf8) { addOutput(utf8); };
    }
    // Lines without their line ends, each one line.
    void addLines(const QStringList &lines);
    // The end of a read that worked: a last line without LF counts too.
    void finish();
    // The end of a read that failed: what came stays, and why it is only a
    // part goes with it.
    void fail(const QString &why = {});
    // Runs the read that adds to the feed, then ends the feed as the read
    // ended; a failure is passed on.
    void fill(const std::function<void()> &read);
    // The window went: the producer may stop.
    bool isClosed() const { return m_closed.load(); }

    // GUI thread. open runs once, with the first lines or at an end that
    // brought none; never for a read that failed before any line.
    void whenReady(std::function<void(const std::shared_ptr<KsDiffLineFeed> &)> open);
    // Runs from the event loop after new slices or the end.
    void setReceiver(std::function<void()> receive);
    // The window went before the end: the read's operation is cancelled.
    void close();

    // Any thread.
    std::vector<SlicePtr> slicesFrom(size_t first) const;
    size_t sliceCount() const;
    bool isEnded() const;
    // Ended by a read that failed or was cancelled, and why.
    bool isFailed() const;
    QString failure() const;
    qsizetype lineCount() const;
    // Every line so far, and the text they make (each line and its LF).
    QStringList allLines() const;
    QString text() const;

    // The columns a line takes in a code font: tabs to the next stop, wide
    // characters two, marks and other control characters none.
    static qsizetype columnsOf(QStringView line);

private:
    enum class End { none, finished, failed };
    void publish(QString text);
    void post();
    void wake();
    bool readyLocked() const { return m_line_count > 0 || m_end == End::finished; }

    KsCancelTokenPtr m_cancel_on_close;
    // The producer's own: the bytes after the last LF, and text not yet a
    // whole line.
    QByteArray m_pending_bytes;
    QString m_pending;

    mutable std::mutex m_mutex;
    std::vector<SlicePtr> m_slices;
    qsizetype m_line_count = 0;
    End m_end = End::none;
    QString m_failure;

    std::atomic<bool> m_closed{false};
    std::atomic<bool> m_wake_posted{false};
    // GUI thread only.
    std::function<void(const std::shared_ptr<KsDiffLineFeed> &)> m_open;
    std::function<void()> m_receive;
};
using KsDiffLineFeedPtr = std::shared_ptr<KsDiffLineFeed>;
