/*
 * Builds one pane of the side-by-side view, a header field above a number column and a text body,
 * and keeps the editors in step. The body leads: its scroll position and zoom go to its own number
 * column and to the mirror pane, and fold levels and hidden lines are set on body and column
 * alike. Fold lines arrive in order through setFoldLine, which records long runs of equal lines in
 * m_folds; endFoldLines closes a run that reaches the end of the text. The recorded runs are then
 * opened or closed one by one or all together. Colours are worked out beforehand and passed to the
 * constructors.
 */
#include "textviews/ks_diff_side_by_side_panes.h"

#include "foundation/ks_app.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_config.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_format.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::Literals::StringLiterals;

QString styleSpec(const QString &fore, const QString &back) { return ksFormat("fore:%s,back:%s", fore, back); }

// The code font on every style of the editor (the widget's own setting
// reaches the default style only); the mark keeps the application style
// sheet's UI font off the widget.
void useCodeFont(KsApp *app, KsScintilla &editor) {
    if (app)
        app->applyCodeFont(&editor);
    const QFont font = app ? app->codeFont() : QFont(ks_config::codeFont().face, ks_config::codeFont().point_size);
    editor.QsciScintilla::setFont(font);
    // Copies the default style over all the others, so it has to come before any style gets its
    // colours; a later call would wipe them.
    editor.SendScintilla(QsciScintillaBase::SCI_STYLECLEARALL);
}

}  // namespace

// Works out each line colour twice, against the pane's base for the text and against the window
// colour for the key, since one shade may not be readable on both. The marker colours are the
// normal pair swapped.
DiffSideBySideColours diffSideBySideColours(bool dark_mode, const QPalette &palette) {
    const QColor base = palette.color(QPalette::Base);
    const QColor window = palette.color(QPalette::Window);
    auto on = [](const QString &colour, const QColor &background) {
        return ksReadableOn(QColor::fromString(colour), {background}).name(QColor::HexRgb);
    };
    const QString &insert =
        dark_mode ? ks_config::diff_dark_colour_insert_line : ks_config::diff_light_colour_insert_line;
    const QString &delete_ =
        dark_mode ? ks_config::diff_dark_colour_delete_line : ks_config::diff_light_colour_delete_line;
    const QString &change =
        dark_mode ? ks_config::diff_dark_colour_change_line : ks_config::diff_light_colour_change_line;
    DiffSideBySideColours colours;
    colours.normal_fore = palette.color(QPalette::Text).name(QColor::HexRgb);
    colours.normal_back = base.name(QColor::HexRgb);
    colours.insert = on(insert, base);
    colours.delete_ = on(delete_, base);
    colours.change = on(change, base);
    colours.key_insert = on(insert, window);
    colours.key_delete = on(delete_, window);
    colours.key_change = on(change, window);
    colours.marker_fore = colours.normal_back;
    colours.marker_back = colours.normal_fore;
    return colours;
}

DiffSideBySideColours diffSideBySideColours(KsApp *app) {
    if (app)
        return diffSideBySideColours(app->isDarkMode(), app->palette());
    // Without an application object the light set is used, whatever the palette.
    return diffSideBySideColours(false, QApplication::palette());
}

// The body passes itself in while it is still being constructed, so the pointer may be stored here
// but not used until later.
DiffLineNumbers::DiffLineNumbers(QString name_, DiffBodyText *text_body, KsApp *app,
                                 const DiffSideBySideColours &colours, QWidget *parent)
    : KsScintilla(parent), name(std::move(name_)), m_text_body(text_body) {
    setObjectName(name);
    emptyUndoBuffer();
    for (int margin : {0, 1, 2})
        setMarginWidth(margin, 0);
    useCodeFont(app, *this);
    const QString normal = styleSpec(colours.normal_fore, colours.normal_back);
    styleSetFromSpec(style_normal, normal);
    styleSetFromSpec(style_line_numbers, normal);
    styleSetFromSpec(style_line_numbers_for_diff, styleSpec(colours.marker_fore, colours.marker_back));
    // Measures text, so it follows the font and the styles.
    fitWidth();
    setVScrollBar(false);
    setHScrollBar(false);
    // The body's last line may be its first visible one while the column,
    // without a horizontal scroll bar, shows more lines: it must be able to
    // scroll as far.
    SendScintilla(SCI_SETENDATLASTLINE, 0UL);
    // Told when the column is drawn after a scroll, whatever scrolled it.
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        // The signal also comes for changes of selection or content, which need no scrolling.
        if (updated & SC_UPDATE_V_SCROLL)
            followTextBody();
    });
}

void DiffLineNumbers::fitWidth() {
    // Room for six digits in the current font and zoom. Equal minimum and maximum widths keep the
    // layout from stretching the column.
    const int width = int(SendScintilla(SCI_TEXTWIDTH, (unsigned long)style_line_numbers, "123456"));
    setScrollWidth(width);
    setMaximumWidth(width);
    setMinimumWidth(width);
}

// Left unaccepted, the event passes to the parent widget, and the column does not scroll away from
// its body.
void DiffLineNumbers::wheelEvent(QWheelEvent *event) { event->ignore(); }

void DiffLineNumbers::followTextBody() {
    if (!m_text_body)
        return;
    const int line = m_text_body->getFirstVisibleLine();
    // Setting the line scrolls the column, and its next update calls this again; finding the lines
    // equal ends the exchange.
    if (getFirstVisibleLine() != line)
        setFirstVisibleLine(line);
}

// Members are initialised in the order of their declaration, so name has to be declared before
// diff_line_numbers, whose object name is built from it. The column becomes a child of the parent,
// not of the body, so that a layout can place the two side by side.
DiffBodyText::DiffBodyText(QString name_, KsApp *app, const DiffSideBySideColours &colours, QWidget *parent)
    : KsScintilla(parent),
      name(std::move(name_)),
      diff_line_numbers(new DiffLineNumbers(ksFormat("%s-numbers", name), this, app, colours, parent)),
      m_debug_log(app && app->debug_options ? &app->debug_options->debugLogDiff : nullptr) {
    setObjectName(name);
    emptyUndoBuffer();
    for (int margin : {0, 1, 2})
        setMarginWidth(margin, 0);
    setScrollWidth(10000);
    useCodeFont(app, *this);

    // These come after useCodeFont, which resets every style.
    styleSetFromSpec(style_line_normal, styleSpec(colours.normal_fore, colours.normal_back));
    styleSetFromSpec(style_line_insert, styleSpec(colours.insert, colours.normal_back));
    styleSetFromSpec(style_line_delete, styleSpec(colours.delete_, colours.normal_back));
    styleSetFromSpec(style_line_change, styleSpec(colours.change, colours.normal_back));

    // Insertions and changes share the squiggle and differ by colour; deletions are struck
    // through.
    indicSetStyle(indictor_char_insert, INDIC_SQUIGGLE);
    indicSetFore(indictor_char_insert, colours.insert);
    indicSetStyle(indictor_char_delete, INDIC_STRIKE);
    indicSetFore(indictor_char_delete, colours.delete_);
    indicSetStyle(indictor_char_changed, INDIC_SQUIGGLE);
    indicSetFore(indictor_char_changed, colours.change);

    connect(this, &QsciScintilla::marginClicked, this, &DiffBodyText::handleMarginClicked);
    connect(this, &QsciScintilla::cursorPositionChanged, this, &DiffBodyText::handleCursorPositionChanged);
    // Opens margin 1 again, which the loop above has closed, so it cannot move before that loop.
    setupFolding();
    // The editor's own fold margin is a chequer of light shades, a white
    // strip beside a dark pane: the pane's base instead.
    const QColor margin = QColor::fromString(colours.normal_back);
    // The chequer is drawn from two colours; giving the same one twice makes it plain.
    setFoldMarginColors(margin, margin);
    connect(this, &DiffBodyText::syncScroll, this, &DiffBodyText::onSyncScroll);
    // A drag of the scroll bar alone; the editor's own handler of the bar
    // was connected first.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &DiffBodyText::onSyncScroll);
    // Any other scroll, such as a resize at the end of the text, when the
    // body is next drawn.
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & SC_UPDATE_V_SCROLL)
            onSyncScroll();
    });
    // Lines of another height would drift apart from their numbers.
    connect(this, &QsciScintillaBase::SCN_ZOOM, this, &DiffBodyText::followZoom);
}

void DiffBodyText::setupFolding() {
    fold_margin = 1;
    setProperty(u"fold"_s, u"1"_s);
    diff_line_numbers->setProperty(u"fold"_s, u"1"_s);
    setMarginType(fold_margin, SymbolMargin);
    // Limits this margin to the fold markers; other markers set on a line do not show in it.
    setMarginMask(fold_margin, int(SC_MASK_FOLDERS));
    setMarginSensitive(fold_margin, true);
    setMarginWidth(fold_margin, 15);
    const struct {
        int marker;
        int symbol;
        const char16_t *fore;
        const char16_t *back;
    } markers[] = {
        {SC_MARKNUM_FOLDEREND, SC_MARK_BOXPLUSCONNECTED, u"white", u"black"},
        {SC_MARKNUM_FOLDEROPENMID, SC_MARK_BOXMINUSCONNECTED, u"white", u"black"},
        {SC_MARKNUM_FOLDERMIDTAIL, SC_MARK_TCORNER, u"white", u"black"},
        {SC_MARKNUM_FOLDERTAIL, SC_MARK_LCORNER, u"white", u"grey"},
        {SC_MARKNUM_FOLDERSUB, SC_MARK_VLINE, u"white", u"grey"},
        {SC_MARKNUM_FOLDER, SC_MARK_BOXPLUS, u"white", u"black"},
        {SC_MARKNUM_FOLDEROPEN, SC_MARK_BOXMINUS, u"white", u"black"},
    };
    for (const auto &m : markers) {
        markerDefine(m.marker, m.symbol);
        markerSetFore(m.marker, QString::fromUtf16(m.fore));
        markerSetBack(m.marker, QString::fromUtf16(m.back));
    }
}

// Links one direction only: each pane must be given the other for scrolling to pass both ways.
// While no mirror is set, onSyncScroll does nothing, not even for the pane's own numbers.
void DiffBodyText::setMirrorEditor(DiffBodyText *other) { text_body_other = other; }

void DiffBodyText::setProcessKeyHandler(std::function<bool(const QString &)> handler) {
    process_key_handler = std::move(handler);
}

void DiffBodyText::toggleViewWhiteSpace() {
    white_space_visible = !white_space_visible;
    setViewWhiteSpace(white_space_visible);
}

// The column carries the same levels as the body, so that a header can be expanded or collapsed in
// both.
void DiffBodyText::setLevel(int line, int level) {
    setFoldLevel(line, level);
    diff_line_numbers->setFoldLevel(line, level);
}

void DiffBodyText::setFoldLine(int line, bool is_fold_line) {
    if (!is_fold_line) {
        setLevel(line, SC_FOLDLEVELBASE);
        // An entry beyond m_complete_folds is the run still open; a run too short for a header has
        // none to close.
        if (fold_start != -1 && m_folds.size() > m_complete_folds && m_folds.back().header == fold_start) {
            m_folds.back().end = line - 1;
            m_complete_folds = m_folds.size();
        }
        fold_start = -1;
        return;
    }
    if (fold_start == -1) {
        fold_start = line;
    } else if (line == fold_start + fold_minimum_length) {
        // One level above its lines: the editor draws the plus and minus
        // boxes only for a header whose next line is a level deeper.
        setLevel(fold_start, SC_FOLDLEVELBASE | SC_FOLDLEVELHEADERFLAG);
        // An end of -1 stands for a run still growing. At most one such entry exists, the last,
        // and m_complete_folds leaves it out.
        m_folds.push_back({fold_start, -1});
    }
    setLevel(line, SC_FOLDLEVELBASE + 1);
}

void DiffBodyText::endFoldLines() {
    // A run reaching the last line meets no unequal line to close it, so its end is found by
    // walking the levels.
    if (m_folds.size() > m_complete_folds) {
        m_folds.back().end = getFoldEnd(m_folds.back().header);
        m_complete_folds = m_folds.size();
    }
    fold_start = -1;
}

bool DiffBodyText::isFoldHeader(int line) const { return (getFoldLevel(line) & SC_FOLDLEVELHEADERFLAG) != 0; }

// The run's lines lie one level below their header, the next line does not.
int DiffBodyText::getFoldEnd(int line) const {
    const int level = getFoldLevel(line) & SC_FOLDLEVELNUMBERMASK;
    const int last = getLineCount() - 1;
    int end = line;
    while (end < last && (getFoldLevel(end + 1) & SC_FOLDLEVELNUMBERMASK) > level)
        ++end;
    return end;
}

void DiffBodyText::toggleFoldAtLine(int line) {
    if (!isFoldHeader(line))
        return;
    // A run written completely knows its end without walking it.
    const auto complete = m_folds.begin() + std::ptrdiff_t(m_complete_folds);
    // Headers are stored in ascending order, which the binary search needs. The open run is
    // outside the range, as its end is not known yet.
    const auto fold =
        std::lower_bound(m_folds.begin(), complete, line, [](const Fold &f, int header) { return f.header < header; });
    const bool known = fold != complete && fold->header == line;
    const int first = line + fold_context_border;
    const int last = (known ? fold->end : getFoldEnd(line)) - fold_context_border;
    // Read once before the loop, whose first pass changes the body's state; both editors must go
    // the same way or their lines would no longer match.
    const bool collapse = getFoldExpanded(line);
    for (KsScintilla *editor : {static_cast<KsScintilla *>(this), static_cast<KsScintilla *>(diff_line_numbers)}) {
        editor->setFoldExpanded(line, !collapse);
        if (collapse)
            editor->hideLines(first, last);
        else
            editor->showLines(first, last);
    }
}

void DiffBodyText::showFold(std::size_t run, bool show) {
    const int header = m_folds[run].header;
    // Toggling only on a difference makes repeated calls harmless.
    if (getFoldExpanded(header) != show)
        toggleFoldAtLine(header);
}

// Every header is in the list of folds, top down.
void DiffBodyText::showAllFolds(bool show) {
    for (std::size_t run = 0; run < m_complete_folds; ++run)
        showFold(run, show);
    // Marks these runs as dealt with, so showNextNewFold goes on with those completed later. A run
    // still open is left for it too.
    m_shown_folds = m_complete_folds;
}

// Handles one run per call, so a caller can spread the work over several turns; false means no
// completed run is waiting.
bool DiffBodyText::showNextNewFold(bool show) {
    if (m_shown_folds == m_complete_folds)
        return false;
    showFold(m_shown_folds++, show);
    return true;
}

void DiffBodyText::keepShownLinesByLine() {
    // An empty range hides nothing.
    for (KsScintilla *editor : {static_cast<KsScintilla *>(this), static_cast<KsScintilla *>(diff_line_numbers)})
        editor->hideLines(1, 0);
}

void DiffBodyText::onSyncScroll() {
    // Setting the other pane scrolls it, which would sync back.
    if (m_syncing || !text_body_other || text_body_other->m_syncing)
        return;
    m_syncing = true;
    const int line = getFirstVisibleLine();
    const bool debug = m_debug_log && m_debug_log->isEnabled();
    if (debug)
        (*m_debug_log)(ksFormat("onSyncScroll (%s) first line is %d", name, line));
    // The other pane's numbers are set from here as well, because its own onSyncScroll returns
    // early while m_syncing is set on this side.
    const std::pair<const QString *, KsScintilla *> targets[] = {
        {&diff_line_numbers->name, diff_line_numbers},
        {&text_body_other->name, text_body_other},
        {&text_body_other->diff_line_numbers->name, text_body_other->diff_line_numbers},
    };
    for (const auto &[target_name, target] : targets) {
        if (debug)
            (*m_debug_log)(ksFormat("onSyncScroll (%s) set first line %d", *target_name, line));
        target->setFirstVisibleLine(line);
    }
    m_syncing = false;
}

void DiffBodyText::followZoom() {
    const long zoom = SendScintilla(SCI_GETZOOM);
    auto follow = [zoom](KsScintilla *editor) {
        // Zooming the other body makes it call followZoom in turn, which comes back here; the
        // comparison ends that round, as the zooms are then equal.
        if (editor->SendScintilla(SCI_GETZOOM) != zoom)
            editor->SendScintilla(SCI_SETZOOM, (unsigned long)zoom);
    };
    follow(diff_line_numbers);
    // Measured after the column has taken the new zoom, since the digits have changed their width.
    diff_line_numbers->fitWidth();
    if (text_body_other)
        follow(text_body_other);
    onSyncScroll();
}

void DiffBodyText::handleMarginClicked(int margin, int line, Qt::KeyboardModifiers modifiers) {
    // Folds open and close only through the commands.
    if (m_debug_log && m_debug_log->isEnabled())
        (*m_debug_log)(
            ksFormat("handleMarginClicked margin %r line %r modifiers %r", margin, line, int(modifiers.toInt())));
}

// Moving the cursor can scroll the body; syncing at once spares the wait for the next drawing.
void DiffBodyText::handleCursorPositionChanged(int, int) { onSyncScroll(); }

void DiffBodyText::wheelEvent(QWheelEvent *event) {
    // The editor scrolls first, so that the sync reads the new first line.
    KsScintilla::wheelEvent(event);
    emit syncScroll();
}

void DiffBodyText::keyPressEvent(QKeyEvent *event) {
    const QString text = event->text();
    // Keys that produce no text, such as the arrows, go straight to the editor. The handler sees
    // the others first, and its true keeps them from the editor.
    if (!text.isEmpty() && process_key_handler && process_key_handler(text)) {
        event->accept();
        return;
    }
    KsScintilla::keyPressEvent(event);
}

// Counts the columns that fit beside the frame, margins and text padding. The scroll bar's width
// is taken off whether or not the bar is showing, so rows still fit when it appears.
int DiffBodyText::rowColumns() const {
    long text_width = width() - 2 * frameWidth() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    for (int margin = 0, n = int(SendScintilla(SCI_GETMARGINS)); margin < n; ++margin)
        text_width -= SendScintilla(SCI_GETMARGINWIDTHN, margin);
    text_width -= SendScintilla(SCI_GETMARGINLEFT) + SendScintilla(SCI_GETMARGINRIGHT);
    // Ten of a letter, as a letter's advance need not be whole pixels.
    long ten_letters = 10;
    // In a proportional font the widest of these decides, so that a row of wide letters fits too.
    // Starting from 10 keeps the divisor above zero.
    for (const char *widest : {"MMMMMMMMMM", "WWWWWWWWWW", "mmmmmmmmmm", "wwwwwwwwww", "@@@@@@@@@@", "%%%%%%%%%%"})
        ten_letters = std::max(ten_letters, SendScintilla(SCI_TEXTWIDTH, (unsigned long)STYLE_DEFAULT, widest));
    // With 805 pixels and ten letters taking 84, 8050 / 84 gives 95 columns; a single letter
    // rounded to 8 pixels would give 100, too many to fit. A widget too narrow for any text still
    // yields 1.
    return int(std::max(1L, 10 * text_width / ten_letters));
}

QMimeData *DiffBodyText::toMimeData(const QByteArray &text, bool rectangular) const {
    // A rectangle or several selections are copied as the editor has them.
    const long start = SendScintilla(SCI_GETSELECTIONSTART);
    const long end = SendScintilla(SCI_GETSELECTIONEND);
    // If the text's length differs from the selection's, the selection's first line cannot be
    // relied on to place the text in the pane.
    if (rectangular || SendScintilla(SCI_GETSELECTIONS) != 1 || end - start != text.size())
        return KsScintilla::toMimeData(text, rectangular);
    // The starting line lets diffSideText match the text against the pane's gap and row lines, so
    // a copied long line comes out whole and gaps are left out.
    return KsScintilla::toMimeData(diffSideText(text, lineFromPosition(start), *this), false);
}

// The body creates its number column with this widget as parent; here the two are only placed,
// numbers on the left.
DiffWidget::DiffWidget(QString name_, const QString &header, KsApp *app, const DiffSideBySideColours &colours,
                       QWidget *parent)
    : QWidget(parent),
      name(std::move(name_)),
      text_file_name(new QLineEdit(this)),
      ed(new DiffBodyText(name, app, colours, this)) {
    setObjectName(name);
    text_file_name->setReadOnly(true);
    text_file_name->setText(header);
    auto *columns = new QHBoxLayout;
    // Without margins or spacing the numbers stand directly against their text.
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    columns->addWidget(ed->diff_line_numbers);
    columns->addWidget(ed);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text_file_name);
    layout->addLayout(columns);
}
