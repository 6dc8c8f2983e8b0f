#pragma once
// Lays the difference engine's events out into the two panes of the
// side-by-side view: each pane gets its text with styles and word marks,
// its line numbers and its fold lines, and both panes always hold the same
// number of lines (a line on one side only faces an empty gap line). The
// pane lines are gathered in memory first and written in slices: all at
// the end of the comparison (addEnd) when the processor has panes, or, when
// it has none (a comparison off the GUI thread), taken slice by slice for a
// processor with panes to write.

#include "textviews/ks_diff_engine.h"
#include "textviews/ks_scintilla.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// One pane as the processor writes it: the text body (a DiffBodyText of
// the side-by-side view) and its line-number column. Holds the style and
// indicator numbers the panes share.
class DiffPaneText {
public:
    static constexpr int style_line_normal = QsciScintillaBase::STYLE_DEFAULT;
    static constexpr int style_line_insert = QsciScintillaBase::STYLE_LASTPREDEFINED + 1;
    static constexpr int style_line_delete = QsciScintillaBase::STYLE_LASTPREDEFINED + 2;
    static constexpr int style_line_change = QsciScintillaBase::STYLE_LASTPREDEFINED + 3;
    static constexpr int indictor_char_insert = 8;
    static constexpr int indictor_char_delete = 9;
    static constexpr int indictor_char_changed = 10;
    // Styles of the line-number column.
    static constexpr int style_line_numbers = QsciScintillaBase::STYLE_LASTPREDEFINED + 1;
    static constexpr int style_line_numbers_for_diff = QsciScintillaBase::STYLE_LASTPREDEFINED;

    virtual ~DiffPaneText() = default;
    virtual KsScintilla &paneTextBody() = 0;
    virtual KsScintilla &paneLineNumbers() = 0;
    // Called for each pane line in order, once the text is in the pane;
    // true for a line equal on both sides.
    virtual void setFoldLine(int line, bool is_fold_line) = 0;

    // The pane lines written that hold no line of this side's own, in
    // order: gaps facing the other side's lines, and the rows after the
    // first of a long line.
    std::vector<int> gap_lines;
    std::vector<int> row_lines;
};

// This side's text of a stretch of a pane's text, the stretch beginning in
// the pane line first_line: the rows of a long line joined into the line, no
// gap line.
QByteArray diffSideText(QByteArrayView pane_text, int first_line, const DiffPaneText &pane);

// One side's pane lines gathered and not yet written.
struct DiffPaneSlice {
    KsStyledText body;
    KsStyledText numbers;
    std::vector<std::pair<int, bool>> folds;  // pane line, equal on both sides
    std::vector<int> changed_lines;           // pane lines where change blocks begin
    std::vector<int> gap_lines;
    std::vector<int> row_lines;
};

class DiffOneSideProcessor {
public:
    DiffOneSideProcessor(QString name, DiffPaneText &pane);
    // Gathers only: its slices are written by another processor.
    explicit DiffOneSideProcessor(QString name);

    void addNormalLine(const QString &line);
    void addGapLine();
    void addInsertedLine(const QString &line);
    void addDeletedLine(const QString &line);
    void addChangedLineBegin();
    void addChangedLineReplace(const QString &text);
    void addChangedLineDelete(const QString &text);
    void addChangedLineInsert(const QString &text);
    void addChangedLineEqual(const QString &text);
    void addChangedLineEnd();
    void addEnd();
    // The next row of a line too long for one pane line: its number is
    // blank, and it is marked and folded as the line's first row.
    void addNormalRow(const QString &text);
    void addInsertedRow(const QString &text);
    void addDeletedRow(const QString &text);
    void addChangedLineRow();

    // What has been gathered since the last take.
    DiffPaneSlice takeSlice();
    int gatheredLines() const { return m_slice.body.lineEnds(); }
    long gatheredBytes() const { return m_slice.body.size(); }
    // Writes a slice into the pane: its text, then its fold lines.
    void writeSlice(DiffPaneSlice &slice);
    // The text alone; the change blocks join changed_lines, the fold lines
    // stay in the slice. The editor inserts lines fastest while none is
    // hidden, so a pane written in slices gets its folds afterwards.
    void writeText(DiffPaneSlice &slice);
    // Fold lines of text written, in order.
    void writeFolds(std::span<const std::pair<int, bool>> folds);
    // The pane is complete: read-only, nothing to undo.
    void finishPane();

    // Only with at least one change block; otherwise nothing changes.
    void moveNextChange();
    void movePrevChange();
    void showCurrentChange();
    int getCurrentChangeLine() const;
    void updateCurrentChangeMarker(int line);

    const QString name;
    DiffPaneText *const pane;
    KsScintilla *const text_body;
    KsScintilla *const diff_line_numbers;
    int line_number = 0;                  // of the last real line of this side
    std::optional<int> last_line_number;  // pane line last marked as changed
    std::vector<int> changed_lines;       // pane lines where change blocks begin
    int current_changed_block = -1;
    int current_change_marker = -1;

private:
    int currentPaneLine() const { return m_slice_line + m_slice.body.lineEnds(); }
    void _markChangeCurrentLine();
    void addLineNumber();
    void addBlankLineNumber();
    void foldLine(bool is_fold_line);
    void addText(const QString &text, int style, std::optional<int> indicator = std::nullopt);
    // A whole line (numbered) or row of a long line (a blank number): an
    // unchanged one starts a fold, a changed one is marked in one style.
    void addUnchanged(const QString &text, bool numbered);
    void addChanged(const QString &text, int style, bool numbered);

    int m_slice_line;  // the pane line the gathered slice begins at
    DiffPaneSlice m_slice;
};

class DiffProcessor : public DiffEventSink {
public:
    // A line longer than longest_line characters takes several pane lines,
    // rows of at most row_columns columns (a wide character takes two, a
    // combining mark none): the editor lays a line out whole each time it
    // draws any of it, which for a line of a megabyte takes seconds. A row
    // is as wide as the pane shows, so that all it holds is in sight and
    // each row on the screen costs no more than it shows. The rows after
    // the first have a blank number. Both sides of a changed line break
    // their rows at the same places of the text they have in common.
    static constexpr int longest_line = 1000;
    // Rows when the pane's width is not known.
    static constexpr int row_length = 100;

    DiffProcessor(DiffPaneText &text_body_left, DiffPaneText &text_body_right, int row_columns = row_length);
    // Gathers only, for a processor with panes to write.
    explicit DiffProcessor(int row_columns = row_length);

    void addNormalLine(const QString &line) override;
    void addDeletedLine(const QString &line) override;
    void addInsertedLine(const QString &line) override;
    void addChangedLineBegin() override;
    void addChangedLineReplace(const QString &old_text, const QString &new_text) override;
    void addChangedLineDelete(const QString &old_text) override;
    void addChangedLineInsert(const QString &new_text) override;
    void addChangedLineEqual(const QString &text) override;
    void addChangedLineEnd() override;
    void addEnd() override;

    // Called after each row of a line in rows, where a slice may end: a
    // line of a megabyte is thousands of rows.
    std::function<void()> row_ended;

    int gatheredLines() const { return processor_left.gatheredLines(); }
    long gatheredBytes() const { return processor_left.gatheredBytes() + processor_right.gatheredBytes(); }
    std::pair<DiffPaneSlice, DiffPaneSlice> takeSlices();
    void writeTexts(DiffPaneSlice &left, DiffPaneSlice &right);
    void writeFolds(std::span<const std::pair<int, bool>> left, std::span<const std::pair<int, bool>> right);
    void finishPanes();

    void moveNextChange();
    void movePrevChange();
    void showCurrentChange();
    int getChangeCount() const;
    // 1 for the first block; 0 before any move.
    int getCurrentChange() const;

    DiffOneSideProcessor processor_left;
    DiffOneSideProcessor processor_right;
    const int row_columns;

private:
    // A changed line is laid out at its end, when its length is known.
    struct Fragment {
        enum Kind { Replace, Delete, Insert, Equal } kind;
        QString old_text;  // or the text both sides share
        QString new_text;
    };
    // One side's share of a changed line in rows: how many rows it has
    // begun and how long its last one is.
    struct ChangedRows {
        int rows = 0;
        int length = 0;
    };
    using SideText = void (DiffOneSideProcessor::*)(const QString &);
    void changedLineInRows();
    void appendChanged(DiffOneSideProcessor &side, ChangedRows &rows, const QString &text, SideText add);
    void appendChangedEqual(const QString &text);
    void breakChangedRow(DiffOneSideProcessor &side, ChangedRows &rows);
    void rowEnded();
    // Both sides at the same row, as text they share must be.
    void alignChangedRows();

    std::vector<Fragment> m_fragments;
    qsizetype m_changed_left_length = 0;
    qsizetype m_changed_right_length = 0;
    ChangedRows m_changed_left;
    ChangedRows m_changed_right;
};
