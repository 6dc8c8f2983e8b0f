/*
 * Cuts a tool's output into slices of complete lines on the producer's thread and tells the GUI
 * thread when there is something to take. Bytes pass from addOutput through decodeLines to
 * addText, which holds back the unfinished line, and publish adds the rest as one Slice under
 * m_mutex. post then sends one wake to the GUI thread, where the stored callbacks run and readers
 * fetch the slices through slicesFrom. After close, the producer drops what still arrives.
 */
#include "textviews/ks_diff_line_feed.h"

#include "foundation/ks_background_thread.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_error.h"
#include "foundation/ks_translate.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

bool isControl(QChar c) { return c.unicode() < 0x20 && c != u'\t'; }

// Whole lines of the output, as QString::fromUtf8 decodes them in the whole
// output: a byte-order mark at its start goes, one further on stays.
QString decodeLines(QByteArrayView utf8, bool at_start) {
    if (at_start)
        return QString::fromUtf8(utf8);
    // fromUtf8 would also drop a U+FEFF that opens a later batch of lines; ConvertInitialBom keeps
    // it as a character.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

}  // namespace

QStringView KsDiffLineFeed::Slice::line(qsizetype i) const {
    const qsizetype start = starts[size_t(i)];
    const qsizetype end = size_t(i) + 1 < starts.size() ? starts[size_t(i) + 1] : text.size();
    return QStringView(text).sliced(start, end - start - 1);
}

KsDiffLineFeed::KsDiffLineFeed(KsCancelTokenPtr cancel_on_close) : m_cancel_on_close(std::move(cancel_on_close)) {}

std::shared_ptr<KsDiffLineFeed> KsDiffLineFeed::ofLines(const QStringList &lines) {
    auto feed = std::make_shared<KsDiffLineFeed>();
    feed->addLines(lines);
    feed->finish();
    return feed;
}

std::shared_ptr<KsDiffLineFeed> KsDiffLineFeed::ofText(const QString &text) {
    auto feed = std::make_shared<KsDiffLineFeed>();
    feed->addText(text);
    feed->finish();
    return feed;
}

namespace {

// East Asian wide and full-width characters, and the emoji blocks: two
// columns in a code font.
bool isWide(char32_t u) {
    return (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0x303E) || (u >= 0x3041 && u <= 0xA4CF) ||
           (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
           (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6) || (u >= 0x1F300 && u <= 0x1F64F) ||
           (u >= 0x1F900 && u <= 0x1F9FF) || (u >= 0x20000 && u <= 0x3FFFD);
}

}  // namespace

qsizetype KsDiffLineFeed::columnsOf(QStringView line) {
    qsizetype columns = 0;
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = line[i];
        if (c.unicode() < 0x300) {
            // A tab moves at least one column on: from column 3 to (3 / 8 + 1) * 8 = 8, from 8 to
            // 16.
            if (c == u'\t')
                columns = (columns / tab_width + 1) * tab_width;
            else if (!isControl(c))
                ++columns;
            continue;
        }
        char32_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && line[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(c, line[++i]);
        // A combining mark or a zero-width character joins the one before.
        if (QChar::isMark(u) || QChar::category(u) == QChar::Other_Format)
            continue;
        columns += isWide(u) ? 2 : 1;
    }
    return columns;
}

void KsDiffLineFeed::publish(QString text) {
    if (text.isEmpty())
        return;
    auto slice = std::make_shared<Slice>();
    slice->starts.push_back(0);
    const QChar *const data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = QStringView(data + start, size - start).indexOf(u'\n');
        const qsizetype end = lf < 0 ? size : start + lf;
        // The LF that must end the text starts no further line: in "ab\ncd\n", size 6, the second
        // LF is at 5, and 5 + 1 >= 6 stops with starts 0 and 3.
        if (end + 1 >= size)
            break;
        start = end + 1;
        slice->starts.push_back(start);
    }
    slice->text = std::move(text);
    {
        // The slice is complete before it is shared, so the lock covers only the count and the
        // list, which have to change together.
        std::lock_guard lock(m_mutex);
        m_line_count += slice->lineCount();
        m_slices.push_back(std::move(slice));
    }
    post();
}

void KsDiffLineFeed::addOutput(QByteArrayView utf8) {
    if (utf8.isEmpty() || isClosed())
        return;
    // Only whole lines are decoded: a read may end inside a sequence, or on
    // a byte that merely looks like the start of one (Latin-1 text), and a
    // decoder that carries such a byte over swallows the byte after it.
    // An LF ends any sequence, so whole lines decode as the whole output.
    const qsizetype lf = utf8.lastIndexOf('\n');
    if (lf < 0) {
        m_pending_bytes.append(utf8);
        return;
    }
    // Every decode ends at an LF, or the output: before the first, nothing
    // is pending and no line came.
    const bool at_start = m_pending.isEmpty() && lineCount() == 0;
    QString text;
    if (m_pending_bytes.isEmpty()) {
        text = decodeLines(utf8.first(lf + 1), at_start);
    } else {
        // A line cut by an earlier read is joined as bytes: "cd" pending and "e\nf" arriving
        // decode as "cde\n", and "f" waits.
        m_pending_bytes.append(utf8.first(lf + 1));
        text = decodeLines(m_pending_bytes, at_start);
        m_pending_bytes.clear();
    }
    m_pending_bytes.append(utf8.sliced(lf + 1));
    addText(text);
}

void KsDiffLineFeed::addText(const QString &text) {
    if (text.isEmpty() || isClosed())
        return;
    const qsizetype from = m_pending.size();
    m_pending.append(text);
    // Only what just came can hold the first line end.
    const qsizetype lf = QStringView(m_pending).sliced(from).lastIndexOf(u'\n');
    if (lf < 0)
        return;
    // lf counts from the new text: with "ab" pending and "c\nd" added, end is 2 + 1 + 1 = 4, so
    // "abc\n" is published and "d" stays.
    const qsizetype end = from + lf + 1;
    QString rest = m_pending.sliced(end);
    m_pending.truncate(end);
    publish(std::exchange(m_pending, std::move(rest)));
}

void KsDiffLineFeed::addLines(const QStringList &lines) {
    if (lines.isEmpty() || isClosed())
        return;
    publish(lines.join(u'\n') + u'\n');
}

void KsDiffLineFeed::finish() {
    // Leftover bytes belong behind the text in m_pending, so they go first; they hold no LF, so
    // addText only appends them and the next step ends the line.
    if (!m_pending_bytes.isEmpty())
        addText(decodeLines(std::exchange(m_pending_bytes, {}), m_pending.isEmpty() && lineCount() == 0));
    if (!m_pending.isEmpty() && !isClosed())
        publish(std::exchange(m_pending, {}) + u'\n');
    {
        std::lock_guard lock(m_mutex);
        // The first end stands: a finish after a fail, or the reverse, wakes nobody.
        if (m_end != End::none)
            return;
        m_end = End::finished;
    }
    post();
}

void KsDiffLineFeed::fail(const QString &why) {
    // An unfinished last line is dropped here, where finish would publish it.
    m_pending_bytes.clear();
    m_pending.clear();
    {
        std::lock_guard lock(m_mutex);
        if (m_end != End::none)
            return;
        m_end = End::failed;
        m_failure = why;
    }
    post();
}

void KsDiffLineFeed::fill(const std::function<void()> &read) {
    try {
        read();
    } catch (const KsCancelledError &) {
        fail(T_("cancelled"));
        throw;
    } catch (const KsError &error) {
        fail(error.message());
        throw;
    } catch (const std::exception &error) {
        fail(QString::fromLocal8Bit(error.what()));
        throw;
    } catch (...) {
        fail();
        throw;
    }
    finish();
}

void KsDiffLineFeed::post() {
    // One call on its way at a time: the GUI thread takes all that came.
    if (m_wake_posted.exchange(true))
        return;
    BackgroundWork *work = BackgroundWork::instance();
    if (!work)
        return;
    // The posted call shares ownership, so the feed lives until wake has run. The feed must
    // already be held by a shared_ptr.
    const std::shared_ptr<KsDiffLineFeed> self = shared_from_this();
    work->runInForeground([self] { self->wake(); }, QStringLiteral("KsDiffLineFeed.wake"));
}

void KsDiffLineFeed::wake() {
    // Cleared first: what comes from now on is posted again.
    m_wake_posted = false;
    if (m_open) {
        bool ready = false;
        {
            std::lock_guard lock(m_mutex);
            ready = readyLocked();
        }
        // m_open is emptied before the call, so it runs once. It may set the receiver, which then
        // runs in this same wake.
        if (ready)
            std::exchange(m_open, {})(shared_from_this());
    }
    if (m_receive)
        m_receive();
}

void KsDiffLineFeed::whenReady(std::function<void(const std::shared_ptr<KsDiffLineFeed> &)> open) {
    bool ready = false;
    {
        std::lock_guard lock(m_mutex);
        ready = readyLocked();
    }
    // Lines that come after the check bring a wake, which runs on this same thread and so finds
    // m_open stored.
    if (ready)
        open(shared_from_this());
    else
        m_open = std::move(open);
}

void KsDiffLineFeed::setReceiver(std::function<void()> receive) { m_receive = std::move(receive); }

void KsDiffLineFeed::close() {
    // A second call does nothing. Emptying the callbacks leaves a wake still on its way with
    // nothing to run, and the token is cancelled only if no end was recorded.
    if (m_closed.exchange(true))
        return;
    m_open = {};
    m_receive = {};
    if (!isEnded() && m_cancel_on_close)
        m_cancel_on_close->cancel();
}

// With first = 3 and 5 slices the caller gets the last two, with 5 nothing. Only pointers are
// copied; the slices are constant and need no lock to read.
std::vector<KsDiffLineFeed::SlicePtr> KsDiffLineFeed::slicesFrom(size_t first) const {
    std::lock_guard lock(m_mutex);
    if (first >= m_slices.size())
        return {};
    return {m_slices.begin() + qsizetype(first), m_slices.end()};
}

size_t KsDiffLineFeed::sliceCount() const {
    std::lock_guard lock(m_mutex);
    return m_slices.size();
}

bool KsDiffLineFeed::isEnded() const {
    std::lock_guard lock(m_mutex);
    return m_end != End::none;
}

bool KsDiffLineFeed::isFailed() const {
    std::lock_guard lock(m_mutex);
    return m_end == End::failed;
}

QString KsDiffLineFeed::failure() const {
    std::lock_guard lock(m_mutex);
    return m_failure;
}

// addOutput and finish call this too; m_mutex is not recursive, so the caller must not hold it.
qsizetype KsDiffLineFeed::lineCount() const {
    std::lock_guard lock(m_mutex);
    return m_line_count;
}

QStringList KsDiffLineFeed::allLines() const {
    QStringList lines;
    for (const SlicePtr &slice : slicesFrom(0))
        for (qsizetype i = 0; i < slice->lineCount(); ++i)
            lines.append(slice->line(i).toString());
    return lines;
}

QString KsDiffLineFeed::text() const {
    QString text;
    // Each slice ends with LF, so the texts join without a separator.
    for (const SlicePtr &slice : slicesFrom(0))
        text += slice->text;
    return text;
}
