#pragma once
// The panes of the side-by-side diff window: a text body with its column of
// line numbers, and the widget that puts them under a header line. Runs of
// equal lines fold to their first and last line; the two bodies and their
// number columns scroll together.

#include "textviews/ks_diff_processor.h"
#include "textviews/ks_scintilla.h"

#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

class KsApp;
class KsDebugOption;
class QKeyEvent;
class QLineEdit;
class QMimeData;
class QWheelEvent;

// The colours of the panes in the mode in force, each "#rrggbb".
struct DiffSideBySideColours {
    QString normal_fore;  // the palette's text colour
    QString normal_back;  // the palette's base colour
    // The mode's diff colours, moved where needed to read on the base.
    QString insert;
    QString delete_;
    QString change;
    // The same for the key in the status bar, on the window colour.
    QString key_insert;
    QString key_delete;
    QString key_change;
    // The current change's line number: the palette inverted, so that it
    // stands out and stays readable on light and dark palettes alike.
    QString marker_fore;
    QString marker_back;
};

DiffSideBySideColours diffSideBySideColours(bool dark_mode, const QPalette &palette);
// From the application's dark-mode test and palette.
DiffSideBySideColours diffSideBySideColours(KsApp *app);

class DiffBodyText;

class DiffLineNumbers : public KsScintilla {
    Q_OBJECT
public:
    static constexpr int style_normal = STYLE_DEFAULT;
    static constexpr int style_line_numbers = DiffPaneText::style_line_numbers;
    static constexpr int style_line_numbers_for_diff = DiffPaneText::style_line_numbers_for_diff;

    DiffLineNumbers(QString name, DiffBodyText *text_body, KsApp *app, const DiffSideBySideColours &colours,
                    QWidget *parent);

    // Wide enough for "123456" in the column's font at its zoom.
    void fitWidth();

    const QString name;

protected:
    // The column has no scroll bar: it moves only with its text body.
    void wheelEvent(QWheelEvent *event) override;

private:
    // Whatever moved the column (the keyboard, a selection dragged in it),
    // it goes back to the line its text body shows first.
    void followTextBody();

    QPointer<DiffBodyText> m_text_body;
};

class DiffBodyText : public KsScintilla, public DiffPaneText {
    Q_OBJECT
public:
    static constexpr int fold_context_border = 1;
    static constexpr int fold_minimum_length = 2 * fold_context_border + 1;

    // The line-number column is made with the same parent. The code font
    // and the DIFF switch come from app.
    DiffBodyText(QString name, KsApp *app, const DiffSideBySideColours &colours, QWidget *parent);

    // Before a long text is written in slices. The editor keeps which lines
    // are shown for the whole text in one go until a line is first hidden;
    // from then on it keeps it line by line, and it converts the text it
    // holds at that first hide, on the spot, which for a long text takes
    // long. Converted while empty, the panes pay line by line as they fill.
    void keepShownLinesByLine();

    KsScintilla &paneTextBody() override { return *this; }
    KsScintilla &paneLineNumbers() override { return *diff_line_numbers; }
    void setFoldLine(int line, bool is_fold_line) override;

    void setMirrorEditor(DiffBodyText *other);
    void setProcessKeyHandler(std::function<bool(const QString &)> handler);
    void toggleViewWhiteSpace();
    bool isFoldHeader(int line) const;
    // Only a header line folds or unfolds.
    void toggleFoldAtLine(int line);
    int getFoldEnd(int line) const;
    // Every fold whose run is complete; a run still being written is left
    // as it is.
    void showAllFolds(bool show);
    // While the text is written: expands or collapses the next fold whose
    // run is complete and that has not been shown or hidden yet; false when
    // there is none.
    bool showNextNewFold(bool show);
    // No more lines come: the last run is complete.
    void endFoldLines();
    // Gives the first visible line to the number column and to the other
    // pane with its numbers.
    void onSyncScroll();
    // The columns of text the pane shows side by side at its width, with
    // room for a vertical scroll bar: the width of its widest letters in
    // the code font.
    int rowColumns() const;

    const QString name;
    QPointer<DiffBodyText> text_body_other;
    std::function<bool(const QString &)> process_key_handler;
    bool white_space_visible = false;
    DiffLineNumbers *diff_line_numbers;
    int fold_margin = -1;
    int fold_start = -1;

signals:
    void syncScroll();

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // A copy or drag of a selection holds this side's text.
    QMimeData *toMimeData(const QByteArray &text, bool rectangular) const override;

private:
    void setupFolding();
    void setLevel(int line, int level);
    void showFold(std::size_t run, bool show);
    void handleMarginClicked(int margin, int line, Qt::KeyboardModifiers modifiers);
    void handleCursorPositionChanged(int line, int index);
    void followZoom();

    KsDebugOption *m_debug_log;
    bool m_syncing = false;
    // Every fold, top down; the folds of runs complete, and of those the
    // ones already shown or hidden as the commands asked.
    struct Fold {
        int header;
        int end;  // the run's last line, once it is complete
    };
    std::vector<Fold> m_folds;
    std::size_t m_complete_folds = 0;
    std::size_t m_shown_folds = 0;
};

// One side: the header line above the number column and the text body.
class DiffWidget : public QWidget {
    Q_OBJECT
public:
    DiffWidget(QString name, const QString &header, KsApp *app, const DiffSideBySideColours &colours, QWidget *parent);

    const QString name;
    QLineEdit *text_file_name;
    DiffBodyText *ed;
};
