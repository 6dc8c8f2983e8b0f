/*
 * Turns a diff, fed in line by line, into two panes that stay level, so that line n of one stands
 * beside line n of the other. DiffProcessor passes each line to both sides, puts a gap on the side
 * that lacks it and splits overlong lines into rows. Each DiffOneSideProcessor gathers text,
 * numbers, folds and line positions in a slice, which addEnd writes at once, or which takeSlices
 * hands out for writeTexts, then writeFolds, with finishPanes last. The change navigation runs on
 * changed_lines, which writeText fills. diffSideText goes the other way, from pane text back to
 * the side's own lines.
 */
#include "textviews/ks_diff_processor.h"

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::Literals::StringLiterals;

const QString kLineEnd = u"\n"_s;

// The columns a character takes in a fixed-width font: none for a mark
// that combines with the character before it, two for an East Asian wide
// one.
int columnsOf(char32_t c) {
    // The category is looked at before the ranges, since some marks lie inside a wide block:
    // U+3099 is within 0x3041 to 0x33ff but combines with the kana before it, so it must count 0
    // and not 2.
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
        return 0;
    default:
        break;
    }
    // Both ends of each range belong to it. U+FF60 is wide, while U+FF61, where the halfwidth
    // forms begin, falls through to one column.
    const bool wide = (c >= 0x1100 && c <= 0x115f) || (c >= 0x2e80 && c <= 0x303e) || (c >= 0x3041 && c <= 0x33ff) ||
                      (c >= 0x3400 && c <= 0x4dbf) || (c >= 0x4e00 && c <= 0x9fff) || (c >= 0xa000 && c <= 0xa4cf) ||
                      (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe4f) ||
                      (c >= 0xff00 && c <= 0xff60) || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f) ||
                      (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x3fffd);
    return wide ? 2 : 1;
}

// The two measures differ: a Han character in the basic plane has length 1 and takes 2 columns.
// Callers move through the text by length and fill the row by columns.
struct Piece {
    qsizetype length;
    int columns;
};

// The first characters of text from `from` on that fit in `room` columns; a
// surrogate pair is kept whole and a combining mark with its character.
// Unless `empty_row`, nothing may fit; on an empty row at least one
// character does.
Piece pieceOf(const QString &text, qsizetype from, int room, bool empty_row) {
    qsizetype at = from;
    int columns = 0;
    while (at < text.size()) {
        char32_t c = text[at].unicode();
        qsizetype n = 1;
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            n = 2;
        }
        const int w = columnsOf(c);
        // A character of no width passes even when the row is full, which keeps a mark with its
        // base. With room 3, one narrow and two wide characters give 1, then 3, then 5 > 3, so the
        // piece has length 2 and 3 columns. On an empty row the first character passes whatever
        // its width, so a wide one in a room of 1 cannot stall the callers' loops.
        if (w > 0 && columns + w > room && (at > from || !empty_row))
            break;
        at += n;
        columns += w;
    }
    return {at - from, columns};
}

// The rows of a line too long for one.
QStringList rowsOf(const QString &line, int row_columns) {
    // An empty line gives no rows at all, so a caller may use rows[0] only for a line known to
    // have text.
    QStringList rows;
    for (qsizetype from = 0; from < line.size();) {
        const qsizetype n = pieceOf(line, from, row_columns, true).length;
        rows << line.sliced(from, n);
        from += n;
    }
    return rows;
}

// Whether each line asked about, in increasing order, is in the sorted list.
class Lines {
public:
    // Keeps iterators into the list, so the list must outlive this object and not change
    // meanwhile.
    Lines(const std::vector<int> &lines, int from)
        : m_at(std::lower_bound(lines.begin(), lines.end(), from)), m_end(lines.end()) {}
    // The position only moves forward, so a whole run of questions costs one pass over the list.
    // Asking about a smaller line than before would miss it; asking about the same line again is
    // fine.
    bool has(int line) {
        while (m_at != m_end && *m_at < line)
            ++m_at;
        return m_at != m_end && *m_at == line;
    }

private:
    std::vector<int>::const_iterator m_at;
    std::vector<int>::const_iterator m_end;
};

}  // namespace

// A line's own line end is the one after its last row; a gap has none.
QByteArray diffSideText(QByteArrayView pane_text, int first_line, const DiffPaneText &pane) {
    Lines gaps(pane.gap_lines, first_line);
    // Starts one line later because the loop asks about the line after the current one: a line end
    // is dropped when the next pane line continues this one.
    Lines rows(pane.row_lines, first_line + 1);
    QByteArray out;
    out.reserve(pane_text.size());
    int line = first_line;
    qsizetype from = 0;
    for (qsizetype end; (end = pane_text.indexOf('\n', from)) >= 0; from = end + 1, ++line) {
        if (gaps.has(line))
            continue;
        out += pane_text.sliced(from, end - from);
        if (!rows.has(line + 1))
            out += '\n';
    }
    // What follows the last line end is copied without adding one, so text that stops in the
    // middle of a line stays that way.
    if (!gaps.has(line))
        out += pane_text.sliced(from);
    return out;
}

// New text goes on the editor's last line, hence the line count less one: an empty editor has one
// line and counting starts at 0. Members are initialized in the order of their declaration, so
// text_body must be declared before m_slice_line, which reads it.
DiffOneSideProcessor::DiffOneSideProcessor(QString name, DiffPaneText &pane)
    : name(std::move(name)),
      pane(&pane),
      text_body(&pane.paneTextBody()),
      diff_line_numbers(&pane.paneLineNumbers()),
      m_slice_line(text_body->getLineCount() - 1) {}

// Without a pane the side can only gather slices, counting lines from 0. The writing methods and
// finishPane use the pointers unchecked and must not be called on it; addEnd checks and returns.
DiffOneSideProcessor::DiffOneSideProcessor(QString name)
    : name(std::move(name)), pane(nullptr), text_body(nullptr), diff_line_numbers(nullptr), m_slice_line(0) {}

// A line's own CR or LF would break it in two in the pane and shift every
// line below against the other pane; it is shown by its control picture.
void DiffOneSideProcessor::addText(const QString &text, int style, std::optional<int> indicator) {
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        m_slice.body.append(text, style, indicator);
        return;
    }
    QString shown = text;
    // One character replaces one character and both take one column, so row lengths measured on
    // the original text still hold for what is shown.
    shown.replace(u'\r', QChar(0x240d)).replace(u'\n', QChar(0x240a));
    m_slice.body.append(shown, style, indicator);
}

// Must run before the line's own line end is appended, or the fold would be recorded for the line
// below. Folds are only noted here, as the pane has no such line until the text is written.
void DiffOneSideProcessor::foldLine(bool is_fold_line) { m_slice.folds.emplace_back(currentPaneLine(), is_fold_line); }

void DiffOneSideProcessor::_markChangeCurrentLine() {
    const int line = currentPaneLine();
    if (!last_line_number || (line != *last_line_number && line != *last_line_number + 1))
        m_slice.changed_lines.push_back(line);
    last_line_number = line;
}

// Adds exactly one line to the number pane, as does addBlankLineNumber. Each pane line needs one
// call to either of them, or the numbers slip against the text. Numbers are padded to five places;
// a longer one is kept whole and makes its line wider.
void DiffOneSideProcessor::addLineNumber() {
    ++line_number;
    m_slice.numbers.append(QString::number(line_number).rightJustified(5) + kLineEnd, DiffPaneText::style_line_numbers);
}

void DiffOneSideProcessor::addBlankLineNumber() {
    m_slice.numbers.append(u"     \n"_s, DiffPaneText::style_line_numbers);
}

// With numbered false this is a further row of the line above: it is noted in row_lines and gets a
// blank number, so line_number still counts the real lines. The line end comes last because
// everything before it asks for the current pane line.
void DiffOneSideProcessor::addUnchanged(const QString &text, bool numbered) {
    if (!numbered)
        m_slice.row_lines.push_back(currentPaneLine());
    foldLine(true);
    numbered ? addLineNumber() : addBlankLineNumber();
    addText(text, DiffPaneText::style_line_normal);
    m_slice.body.append(kLineEnd, DiffPaneText::style_line_normal);
}

void DiffOneSideProcessor::addChanged(const QString &text, int style, bool numbered) {
    if (!numbered)
        m_slice.row_lines.push_back(currentPaneLine());
    _markChangeCurrentLine();
    numbered ? addLineNumber() : addBlankLineNumber();
    foldLine(false);
    addText(text, style);
    m_slice.body.append(kLineEnd, style);
}

void DiffOneSideProcessor::addNormalLine(const QString &line) { addUnchanged(line, true); }

// A gap is marked as a change too, so that the change blocks of both sides begin on the same pane
// lines and can be stepped through together. Noting it in gap_lines lets diffSideText leave it
// out.
void DiffOneSideProcessor::addGapLine() {
    m_slice.gap_lines.push_back(currentPaneLine());
    _markChangeCurrentLine();
    addBlankLineNumber();
    foldLine(false);
    m_slice.body.append(kLineEnd, DiffPaneText::style_line_normal);
}

void DiffOneSideProcessor::addInsertedLine(const QString &line) {
    addChanged(line, DiffPaneText::style_line_insert, true);
}

void DiffOneSideProcessor::addDeletedLine(const QString &line) {
    addChanged(line, DiffPaneText::style_line_delete, true);
}

// Opens a line and leaves it open: the fragments follow, and addChangedLineEnd must close it
// before another line is added, since the number for it is already out.
void DiffOneSideProcessor::addChangedLineBegin() {
    _markChangeCurrentLine();
    addLineNumber();
    foldLine(false);
}

void DiffOneSideProcessor::addChangedLineReplace(const QString &text) {
    addText(text, DiffPaneText::style_line_change, DiffPaneText::indictor_char_changed);
}

void DiffOneSideProcessor::addChangedLineDelete(const QString &text) {
    addText(text, DiffPaneText::style_line_delete, DiffPaneText::indictor_char_delete);
}

void DiffOneSideProcessor::addChangedLineInsert(const QString &text) {
    addText(text, DiffPaneText::style_line_insert, DiffPaneText::indictor_char_insert);
}

void DiffOneSideProcessor::addChangedLineEqual(const QString &text) { addText(text, DiffPaneText::style_line_normal); }

void DiffOneSideProcessor::addChangedLineEnd() { m_slice.body.append(kLineEnd, DiffPaneText::style_line_normal); }

void DiffOneSideProcessor::addNormalRow(const QString &text) { addUnchanged(text, false); }

void DiffOneSideProcessor::addInsertedRow(const QString &text) {
    addChanged(text, DiffPaneText::style_line_insert, false);
}

void DiffOneSideProcessor::addDeletedRow(const QString &text) {
    addChanged(text, DiffPaneText::style_line_delete, false);
}

// The line end comes first here: it closes the current row, so the calls after it refer to the new
// row, which stays open for more fragments.
void DiffOneSideProcessor::addChangedLineRow() {
    m_slice.body.append(kLineEnd, DiffPaneText::style_line_normal);
    m_slice.row_lines.push_back(currentPaneLine());
    _markChangeCurrentLine();
    addBlankLineNumber();
    foldLine(false);
}

void DiffOneSideProcessor::addEnd() {
    if (!pane)
        return;
    DiffPaneSlice slice = takeSlice();
    writeSlice(slice);
    finishPane();
}

DiffPaneSlice DiffOneSideProcessor::takeSlice() {
    m_slice_line += m_slice.body.lineEnds();
    return std::exchange(m_slice, {});
}

void DiffOneSideProcessor::writeSlice(DiffPaneSlice &slice) {
    // Text goes first because a fold can only be set on a line the pane already has.
    writeText(slice);
    writeFolds(slice.folds);
    slice = {};
}

namespace {

// While a pane is written the editors report no change to their widgets.
class Unreported {
public:
    Unreported(KsScintilla *body, KsScintilla *numbers) : m_editors{body, numbers} {
        for (int k = 0; k < 2; ++k) {
            m_masks[k] = m_editors[k]->getModEventMask();
            m_editors[k]->setModEventMask(0);
        }
    }
    ~Unreported() {
        for (int k = 0; k < 2; ++k)
            m_editors[k]->setModEventMask(m_masks[k]);
    }
    // A copy would put the masks back when it is destroyed, while the first object is still meant
    // to keep them at 0.
    Unreported(const Unreported &) = delete;
    Unreported &operator=(const Unreported &) = delete;

private:
    KsScintilla *m_editors[2];
    int m_masks[2];
};

}  // namespace

// Appends at the end of the panes and leaves the folds in the slice for writeFolds. Slices must be
// written in the order they were taken: their line numbers count from the start of the pane, and
// the lists extended here have to stay sorted for diffSideText.
void DiffOneSideProcessor::writeText(DiffPaneSlice &slice) {
    const Unreported unreported(text_body, diff_line_numbers);
    for (KsScintilla *editor : {text_body, diff_line_numbers}) {
        // Nothing written here is ever undone.
        editor->setUndoCollection(false);
        // An editor set to read-only takes no text, so that is lifted for the write and then put
        // back as it was.
        const bool read_only = editor->isReadOnly();
        editor->setReadOnly(false);
        (editor == text_body ? slice.body : slice.numbers).writeTo(*editor);
        editor->setReadOnly(read_only);
    }
    changed_lines.insert(changed_lines.end(), slice.changed_lines.begin(), slice.changed_lines.end());
    slice.changed_lines.clear();
    pane->gap_lines.insert(pane->gap_lines.end(), slice.gap_lines.begin(), slice.gap_lines.end());
    pane->row_lines.insert(pane->row_lines.end(), slice.row_lines.begin(), slice.row_lines.end());
    slice.gap_lines.clear();
    slice.row_lines.clear();
}

void DiffOneSideProcessor::writeFolds(std::span<const std::pair<int, bool>> folds) {
    const Unreported unreported(text_body, diff_line_numbers);
    for (const auto &[line, is_fold_line] : folds)
        pane->setFoldLine(line, is_fold_line);
}

// To be called once, after the last slice. writeText leaves undo collection off; the buffer is
// emptied before it is turned on again, since older undo steps would not match text added without
// them.
void DiffOneSideProcessor::finishPane() {
    text_body->setReadOnly(true);
    // The numbers are as fixed as the text they count.
    diff_line_numbers->setReadOnly(true);
    for (KsScintilla *editor : {text_body, diff_line_numbers}) {
        editor->emptyUndoBuffer();
        editor->setUndoCollection(true);
    }
}

void DiffOneSideProcessor::moveNextChange() {
    if (changed_lines.empty())
        return;
    // The index may run one past either end here and in movePrevChange; showCurrentChange wraps
    // it. With three changes, 2 goes to 3 and then 0, and stepping back from 0 goes to -1 and then
    // 2.
    ++current_changed_block;
    showCurrentChange();
}

void DiffOneSideProcessor::movePrevChange() {
    if (changed_lines.empty())
        return;
    --current_changed_block;
    showCurrentChange();
}

void DiffOneSideProcessor::showCurrentChange() {
    if (changed_lines.empty())
        return;
    const int count = int(changed_lines.size());
    if (current_changed_block >= count)
        current_changed_block = 0;
    else if (current_changed_block < 0)
        current_changed_block = count - 1;
    const int line = changed_lines[current_changed_block];
    const int top = std::max(0, line - 3);
    for (KsScintilla *editor : {text_body, diff_line_numbers}) {
        editor->setFirstVisibleLine(top);
        editor->gotoLine(line);
    }
}

// Gives -1 when the index points at no change, as with an empty list.
int DiffOneSideProcessor::getCurrentChangeLine() const {
    if (current_changed_block < 0 || current_changed_block >= int(changed_lines.size()))
        return -1;
    return changed_lines[current_changed_block];
}

// The previous marker gets its plain style back first, so one number at a time stands out. A
// negative current_change_marker means none is set yet. The callers skip a side without changes,
// so -1 is not passed in as the line.
void DiffOneSideProcessor::updateCurrentChangeMarker(int line) {
    if (current_change_marker >= 0)
        diff_line_numbers->changeLineStyle(current_change_marker, DiffPaneText::style_line_numbers);
    current_change_marker = line;
    diff_line_numbers->changeLineStyle(current_change_marker, DiffPaneText::style_line_numbers_for_diff);
}

// Inside clamp, row_columns is the parameter, which hides the member being set. The lower limit
// gives a row room for at least one column, so 0 becomes 1.
DiffProcessor::DiffProcessor(DiffPaneText &text_body_left, DiffPaneText &text_body_right, int row_columns)
    : processor_left(u"Diff Left"_s, text_body_left),
      processor_right(u"Diff Right"_s, text_body_right),
      row_columns(std::clamp(row_columns, 1, longest_line)) {}

DiffProcessor::DiffProcessor(int row_columns)
    : processor_left(u"Diff Left"_s),
      processor_right(u"Diff Right"_s),
      row_columns(std::clamp(row_columns, 1, longest_line)) {}

void DiffProcessor::addNormalLine(const QString &line) {
    // The limit is on the length in UTF-16 units, while the rows are cut by columns, so a line of
    // wide characters just within the limit stays on one row.
    if (line.size() <= longest_line) {
        processor_left.addNormalLine(line);
        processor_right.addNormalLine(line);
        return;
    }
    const QStringList rows = rowsOf(line, row_columns);
    processor_left.addNormalLine(rows[0]);
    processor_right.addNormalLine(rows[0]);
    for (qsizetype k = 1; k < rows.size(); ++k) {
        processor_left.addNormalRow(rows[k]);
        processor_right.addNormalRow(rows[k]);
        // Called once both sides have the row, so the panes are level whenever row_ended runs from
        // here.
        rowEnded();
    }
}

void DiffProcessor::addDeletedLine(const QString &line) {
    if (line.size() <= longest_line) {
        processor_left.addDeletedLine(line);
        processor_right.addGapLine();
        return;
    }
    const QStringList rows = rowsOf(line, row_columns);
    processor_left.addDeletedLine(rows[0]);
    processor_right.addGapLine();
    // Each further row needs its own gap on the other side, or everything below would stand higher
    // there.
    for (qsizetype k = 1; k < rows.size(); ++k) {
        processor_left.addDeletedRow(rows[k]);
        processor_right.addGapLine();
        rowEnded();
    }
}

void DiffProcessor::addInsertedLine(const QString &line) {
    if (line.size() <= longest_line) {
        processor_left.addGapLine();
        processor_right.addInsertedLine(line);
        return;
    }
    const QStringList rows = rowsOf(line, row_columns);
    processor_left.addGapLine();
    processor_right.addInsertedLine(rows[0]);
    for (qsizetype k = 1; k < rows.size(); ++k) {
        processor_left.addGapLine();
        processor_right.addInsertedRow(rows[k]);
        rowEnded();
    }
}

void DiffProcessor::rowEnded() {
    if (row_ended)
        row_ended();
}

// Nothing reaches the sides until addChangedLineEnd: only the total lengths tell whether the line
// must be split, and that has to be known before its first fragment is placed.
void DiffProcessor::addChangedLineBegin() {
    m_fragments.clear();
    m_changed_left_length = 0;
    m_changed_right_length = 0;
}

void DiffProcessor::addChangedLineReplace(const QString &old_text, const QString &new_text) {
    m_fragments.push_back({Fragment::Replace, old_text, new_text});
    m_changed_left_length += old_text.size();
    m_changed_right_length += new_text.size();
}

void DiffProcessor::addChangedLineDelete(const QString &old_text) {
    m_fragments.push_back({Fragment::Delete, old_text, {}});
    m_changed_left_length += old_text.size();
}

void DiffProcessor::addChangedLineInsert(const QString &new_text) {
    m_fragments.push_back({Fragment::Insert, {}, new_text});
    m_changed_right_length += new_text.size();
}

void DiffProcessor::addChangedLineEqual(const QString &text) {
    // Shared text is stored once, in old_text, and both sides are given it from there; new_text
    // stays empty.
    m_fragments.push_back({Fragment::Equal, text, {}});
    m_changed_left_length += text.size();
    m_changed_right_length += text.size();
}

void DiffProcessor::addChangedLineEnd() {
    processor_left.addChangedLineBegin();
    processor_right.addChangedLineBegin();
    // One side over the limit is enough to put both in rows, since shared text has to break at the
    // same place on both.
    if (std::max(m_changed_left_length, m_changed_right_length) > longest_line) {
        changedLineInRows();
    } else {
        for (const Fragment &f : m_fragments) {
            switch (f.kind) {
            case Fragment::Replace:
                processor_left.addChangedLineReplace(f.old_text);
                processor_right.addChangedLineReplace(f.new_text);
                break;
            case Fragment::Delete:
                processor_left.addChangedLineDelete(f.old_text);
                break;
            case Fragment::Insert:
                processor_right.addChangedLineInsert(f.new_text);
                break;
            case Fragment::Equal:
                processor_left.addChangedLineEqual(f.old_text);
                processor_right.addChangedLineEqual(f.old_text);
                break;
            }
        }
    }
    m_fragments.clear();
    processor_left.addChangedLineEnd();
    processor_right.addChangedLineEnd();
}

void DiffProcessor::changedLineInRows() {
    m_changed_left = {};
    m_changed_right = {};
    for (const Fragment &f : m_fragments) {
        switch (f.kind) {
        case Fragment::Replace:
            appendChanged(processor_left, m_changed_left, f.old_text, &DiffOneSideProcessor::addChangedLineReplace);
            appendChanged(processor_right, m_changed_right, f.new_text, &DiffOneSideProcessor::addChangedLineReplace);
            break;
        case Fragment::Delete:
            appendChanged(processor_left, m_changed_left, f.old_text, &DiffOneSideProcessor::addChangedLineDelete);
            break;
        case Fragment::Insert:
            appendChanged(processor_right, m_changed_right, f.new_text, &DiffOneSideProcessor::addChangedLineInsert);
            break;
        case Fragment::Equal:
            appendChangedEqual(f.old_text);
            break;
        }
    }
    // The side with fewer rows is filled up before addChangedLineEnd closes the line on both;
    // otherwise the next line would start at different heights.
    alignChangedRows();
}

// Breaks one side only, so row_ended may run here while that side is a row ahead of the other and
// the changed line is still open on both.
void DiffProcessor::breakChangedRow(DiffOneSideProcessor &side, ChangedRows &rows) {
    side.addChangedLineRow();
    ++rows.rows;
    rows.length = 0;
    rowEnded();
}

// A side's own text breaks its rows where it fills them.
void DiffProcessor::appendChanged(DiffOneSideProcessor &side, ChangedRows &rows, const QString &text, SideText add) {
    // With row_columns 10 and 8 columns used, "abcde" puts "ab" on this row; the next piece is
    // empty, so the row breaks and "cde" starts a new one at length 3. After a break the row is
    // empty and takes at least one character, so the loop ends.
    for (qsizetype from = 0; from < text.size();) {
        const Piece piece = pieceOf(text, from, row_columns - rows.length, rows.length == 0);
        if (piece.length == 0) {
            breakChangedRow(side, rows);
            continue;
        }
        (side.*add)(piece.length == text.size() ? text : text.sliced(from, piece.length));
        rows.length += piece.columns;
        from += piece.length;
    }
}

// At most one of the loops does anything. With 2 breaks on the left and none on the right, the
// right side gets two, and its next text starts at column 0 while the left keeps the length it
// had.
void DiffProcessor::alignChangedRows() {
    while (m_changed_left.rows < m_changed_right.rows)
        breakChangedRow(processor_left, m_changed_left);
    while (m_changed_right.rows < m_changed_left.rows)
        breakChangedRow(processor_right, m_changed_right);
}

// Text both sides share goes on the same row on both, and a row break in it
// falls at the same place.
void DiffProcessor::appendChangedEqual(const QString &text) {
    alignChangedRows();
    for (qsizetype from = 0; from < text.size();) {
        // The fuller side sets the room for both. With row_columns 80, 70 used on the left and 75
        // on the right, ten narrow characters are cut after five; the lengths are then 75 and 80,
        // both sides break, and the other five start a row on each.
        const int used = std::max(m_changed_left.length, m_changed_right.length);
        const Piece piece = pieceOf(text, from, row_columns - used, used == 0);
        if (piece.length == 0) {
            breakChangedRow(processor_left, m_changed_left);
            breakChangedRow(processor_right, m_changed_right);
            continue;
        }
        const QString shared = piece.length == text.size() ? text : text.sliced(from, piece.length);
        processor_left.addChangedLineEqual(shared);
        processor_right.addChangedLineEqual(shared);
        m_changed_left.length += piece.columns;
        m_changed_right.length += piece.columns;
        from += piece.length;
    }
}

void DiffProcessor::addEnd() {
    processor_left.addEnd();
    processor_right.addEnd();
    // Without panes there is no editor to give the focus to.
    if (processor_left.text_body)
        processor_left.text_body->setFocus(Qt::OtherFocusReason);
}

// Taken between whole lines, the two slices hold the same number of lines; in the middle of a
// changed line they may not.
std::pair<DiffPaneSlice, DiffPaneSlice> DiffProcessor::takeSlices() {
    return {processor_left.takeSlice(), processor_right.takeSlice()};
}

void DiffProcessor::writeTexts(DiffPaneSlice &left, DiffPaneSlice &right) {
    processor_left.writeText(left);
    processor_right.writeText(right);
}

// Works on folds whose lines writeTexts has already written. The spans need not cover a whole
// slice, so a caller can set the folds a part at a time.
void DiffProcessor::writeFolds(std::span<const std::pair<int, bool>> left,
                               std::span<const std::pair<int, bool>> right) {
    processor_left.writeFolds(left);
    processor_right.writeFolds(right);
}

void DiffProcessor::finishPanes() {
    processor_left.finishPane();
    processor_right.finishPane();
}

void DiffProcessor::moveNextChange() {
    for (DiffOneSideProcessor *side : {&processor_left, &processor_right}) {
        // A side without changes has no current line: getCurrentChangeLine would give -1, which
        // must not reach the marker.
        if (side->changed_lines.empty())
            continue;
        side->moveNextChange();
        side->updateCurrentChangeMarker(side->getCurrentChangeLine());
    }
}

void DiffProcessor::movePrevChange() {
    for (DiffOneSideProcessor *side : {&processor_left, &processor_right}) {
        if (side->changed_lines.empty())
            continue;
        side->movePrevChange();
        side->updateCurrentChangeMarker(side->getCurrentChangeLine());
    }
}

void DiffProcessor::showCurrentChange() {
    processor_left.showCurrentChange();
    processor_right.showCurrentChange();
}

// The left side can answer for both, because gaps and added rows are marked as changes and so give
// both sides the same blocks.
int DiffProcessor::getChangeCount() const { return int(processor_left.changed_lines.size()); }

// Counts from 1 for display: index 0 is change 1, and an index of -1, no current change, reads as
// 0.
int DiffProcessor::getCurrentChange() const { return processor_left.current_changed_block + 1; }
