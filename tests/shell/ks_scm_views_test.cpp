#include "shell/ks_scm_annotate_view.h"
#include "shell/ks_scm_log_history_options.h"

#include "foundation/ks_preferences.h"
#include "shell/ks_scm_app.h"
#include "tests/support/ks_fake_backend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

KsScmApp *scmApp() { return static_cast<KsScmApp *>(ksApp()); }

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
    const QDateTime when(QDate(2021, 7, 1), QTime(12, 0, 30), QTimeZone(QByteArrayLiteral("America/New_York")));
    const ScmCommitLogMap logs{
        {u"4:1a2b"_s, std::make_shared<FakeCommitLogNode>(u"4:1a2b"_s, u"Ann"_s, when, u"Fix the parser"_s)},
        {u"5:3c4d"_s, nullptr},
    };
    const std::vector<AnnotateNode> nodes{
        {1, u"first"_s, u"4:1a2b"_s}, {2, u"second"_s, u"5:3c4d"_s}, {3, u"third"_s, u"4:1a2b"_s}};

    auto *view = new KsScmAnnotateView(scmApp(), nullptr, u"Annotation of a.txt"_s);
    view->showAnnotationForFile(nodes, logs);
    const KsAnnotateModel *model = view->annotate_model;
    ASSERT_EQ(model->rowCount(), 3);
    const auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
    // The application's local format; the tests run in UTC.
    const QStringList first{u"4:1a2b"_s, u"Ann"_s, u"2021-07-01 16:00:30"_s, u"1"_s, u"first"_s};
    for (int column = 0; column < 5; ++column)
        EXPECT_EQ(cell(0, column), first[column]);
    EXPECT_EQ(cell(0, KsAnnotateModel::col_date), scmApp()->formatDatetime(when));
    // A null node counts as none.
    EXPECT_EQ(cell(1, KsAnnotateModel::col_revision), QString());
    EXPECT_EQ(cell(1, KsAnnotateModel::col_line_text), u"second"_s);
    EXPECT_EQ(cell(2, KsAnnotateModel::col_author), u"Ann"_s);

    QItemSelectionModel *selection = view->annotate_table->selectionModel();
    selection->select(model->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view->commit_message->toPlainText(), u"Fix the parser"_s);
    selection->select(model->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(view->commit_message->toPlainText(), QString());
    EXPECT_FALSE(view->isScmTypeActive(u"hg"_s));
    view->close();
    delete view;
}

TEST(KsScmLogHistoryOptions, StartsFromTheRecord) {
    const auto record = ks_scm_preferences::logHistory(*scmApp()->prefs);
    ASSERT_TRUE(record);
    const KsLogHistoryDefaults saved = ksLogHistoryDefaults(*record);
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
        KsScmLogHistoryOptions tagged(scmApp(), {u"v2"_s, u"v1"_s});
        EXPECT_TRUE(tagged.radio_show_tag->isChecked());
        EXPECT_EQ(tagged.getTag(), u"v2"_s);
        EXPECT_EQ(tagged.getLimit(), std::nullopt);
    }
    {
        // The Mercurial commands offer no tags.
        KsScmLogHistoryOptions untagged(scmApp(), {});
        EXPECT_TRUE(untagged.radio_show_only->isChecked());
        EXPECT_EQ(untagged.getLimit(), 75);
        const QDate today = QDateTime::currentDateTimeUtc().date();
        EXPECT_EQ(untagged.getSince(), double(today.addDays(-3).startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
        EXPECT_EQ(untagged.getUntil(), double(today.startOfDay(QTimeZone::utc()).toSecsSinceEpoch()));
    }
    record->default_limit = saved.default_limit;
    record->use_default_limit = saved.use_default_limit;
    record->use_default_since_tag = saved.use_default_since_tag;
    record->default_since_days_interval = saved.default_since_days_interval;
    record->use_default_since_days_interval = saved.use_default_since_days_interval;
    record->default_until_days_interval = saved.default_until_days_interval;
    record->use_default_until_days_interval = saved.use_default_until_days_interval;
}
