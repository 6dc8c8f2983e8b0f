#include "textviews/ks_diff_text_area.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// As a text edit's document margin.
constexpr int kMargin = 4;
constexpr qsizetype kTab = KsDiffLineFeed::tab_width;

bool isControl(QChar c) { return c.unicode() < 0x20 && c != u'\t'; }

struct Walk {
    qsizetype index = 0;
    qsizetype column = 0;
};

// To the first character whose columns reach `column`: a tab that covers
// it stops the walk at the tab. Runs of plain characters go in one step.
Walk walkToColumn(QStringView line, qsizetype column) {
    const qsizetype n = line.size();
    const QChar *const data = line.data();
    Walk w;
    while (w.index < n && w.column < column) {
        const qsizetype room = std::min(n - w.index, column - w.column);
        qsizetype run = 0;
        while (run < room && data[w.index + run].unicode() >= 0x20)
            ++run;
        w.index += run;
        w.column += run;
        if (w.index >= n || w.column >= column)
            break;
        if (data[w.index] == u'\t') {
            const qsizetype next = (w.column / kTab + 1) * kTab;
            if (next > column)
                break;
            w.column = next;
        }
        ++w.index;
    }
    return w;
}

}  // namespace

qsizetype ksColumnOfIndex(QStringView line, qsizetype index) {
    return KsDiffLineFeed::columnsOf(line.first(std::clamp<qsizetype>(index, 0, line.size())));
}

qsizetype ksIndexOfColumn(QStringView line, qsizetype column) {
    const Walk w = walkToColumn(line, column);
    if (w.index < line.size() && line[w.index] == u'\t' && w.column < column) {
        // Inside a tab: the nearer of its two sides.
        const qsizetype next = (w.column / kTab + 1) * kTab;
        return column - w.column < next - column ? w.index : w.index + 1;
    }
    return w.index;
}

KsShownPiece ksShownPiece(QStringView line, qsizetype from, qsizetype to) {
    const qsizetype n = line.size();
    Walk w = walkToColumn(line, from);
    // Never half a pair of surrogates.
    if (w.index > 0 && w.index < n && line[w.index].isLowSurrogate()) {
        ++w.index;
        ++w.column;
    }
    KsShownPiece piece;
    piece.column = w.column;
    qsizetype column = w.column;
    qsizetype i = w.index;
    piece.text.reserve(std::max<qsizetype>(0, std::min(n - i, to - column)));
    for (; i < n && column < to; ++i) {
        const QChar c = line[i];
        if (c == u'\t') {
            const qsizetype next = (column / kTab + 1) * kTab;
            piece.text.append(QString(next - column, u' '));
            column = next;
        } else if (!isControl(c)) {
            piece.text.append(c);
            ++column;
        }
    }
    if (i < n && line[i].isLowSurrogate() && !piece.text.isEmpty() && piece.text.back().isHighSurrogate())
        piece.text.append(line[i]);
    return piece;
}

KsDiffTextArea::KsDiffTextArea(QWidget *parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setTextFont(font());
}

void KsDiffTextArea::setTextFont(const QFont &font) {
    m_font = font;
    const QFontMetricsF metrics(m_font);
    m_char_width = std::max<qreal>(1, metrics.horizontalAdvance(u'm'));
    m_line_height = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
    m_plain = QTextCharFormat();
    m_plain.setFont(m_font);
    updateScrollBars();
    viewport()->update();
}

void KsDiffTextArea::setFormatOfLine(FormatOfLine format_of_line) {
    m_format_of_line = std::move(format_of_line);
    viewport()->update();
}

void KsDiffTextArea::appendSlice(KsDiffLineFeed::SlicePtr slice) {
    if (!slice || slice->lineCount() == 0)
        return;
    const qsizetype before = m_line_count;
    m_first_lines.push_back(m_line_count);
    m_line_count += slice->lineCount();
    m_columns = std::max(m_columns, slice->columns);
    m_slices.push_back(std::move(slice));
    updateScrollBars();
    // The new lines start where the empty last line was.
    if (before <= firstShownLine() + rowsInSight())
        viewport()->update();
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

QString KsDiffTextArea::toPlainText() const {
    QString text;
    for (const KsDiffLineFeed::SlicePtr &slice : m_slices)
        text += slice->text;
    return text;
}

qsizetype KsDiffTextArea::firstShownLine() const { return verticalScrollBar()->value(); }

int KsDiffTextArea::firstShownPixel() const { return horizontalScrollBar()->value(); }

void KsDiffTextArea::scrollToStart() {
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void KsDiffTextArea::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

int KsDiffTextArea::rowsInSight() const {
    return std::max(1, (viewport()->height() - kMargin) / m_line_height);
}

void KsDiffTextArea::updateScrollBars() {
    const int rows = rowsInSight();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(std::clamp<qsizetype>(lineCount() - rows, 0, INT_MAX)));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    QScrollBar *horizontal = horizontalScrollBar();
    const qreal width = 2 * kMargin + qreal(m_columns + 1) * m_char_width;
    horizontal->setRange(0, int(std::clamp<qreal>(std::ceil(width) - viewport()->width(), 0, INT_MAX)));
    horizontal->setPageStep(std::max(1, viewport()->width()));
    horizontal->setSingleStep(std::max(1, int(2 * m_char_width)));
}

QPointF KsDiffTextArea::pointOf(qsizetype line, qsizetype column) const {
    return {kMargin + qreal(column) * m_char_width - firstShownPixel(),
            qreal(kMargin + (line - firstShownLine()) * m_line_height)};
}

void KsDiffTextArea::paintEvent(QPaintEvent *event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    painter.setFont(m_font);
    const qreal shift = firstShownPixel();
    const int width = viewport()->width();
    const qsizetype from = std::max<qsizetype>(0, qsizetype(std::floor((shift - kMargin) / m_char_width)));
    const qsizetype to = qsizetype(std::ceil((shift - kMargin + width) / m_char_width)) + 1;
    const Position start = std::min(m_anchor, m_cursor);
    const Position end = std::max(m_anchor, m_cursor);
    const qsizetype top = firstShownLine();
    const int rows = viewport()->height() / m_line_height + 2;
    for (int row = 0; row < rows; ++row) {
        const qsizetype line = top + row;
        if (line >= lineCount())
            break;
        const int y = kMargin + row * m_line_height;
        if (y + m_line_height < event->rect().top() || y > event->rect().bottom())
            continue;
        const QStringView text = lineAt(line);
        const KsShownPiece piece = ksShownPiece(text, from, to);
        const QTextCharFormat format = lineFormat(line);
        const qreal x = kMargin + qreal(piece.column) * m_char_width - shift;
        if (!piece.text.isEmpty()) {
            painter.fillRect(QRectF(x, y, qreal(piece.text.size()) * m_char_width, m_line_height),
                             format.background());
            painter.setPen(format.foreground().color());
            painter.drawText(QPointF(x, y + m_ascent), piece.text);
        }
        if (!hasSelection() || line < start.line || line > end.line)
            continue;
        const qsizetype first = line == start.line ? ksColumnOfIndex(text, start.index) : 0;
        // A line end inside the selection shows as one more column.
        const qsizetype last = line == end.line ? ksColumnOfIndex(text, end.index) : KsDiffLineFeed::columnsOf(text) + 1;
        const QRectF selected = QRectF(kMargin + qreal(first) * m_char_width - shift, y,
                                       qreal(last - first) * m_char_width, m_line_height)
                                    .intersected(QRectF(viewport()->rect()));
        if (selected.isEmpty())
            continue;
        painter.fillRect(selected, palette().brush(QPalette::Highlight));
        painter.save();
        painter.setClipRect(selected);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(QPointF(x, y + m_ascent), piece.text);
        painter.restore();
    }
}

void KsDiffTextArea::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

KsDiffTextArea::Position KsDiffTextArea::positionAt(const QPoint &point) const {
    const qsizetype row = (point.y() - kMargin) >= 0 ? (point.y() - kMargin) / m_line_height : -1;
    const qsizetype line = std::clamp<qsizetype>(firstShownLine() + row, 0, lineCount() - 1);
    const QStringView text = lineAt(line);
    const qsizetype column =
        std::max<qsizetype>(0, qsizetype(std::lround((point.x() - kMargin + firstShownPixel()) / m_char_width)));
    return {line, std::min(ksIndexOfColumn(text, column), text.size())};
}

void KsDiffTextArea::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_cursor = positionAt(event->position().toPoint());
    if (!(event->modifiers() & Qt::ShiftModifier))
        m_anchor = m_cursor;
    m_selecting = true;
    viewport()->update();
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
    m_cursor = positionAt(point);
    viewport()->update();
}

void KsDiffTextArea::mouseMoveEvent(QMouseEvent *event) {
    if (m_selecting && (event->buttons() & Qt::LeftButton))
        dragTo(event->position().toPoint());
    else
        QAbstractScrollArea::mouseMoveEvent(event);
}

void KsDiffTextArea::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selecting) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    m_selecting = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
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
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void KsDiffTextArea::contextMenuEvent(QContextMenuEvent *event) {
    // The entries and texts of a read-only text edit's menu.
    QMenu menu(this);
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

QString KsDiffTextArea::selectedText() const {
    const Position start = std::min(m_anchor, m_cursor);
    const Position end = std::max(m_anchor, m_cursor);
    if (start == end)
        return {};
    QString text;
    for (qsizetype line = start.line; line <= end.line; ++line) {
        QStringView shown = lineAt(line);
        if (line == end.line)
            shown = shown.first(std::min(end.index, shown.size()));
        if (line == start.line)
            shown = shown.sliced(std::min(start.index, shown.size()));
        text += shown;
        if (line < end.line)
            text += u'\n';
    }
    return text;
}

void KsDiffTextArea::selectAll() {
    m_anchor = {};
    m_cursor = {lineCount() - 1, 0};
    viewport()->update();
}

void KsDiffTextArea::copy() const {
    if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard && hasSelection())
        clipboard->setText(selectedText());
}
