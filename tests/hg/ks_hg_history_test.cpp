// History, tags and annotation over a fixed history with two lines joined by
// a merge.
#include "hg/ks_hg_log.h"
#include "hg/ks_hg_project.h"

#include "foundation/ks_error.h"

#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using ks_test::L;

namespace {

// The tests share one repository, built once for the suite, and only read it. A test that
// committed to it would shift the revisions the others expect, so one that needs a different
// history makes its own fixture, as TagsLeaveTipOut does.
class HgHistory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fx = new KsHgFixture;
        repo = new QString(ksHgMakeHistoryRepo(*fx));
    }
    // The repository path goes before the fixture it was made from; no test runs after this, so
    // the pointers are not reset.
    static void TearDownTestSuite() {
        delete repo;
        delete fx;
    }
    std::shared_ptr<HgProject> project() const { return fx->project(*repo); }

    // Keeps the order of the log, so a comparison with a list such as {6, 5} checks newest first
    // as well as which revisions came.
    static std::vector<int> revs(const std::vector<std::shared_ptr<const KsHgLogFull>> &log) {
        std::vector<int> out;
        for (const auto &rec : log)
            out.push_back(rec->rev);
        return out;
    }

    static inline KsHgFixture *fx = nullptr;
    static inline QString *repo = nullptr;
};

using Changes = std::vector<std::pair<QString, QString>>;

}  // namespace

// The numbers of a log record come from hg: a revision or a date that
// does not fit, or a sign where none belongs, fails the record by name.
TEST(HgLogParser, NumbersOutsideTheirBoundsFailTheRecord) {
    // Builds one record as the parser expects it: a \x01 byte, the fields each ended by a NUL,
    // then \x02. The NULs are added as characters, because a "\0" literal would count as an empty
    // string and add nothing.
    auto record = [](const char *rev, const char *date) {
        return QByteArray("\x01") + rev + '\0' + "abc" + '\0' + '\0' + "default" + '\0' + "me" + '\0' + date + '\0' +
               "msg" + '\0' + "\x02";
    };
    // The limits are tried from both sides: 2147483647 is the largest 32-bit revision and passes,
    // one more fails. A date may be negative, a revision may not. 9223372036854775807 fits 64 bits
    // and still fails as a date, and a date without its second number, the offset, fails too.
    const struct {
        const char *rev;
        const char *date;
        std::optional<qint64> seconds;  // none: the record fails
        const char *field;
    } cases[] = {
        {"0", "0 0", 0, nullptr},
        {"2147483647", "1700000000 -3600", 1700000000, nullptr},
        {"1", "-2147483648 0", -2147483648LL, nullptr},
        {"2147483648", "0 0", std::nullopt, "revision"},
        {"-1", "0 0", std::nullopt, "revision"},
        {"+1", "0 0", std::nullopt, "revision"},
        {"", "0 0", std::nullopt, "revision"},
        {"1", "9223372036854775807 0", std::nullopt, "date"},
        {"1", "77777777777777777777777 0", std::nullopt, "date"},
        {"1", "1700000000 2147483648", std::nullopt, "date"},
        {"1", "1700000000", std::nullopt, "date"},
        {"1", "", std::nullopt, "date"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.rev) + " / " + c.date);
        // A second record follows, read as well when the first is good.
        const QByteArray output = record(c.rev, c.date) + record("5", "10 0");
        // One bad record fails the whole parse, although a good one follows: the call throws and
        // hands back no partial list. The message has to name the field at fault.
        if (!c.seconds) {
            try {
                ksHgParseLog(output);
                ADD_FAILURE() << "no failure";
            } catch (const KsError &e) {
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.field))) << e.message().toStdString();
            }
            continue;
        }
        const std::vector<KsHgLogBasic> records = ksHgParseLog(output);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].rev, QByteArray(c.rev).toInt());
        // The offset does not move the instant: "1700000000 -3600" is still 1700000000 seconds,
        // compared in UTC.
        EXPECT_EQ(records[0].date, QDateTime::fromSecsSinceEpoch(*c.seconds, QTimeZone::utc()));
        // Reaching revision 5 shows that the parser found the end of the first record and the
        // start of the next.
        EXPECT_EQ(records[1].rev, 5);
    }
}

TEST_F(HgHistory, LimitsAndDates) {
    // An empty optional means no bound on that side. The times are seconds since 1970, and revs is
    // the expected log, newest first.
    struct Case {
        const char *what;
        std::optional<int> limit;
        std::optional<double> since, until;
        std::vector<int> revs;
    };
    const double d10 = ksHgMidnight(2024, 1, 10), d11 = ksHgMidnight(2024, 1, 11), d12 = ksHgMidnight(2024, 1, 12),
                 d13 = ksHgMidnight(2024, 1, 13), d15 = ksHgMidnight(2024, 1, 15), d16 = ksHgMidnight(2024, 1, 16);
    // The dialog gives an until day as the start of the day after it.
    const std::vector<Case> cases = {
        {"everything", std::nullopt, std::nullopt, std::nullopt, {6, 5, 4, 3, 2, 1, 0}},
        {"a limit", 2, std::nullopt, std::nullopt, {6, 5}},
        {"since a day", std::nullopt, d12, std::nullopt, {6, 5, 4, 3, 2}},
        {"until a day, the whole day", std::nullopt, std::nullopt, d12, {1, 0}},
        {"until the day of a commit a minute before midnight", std::nullopt, std::nullopt, d16, {4, 3, 2, 1, 0}},
        {"until the day before it", std::nullopt, std::nullopt, d15, {3, 2, 1, 0}},
        {"a range of one day", std::nullopt, d11, d12, {1}},
        {"a range of days", std::nullopt, d10, d13, {2, 1, 0}},
        {"a range and a limit", 2, d10, d16, {4, 3}},
        {"a range with nothing in it", std::nullopt, ksHgMidnight(2023, 1, 1), ksHgMidnight(2023, 1, 2), {}},
    };
    auto p = project();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(revs(p->cmdCommitLogForRepository(c.limit, c.since, c.until)), c.revs);
    }
    // With neither bound there is no filter at all, rather than an empty one.
    EXPECT_EQ(HgProject::dateFilter(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(HgProject::dateFilter(d12, std::nullopt), QStringLiteral(">1705017600 0"));
    // In hg's date syntax "<" means at or before, so the exclusive bound goes one second back:
    // midnight of 12 January is 1705017600 and the filter says 1705017599. The ">" above means at
    // or after and needs no shift. The 0 that follows is the UTC offset.
    EXPECT_EQ(HgProject::dateFilter(std::nullopt, d12), QStringLiteral("<1705017599 0"));
    // A file's history.
    EXPECT_EQ(revs(p->cmdCommitLogForFile(QStringLiteral("b.txt"), std::nullopt, std::nullopt, std::nullopt)),
              (std::vector<int>{2, 0}));
    // Of a.txt's revisions 4, 1 and 0, the date drops 4 and the limit then keeps only the newest
    // one left.
    EXPECT_EQ(revs(p->cmdCommitLogForFile(QStringLiteral("a.txt"), 1, std::nullopt, d13)), (std::vector<int>{1}));
}

TEST_F(HgHistory, RecordsAndTheirChangedFiles) {
    auto log = project()->cmdCommitLogForRepository(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(log.size(), 7u);
    // Indexed by revision, so the checks below do not depend on the order of the log.
    std::map<int, std::shared_ptr<const KsHgLogFull>> by_rev;
    for (const auto &rec : log)
        by_rev[rec->rev] = rec;
    struct Case {
        int rev;
        const char *branch;
        Changes changes;
    };
    // Each against its own first parent: the parallel commit 2 does not see
    // revision 1's change of a.txt, and the merge shows what came from 2.
    const std::vector<Case> cases = {
        {0,
         "default",
         {{QStringLiteral("A"), QStringLiteral("a.txt")}, {QStringLiteral("A"), QStringLiteral("b.txt")}}},
        {1, "default", {{QStringLiteral("M"), QStringLiteral("a.txt")}}},
        {2,
         "feature",
         {{QStringLiteral("M"), QStringLiteral("b.txt")}, {QStringLiteral("A"), QStringLiteral("f.txt")}}},
        {3,
         "default",
         {{QStringLiteral("M"), QStringLiteral("b.txt")}, {QStringLiteral("A"), QStringLiteral("f.txt")}}},
        {4, "default", {{QStringLiteral("M"), QStringLiteral("a.txt")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rev);
        const auto &rec = *by_rev.at(c.rev);
        EXPECT_EQ(rec.branch, QString::fromUtf8(c.branch));
        // Sorted by name in a copy, since this test is about which files changed;
        // TheChangedFilesAreWhatStatusOfEachChangesetSays compares the order too.
        Changes got = rec.all_changed_files;
        std::sort(got.begin(), got.end(), [](auto &a, auto &b) { return a.second < b.second; });
        EXPECT_EQ(got, c.changes);
    }
    const auto &base = *by_rev.at(0);
    EXPECT_EQ(base.message, QStringLiteral("base"));
    EXPECT_EQ(base.author, QStringLiteral("Test User <test@example.com>"));
    EXPECT_EQ(base.date, QDateTime(QDate(2024, 1, 10), QTime(12, 0), QTimeZone::utc()));
    EXPECT_EQ(base.node.size(), 40);
    EXPECT_EQ(base.commitIdString(), QStringLiteral("0:") + base.node);
    EXPECT_EQ(by_rev.at(6)->all_tags, QStringList{QStringLiteral("tip")});
    // A record without tags holds one empty string, not an empty list, so isEmpty() on the list
    // does not tell that there are none.
    EXPECT_EQ(by_rev.at(5)->all_tags, QStringList{QString()});
}

// The history reads each changeset's files in the one log command: they are
// what "hg status --change" says, in its order, whatever the names hold.
TEST(HgHistoryFiles, TheChangedFilesAreWhatStatusOfEachChangesetSays) {
    KsHgFixture hg;
    const QString repo = hg.newRepo(QStringLiteral("names"));
    hg.write(repo, QStringLiteral("keep.txt"), "k\n");
    hg.write(repo, QStringLiteral("two words.txt"), "t\n");
    hg.write(repo, QStringLiteral("z.txt"), "z\n");
    // The name holds the bytes \x01 and \x02, the same that open and close a record in the log
    // output, so a parser that simply searched for them would cut the record in the wrong place.
    hg.write(repo, QString::fromUtf8("odd\x01\x02\x03 name.txt"), "o\n");
    hg.commitAll(repo, QStringLiteral("base"));
    hg.write(repo, QStringLiteral("keep.txt"), "k2\n");
    // Without copy information, status reports a move as an added moved.txt and a removed "two
    // words.txt", so this changeset has modified, added and removed files together.
    hg.hg(repo, {QStringLiteral("mv"), QStringLiteral("two words.txt"), QStringLiteral("moved.txt")});
    hg.hg(repo, {QStringLiteral("rm"), QStringLiteral("z.txt")});
    hg.write(repo, QStringLiteral("a new.txt"), "n\n");
    hg.hg(repo, {QStringLiteral("add"), QStringLiteral("a new.txt")});
    hg.commitAll(repo, QStringLiteral("change"));
    hg.write(repo, QString::fromUtf8("odd\x01\x02\x03 name.txt"), "o2\n");
    hg.commitAll(repo, QStringLiteral("odd"));
    const auto log = hg.project(repo)->cmdCommitLogForRepository(std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(log.size(), 3u);
    for (const auto &rec : log) {
        SCOPED_TRACE(rec->rev);
        Changes expected;
        const QByteArray status = hg.hg(repo, {QStringLiteral("status"), QStringLiteral("--change"),
                                               QString::number(rec->rev), QStringLiteral("--print0")});
        // A row is a status letter, a space and the name: "M keep.txt" gives "M" and "keep.txt".
        // The output ends with a NUL, so split() yields a last empty piece, which the size check
        // drops. Names are split at NUL because they may hold spaces and control characters.
        for (const QByteArray &row : status.split('\0'))
            if (row.size() >= 3)
                expected.emplace_back(QString::fromUtf8(row.left(1)), QString::fromUtf8(row.mid(2)));
        // Without this, a status call that returned nothing would agree with a log that lost its
        // files.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(rec->all_changed_files, expected);
    }
    EXPECT_EQ(log.front()->message, QStringLiteral("odd"));
}

TEST_F(HgHistory, TagsLeaveTipOut) {
    const std::map<int, QString> expected{{1, QStringLiteral("v1.0")}, {3, QStringLiteral("release")}};
    EXPECT_EQ(project()->cmdTagsForRepository(), expected);
    // hg lists tip among the tags of a repository with commits, so one that was never tagged must
    // still give an empty map.
    KsHgFixture other;
    const QString bare = other.newRepo(QStringLiteral("only-tip"));
    other.write(bare, QStringLiteral("x"), "x\n");
    other.commitAll(bare, QStringLiteral("x"));
    EXPECT_TRUE(other.project(bare)->cmdTagsForRepository().empty());
}

TEST_F(HgHistory, AnnotationWithItsCommitLogs) {
    auto p = project();
    std::vector<AnnotateNode> lines = p->cmdAnnotationForFile(QStringLiteral("a.txt"));
    ASSERT_EQ(lines.size(), 3u);
    const std::vector<std::pair<QString, QString>> expected{{QStringLiteral("a1"), QStringLiteral("0")},
                                                            {QStringLiteral("a2"), QStringLiteral("1")},
                                                            {QStringLiteral("a3"), QStringLiteral("4")}};
    // A set, so a revision that wrote several lines is asked for once.
    std::set<QString> ids;
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].line_num, int(i) + 1);
        EXPECT_EQ(lines[i].line_text, expected[i].first);
        EXPECT_EQ(lines[i].log_id, expected[i].second);
        ids.insert(lines[i].log_id);
    }
    // The result is keyed by the same revision text that the annotation gave as log_id, which is
    // how a line finds its commit. Three lines from revisions 0, 1 and 4 make three entries.
    auto logs = p->cmdCommitLogForAnnotateFile(QStringLiteral("a.txt"), ids);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs.at(QStringLiteral("4"))->message, QStringLiteral("late change"));
    EXPECT_EQ(logs.at(QStringLiteral("1"))->rev, 1);
}

TEST_F(HgHistory, DiffsBetweenRevisions) {
    auto p = project();
    // The older revision comes first: a2 was added in revision 1, so it shows as "+a2"; swapped
    // arguments would show it as removed.
    const QString between = p->cmdDiffCommitVsCommit(QStringLiteral("a.txt"), 0, 1);
    EXPECT_TRUE(between.contains(QStringLiteral("+a2"))) << between.toStdString();
    // The working copy is at the tip: a.txt differs from revision 1 by a3.
    const QString working = p->cmdDiffWorkingVsCommit(QStringLiteral("a.txt"), 1);
    EXPECT_TRUE(working.contains(QStringLiteral("+a3"))) << working.toStdString();
    EXPECT_EQ(p->getTextLinesForRevision(QStringLiteral("b.txt"), QStringLiteral("2")), L({"b1", "b2"}));
    EXPECT_EQ(p->cmdCat(QStringLiteral("f.txt")), QStringLiteral("f\n"));
    // f.txt first appears in revision 2, so revision 0 has no such file. hg's failure must come
    // out as an exception and not as empty text, which would look like an empty file.
    EXPECT_THROW(p->cmdCat(QStringLiteral("f.txt"), QStringLiteral("0")), HgCommandError);
}
