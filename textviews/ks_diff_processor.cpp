#include "textviews/ks_diff_processor.h"

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::Literals::StringLiterals;

const QString kLineEnd = u"\n"_s;

}  // namespace

DiffOneSideProcessor::DiffOneSideProcessor(QString name, DiffPaneText &pane)
    : name(std::move(name)),
      pane(pane),
      text_body(pane.paneTextBody()),
      diff_line_numbers(pane.paneLineNumbers()),
      m_first_line(text_body.getLineCount() - 1) {}

// A line's own CR or LF would break it in two in the pane and shift every
// line below against the other pane; it is shown by its control picture.
void DiffOneSideProcessor::addText(const QString &text, int style, std::optional<int> indicator) {
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        m_body.append(text, style, indicator);
        return;
    }
    QString shown = text;
    shown.replace(u'\r', QChar(0x240d)).replace(u'\n', QChar(0x240a));
    m_body.append(shown, style, indicator);
}

void DiffOneSideProcessor::foldLine(bool is_fold_line) { m_folds.emplace_back(currentPaneLine(), is_fold_line); }

void DiffOneSideProcessor::_markChangeCurrentLine() {
    const int line = currentPaneLine();
    if (!last_line_number || (line != *last_line_number && line != *last_line_number + 1))
        changed_lines.push_back(line);
    last_line_number = line;
}

void DiffOneSideProcessor::addLineNumber() {
    ++line_number;
    m_numbers.append(QString::number(line_number).rightJustified(5) + kLineEnd, DiffPaneText::style_line_numbers);
}

void DiffOneSideProcessor::addBlankLineNumber() { m_numbers.append(u"     \n"_s, DiffPaneText::style_line_numbers); }

void DiffOneSideProcessor::addNormalLine(const QString &line) {
    foldLine(true);
    addLineNumber();
    addText(line, DiffPaneText::style_line_normal);
    m_body.append(kLineEnd, DiffPaneText::style_line_normal);
}

void DiffOneSideProcessor::addGapLine() {
    _markChangeCurrentLine();
    addBlankLineNumber();
    foldLine(false);
    m_body.append(kLineEnd, DiffPaneText::style_line_normal);
}

void DiffOneSideProcessor::addInsertedLine(const QString &line) {
    _markChangeCurrentLine();
    addLineNumber();
    foldLine(false);
    addText(line, DiffPaneText::style_line_insert);
    m_body.append(kLineEnd, DiffPaneText::style_line_insert);
}

void DiffOneSideProcessor::addDeletedLine(const QString &line) {
    _markChangeCurrentLine();
    addLineNumber();
    foldLine(false);
    addText(line, DiffPaneText::style_line_delete);
    m_body.append(kLineEnd, DiffPaneText::style_line_delete);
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

void DiffOneSideProcessor::addChangedLineEnd() { m_body.append(kLineEnd, DiffPaneText::style_line_normal); }

void DiffOneSideProcessor::addEnd() {
    // Nothing written here is ever undone.
    for (KsScintilla *editor : {&text_body, &diff_line_numbers})
        editor->setUndoCollection(false);
    m_body.writeTo(text_body);
    m_numbers.writeTo(diff_line_numbers);
    for (const auto &[line, is_fold_line] : m_folds)
        pane.setFoldLine(line, is_fold_line);
    m_folds.clear();
    text_body.setReadOnly(true);
    // The numbers are as fixed as the text they count.
    diff_line_numbers.setReadOnly(true);
    for (KsScintilla *editor : {&text_body, &diff_line_numbers}) {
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
    for (KsScintilla *editor : {&text_body, &diff_line_numbers}) {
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
        diff_line_numbers.changeLineStyle(current_change_marker, DiffPaneText::style_line_numbers);
    current_change_marker = line;
    diff_line_numbers.changeLineStyle(current_change_marker, DiffPaneText::style_line_numbers_for_diff);
}

DiffProcessor::DiffProcessor(DiffPaneText &text_body_left, DiffPaneText &text_body_right)
    : processor_left(u"Diff Left"_s, text_body_left), processor_right(u"Diff Right"_s, text_body_right) {}

void DiffProcessor::addNormalLine(const QString &line) {
    processor_left.addNormalLine(line);
    processor_right.addNormalLine(line);
}

void DiffProcessor::addDeletedLine(const QString &line) {
    processor_left.addDeletedLine(line);
    processor_right.addGapLine();
}

void DiffProcessor::addInsertedLine(const QString &line) {
    processor_left.addGapLine();
    processor_right.addInsertedLine(line);
}

void DiffProcessor::addChangedLineBegin() {
    processor_left.addChangedLineBegin();
    processor_right.addChangedLineBegin();
}

void DiffProcessor::addChangedLineReplace(const QString &old_text, const QString &new_text) {
    processor_left.addChangedLineReplace(old_text);
    processor_right.addChangedLineReplace(new_text);
}

void DiffProcessor::addChangedLineDelete(const QString &old_text) { processor_left.addChangedLineDelete(old_text); }

void DiffProcessor::addChangedLineInsert(const QString &new_text) { processor_right.addChangedLineInsert(new_text); }

void DiffProcessor::addChangedLineEqual(const QString &text) {
    processor_left.addChangedLineEqual(text);
    processor_right.addChangedLineEqual(text);
}

void DiffProcessor::addChangedLineEnd() {
    processor_left.addChangedLineEnd();
    processor_right.addChangedLineEnd();
}

void DiffProcessor::addEnd() {
    processor_left.addEnd();
    processor_right.addEnd();
    processor_left.text_body.setFocus(Qt::OtherFocusReason);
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
