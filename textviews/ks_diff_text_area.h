#pragma once
// Read-only lines in one font, each drawn in the format its text chooses.
// Only the lines in sight are laid out and drawn, and of a long line only
// the pieces in sight: showing a line costs the same whatever its length,
// and taking more lines only appends them, so neither a million lines nor
// one of megabytes holds the GUI thread. Positions come from the glyphs as
// laid out, so the mouse selects what it is over. The mouse and Shift with
// the moving keys select; the keys of a read-only text copy and select all.

#include "textviews/ks_diff_line_feed.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QTextCharFormat>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QAccessibleInterface;
class QTextLayout;

class KsDiffTextArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit KsDiffTextArea(QWidget *parent = nullptr);
    ~KsDiffTextArea() override;

    void setTextFont(const QFont &font);
    const QFont &textFont() const { return m_font; }
    using FormatOfLine = std::function<const QTextCharFormat &(QStringView line)>;
    void setFormatOfLine(FormatOfLine format_of_line);
    // The slice's lines go after those shown.
    void appendSlice(KsDiffLineFeed::SlicePtr slice);

    // The shown lines: the text's lines and, after its last line end, an
    // empty one, as a text editor shows them.
    qsizetype lineCount() const { return m_line_count + 1; }
    QString lineText(qsizetype line) const { return lineAt(line).toString(); }
    // The format the line is drawn in; none for the empty last line.
    QTextCharFormat lineFormat(qsizetype line) const;
    // Each line and its line end.
    QString toPlainText() const;
    bool isEmpty() const { return m_line_count == 0; }
    bool isReadOnly() const { return true; }

    // The first line in sight, and the first pixel column.
    qsizetype firstShownLine() const;
    int firstShownPixel() const;
    void scrollToStart();
    void scrollToEnd();

    QString selectedText() const;
    void selectAll();
    void copy() const;

    // Where the character at a line's index is drawn, its left edge, in the
    // viewport's pixels.
    QPointF pointOf(qsizetype line, qsizetype index) const;

    // The text as toPlainText() holds it, by offsets into it.
    qsizetype characterCount() const { return m_text_size; }
    QString textBetween(qsizetype from, qsizetype to) const;
    qsizetype selectionStart() const;
    qsizetype selectionEnd() const;
    qsizetype cursorOffset() const { return offsetOf(m_cursor); }
    void setSelection(qsizetype anchor, qsizetype cursor);
    void scrollToOffset(qsizetype offset) { ensureVisible(positionOf(offset)); }
    qsizetype offsetAtPoint(const QPoint &viewport_point) const;
    // The line's box of the character at the offset, in the viewport's pixels.
    QRectF characterRect(qsizetype offset) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Position {
        qsizetype line = 0;
        qsizetype index = 0;
        auto operator<=>(const Position &) const = default;
    };
    // A part of a line laid out on its own: a line up to a limit is one
    // piece; a longer one is cut in pieces placed by their columns, so that
    // only those in sight are ever laid out.
    struct Piece {
        qsizetype from = 0;
        qsizetype to = 0;
        qreal x = 0;
        std::shared_ptr<QTextLayout> layout;
    };
    struct Laid {
        std::vector<Piece> pieces;
    };

    QStringView lineAt(qsizetype line) const;
    int rowsInSight() const;
    void updateScrollBars();
    void measureLinesInSight();

    Laid &laid(qsizetype line) const;
    QTextLayout &layoutOf(qsizetype line, Piece &piece) const;
    Piece &pieceOfIndex(Laid &laid, qsizetype index) const;
    // In the text's pixels: from the left of the line, margin and scroll left out.
    qreal xOf(const Position &position) const;
    qreal widthOf(qsizetype line) const;
    qsizetype indexAtX(qsizetype line, qreal x) const;

    Position positionAt(const QPoint &point) const;
    qsizetype offsetOf(const Position &position) const;
    Position positionOf(qsizetype offset) const;
    bool hasSelection() const { return m_anchor != m_cursor; }
    void dragTo(const QPoint &point);
    void selectionChanged();
    // A word or a line around the position, as a double or triple click takes it.
    void selectWordAt(const Position &position);
    void selectLineAt(const Position &position);
    Position moved(const Position &from, int key_move) const;
    void ensureVisible(const Position &position);

    QFont m_font;
    qreal m_char_width = 8;
    qreal m_tab_width = 64;
    int m_line_height = 16;
    FormatOfLine m_format_of_line;
    QTextCharFormat m_plain;

    std::vector<KsDiffLineFeed::SlicePtr> m_slices;
    // The first line and the first offset of each slice.
    std::vector<qsizetype> m_first_lines;
    std::vector<qsizetype> m_first_offsets;
    qsizetype m_line_count = 0;
    qsizetype m_text_size = 0;
    // The widest line laid out so far, in pixels.
    qreal m_widest = 0;
    mutable std::unordered_map<qsizetype, Laid> m_laid;

    Position m_anchor;
    Position m_cursor;
    bool m_selecting = false;
    // A press this soon after a double click, near it, is a triple click.
    qulonglong m_double_click_time = 0;
    QPoint m_double_click_point;
    bool m_double_clicked = false;
};

// The area's accessible text, for the accessibility factories.
QAccessibleInterface *ksAccessibleDiffTextArea(const QString &class_name, QObject *object);
