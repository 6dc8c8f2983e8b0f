#pragma once
// The editor widget of the diff panes: one plainly named operation per
// Scintilla message they send, appending styled text and restyling a line.
// Text goes to the editor as UTF-8; positions and lengths are byte
// positions and byte lengths in that UTF-8 text.

#include "foundation/ks_error.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

KS_DECLARE_ERROR(KsColourError, KsError);

// The editor's colour integer (red in the lowest byte) of "#rrggbb" or of
// one of the names "white", "black" and "grey". Throws KsColourError.
int parseColourToRgbInt(const QString &colour);

class KsScintilla : public QsciScintilla {
    Q_OBJECT
public:
    explicit KsScintilla(QWidget *parent = nullptr);

    void insertText(long pos, const QString &text);
    // Appends UTF-8 bytes at the end, NUL bytes included.
    void appendText(const QByteArray &utf8);
    void setReadOnly(bool readonly) override;
    void emptyUndoBuffer();
    // Not collecting undo steps while a pane is filled saves time and memory.
    void setUndoCollection(bool collect);
    // Which changes the editor reports to the widget. Each report costs
    // time in proportion to the text before the change, so a pane written
    // in many pieces reports none.
    void setModEventMask(int mask);
    int getModEventMask() const;
    long getLength() const;
    int getLineCount() const;
    long positionFromLine(int line) const;
    long getLineEndPosition(int line) const;
    int lineFromPosition(long pos) const;
    void setFirstVisibleLine(int line);
    int getFirstVisibleLine() const;
    void gotoLine(int line);
    void setScrollWidth(int width);
    void setHScrollBar(bool visible);
    void setVScrollBar(bool visible);
    void setViewWs(int mode);
    void setViewWhiteSpace(bool visible);
    void startStyling(long pos);
    void setStyling(long length, int style_number);
    // css: "fore:#rrggbb,back:#rrggbb"; throws KsColourError for other names.
    void styleSetFromSpec(int style_number, const QString &css);
    void setMarginWidth(int margin, int width) override;
    void setMarginMask(int margin, int mask);
    void setMarginSensitive(int margin, bool sensitive);
    void markerDefine(int marker_number, int marker_symbol);
    void markerSetFore(int marker_number, const QString &colour);
    void markerSetBack(int marker_number, const QString &colour);
    void indicSetStyle(int indic_number, int style);
    void indicSetFore(int indic_number, const QString &color);
    void setIndicatorCurrent(int indic_number);
    void indicatorFillRange(long position, long fill_length);
    void setFoldLevel(int line, int level);
    int getFoldLevel(int line) const;
    void setFoldExpanded(int line, bool expand);
    bool getFoldExpanded(int line) const;
    void showLines(int line_start, int line_end);
    void hideLines(int line_start, int line_end);
    void setProperty(const QString &prop, const QString &value);

    // Appends the text at the end; exactly the appended bytes get the style
    // and, when given, the indicator.
    void insertStyledText(const QString &text, int style_number, std::optional<int> indic_number = std::nullopt);
    // Restyles the line from its start to its end, its line end excluded.
    void changeLineStyle(int line, int style);

private:
    long send(unsigned int message, unsigned long wparam = 0, long lparam = 0) const {
        return SendScintilla(message, wparam, lparam);
    }
};

// Styled text gathered in memory and appended to an editor in one go. The
// editor spends time in proportion to the text before the insertion point
// on every insertion, so a pane written piece by piece takes quadratic
// time; written at once it gets the same text, styles and indicators.
class KsStyledText {
public:
    void append(const QString &text, int style_number, std::optional<int> indic_number = std::nullopt);
    // Line ends (LF) gathered so far.
    int lineEnds() const { return m_line_ends; }
    long size() const { return long(m_utf8.size()); }
    // Appends everything at the editor's end, then starts empty again.
    void writeTo(KsScintilla &editor);

private:
    struct Run {
        long start;
        long length;
        int number;
    };
    QByteArray m_utf8;
    std::vector<Run> m_styles;
    std::vector<Run> m_indicators;
    int m_line_ends = 0;
};
