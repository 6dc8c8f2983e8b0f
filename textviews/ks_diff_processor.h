#pragma once
// Lays the difference engine's events out into the two panes of the
// side-by-side view: each pane gets its text with styles and word marks,
// its line numbers and its fold lines, and both panes always hold the same
// number of lines (a line on one side only faces an empty gap line). The
// panes are written when the comparison ends (addEnd), in one go each.

#include "textviews/ks_diff_engine.h"
#include "textviews/ks_scintilla.h"

#include <QString>

#include <optional>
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
};

class DiffOneSideProcessor {
public:
    DiffOneSideProcessor(QString name, DiffPaneText &pane);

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

    // Only with at least one change block; otherwise nothing changes.
    void moveNextChange();
    void movePrevChange();
    void showCurrentChange();
    int getCurrentChangeLine() const;
    void updateCurrentChangeMarker(int line);

    const QString name;
    DiffPaneText &pane;
    KsScintilla &text_body;
    KsScintilla &diff_line_numbers;
    int line_number = 0;                  // of the last real line of this side
    std::optional<int> last_line_number;  // pane line last marked as changed
    std::vector<int> changed_lines;       // pane lines where change blocks begin
    int current_changed_block = -1;
    int current_change_marker = -1;

private:
    int currentPaneLine() const { return m_first_line + m_body.lineEnds(); }
    void _markChangeCurrentLine();
    void addLineNumber();
    void addBlankLineNumber();
    void foldLine(bool is_fold_line);
    void addText(const QString &text, int style, std::optional<int> indicator = std::nullopt);

    const int m_first_line;  // the body's last line when the processor began
    KsStyledText m_body;
    KsStyledText m_numbers;
    std::vector<std::pair<int, bool>> m_folds;
};

class DiffProcessor : public DiffEventSink {
public:
    DiffProcessor(DiffPaneText &text_body_left, DiffPaneText &text_body_right);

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

    void moveNextChange();
    void movePrevChange();
    void showCurrentChange();
    int getChangeCount() const;
    // 1 for the first block; 0 before any move.
    int getCurrentChange() const;

    DiffOneSideProcessor processor_left;
    DiffOneSideProcessor processor_right;
};
