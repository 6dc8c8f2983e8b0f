// The sides of a file's Diff decided as git decides what is text: by the
// first bytes only, so a late NUL still diffs and a huge file that is no
// text is not read to find it out.
#include "tests/git/ks_git_window_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using ks_test::ksWaitFor;

// Turns a UTF-8 literal into a QString, which keeps the calls below short.
QString S(const char *text) { return QString::fromUtf8(text); }

struct Shown {
    QStringList old_lines, new_lines;
};

// Records each side-by-side diff in `shown` instead of opening a view, so a test can read the two
// line lists. A test calls makeRepo first, since openOn needs `repo`.
class GitDiffSides : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_views = ksDiffViews();
        saved_diff_style = app->prefs->view->diff_style;
        app->prefs->view->diff_style = S("side-by-side");
        // The hooks outlive the test and this one captures `this`, so TearDown has to put the
        // saved ones back.
        ksDiffViews().side_by_side = [this](KsScmApp *, const QString &, const QStringList &old_lines,
                                            const QString &, const QStringList &new_lines,
                                            const QString &) { shown.push_back({old_lines, new_lines}); };
    }
    void TearDown() override {
        GitWindow::TearDown();
        ksDiffViews() = saved_views;
        app->prefs->view->diff_style = saved_diff_style;
    }
    // A repository whose a.txt has `head` committed, then `work` written.
    void makeRepo(const QByteArray &head, const QByteArray &work) {
        repo = repos.newRepo(S("wc"));
        repos.write(repo, S("a.txt"), head);
        repos.commitAll(repo, S("first"));
        repos.write(repo, S("a.txt"), work);
    }
    void openOn() {
        addGit(S("wc"), repo);
        open();
        select(S("wc"));
        idle();
        selectFiles({S("a.txt")});
    }

    KsDiffViews saved_views;
    QString saved_diff_style;
    std::vector<Shown> shown;
    QString repo;
};

TEST_F(GitDiffSides, ANulPastTheFirstBytesStillDiffsAsText) {
    // With the line end this is 8001 bytes, so the NUL added after it and the "x" sits at offset
    // 8002, beyond the 8000 bytes git looks at.
    const QByteArray lines = QByteArray(8000, 'a') + "\n";
    // The length 4 is given because the literal would otherwise end at its NUL.
    makeRepo(lines + QByteArray("x\0y\n", 4), lines + QByteArray("x\0y\n", 4) + "new\n");
    openOn();
    trigger(S("&Git Information"), S("Diff HEAD vs. Working"));
    ASSERT_TRUE(ksWaitFor([&] { return !shown.empty(); }));
    EXPECT_EQ(shown[0].new_lines, (QStringList{QString(8000, u'a'), S("x") + QChar(0) + S("y"), S("new")}));
}

#if defined(__linux__)
// Finds a number in lines such as "VmRSS:   1234 kB": the field name, colon included, is cut off,
// and the first word left is 1234.
std::optional<long> statusKib(const char *field) {
    QFile status(S("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').front().toLong();
    return std::nullopt;
}

TEST_F(GitDiffSides, AHugeFileThatIsNoTextIsNotReadWhole) {
    makeRepo("one\n", "one\n");
    QFile huge(repo + S("/a.txt"));
    ASSERT_TRUE(huge.resize(qint64(512) << 20));  // sparse: NUL bytes that take no disk
    openOn();
    // The peak from here on.
    QFile clear(S("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    // Closing flushes the buffered "5", which sets the peak back to the current size before the
    // baseline is read.
    clear.close();
    const std::optional<long> before = statusKib("VmRSS:");
    ASSERT_TRUE(before);
    trigger(S("&Git Information"), S("Diff HEAD vs. Working"));
    // This message ends the request, so `shown` being empty afterwards means no view was asked
    // for.
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("a.txt is not a text file: no line difference is shown")); }));
    EXPECT_TRUE(shown.empty());
    const std::optional<long> peak = statusKib("VmHWM:");
    ASSERT_TRUE(peak);
    // The limit is 128 MiB, a quarter of the file, so holding the 512 MiB in memory would exceed
    // it.
    EXPECT_LT(*peak - *before, 128 * 1024) << "KiB more at the peak";
}
#endif

}  // namespace
