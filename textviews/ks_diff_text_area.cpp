/*
 * Shows text held as a list of shared slices and converts between a line with an index, an offset
 * into the whole text, and a pixel. appendSlice records where each slice starts in lines and in
 * characters, and binary searches over those starts find the slice for a place. Painting,
 * hit-testing and cursor moves go through laid, which caches lines cut in pieces, and layoutOf,
 * which shapes a piece when it is first needed. Scrolling, resizing and painting call
 * measureLinesInSight, which prunes that cache and widens the horizontal range. Mouse and keys
 * move m_anchor and m_cursor, and selectionChanged then repaints and tells accessibility clients.
 */
#include "textviews/ks_diff_text_area.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// As a text edit's document margin.
constexpr int kMargin = 4;
// Lines longer than this are laid out in pieces of about this length.
constexpr qsizetype kPiece = 4096;
// Wide enough for any piece never to wrap.
constexpr qreal kNoWrap = 1e7;

bool isControl(QChar c) { return c.unicode() < 0x20 && c != u'\t'; }

// A piece ends before a character that belongs to the one before it.
qsizetype pieceEnd(QStringView line, qsizetype at) {
    // A cut inside a surrogate pair or before a combining mark would shape the two halves apart.
    // The piece grows past its nominal length instead, at most to the end of the line.
    while (at < line.size() && (line[at].isLowSurrogate() || line[at].isMark()))
        ++at;
    return at;
}

// The text a line's part is laid out from: control characters other than
// the tab take no room but keep their place, so that an index of the text
// is the index of the line.
QString shownText(QStringView part) {
    QString text = part.toString();
    // The zero-width space is one UTF-16 unit, as is the character it replaces, so cursor
    // positions in the layout need no translation.
    for (QChar &c : text)
        if (isControl(c))
            c = QChar(0x200B);
    return text;
}

// The text of a selection, made when a program asks for it: a copy of any
// size leaves the GUI thread at once, and the lines stay even after the
// window has gone.
class KsSlicesText : public QMimeData {
public:
    // The range is in offsets into the joined text of all the slices. Only the list of pointers is
    // kept here; no characters are copied until retrieveData runs.
    KsSlicesText(std::vector<KsDiffLineFeed::SlicePtr> slices, qsizetype from, qsizetype to)
        : m_slices(std::move(slices)), m_from(from), m_to(to) {}

    QStringList formats() const override { return {QStringLiteral("text/plain")}; }
    bool hasFormat(const QString &mime) const override { return mime == u"text/plain"; }

protected:
    QVariant retrieveData(const QString &mime, QMetaType type) const override {
        Q_UNUSED(type);
        if (mime != u"text/plain")
            return {};
        // The text is put together on the first request and kept for later ones, which is why the
        // members are mutable in a const method.
        if (!m_made) {
            m_text.reserve(m_to - m_from);
            qsizetype at = 0;
            for (const KsDiffLineFeed::SlicePtr &slice : m_slices) {
                const qsizetype size = slice->text.size();
                // The range is cut to this slice in the slice's own offsets. With two slices of 10
                // characters and the range 5 to 12, the first gives 5 to 10 and the second 0 to 2.
                // A slice wholly before or after the range ends with first not below last and adds
                // nothing.
                const qsizetype first = std::max(m_from - at, qsizetype(0));
                const qsizetype last = std::min(m_to - at, size);
                if (first < last)
                    m_text.append(QStringView(slice->text).sliced(first, last - first));
                at += size;
            }
            m_made = true;
        }
        return m_text;
    }

private:
    std::vector<KsDiffLineFeed::SlicePtr> m_slices;
    qsizetype m_from, m_to;
    mutable QString m_text;
    mutable bool m_made = false;
};

// Passed to moved() as a plain int, because the header declares that method without knowing this
// enum; moved() casts it back.
enum Move {
    next_char,
    previous_char,
    next_word,
    previous_word,
    next_line,
    previous_line,
    next_page,
    previous_page,
    start_of_line,
    end_of_line,
    start_of_document,
    end_of_document,
};

struct KeyMove {
    QKeySequence::StandardKey key;
    Move move;
};
// Only the selecting keys are listed. Keys that scroll without selecting are handled in
// keyPressEvent or by the base class.
constexpr KeyMove kSelectKeys[] = {
    {QKeySequence::SelectNextChar, next_char},
    {QKeySequence::SelectPreviousChar, previous_char},
    {QKeySequence::SelectNextWord, next_word},
    {QKeySequence::SelectPreviousWord, previous_word},
    {QKeySequence::SelectNextLine, next_line},
    {QKeySequence::SelectPreviousLine, previous_line},
    {QKeySequence::SelectNextPage, next_page},
    {QKeySequence::SelectPreviousPage, previous_page},
    {QKeySequence::SelectStartOfLine, start_of_line},
    {QKeySequence::SelectEndOfLine, end_of_line},
    {QKeySequence::SelectStartOfDocument, start_of_document},
    {QKeySequence::SelectEndOfDocument, end_of_document},
};

}  // namespace

KsDiffTextArea::KsDiffTextArea(QWidget *parent) : QAbstractScrollArea(parent) {
    // A function-local static runs its initializer once per process, so the factory is installed
    // with the first area and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&ksAccessibleDiffTextArea);
        return true;
    }();
    Q_UNUSED(accessible);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // Lines scrolled into sight may be wider than those measured before, so the horizontal range
    // has to be brought up to date on each vertical move.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureLinesInSight(); });
    setTextFont(font());
}

KsDiffTextArea::~KsDiffTextArea() = default;

// Everything measured in the old font is dropped: cached layouts, the places of pieces, which are
// multiples of m_char_width, and the widest line. The scroll ranges are set before measuring
// because they depend on the new line height. The lower bounds of 1 keep later divisions by the
// line height valid even for a font with empty metrics.
void KsDiffTextArea::setTextFont(const QFont &font) {
    m_font = font;
    const QFontMetricsF metrics(m_font);
    m_char_width = std::max<qreal>(1, metrics.horizontalAdvance(u'm'));
    m_tab_width = std::max<qreal>(1, KsDiffLineFeed::tab_width * metrics.horizontalAdvance(u' '));
    m_line_height = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_plain = QTextCharFormat();
    m_plain.setFont(m_font);
    m_laid.clear();
    m_widest = 0;
    updateScrollBars();
    measureLinesInSight();
    viewport()->update();
}

// Nothing is laid out again, since layouts are made in m_font and a line's format gives only its
// colours while painting.
void KsDiffTextArea::setFormatOfLine(FormatOfLine format_of_line) {
    m_format_of_line = std::move(format_of_line);
    viewport()->update();
}

void KsDiffTextArea::appendSlice(KsDiffLineFeed::SlicePtr slice) {
    // Skipping empty slices keeps m_first_lines strictly increasing, so the search for a line
    // finds just one slice.
    if (!slice || slice->lineCount() == 0)
        return;
    const qsizetype before = m_line_count;
    m_first_lines.push_back(m_line_count);
    m_first_offsets.push_back(m_text_size);
    m_line_count += slice->lineCount();
    m_text_size += slice->text.size();
    // The empty last line becomes the slice's first.
    m_laid.erase(before);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent inserted(this, int(std::min<qsizetype>(m_first_offsets.back(), INT_MAX)),
                                            slice->text);
        QAccessible::updateAccessibility(&inserted);
    }
    m_slices.push_back(std::move(slice));
    updateScrollBars();
    // The index of the first new line is compared with the row just below the last whole one,
    // which may be partly visible. Slices landing further down change only the scroll range and
    // need no repaint.
    if (before <= firstShownLine() + rowsInSight()) {
        measureLinesInSight();
        viewport()->update();
    }
}

QStringView KsDiffTextArea::lineAt(qsizetype line) const {
    if (line < 0 || line >= m_line_count)
        return {};
    const auto it = std::upper_bound(m_first_lines.begin(), m_first_lines.end(), line);
    const size_t k = size_t(it - m_first_lines.begin()) - 1;
    return m_slices[k]->line(line - m_first_lines[k]);
}

QTextCharFormat KsDiffTextArea::lineFormat(qsizetype line) const {
    if (line < 0 || line >= m_line_count || !m_format_of_line)
        return m_plain;
    return m_format_of_line(lineAt(line));
}

QString KsDiffTextArea::toPlainText() const { return textBetween(0, m_text_size); }

QString KsDiffTextArea::textBetween(qsizetype from, qsizetype to) const {
    // The end is clamped against the clamped start, so a reversed range gives an empty text and
    // not a negative length.
    from = std::clamp<qsizetype>(from, 0, m_text_size);
    to = std::clamp<qsizetype>(to, from, m_text_size);
    return KsSlicesText(m_slices, from, to).text();
}

// The vertical bar counts lines, not pixels, so its value is the line index itself.
qsizetype KsDiffTextArea::firstShownLine() const { return verticalScrollBar()->value(); }

int KsDiffTextArea::firstShownPixel() const { return horizontalScrollBar()->value(); }

void KsDiffTextArea::scrollToStart() {
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void KsDiffTextArea::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

// Counts whole rows only, below the top margin: a height of 404 with lines of 16 gives 25. At
// least one is reported, so that paging moves even in a tiny window.
int KsDiffTextArea::rowsInSight() const { return std::max(1, (viewport()->height() - kMargin) / m_line_height); }

void KsDiffTextArea::updateScrollBars() {
    const int rows = rowsInSight();
    QScrollBar *vertical = verticalScrollBar();
    // The furthest position puts the empty last line on the bottom row. With 100 lines of text and
    // 25 rows in sight, lineCount() is 101 and the maximum is 76.
    vertical->setRange(0, int(std::clamp<qsizetype>(lineCount() - rows, 0, INT_MAX)));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    // As wide as the widest line laid out so far, as drawn: lines come in
    // sight, and are laid out, as they are scrolled to. One column more for
    // the line end.
    QScrollBar *horizontal = horizontalScrollBar();
    const qreal width = 2 * kMargin + m_widest + m_char_width;
    horizontal->setRange(0, int(std::clamp<qreal>(std::ceil(width) - viewport()->width(), 0, INT_MAX)));
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setSingleStep(std::max(1, int(2 * m_char_width)));
}

// Returns the cached entry, or makes one that has piece bounds but no layouts yet. The reference
// stays valid while other lines are added to the map, but not once measureLinesInSight has erased
// the entry, so don't hold it across that call. An entry has at least one piece, even for an empty
// line, which pieceOfIndex and indexAtX rely on.
KsDiffTextArea::Laid &KsDiffTextArea::laid(qsizetype line) const {
    if (const auto it = m_laid.find(line); it != m_laid.end())
        return it->second;
    Laid laid;
    const QStringView text = lineAt(line);
    if (text.size() <= kPiece) {
        laid.pieces.push_back({0, text.size(), 0, {}});
    } else {
        // Each piece where its columns put it: no piece needs those before
        // it laid out.
        qsizetype from = 0;
        qsizetype columns = 0;
        while (from < text.size()) {
            // Each round advances by up to kPiece characters, or a little more where pieceEnd
            // moves the cut. A line of 10000 plain characters becomes 0 to 4096, 4096 to 8192 and
            // 8192 to 10000.
            const qsizetype to = pieceEnd(text, std::min(from + kPiece, text.size()));
            laid.pieces.push_back({from, to, qreal(columns) * m_char_width, {}});
            columns += KsDiffLineFeed::columnsOf(text.sliced(from, to - from));
            from = to;
        }
    }
    return m_laid.emplace(line, std::move(laid)).first->second;
}

// Shapes the piece on first use and keeps the result in it. With wrapping off and a huge line
// width there is a single text line, so callers read lineAt(0) and check that it is valid.
QTextLayout &KsDiffTextArea::layoutOf(qsizetype line, Piece &piece) const {
    if (piece.layout)
        return *piece.layout;
    piece.layout =
        std::make_shared<QTextLayout>(shownText(lineAt(line).sliced(piece.from, piece.to - piece.from)), m_font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // A fixed direction keeps the line starting at the left edge even when its first letters
    // belong to a right-to-left script.
    option.setTextDirection(Qt::LeftToRight);
    option.setTabStopDistance(m_tab_width);
    piece.layout->setTextOption(option);
    piece.layout->setCacheEnabled(true);
    piece.layout->beginLayout();
    QTextLine text_line = piece.layout->createLine();
    if (text_line.isValid()) {
        text_line.setLineWidth(kNoWrap);
        text_line.setPosition(QPointF(0, 0));
    }
    piece.layout->endLayout();
    return *piece.layout;
}

// An index on a cut belongs to the later piece: 4096 gives the second piece when that one starts
// there. The index at the end of the line gives the last piece.
KsDiffTextArea::Piece &KsDiffTextArea::pieceOfIndex(Laid &laid, qsizetype index) const {
    const auto it = std::upper_bound(laid.pieces.begin(), laid.pieces.end(), index,
                                     [](qsizetype i, const Piece &p) { return i < p.from; });
    return it == laid.pieces.begin() ? laid.pieces.front() : *(it - 1);
}

// The piece's place in the line plus the cursor's place within the piece, so only that one piece
// gets shaped. The empty last line has no slice behind it and answers 0.
qreal KsDiffTextArea::xOf(const Position &position) const {
    if (position.line >= m_line_count)
        return 0;
    Laid &l = laid(position.line);
    Piece &piece = pieceOfIndex(l, position.index);
    QTextLayout &layout = layoutOf(position.line, piece);
    const QTextLine text_line = layout.lineAt(0);
    if (!text_line.isValid())
        return piece.x;
    const int at = int(std::clamp<qsizetype>(position.index - piece.from, 0, piece.to - piece.from));
    return piece.x + text_line.cursorToX(at);
}

// Measures the end position, so for a long line only its last piece is shaped.
qreal KsDiffTextArea::widthOf(qsizetype line) const {
    if (line >= m_line_count)
        return 0;
    return xOf({line, lineAt(line).size()});
}

// The reverse of xOf: the last piece placed at or before x is taken, and the cursor snaps to the
// nearest gap between characters. A point on the right half of a glyph therefore gives the index
// after it.
qsizetype KsDiffTextArea::indexAtX(qsizetype line, qreal x) const {
    if (line >= m_line_count)
        return 0;
    Laid &l = laid(line);
    const auto it =
        std::upper_bound(l.pieces.begin(), l.pieces.end(), x, [](qreal v, const Piece &p) { return v < p.x; });
    Piece &piece = it == l.pieces.begin() ? l.pieces.front() : *(it - 1);
    const QTextLine text_line = layoutOf(line, piece).lineAt(0);
    if (!text_line.isValid())
        return piece.from;
    return piece.from + text_line.xToCursor(x - piece.x, QTextLine::CursorBetweenCharacters);
}

void KsDiffTextArea::measureLinesInSight() {
    // Laid-out lines out of sight go, so that only a screenful is kept.
    const qsizetype top = firstShownLine();
    // Two rows more than fit cover lines cut off at the bottom edge and by the margin.
    const qsizetype rows = viewport()->height() / m_line_height + 2;
    // The slack avoids a sweep of the cache on each scroll step. A height of 400 with lines of 16
    // gives 27 rows, so nothing is dropped until more than 172 lines are cached.
    if (qsizetype(m_laid.size()) > 4 * rows + 64)
        std::erase_if(m_laid, [&](const auto &entry) { return entry.first < top || entry.first >= top + rows; });
    qreal widest = m_widest;
    for (qsizetype line = top; line < std::min(top + rows, m_line_count); ++line)
        widest = std::max(widest, widthOf(line));
    if (widest > m_widest) {
        // Stored before the scroll bars change, because a new range can move the vertical value,
        // whose signal calls this method again. The nested call then compares with the new width.
        m_widest = widest;
        updateScrollBars();
    }
}

QPointF KsDiffTextArea::pointOf(qsizetype line, qsizetype index) const {
    return {kMargin + xOf({line, index}) - firstShownPixel(),
            qreal(kMargin + (line - firstShownLine()) * m_line_height)};
}

void KsDiffTextArea::paintEvent(QPaintEvent *event) {
    // Must come before any laid() reference is taken below, since it may erase cache entries.
    measureLinesInSight();
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    painter.setFont(m_font);
    const qreal shift = firstShownPixel();
    // Left and right are the viewport's edges in the text's own pixels, the same scale as
    // Piece::x, so pieces can be tested without converting each one.
    const qreal left = shift - kMargin;
    const qreal right = left + viewport()->width();
    // Positions compare by line and then by index, so this puts the ends in text order even when
    // the selection was dragged backwards.
    const Position start = std::min(m_anchor, m_cursor);
    const Position end = std::max(m_anchor, m_cursor);
    QTextLayout::FormatRange highlight;
    highlight.format.setBackground(palette().brush(QPalette::Highlight));
    highlight.format.setForeground(palette().brush(QPalette::HighlightedText));
    const qsizetype top = firstShownLine();
    const int rows = viewport()->height() / m_line_height + 2;
    for (int row = 0; row < rows; ++row) {
        const qsizetype line = top + row;
        if (line >= lineCount())
            break;
        const int y = kMargin + row * m_line_height;
        if (y + m_line_height < event->rect().top() || y > event->rect().bottom())
            continue;
        const bool selected = hasSelection() && line >= start.line && line <= end.line;
        const qsizetype first = selected && line == start.line ? start.index : 0;
        const qsizetype last = selected && line == end.line ? end.index : LLONG_MAX;
        if (line < m_line_count) {
            const QTextCharFormat format = lineFormat(line);
            Laid &l = laid(line);
            for (size_t k = 0; k < l.pieces.size(); ++k) {
                Piece &piece = l.pieces[k];
                // A piece may reach past where the next is placed.
                const qreal next = k + 2 < l.pieces.size() ? l.pieces[k + 2].x : qreal(INFINITY);
                if (piece.x > right)
                    break;
                // Testing against the piece after the next keeps one whose glyphs run wider than
                // its columns from vanishing too early. With pieces at 0, 30000 and 60000 and the
                // left edge at 40000, the first is still drawn.
                if (next < left)
                    continue;
                QTextLayout &layout = layoutOf(line, piece);
                const QTextLine text_line = layout.lineAt(0);
                if (!text_line.isValid())
                    continue;
                const QPointF at(kMargin + piece.x - shift, y);
                painter.fillRect(QRectF(at.x(), y, text_line.naturalTextWidth(), m_line_height), format.background());
                painter.setPen(format.foreground().color());
                QList<QTextLayout::FormatRange> selections;
                const qsizetype from = std::max(first, piece.from);
                const qsizetype to = std::min(last, piece.to);
                if (selected && from < to) {
                    // The range is relative to the piece. Selecting 4000 to 5000 across a cut at
                    // 4096 gives start 4000 with length 96, then start 0 with length 904.
                    highlight.start = int(from - piece.from);
                    highlight.length = int(to - from);
                    selections.append(highlight);
                }
                layout.draw(&painter, at, selections);
            }
        }
        // A line end inside the selection shows as one more column.
        if (selected && line < end.line) {
            // This also makes a selected empty line visible, as it has no glyphs to highlight. The
            // last selected line gets no such column because the selection ends within it.
            const qreal x = kMargin + widthOf(line) - shift;
            painter.fillRect(QRectF(x, y, m_char_width, m_line_height), palette().brush(QPalette::Highlight));
        }
    }
}

void KsDiffTextArea::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    measureLinesInSight();
}

KsDiffTextArea::Position KsDiffTextArea::positionAt(const QPoint &point) const {
    const qsizetype row = (point.y() - kMargin) >= 0 ? (point.y() - kMargin) / m_line_height : -1;
    const qsizetype line = std::clamp<qsizetype>(firstShownLine() + row, 0, lineCount() - 1);
    const qsizetype index = indexAtX(line, point.x() - kMargin + firstShownPixel());
    return {line, std::clamp<qsizetype>(index, 0, lineAt(line).size())};
}

// Adds the slice's offset, the line's start in the slice and the index, which is limited to the
// line's length. The empty last line maps to the end of the text.
qsizetype KsDiffTextArea::offsetOf(const Position &position) const {
    if (position.line >= m_line_count || m_slices.empty())
        return m_text_size;
    const auto it = std::upper_bound(m_first_lines.begin(), m_first_lines.end(), position.line);
    const size_t k = size_t(it - m_first_lines.begin()) - 1;
    const qsizetype i = position.line - m_first_lines[k];
    const qsizetype index = std::clamp<qsizetype>(position.index, 0, m_slices[k]->line(i).size());
    return m_first_offsets[k] + m_slices[k]->starts[size_t(i)] + index;
}

KsDiffTextArea::Position KsDiffTextArea::positionOf(qsizetype offset) const {
    if (offset >= m_text_size || m_slices.empty())
        return {m_line_count, 0};
    offset = std::max<qsizetype>(offset, 0);
    const auto it = std::upper_bound(m_first_offsets.begin(), m_first_offsets.end(), offset);
    const size_t k = size_t(it - m_first_offsets.begin()) - 1;
    const std::vector<qsizetype> &starts = m_slices[k]->starts;
    const qsizetype in_slice = offset - m_first_offsets[k];
    const size_t i = size_t(std::upper_bound(starts.begin(), starts.end(), in_slice) - starts.begin()) - 1;
    return {m_first_lines[k] + qsizetype(i), in_slice - starts[i]};
}

qsizetype KsDiffTextArea::selectionStart() const { return offsetOf(std::min(m_anchor, m_cursor)); }

qsizetype KsDiffTextArea::selectionEnd() const { return offsetOf(std::max(m_anchor, m_cursor)); }

void KsDiffTextArea::setSelection(qsizetype anchor, qsizetype cursor) {
    m_anchor = positionOf(anchor);
    m_cursor = positionOf(cursor);
    selectionChanged();
}

qsizetype KsDiffTextArea::offsetAtPoint(const QPoint &viewport_point) const {
    return offsetOf(positionAt(viewport_point));
}

QRectF KsDiffTextArea::characterRect(qsizetype offset) const {
    const Position p = positionOf(offset);
    const QPointF at = pointOf(p.line, p.index);
    const qreal next = p.index < lineAt(p.line).size() ? pointOf(p.line, p.index + 1).x() : at.x() + m_char_width;
    // Zero-width characters would otherwise have an empty box, so the width is at least one pixel.
    return QRectF(at, QSizeF(std::max<qreal>(next - at.x(), 1), m_line_height));
}

// To be called after each change of m_anchor or m_cursor; it does not check whether they differ
// from before. Accessibility offsets are ints, hence the cap.
void KsDiffTextArea::selectionChanged() {
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, int(std::min<qsizetype>(selectionStart(), INT_MAX)),
                                            int(std::min<qsizetype>(selectionEnd(), INT_MAX)));
        QAccessible::updateAccessibility(&event);
    }
}

void KsDiffTextArea::selectWordAt(const Position &position) {
    const QStringView text = lineAt(position.line);
    if (text.isEmpty())
        return;
    // Of a long line, the piece around the position is enough for a word.
    const qsizetype from = std::max<qsizetype>(0, position.index - kPiece);
    // For index 10000 in a very long line the part runs from 5904 to 14096, and the position
    // within it is 4096. The results are shifted back by from when stored.
    const qsizetype to = std::min(text.size(), position.index + kPiece);
    const QString part = text.sliced(from, to - from).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, part);
    const qsizetype at = position.index - from;
    finder.setPosition(at);
    // At the very start of a word, stepping back would take in what precedes it, so the position
    // itself is kept. Both boundary calls answer -1 when there is none, which the checks below
    // turn into the ends of the part.
    qsizetype start = finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                          ? at
                          : finder.toPreviousBoundary();
    finder.setPosition(at);
    qsizetype end = finder.toNextBoundary();
    if (start < 0)
        start = 0;
    if (end < 0)
        end = part.size();
    m_anchor = {position.line, from + start};
    m_cursor = {position.line, from + end};
    selectionChanged();
}

void KsDiffTextArea::selectLineAt(const Position &position) {
    m_anchor = {position.line, 0};
    // Ending at the start of the next line includes this line's end in the selection. Each line of
    // the text has such a successor; only the empty last line takes the other branch.
    m_cursor = position.line + 1 < lineCount() ? Position{position.line + 1, 0}
                                               : Position{position.line, lineAt(position.line).size()};
    selectionChanged();
}

void KsDiffTextArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const bool triple = m_double_clicked &&
                        event->timestamp() - m_double_click_time <
                            qulonglong(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
                        (point - m_double_click_point).manhattanLength() < QApplication::startDragDistance();
    // Cleared on each left press, so a fourth click starts an ordinary selection and not another
    // triple click.
    m_double_clicked = false;
    if (triple) {
        selectLineAt(positionAt(point));
        return;
    }
    m_cursor = positionAt(point);
    // With Shift the old anchor stays and the selection stretches to the new cursor.
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    m_selecting = true;
    selectionChanged();
}

void KsDiffTextArea::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    m_double_clicked = true;
    m_double_click_time = event->timestamp();
    m_double_click_point = event->position().toPoint();
    // Moving the mouse with the button still down would otherwise go through dragTo and replace
    // the selected word.
    m_selecting = false;
    selectWordAt(positionAt(m_double_click_point));
}

void KsDiffTextArea::dragTo(const QPoint &point) {
    // Past an edge the text follows the mouse.
    if (point.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (point.x() < 0)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (point.x() > viewport()->width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Read after the scrolling above, so the cursor lands on the text now under the mouse.
    m_cursor = positionAt(point);
    selectionChanged();
}

void KsDiffTextArea::mouseMoveEvent(QMouseEvent *event) {
    if (m_selecting && (event->buttons() & Qt::LeftButton))
        dragTo(event->position().toPoint());
    else
        QAbstractScrollArea::mouseMoveEvent(event);
}

void KsDiffTextArea::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    // Platforms with a primary selection, such as X11, get the selected text on release. The
    // clipboard takes ownership of the mime data.
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard && clipboard->supportsSelection())
        clipboard->setMimeData(new KsSlicesText(m_slices, selectionStart(), selectionEnd()), QClipboard::Selection);
}

KsDiffTextArea::Position KsDiffTextArea::moved(const Position &from, int key_move) const {
    const QStringView text = lineAt(from.line);
    const auto within = [&](QTextLayout::CursorMode mode, bool forward) -> Position {
        Laid &l = laid(from.line);
        // Going back from a cut has to use the piece before it. From index 4096 the lookup uses
        // 4095, which finds the first piece, where 4096 is the end position and a step back is
        // possible.
        Piece &piece = pieceOfIndex(l, forward ? from.index : std::max<qsizetype>(from.index - 1, 0));
        QTextLayout &layout = layoutOf(from.line, piece);
        const int at = int(from.index - piece.from);
        const int to = forward ? layout.nextCursorPosition(at, mode) : layout.previousCursorPosition(at, mode);
        return {from.line, piece.from + to};
    };
    switch (Move(key_move)) {
    case next_char:
    case next_word:
        if (from.index >= text.size())
            return from.line + 1 < lineCount() ? Position{from.line + 1, 0} : from;
        return within(key_move == next_char ? QTextLayout::SkipCharacters : QTextLayout::SkipWords, true);
    case previous_char:
    case previous_word:
        if (from.index <= 0)
            return from.line > 0 ? Position{from.line - 1, lineAt(from.line - 1).size()} : from;
        return within(key_move == previous_char ? QTextLayout::SkipCharacters : QTextLayout::SkipWords, false);
    case next_line:
    case previous_line:
    case next_page:
    case previous_page: {
        const qsizetype step = key_move == next_line       ? 1
                               : key_move == previous_line ? -1
                               : key_move == next_page     ? rowsInSight()
                                                           : -rowsInSight();
        const qsizetype line = std::clamp<qsizetype>(from.line + step, 0, lineCount() - 1);
        if (line == from.line)
            return step > 0 ? Position{line, text.size()} : Position{line, 0};
        // The pixel position is carried over and not the index, so the cursor moves straight up or
        // down even when tabs or wide characters differ between the lines.
        return {line, indexAtX(line, xOf(from))};
    }
    case start_of_line:
        return {from.line, 0};
    case end_of_line:
        return {from.line, text.size()};
    case start_of_document:
        return {};
    case end_of_document:
        return {lineCount() - 1, 0};
    }
    return from;
}

void KsDiffTextArea::ensureVisible(const Position &position) {
    const qsizetype top = firstShownLine();
    const int rows = rowsInSight();
    if (position.line < top)
        verticalScrollBar()->setValue(int(std::min<qsizetype>(position.line, INT_MAX)));
    else if (position.line >= top + rows)
        verticalScrollBar()->setValue(int(std::min<qsizetype>(position.line - rows + 1, INT_MAX)));
    const qreal x = xOf(position);
    // The range has to grow first, because a scroll bar clamps the value it is given and the
    // position might lie beyond what has been measured.
    m_widest = std::max(m_widest, x);
    updateScrollBars();
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    if (x < firstShownPixel())
        horizontalScrollBar()->setValue(int(std::floor(x)));
    else if (x + m_char_width > firstShownPixel() + width)
        horizontalScrollBar()->setValue(int(std::ceil(x + m_char_width - width)));
}

void KsDiffTextArea::keyPressEvent(QKeyEvent *event) {
    if (event == QKeySequence::Copy)
        copy();
    else if (event == QKeySequence::SelectAll)
        selectAll();
    else if (event == QKeySequence::MoveToStartOfDocument)
        scrollToStart();
    else if (event == QKeySequence::MoveToEndOfDocument)
        scrollToEnd();
    else {
        // The search comes after the copying and document keys. A key not found goes to the base
        // class, which scrolls or ignores it, and the early return leaves its accepted state as
        // the base class set it.
        const auto select = std::find_if(std::begin(kSelectKeys), std::end(kSelectKeys),
                                         [&](const KeyMove &k) { return event == k.key; });
        if (select == std::end(kSelectKeys)) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        m_cursor = moved(m_cursor, select->move);
        ensureVisible(m_cursor);
        selectionChanged();
    }
    event->accept();
}

void KsDiffTextArea::contextMenuEvent(QContextMenuEvent *event) {
    // The entries and texts of a read-only text edit's menu.
    QMenu menu(this);
    // Looked up in the context of Qt's own text control, so Qt's translations apply to these
    // entries.
    QAction *copy_entry = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"));
    copy_entry->setShortcut(QKeySequence::Copy);
    copy_entry->setEnabled(hasSelection());
    connect(copy_entry, &QAction::triggered, this, [this] { copy(); });
    menu.addSeparator();
    QAction *all_entry = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"));
    all_entry->setShortcut(QKeySequence::SelectAll);
    all_entry->setEnabled(!isEmpty());
    connect(all_entry, &QAction::triggered, this, [this] { selectAll(); });
    menu.exec(event->globalPos());
}

QString KsDiffTextArea::selectedText() const { return textBetween(selectionStart(), selectionEnd()); }

void KsDiffTextArea::selectAll() {
    m_anchor = {};
    m_cursor = {lineCount() - 1, 0};
    selectionChanged();
}

void KsDiffTextArea::copy() const {
    // An empty selection leaves the clipboard as it was. Otherwise the clipboard receives, and
    // then owns, an object that shares the slices.
    if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && hasSelection())
        clipboard->setMimeData(new KsSlicesText(m_slices, selectionStart(), selectionEnd()));
}
