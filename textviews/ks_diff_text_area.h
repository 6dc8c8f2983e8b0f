#pragma once
// Read-only lines in one font, each drawn in the format its text chooses.
// Only the lines in sight are drawn, and of a long line only the columns in
// sight: showing a line costs the same whatever its length, and taking more
// lines only appends them, so neither a million lines nor one of megabytes
// holds the GUI thread. The mouse selects, the keys of a read-only text copy
// and select all.

#include "textviews/ks_diff_line_feed.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QTextCharFormat>

#include <functional>
#include <vector>

class KsDiffTextArea : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit KsDiffTextArea(QWidget *parent = nullptr);

    void setTextFont(const QFont &font);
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

    // Where a line's column is, in the viewport's pixels.
    QPointF pointOf(qsizetype line, qsizetype column) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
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

    QStringView lineAt(qsizetype line) const;
    qsizetype textWidthColumns() const { return m_columns; }
    int rowsInSight() const;
    void updateScrollBars();
    Position positionAt(const QPoint &point) const;
    bool hasSelection() const { return m_anchor != m_cursor; }
    void dragTo(const QPoint &point);

    QFont m_font;
    qreal m_char_width = 8;
    int m_line_height = 16;
    int m_ascent = 12;
    FormatOfLine m_format_of_line;
    QTextCharFormat m_plain;

    std::vector<KsDiffLineFeed::SlicePtr> m_slices;
    // The first line of each slice.
    std::vector<qsizetype> m_first_lines;
    qsizetype m_line_count = 0;
    qsizetype m_columns = 0;

    Position m_anchor;
    Position m_cursor;
    bool m_selecting = false;
};

// The part of a line that columns [from, to) show, tabs as blanks and
// other control characters left out, and the column where it starts (a tab
// that covers `from` starts it earlier).
struct KsShownPiece {
    QString text;
    qsizetype column = 0;
};
KsShownPiece ksShownPiece(QStringView line, qsizetype from, qsizetype to);
// The column of a position in a line, and the position nearest a column.
qsizetype ksColumnOfIndex(QStringView line, qsizetype index);
qsizetype ksIndexOfColumn(QStringView line, qsizetype column);
