/*
 * Exercises two shell windows, the annotate view and the log history options, against the
 * application object that ksApp() returns. The annotate tests hand made-up nodes and commit logs
 * to the view and read the outcome back from its model, its message pane and, where backend
 * components are compiled in, its menus and tool bars. The options test writes known values into
 * the application's own preferences record, builds the window with and without tags, and compares
 * what its getters answer. Since the application and its preferences are shared, what a test
 * changes there has to be put back before it ends.
 */
#include "shell/ks_scm_annotate_view.h"
#include "shell/ks_scm_log_history_options.h"

#include "foundation/ks_preferences.h"
#include "shell/ks_scm_app.h"
#include "tests/support/ks_fake_backend.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeZone>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The cast is unchecked, so the application behind ksApp() must be a KsScmApp when these tests
// run.
KsScmApp *scmApp() { return static_cast<KsScmApp *>(ksApp()); }

// Answers the commit queries from values fixed at construction, so a log can be made up without
// running a backend.
class FakeCommitLogNode : public ScmCommitLogNode {
public:
    FakeCommitLogNode(QString id, QString author, QDateTime date, QString message)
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

}  // namespace

// A backend's annotation as its annotate command hands it over.
TEST(KsScmAnnotateView, ShowsTheBackendsLinesAndCommits) {
    // New York is four hours behind UTC in July, so 12:00:30 here has to appear as 16:00:30 below.
    // A time already in UTC would not show whether the view converts it.
    const QDateTime when(QDate(2021, 7, 1), QTime(12, 0, 30), QTimeZone(QByteArrayLiteral("America/New_York")));
    // The second id is a key with a null node behind it, which is not the same as a missing key:
    // the lookup succeeds and the view still has to cope.
    const ScmCommitLogMap logs{
        {u"4:1a2b"_s, std::make_shared<FakeCommitLogNode>(u"4:1a2b"_s, u"Ann"_s, when, u"Fix the parser"_s)},
        {u"5:3c4d"_s, nullptr},
    };
    const std::vector<AnnotateNode> nodes{
        {1, u"first"_s, u"4:1a2b"_s}, {2, u"second"_s, u"5:3c4d"_s}, {3, u"third"_s, u"4:1a2b"_s}};

    // The components pointer is null: the view has to work without a backend's menus and tool
    // bars.
    auto *view = new KsScmAnnotateView(scmApp(), std::unique_ptr<KsAnnotateComponents>(), u"Annotation of a.txt"_s);
    view->showAnnotationForFile(nodes, logs);
    const KsAnnotateModel *model = view->annotate_model;
    ASSERT_EQ(model->rowCount(), 3);
    // data() without a role asks for the display role, so the checks compare the text that the
    // table shows.
    const auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
    // The application's local format; the tests run in UTC.
    const QStringList first{u"4:1a2b"_s, u"Ann"_s, u"2021-07-01 16:00:30"_s, u"1"_s, u"first"_s};
    // Going by column number pins the column order as well: revision, author, date, line number,
    // text.
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(cell(0, column), first[column]);
    EXPECT_EQ(cell(0, KsAnnotateModel::col_date), scmApp()->formatDatetime(when));
    // A null node counts as none.
    EXPECT_EQ(cell(1, KsAnnotateModel::col_revision), QString());
    EXPECT_EQ(cell(1, KsAnnotateModel::col_line_text), u"second"_s);
    EXPECT_EQ(cell(2, KsAnnotateModel::col_author), u"Ann"_s);

    QItemSelectionModel *selection = view->annotate_table->selectionModel();
    // Row 2 is the second row of the first commit, so the message has to be looked up by the row's
    // commit.
    selection->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view->commit_message->toPlainText(), u"Fix the parser"_s);
    // Moving to the row without a commit must empty the pane, not leave the previous message
    // standing.
    selection->select(model->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view->commit_message->toPlainText(), QString());
    EXPECT_FALSE(view->isScmTypeActive(u"hg"_s));
    view->close();
    delete view;
}

#if defined(KS_HAVE_ANNOTATE_COMPONENTS)
namespace {

// A backend's annotate components: one menu entry and one tool bar whose
// enablers test the backend's own type, as the backends' entries do.
class FakeAnnotateComponents : public KsMainWindowComponents {
public:
    FakeAnnotateComponents() : KsMainWindowComponents(u"fake"_s, nullptr) {}
    void setupMenuBar(QMenuBar *menu_bar, const KsAddMenu &addMenu) override {
        QMenu *menu = menu_bar->addMenu(u"&Fake"_s);
        all_menus.emplace_back(menu);
        // The enabler asks main_window when it is called, not while the menu is being built.
        entry = addMenu(menu, u"Fake action"_s, KsHandler<>([this] { setStatusAction(u"fake action ran"_s); }),
                        KsStateHandler(u"enablerFake"_s, [this] { return main_window->isScmTypeActive(scm_type); }));
    }
    void setupToolBarAtRight(const KsAddToolBar &addToolBar, const KsAddTool &addTool) override {
        QToolBar *bar = addToolBar(u"fake logo"_s);
        all_toolbars.emplace_back(bar);
        addTool(bar, u"Fake tool"_s, KsHandler<>([] {}));
    }
    void setupTableContextMenu(QMenu *menu, const KsAddMenu &addMenu) override {
        KsMainWindowComponents::setupTableContextMenu(menu, addMenu);
    }
    // Null until setupMenuBar has run; the test reads the enabled state from it.
    QAction *entry = nullptr;
};

// Keeps the status texts in the order they arrive. The progress is null and the table update
// finishes without doing anything, as these tests need neither.
class FakeTopWindow : public QWidget, public KsScmTopWindow {
public:
    void setStatusGeneral(const std::optional<QString> &text) override { general.push_back(text); }
    void setStatusAction(const std::optional<QString> &text) override { action.push_back(text); }
    KsScmProgress *getProgress() override { return nullptr; }
    KsTask<void> updateTableView_Bg(std::optional<QString>) override { co_return; }
    std::vector<std::optional<QString>> general, action;
};

}  // namespace

TEST(KsScmAnnotateView, BackendComponentsReportToTheTopWindow) {
    FakeTopWindow top;
    // top_window belongs to the whole application, so the fake takes its place only while the view
    // is built. The text sent at the end still reaches the fake, which shows that the connection
    // is made at construction.
    const QPointer<QWidget> previous_top = scmApp()->top_window;
    scmApp()->top_window = &top;
    auto components = std::make_unique<FakeAnnotateComponents>();
    // Ownership moves into the view on the next line, so this pointer is good until the view is
    // deleted.
    FakeAnnotateComponents *fake = components.get();
    auto *view = new KsScmAnnotateView(scmApp(), std::move(components), u"Annotation of a.txt"_s);
    scmApp()->top_window = previous_top;

    view->showAnnotationForFile(std::vector<AnnotateNode>{}, ScmCommitLogMap{});
    EXPECT_EQ(fake->main_window->hostMainWindow(), view);
    // An annotate window has no file table to offer, but it does lend the components its own
    // context menu.
    EXPECT_EQ(fake->table_view, nullptr);
    EXPECT_EQ(fake->getTableContextMenu(), view->table_context_menu);
    ASSERT_TRUE(fake->entry);
    // The backend is not active in an annotate window.
    EXPECT_FALSE(fake->entry->isEnabled());
    // The fake adds one menu, so a count of one means that the view adds none itself.
    EXPECT_EQ(view->menuBar()->actions().size(), 1);
    ASSERT_EQ(fake->all_toolbars.size(), 1u);
    EXPECT_EQ(fake->all_toolbars[0]->parentWidget(), view);
    fake->setStatusAction(u"from the annotate window"_s);
    ASSERT_EQ(top.action.size(), 1u);
    EXPECT_EQ(top.action[0], u"from the annotate window"_s);
    view->close();
    delete view;
}
#endif

TEST(KsScmLogHistoryOptions, StartsFromTheRecord) {
    const auto record = ks_scm_preferences::logHistory(*scmApp()->prefs);
    ASSERT_TRUE(record);
    // Copied before the record is changed. From here on the checks are EXPECT and not ASSERT,
    // because a return in between would skip the restoring lines at the end.
    const KsLogHistoryDefaults saved = ksLogHistoryDefaults(*record);
    // The three numbers differ, so a value read from the wrong field would show.
    record->default_limit = 75;
    record->use_default_limit = true;
    record->use_default_since_tag = true;
    record->default_since_days_interval = 3;
    record->use_default_since_days_interval = true;
    record->default_until_days_interval = 1;
    record->use_default_until_days_interval = true;

    const KsLogHistoryDefaults defaults = ksLogHistoryDefaults(*record);
    EXPECT_EQ(defaults.default_limit, 75);
    EXPECT_TRUE(defaults.use_default_limit);
    EXPECT_TRUE(defaults.use_default_since_tag);
    EXPECT_EQ(defaults.default_since_days_interval, 3);
    EXPECT_TRUE(defaults.use_default_since_days_interval);
    EXPECT_EQ(defaults.default_until_days_interval, 1);
    EXPECT_TRUE(defaults.use_default_until_days_interval);

    {
        // The record asks for a limit, a tag and day intervals at once. With tags on offer the tag
        // wins: the first in the list is proposed and no limit is answered.
        KsScmLogHistoryOptions tagged(scmApp(), {u"v2"_s, u"v1"_s});
        EXPECT_TRUE(tagged.radio_show_tag->isChecked());
        EXPECT_EQ(tagged.getTag(), u"v2"_s);
        EXPECT_EQ(tagged.getLimit(), std::nullopt);
    }
    {
        // The Mercurial commands offer no tags.
        KsScmLogHistoryOptions untagged(scmApp(), {});
        // Without tags the same record falls back to the limit, although use_default_since_tag is
        // still set.
        EXPECT_TRUE(untagged.radio_show_only->isChecked());
        EXPECT_EQ(untagged.getLimit(), 75);
        // Days are counted in UTC and given as seconds at midnight. On 10 May, a since interval of
        // 3 gives 7 May 00:00, and an until interval of 1 gives 10 May 00:00.
        const QDate today = QDateTime::currentDateTimeUtc().date();
        EXPECT_EQ(untagged.getSince(), double(today.addDays(-3).startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
        EXPECT_EQ(untagged.getUntil(), double(today.startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
    }
    // Written back one by one, as the saved copy is of another type than the record. A field newly
    // changed above needs its line here too.
    record->default_limit = saved.default_limit;
    record->use_default_limit = saved.use_default_limit;
    record->use_default_since_tag = saved.use_default_since_tag;
    record->default_since_days_interval = saved.default_since_days_interval;
    record->use_default_since_days_interval = saved.use_default_since_days_interval;
    record->default_until_days_interval = saved.default_until_days_interval;
    record->use_default_until_days_interval = saved.use_default_until_days_interval;
}
