#include "textviews/ks_diff_processor.h"

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::Literals::StringLiterals;

const QString kLineEnd = u"\n"_s;

// The first characters of text from `from` on that fit in `room`, a
// surrogate pair kept whole.
qsizetype pieceLength(const QString &text, qsizetype from, qsizetype room) {
    qsizetype n = std::min(room, text.size() - from);
    if (from + n < text.size() && n > 0 && text[from + n - 1].isHighSurrogate())
        n = n > 1 ? n - 1 : n + 1;
    return n;
}

// The rows of a line too long for one.
QStringList rowsOf(const QString &line) {
    QStringList rows;
    for (qsizetype from = 0; from < line.size();) {
        const qsizetype n = pieceLength(line, from, DiffProcessor::row_length);
        rows << line.sliced(from, n);
        from += n;
    }
    return rows;
}

}  // namespace

DiffOneSideProcessor::DiffOneSideProcessor(QString name, DiffPaneText &pane)
    : name(std::move(name)),
      pane(&pane),
      text_body(&pane.paneTextBody()),
      diff_line_numbers(&pane.paneLineNumbers()),
      m_slice_line(text_body->getLineCount() - 1) {}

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
    shown.replace(u'\r', QChar(0x240d)).replace(u'\n', QChar(0x240a));
    m_slice.body.append(shown, style, indicator);
}

void DiffOneSideProcessor::foldLine(bool is_fold_line) { m_slice.folds.emplace_back(currentPaneLine(), is_fold_line); }

void DiffOneSideProcessor::_markChangeCurrentLine() {
    const int line = currentPaneLine();
    if (!last_line_number || (line != *last_line_number && line != *last_line_number + 1))
        m_slice.changed_lines.push_back(line);
    last_line_number = line;
}

void DiffOneSideProcessor::addLineNumber() {
    ++line_number;
    m_slice.numbers.append(QString::number(line_number).rightJustified(5) + kLineEnd, DiffPaneText::style_line_numbers);
}

void DiffOneSideProcessor::addBlankLineNumber() {
    m_slice.numbers.append(u"     \n"_s, DiffPaneText::style_line_numbers);
}

void DiffOneSideProcessor::addUnchanged(const QString &text, bool numbered) {
    foldLine(true);
    numbered ? addLineNumber() : addBlankLineNumber();
    addText(text, DiffPaneText::style_line_normal);
    m_slice.body.append(kLineEnd, DiffPaneText::style_line_normal);
}

void DiffOneSideProcessor::addChanged(const QString &text, int style, bool numbered) {
    _markChangeCurrentLine();
    numbered ? addLineNumber() : addBlankLineNumber();
    foldLine(false);
    addText(text, style);
    m_slice.body.append(kLineEnd, style);
}

void DiffOneSideProcessor::addNormalLine(const QString &line) { addUnchanged(line, true); }

void DiffOneSideProcessor::addGapLine() {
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

void DiffOneSideProcessor::addChangedLineRow() {
    m_slice.body.append(kLineEnd, DiffPaneText::style_line_normal);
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
    Unreported(const Unreported &) = delete;
    Unreported &operator=(const Unreported &) = delete;

private:
    KsScintilla *m_editors[2];
    int m_masks[2];
};

}  // namespace

void DiffOneSideProcessor::writeText(DiffPaneSlice &slice) {
    const Unreported unreported(text_body, diff_line_numbers);
    for (KsScintilla *editor : {text_body, diff_line_numbers}) {
        // Nothing written here is ever undone.
        editor->setUndoCollection(false);
        const bool read_only = editor->isReadOnly();
        editor->setReadOnly(false);
        (editor == text_body ? slice.body : slice.numbers).writeTo(*editor);
        editor->setReadOnly(read_only);
    }
    changed_lines.insert(changed_lines.end(), slice.changed_lines.begin(), slice.changed_lines.end());
    slice.changed_lines.clear();
}

void DiffOneSideProcessor::writeFolds(std::span<const std::pair<int, bool>> folds) {
    const Unreported unreported(text_body, diff_line_numbers);
    for (const auto &[line, is_fold_line] : folds)
        pane->setFoldLine(line, is_fold_line);
}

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

int DiffOneSideProcessor::getCurrentChangeLine() const {
    if (current_changed_block < 0 || current_changed_block >= int(changed_lines.size()))
        return -1;
    return changed_lines[current_changed_block];
}

void DiffOneSideProcessor::updateCurrentChangeMarker(int line) {
    if (current_change_marker >= 0)
        diff_line_numbers->changeLineStyle(current_change_marker, DiffPaneText::style_line_numbers);
    current_change_marker = line;
    diff_line_numbers->changeLineStyle(current_change_marker, DiffPaneText::style_line_numbers_for_diff);
}

DiffProcessor::DiffProcessor(DiffPaneText &text_body_left, DiffPaneText &text_body_right)
    : processor_left(u"Diff Left"_s, text_body_left), processor_right(u"Diff Right"_s, text_body_right) {}

DiffProcessor::DiffProcessor() : processor_left(u"Diff Left"_s), processor_right(u"Diff Right"_s) {}

void DiffProcessor::addNormalLine(const QString &line) {
    if (line.size() <= longest_line) {
        processor_left.addNormalLine(line);
        processor_right.addNormalLine(line);
        return;
    }
    const QStringList rows = rowsOf(line);
    processor_left.addNormalLine(rows[0]);
    processor_right.addNormalLine(rows[0]);
    for (qsizetype k = 1; k < rows.size(); ++k) {
        processor_left.addNormalRow(rows[k]);
        processor_right.addNormalRow(rows[k]);
        rowEnded();
    }
}

void DiffProcessor::addDeletedLine(const QString &line) {
    if (line.size() <= longest_line) {
        processor_left.addDeletedLine(line);
        processor_right.addGapLine();
        return;
    }
    const QStringList rows = rowsOf(line);
    processor_left.addDeletedLine(rows[0]);
    processor_right.addGapLine();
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
    const QStringList rows = rowsOf(line);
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
    m_fragments.push_back({Fragment::Equal, text, {}});
    m_changed_left_length += text.size();
    m_changed_right_length += text.size();
}

void DiffProcessor::addChangedLineEnd() {
    processor_left.addChangedLineBegin();
    processor_right.addChangedLineBegin();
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
    alignChangedRows();
}

void DiffProcessor::breakChangedRow(DiffOneSideProcessor &side, ChangedRows &rows) {
    side.addChangedLineRow();
    ++rows.rows;
    rows.length = 0;
    rowEnded();
}

// A side's own text breaks its rows where it fills them.
void DiffProcessor::appendChanged(DiffOneSideProcessor &side, ChangedRows &rows, const QString &text, SideText add) {
    for (qsizetype from = 0; from < text.size();) {
        if (rows.length >= row_length)
            breakChangedRow(side, rows);
        const qsizetype n = pieceLength(text, from, row_length - rows.length);
        (side.*add)(n == text.size() ? text : text.sliced(from, n));
        rows.length += int(n);
        from += n;
    }
}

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
        if (std::max(m_changed_left.length, m_changed_right.length) >= row_length) {
            breakChangedRow(processor_left, m_changed_left);
            breakChangedRow(processor_right, m_changed_right);
        }
        const int room = row_length - std::max(m_changed_left.length, m_changed_right.length);
        const qsizetype n = pieceLength(text, from, room);
        const QString piece = n == text.size() ? text : text.sliced(from, n);
        processor_left.addChangedLineEqual(piece);
        processor_right.addChangedLineEqual(piece);
        m_changed_left.length += int(n);
        m_changed_right.length += int(n);
        from += n;
    }
}

void DiffProcessor::addEnd() {
    processor_left.addEnd();
    processor_right.addEnd();
    if (processor_left.text_body)
        processor_left.text_body->setFocus(Qt::OtherFocusReason);
}

std::pair<DiffPaneSlice, DiffPaneSlice> DiffProcessor::takeSlices() {
    return {processor_left.takeSlice(), processor_right.takeSlice()};
}

void DiffProcessor::writeTexts(DiffPaneSlice &left, DiffPaneSlice &right) {
    processor_left.writeText(left);
    processor_right.writeText(right);
}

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

int DiffProcessor::getChangeCount() const { return int(processor_left.changed_lines.size()); }

int DiffProcessor::getCurrentChange() const { return processor_left.current_changed_block + 1; }
