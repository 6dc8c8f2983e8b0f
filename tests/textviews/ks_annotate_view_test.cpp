/*
 * Checks the annotate window from outside, through its model, table, message pane and menus, with
 * commits and lines made up in memory. Each test builds a Window, which hands the view a recording
 * components object and then loads the lines and the commit map. Lines refer to commits by id
 * string, so a test can leave an id out of the map to get a line without a commit. Tests then
 * select rows or read back what the view shows. The tests that need real geometry show the window
 * and wait until it is exposed.
 */
#include "textviews/ks_annotate_view.h"

#include "foundation/ks_app.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <QTimeZone>
#include <QToolBar>

#include "tests/support/ks_screen_checks.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

class FakeCommit : public KsAnnotateCommitLog {
public:
    FakeCommit(QString id, QString author, QDateTime date, QString message)
        : m_id(std::move(id)), m_author(std::move(author)), m_date(std::move(date)), m_message(std::move(message)) {}
    QString commitIdString() const override { return m_id; }
    QString commitAuthor() const override { return m_author; }
    QDateTime commitDate() const override { return m_date; }
    QString commitMessage() const override { return m_message; }

private:
    QString m_id, m_author;
    QDateTime m_date;
    QString m_message;
};

// Records the calls and adds one menu with an entry bound to a backend's
// own type and one bound to the empty type, and one tool bar.
class RecordingComponents : public KsAnnotateComponents {
public:
    // The list is not owned. It belongs to Window, whose destructor deletes the view before the
    // list itself goes away.
    explicit RecordingComponents(QStringList *calls) : m_calls(calls) {}
    void bindWindow(KsAnnotateView &window) override {
        *m_calls << u"bind"_s;
        m_window = &window;
    }
    void setupMenuBar(KsAnnotateView &window, QMenuBar *menu_bar) override {
        *m_calls << u"menu bar"_s;
        QMenu *menu = menu_bar->addMenu(u"&Git"_s);
        // The two entries differ in the type their enabler asks about, git here and the empty type
        // below, so one pass shows how each is answered. The lambda holds the window by reference
        // and must not be called after the window is gone.
        git_entry =
            window._addMenu(menu, u"Git action"_s, KsHandler<>([] {}),
                            KsStateHandler(u"enablerGit"_s, [&window] { return window.isScmTypeActive(u"git"_s); }));
        any_entry = window._addMenu(menu, u"Any action"_s, KsHandler<>([] {}),
                                    KsStateHandler(u"enablerAny"_s, [&window] { return window.isScmTypeActive({}); }));
    }
    void setupToolBarAtRight(KsAnnotateView &window) override {
        *m_calls << u"tool bar"_s;
        tool_bar = window._addToolBar(u"git"_s);
    }
    // Relies on bindWindow having run first; otherwise m_window would still be null and the
    // comparison would fail.
    void setupTableContextMenu(KsAnnotateView &window, QMenu *menu) override {
        *m_calls << u"context menu"_s;
        EXPECT_EQ(&window, m_window);
        context_menu = menu;
    }

    QAction *git_entry = nullptr;
    QAction *any_entry = nullptr;
    QToolBar *tool_bar = nullptr;
    QMenu *context_menu = nullptr;

private:
    QStringList *m_calls;
    KsAnnotateView *m_window = nullptr;
};

const QDateTime date_a(QDate(2024, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
// Berlin is two hours ahead of UTC on this summer date, so 23:59 here must appear as 21:59 in a
// table shown in UTC.
const QDateTime date_b(QDate(2023, 6, 30), QTime(23, 59, 0), QTimeZone(QByteArrayLiteral("Europe/Berlin")));

// The keys are the ids the lines carry. The first message has a blank line and a body, which shows
// whether the pane gets the whole message or just its subject.
KsAnnotateCommitLogMap twoCommits() {
    return {
        {u"a1"_s, std::make_shared<FakeCommit>(u"a1"_s, u"Ann"_s, date_a, u"First commit\n\nwith body"_s)},
        {u"b2"_s, std::make_shared<FakeCommit>(u"b2"_s, u"Bob"_s, date_b, u"Second commit"_s)},
    };
}

std::vector<KsAnnotateLine> threeLines() {
    return {{1, u"int a;"_s, u"a1"_s}, {2, u"int b;"_s, u"b2"_s}, {3, u"int c;"_s, u"a1"_s}};
}

struct Window {
    explicit Window(std::vector<KsAnnotateLine> lines = threeLines(), KsAnnotateCommitLogMap logs = twoCommits()) {
        auto recording = std::make_unique<RecordingComponents>(&calls);
        // Taken before the move below, which leaves recording null.
        components = recording.get();
        view = new KsAnnotateView(ksApp(), std::move(recording), u"Annotation of f.c"_s);
        view->showAnnotationForFile(std::move(lines), std::move(logs));
    }
    // The view is deleted here while calls is still alive, because members are destroyed only
    // after this body has run.
    ~Window() {
        view->close();
        delete view;
    }
    QString cell(int row, int column) const { return view->annotate_model->index(row, column).data().toString(); }
    // Without add the new row replaces the selection, with add it joins it. The Rows flag widens
    // the index in column 0 to the whole row.
    void select(int row, bool add = false) const {
        const auto flags =
            (add ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
        view->annotate_table->selectionModel()->select(view->annotate_model->index(row, 0), flags);
    }
    QString message() const { return view->commit_message->toPlainText(); }

    QStringList calls;
    // Points to the object whose ownership went to the view, so it must not be deleted here.
    RecordingComponents *components;
    KsAnnotateView *view;
};

}  // namespace

TEST(KsAnnotateView, RowsAndColumns) {
    Window w;
    KsAnnotateModel *model = w.view->annotate_model;
    ASSERT_EQ(model->rowCount(), 3);
    ASSERT_EQ(model->columnCount(), 5);
    const QStringList titles{u"Revision"_s, u"Author"_s, u"Date"_s, u"Line"_s, u"Text"_s};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), titles[column]);
        // Titles are left-aligned throughout, even over the line numbers, whose cells are
        // right-aligned.
        EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    }
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), QString());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::ToolTipRole).isValid());

    const std::vector<QStringList> expected{
        {u"a1"_s, u"Ann"_s, u"2024-01-02 03:04:05"_s, u"1"_s, u"int a;"_s},
        // Shown in local time (UTC in the tests).
        {u"b2"_s, u"Bob"_s, u"2023-06-30 21:59:00"_s, u"2"_s, u"int b;"_s},
        {u"a1"_s, u"Ann"_s, u"2024-01-02 03:04:05"_s, u"3"_s, u"int c;"_s},
    };
    const QFont code_font = ksApp()->codeFont();
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            const QModelIndex index = model->index(row, column);
            EXPECT_EQ(w.cell(row, column), expected[size_t(row)][column]);
            const int alignment = column == KsAnnotateModel::col_line_num ? int(Qt::AlignRight) : int(Qt::AlignLeft);
            EXPECT_EQ(index.data(Qt::TextAlignmentRole).toInt(), alignment);
            EXPECT_EQ(index.data(Qt::FontRole).value<QFont>(), code_font);
            EXPECT_FALSE(index.data(Qt::ToolTipRole).isValid());
        }
        EXPECT_EQ(model->index(row, 0).data(Qt::UserRole).value<KsAnnotateLine>().line_num, row + 1);
    }

    // Rows of 1.1 line spacings of the font they are drawn in, not shaded.
    KsAnnotateTableView *table = w.view->annotate_table;
    // The conversion to int cuts the fraction: a line spacing of 17 gives 18.7 and so a section of
    // 18 pixels.
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), int(QFontMetrics(code_font).lineSpacing() * 1.1));
    EXPECT_FALSE(table->alternatingRowColors());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_FALSE(table->hasAutoScroll());
    const int em = w.view->fontMetrics().horizontalAdvance(u'm');
    // The widths are floors: a title wider than its column widens it.
    EXPECT_GE(table->columnWidth(KsAnnotateModel::col_revision), em * 5);
    EXPECT_EQ(table->columnWidth(KsAnnotateModel::col_author), em * 10);
    EXPECT_EQ(ks_test::clippedColumnTitles(table), "");
    EXPECT_EQ(table->columnWidth(KsAnnotateModel::col_line_text), em * 80);
    // Fitted to their contents.
    const int date_width = table->columnWidth(KsAnnotateModel::col_date);
    EXPECT_GE(date_width, QFontMetrics(code_font).horizontalAdvance(u"2024-01-02 03:04:05"_s));
    EXPECT_LT(date_width, em * 20);
    EXPECT_EQ(w.view->windowTitle(), u"Annotation of f.c"_s);
}

TEST(KsAnnotateView, MessageOfTheTopmostSelectedLine) {
    Window w;
    // No value means that nothing has been selected yet. After a selection is cleared the optional
    // holds an empty list instead, as the end of this test checks.
    EXPECT_FALSE(w.view->current_annotations.has_value());
    w.select(1);
    EXPECT_EQ(w.message(), u"Second commit"_s);
    // Whatever the order of selecting.
    w.select(2);
    w.select(0, true);
    w.select(1, true);
    // Row 1 was selected last, yet row 0 is topmost and its commit a1 supplies the message.
    EXPECT_EQ(w.message(), u"First commit\n\nwith body"_s);
    EXPECT_EQ(*w.view->current_annotations, (std::vector<int>{0, 1, 2}));
    // A cleared selection keeps the last message.
    w.view->annotate_table->clearSelection();
    EXPECT_EQ(w.message(), u"First commit\n\nwith body"_s);
    EXPECT_TRUE(w.view->current_annotations->empty());
}

TEST(KsAnnotateView, LineWithoutItsCommit) {
    // A backend whose commit logs could not be read passes an empty map.
    Window w({{1, u"x"_s, u"a1"_s}, {2, u"y"_s, u"zz"_s}}, {});
    // The commit columns stay blank, while the line number and the text come from the line itself
    // and are still shown.
    EXPECT_EQ(w.cell(0, KsAnnotateModel::col_revision), QString());
    EXPECT_EQ(w.cell(0, KsAnnotateModel::col_author), QString());
    EXPECT_EQ(w.cell(0, KsAnnotateModel::col_date), QString());
    EXPECT_EQ(w.cell(1, KsAnnotateModel::col_line_num), u"2"_s);
    EXPECT_EQ(w.cell(1, KsAnnotateModel::col_line_text), u"y"_s);
    w.select(1);
    EXPECT_EQ(w.message(), QString());
    EXPECT_EQ(w.view->annotate_model->annotationLogNode(u"zz"_s), nullptr);

    // The pane is cleared when the next line has no commit.
    Window mixed({{1, u"x"_s, u"a1"_s}, {2, u"y"_s, u"zz"_s}});
    // Row 0 fills the pane first, since a pane that had been empty all along could not show that
    // it gets cleared.
    mixed.select(0);
    EXPECT_EQ(mixed.message(), u"First commit\n\nwith body"_s);
    mixed.select(1);
    EXPECT_EQ(mixed.message(), QString());
}

TEST(KsAnnotateView, EmptyAnnotation) {
    Window w({}, {});
    EXPECT_EQ(w.view->annotate_model->rowCount(), 0);
    EXPECT_EQ(w.message(), QString());
}

TEST(KsAnnotateView, ComponentsFillTheWindowButNoBackendIsActive) {
    Window w;
    // The whole list is compared, so both the order and the absence of repeated calls are checked.
    EXPECT_EQ(w.calls, (QStringList{u"bind"_s, u"menu bar"_s, u"tool bar"_s, u"context menu"_s}));
    ASSERT_TRUE(w.components->git_entry);
    // showAnnotationForFile ran a pass.
    EXPECT_FALSE(w.components->git_entry->isEnabled());
    // The empty type counts as active even though the git backend does not, so this entry stays
    // usable.
    EXPECT_TRUE(w.components->any_entry->isEnabled());
    EXPECT_EQ(w.components->tool_bar->parentWidget(), w.view);
    EXPECT_EQ(w.components->context_menu, w.view->table_context_menu);
    EXPECT_EQ(w.view->annotate_table->contextMenuPolicy(), Qt::DefaultContextMenu);

    // Without components the window has no menus.
    KsAnnotateView bare(ksApp(), nullptr, u"bare"_s);
    // A null components pointer must be accepted both when the window is built and when the lines
    // are loaded.
    bare.showAnnotationForFile(threeLines(), twoCommits());
    EXPECT_TRUE(bare.menuBar()->actions().isEmpty());
    bare.close();
}

TEST(KsAnnotateView, OpensWithTheTableFocusedOnFourFifths) {
    Window w;
    w.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.view));
    // Focus can arrive some time after the window is exposed, so the check waits for it.
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return w.view->focusWidget() == w.view->annotate_table; }));
    const QList<int> sizes = w.view->v_split->sizes();
    ASSERT_EQ(sizes.size(), 2);
    const double share = double(sizes[0]) / double(sizes[0] + sizes[1]);
    EXPECT_NEAR(share, 0.8, 0.01);
    const auto [em, ex] = ksApp()->defaultFontEmEx(u'm');
    // As asked for, cut to the screen's available area, frame included.
    const QSize area = w.view->screen()->availableGeometry().size();
    // The available area has to hold the frame too, so its thickness is taken off before the
    // wanted size is bounded.
    const QSize frame = w.view->frameGeometry().size() - w.view->size();
    EXPECT_EQ(w.view->size(), QSize(em * 100, ex * 45).boundedTo(area - frame));
}

TEST(KsAnnotateView, SelectingALineScrollsToIt) {
    // Enough lines that row 350 starts outside the view, with odd numbers from a1 and even ones
    // from b2.
    std::vector<KsAnnotateLine> lines;
    for (int i = 1; i <= 400; ++i)
        lines.emplace_back(i, u"line %1"_s.arg(i), i % 2 ? u"a1"_s : u"b2"_s);
    Window w(std::move(lines));
    w.view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.view));
    KsAnnotateTableView *table = w.view->annotate_table;
    ASSERT_EQ(table->verticalScrollBar()->value(), 0);
    w.select(350);
    // visualRect is in viewport coordinates, so meeting the viewport's rectangle means that at
    // least part of the cell is visible.
    const QRect cell = table->visualRect(w.view->annotate_model->index(350, KsAnnotateModel::col_line_num));
    EXPECT_TRUE(table->viewport()->rect().intersects(cell));
    // Line 351 comes from the first commit.
    EXPECT_EQ(w.message(), u"First commit\n\nwith body"_s);
}
