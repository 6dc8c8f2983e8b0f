#include "textviews/ks_diff_side_by_side_view.h"

#include "foundation/ks_format.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <limits>
#include <span>

namespace {

using namespace Qt::Literals::StringLiterals;

// How long one turn of the event loop writes before it lets input and
// drawing in. Each turn that writes has the panes drawn again, whatever
// it changed.
constexpr qint64 kWriteBudgetNs = 12'000'000;

}  // namespace

bool ksHaveSideBySide() {
#ifdef QSCINTILLA_VERSION
    return true;
#else
    return false;
#endif
}

DiffSideBySideView::DiffSideBySideView(const QString &title, const QStringList &file_left, const QString &header_left,
                                       const QStringList &file_right, const QString &header_right, QWidget *parent)
    : KsTrackedWindow<KsMainWindow>(nullptr, parent), m_colours(diffSideBySideColours(app)) {
    QElapsedTimer timer;
    timer.start();
    qint64 last = 0;
    auto step = [&](const char *what) {
        const qint64 now = timer.nsecsElapsed();
        build_split.emplace_back(what, now - last);
        last = now;
    };
    setWindowTitle(title);
    if (const QIcon icon = getQIcon(u"ks.png"_s); !icon.isNull())
        setWindowIcon(icon);

    const auto [em, ex] = app ? app->defaultFontEmEx(u'm') : std::pair{8, 16};
    resize(em * 130, ex * 45);
    // A geometry that does not restore leaves the default size.
    if (app && app->prefs && app->prefs->diff_window && app->prefs->diff_window->geometry)
        restoreGeometry(QByteArray::fromHex(*app->prefs->diff_window->geometry));
    step("title, icon and size");

    setupToolBar();
    setupStatusBar(statusBar());
    step("tool bar and status bar");

    splitter = new QSplitter(Qt::Horizontal, this);
    panel_left = new DiffWidget(u"left"_s, header_left, app, m_colours, splitter);
    panel_right = new DiffWidget(u"right"_s, header_right, app, m_colours, splitter);
    splitter->addWidget(panel_left);
    splitter->addWidget(panel_right);
    // In the window before the left body takes the focus.
    setCentralWidget(splitter);
    const auto key_handler = [this](const QString &key) { return processKeyHandler(key); };
    panel_left->ed->setMirrorEditor(panel_right->ed);
    panel_left->ed->setProcessKeyHandler(key_handler);
    panel_right->ed->setMirrorEditor(panel_left->ed);
    panel_right->ed->setProcessKeyHandler(key_handler);
    step("panes and their editors");

    processor = std::make_unique<DiffProcessor>(*panel_left->ed, *panel_right->ed);
    for (DiffBodyText *body : {panel_left->ed, panel_right->ed}) {
        body->setReadOnly(true);
        body->diff_line_numbers->setReadOnly(true);
        body->keepShownLinesByLine();
    }
    panel_left->ed->setFocus(Qt::OtherFocusReason);
    setChangeCounts(0, 0);
    m_writer = new QTimer(this);
    m_writer->setInterval(0);
    connect(m_writer, &QTimer::timeout, this, &DiffSideBySideView::writeSlices);
    // Compared once shown, when the panes' width is known.
    m_files = {file_left, file_right};
}

void DiffSideBySideView::showEvent(QShowEvent *event) {
    KsTrackedWindow<KsMainWindow>::showEvent(event);
    if (!m_files)
        return;
    const auto [left, right] = std::move(*m_files);
    m_files.reset();
    const int row_columns = std::min(panel_left->ed->rowColumns(), panel_right->ed->rowColumns());
    reserveRoom(left, right, row_columns);
    if (!m_room.empty())
        m_writer->start();
    // The comparison calls back only while the window lives: it is stopped
    // when the window closes, and at the latest when it is destroyed.
    diff = std::make_unique<DiffSideBySideLoad>(
        left, right, row_columns,
        DiffSideBySideLoad::Receiver{[this](DiffSideBySideLoad::Slices &slices) { receiveSlices(slices); },
                                     [this] { comparisonEnded(); }});
}

DiffSideBySideView::~DiffSideBySideView() { stopLoad(); }

void DiffSideBySideView::reserveRoom(const QStringList &file_left, const QStringList &file_right, int row_columns) {
    // Room for the bodies, taken ahead: a body that grows while it is
    // written copies its whole text at each growth, in the middle of the
    // writing. Enough that none grows: each side's own text, and a pane line
    // for each line of either side, a gap or its own, and for each row of a
    // long line. The number columns are small enough to grow as they fill.
    // A row faces a row or a gap on the other side.
    qsizetype lines = file_left.size() + file_right.size();
    for (const QStringList *file : {&file_left, &file_right})
        for (const QString &line : *file)
            if (line.size() > DiffProcessor::longest_line)
                lines += 2 * line.size() / row_columns + 1;
    // No more than one allocation of the editor can take.
    const auto bounded = [](qsizetype bytes) {
        return std::min<qsizetype>(bytes, std::numeric_limits<int>::max() / 2);
    };
    const auto room = [lines, &bounded](const QStringList &file) {
        qsizetype chars = 0;
        for (const QString &line : file)
            chars += line.size();
        return bounded(chars + lines);
    };
    qsizetype all = 0;
    for (const auto &[body, file] : {std::pair{panel_left->ed, &file_left}, std::pair{panel_right->ed, &file_right}}) {
        m_room.emplace_back(body, room(*file));
        all += m_room.back().second;
    }
    // Large room one editor a turn, as each costs a pass over its memory.
    constexpr qsizetype kRoomAtOnce = 8 << 20;
    if (all > kRoomAtOnce)
        return;
    for (const auto &[editor, bytes] : m_room)
        editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(bytes));
    m_room.clear();
}

void DiffSideBySideView::closeEvent(QCloseEvent *event) {
    KsTrackedWindow<KsMainWindow>::closeEvent(event);
    if (event->isAccepted())
        stopLoad();
}

void DiffSideBySideView::stopLoad() {
    if (diff)
        diff->stop();
    m_slices.clear();
    if (m_writer)
        m_writer->stop();
}

void DiffSideBySideView::receiveSlices(DiffSideBySideLoad::Slices &slices) {
    m_slices.push_back(std::move(slices));
    if (!m_writer->isActive())
        m_writer->start();
}

void DiffSideBySideView::comparisonEnded() {
    m_compared = true;
    if (!m_writer->isActive())
        m_writer->start();
}

// The doc line at the top of the panes.
int DiffSideBySideView::topDocLine() const {
    const DiffBodyText &body = *panel_left->ed;
    return int(body.SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, body.getFirstVisibleLine()));
}

// First the text, so that all of it can be reached as soon as it can be;
// then the fold levels and the folds, keeping the line at the top in place.
void DiffSideBySideView::writeSlices() {
    if (!m_room.empty()) {
        const auto [editor, bytes] = m_room.back();
        m_room.pop_back();
        editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(bytes));
        return;
    }
    QElapsedTimer timer;
    timer.start();
    auto more = [&timer] { return timer.nsecsElapsed() < kWriteBudgetNs; };
    while (!m_slices.empty() && more()) {
        DiffSideBySideLoad::Slices slices = std::move(m_slices.front());
        m_slices.pop_front();
        processor->writeTexts(slices.first, slices.second);
        m_fold_lines[0].insert(m_fold_lines[0].end(), slices.first.folds.begin(), slices.first.folds.end());
        m_fold_lines[1].insert(m_fold_lines[1].end(), slices.second.folds.begin(), slices.second.folds.end());
    }
    const bool first_change = total_change_number == 0 && processor->getChangeCount() > 0;
    if (processor->getChangeCount() != total_change_number)
        setChangeCounts(std::nullopt, processor->getChangeCount());
    if (first_change)
        actionDiffNext();
    if (!m_compared) {
        // Until the next slice comes.
        if (m_slices.empty())
            m_writer->stop();
        return;
    }
    if (!m_slices.empty())
        return;

    const int top = topDocLine();
    constexpr std::size_t kFoldStep = 500;
    while (m_folds_written < m_fold_lines[0].size() && more()) {
        const std::size_t n = std::min(kFoldStep, m_fold_lines[0].size() - m_folds_written);
        processor->writeFolds(std::span(m_fold_lines[0]).subspan(m_folds_written, n),
                              std::span(m_fold_lines[1]).subspan(m_folds_written, n));
        m_folds_written += n;
    }
    bool done = m_folds_written == m_fold_lines[0].size();
    if (done) {
        panel_left->ed->endFoldLines();
        panel_right->ed->endFoldLines();
    }
    // Fold by fold on both sides, so that they stay aligned.
    bool pending = true;
    while (pending && more()) {
        pending = panel_left->ed->showNextNewFold(m_folds_shown);
        pending = panel_right->ed->showNextNewFold(m_folds_shown) || pending;
    }
    done = done && !pending;
    if (topDocLine() != top) {
        DiffBodyText &body = *panel_left->ed;
        body.setFirstVisibleLine(int(body.SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, top)));
        body.onSyncScroll();
    }
    if (done) {
        m_writer->stop();
        endLoad();
    }
}

// As a window filled at once would stand: every run folded as the commands
// last asked, the current change shown where the user has not scrolled.
void DiffSideBySideView::endLoad() {
    if (m_loaded)
        return;
    m_fold_lines[0] = {};
    m_fold_lines[1] = {};
    processor->finishPanes();
    diff.reset();
    setChangeCounts(std::nullopt, processor->getChangeCount());
    if (!m_view_line || topDocLine() == *m_view_line) {
        processor->showCurrentChange();
        alignPanes();
    }
    m_loaded = true;
    emit loaded();
}

void DiffSideBySideView::setupToolBar() {
    tool_bar_diff = _addToolBar(T_("f"));
    _addTool(tool_bar_diff, T_("Expand folds"), KsHandler<>([this] { actionFoldsExpand(); }),
             KS_STATE_HANDLER(this, enablerFoldsExpand));
    _addTool(tool_bar_diff, T_("Collapse folds"), KsHandler<>([this] { actionFoldsCollapse(); }),
             KS_STATE_HANDLER(this, enablerFoldsCollapsed));
    tool_bar_diff->addSeparator();
    _addTool(tool_bar_diff, T_("Toggle White Space"), KsHandler<>([this] { actionToggleWhiteSpace(); }),
             KS_STATE_HANDLER(this, enablerAlways));
    tool_bar_diff->addSeparator();
    _addTool(tool_bar_diff, T_("Previous difference"), KsHandler<>([this] { actionDiffPrev(); }),
             KS_STATE_HANDLER(this, enablerDiffPrev));
    _addTool(tool_bar_diff, T_("Next difference"), KsHandler<>([this] { actionDiffNext(); }),
             KS_STATE_HANDLER(this, enablerDiffNext));
}

void DiffSideBySideView::setupStatusBar(QStatusBar *status_bar) {
    status_message = new QLabel(status_bar);
    status_bar->addWidget(status_message);
    status_bar_key_field = new QLabel(status_bar);
    status_bar_key_field->setTextFormat(Qt::RichText);
    status_bar_key_field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    status_bar_key_field->setText(
        ksFormatNamed(u"<font color=\"%(normal)s\">Key: </font>"
                      u"<font color=\"%(insert)s\">Inserted text </font>"
                      u"<font color=\"%(delete)s\">Deleted text </font>"
                      u"<font color=\"%(change)s\">Changed text </font>"_s,
                      {{u"normal"_s, ksFmtValue(m_colours.normal_fore)},
                       {u"insert"_s, ksFmtValue(m_colours.key_insert)},
                       {u"delete"_s, ksFmtValue(m_colours.key_delete)},
                       {u"change"_s, ksFmtValue(m_colours.key_change)}}));
    status_bar->addPermanentWidget(status_bar_key_field);
}

void DiffSideBySideView::setChangeCounts(std::optional<int> current, std::optional<int> total) {
    if (current)
        current_change_number = *current;
    if (total)
        total_change_number = *total;
    status_message->setText(ksFormatNamed(
        T_("Diff %(change1)d of %(change2)d"),
        {{u"change1"_s, ksFmtValue(current_change_number)}, {u"change2"_s, ksFmtValue(total_change_number)}}));
}

bool DiffSideBySideView::processKeyHandler(const QString &key) {
    if (key == u"n" || key == u"N")
        actionDiffNext();
    else if (key == u"p" || key == u"P")
        actionDiffPrev();
    else if (key == u".")
        actionToggleWhiteSpace();
    else if (key == u"+")
        actionFoldsExpand();
    else if (key == u"-")
        actionFoldsCollapse();
    else
        return false;
    return true;
}

void DiffSideBySideView::actionDiffNext() {
    if (total_change_number == 0)
        return;
    processor->moveNextChange();
    alignPanes();
    setChangeCounts(processor->getCurrentChange());
}

void DiffSideBySideView::actionDiffPrev() {
    if (total_change_number == 0)
        return;
    processor->movePrevChange();
    alignPanes();
    setChangeCounts(processor->getCurrentChange());
}

void DiffSideBySideView::actionToggleWhiteSpace() {
    panel_left->ed->toggleViewWhiteSpace();
    panel_right->ed->toggleViewWhiteSpace();
}

void DiffSideBySideView::showAllFolds(bool show) {
    m_folds_shown = show;
    panel_left->ed->showAllFolds(show);
    panel_right->ed->showAllFolds(show);
}

void DiffSideBySideView::actionFoldsExpand() {
    showAllFolds(true);
    processor->showCurrentChange();
    alignPanes();
}

void DiffSideBySideView::actionFoldsCollapse() {
    showAllFolds(false);
    processor->showCurrentChange();
    alignPanes();
}

// Both panes and number columns are scrolled to the change one by one; where
// one stopped short (at the end of the text, above collapsed folds), the
// others follow the left body.
void DiffSideBySideView::alignPanes() {
    panel_left->ed->onSyncScroll();
    m_view_line = topDocLine();
}
