// What the log says when a side of a Subversion file diff cannot be read or
// is no text: one line, svn's own or naming the file, and no traceback; a
// text in another encoding than UTF-8 is still shown.
#include "tests/svn/ks_svn_window_support.h"

#include "foundation/ks_log_core.h"
#include "foundation/ks_read_file.h"

#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace ks_svn_window_test;
using ks_test::ksWaitFor;

// Runs the Subversion diff entries on files that are missing, binary or Latin-1, and compares the
// log and the captured diffs with what is expected. A test notes the length of `logged->records`,
// runs an entry, then reads with `saidSince` what was added from that index on. A refusal must add
// exactly one line and leave `diffs` empty; a readable text must add none and leave one diff. The
// first test goes through the main window's menu and toolbar, the second calls the history action
// on a fake window. The side-by-side style is set for each test and put back afterwards.
class SvnRefusalLines : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        saved_diff_style = app->prefs->view->diff_style;
        app->prefs->view->diff_style = S("side-by-side");
    }
    void TearDown() override {
        SvnMainWindow::TearDown();
        app->prefs->view->diff_style = saved_diff_style;
    }
    // Messages from index `from` on at Info or above; lower levels are dropped, so debug output
    // does not break the exact comparisons. The index goes stale if the records are cleared in
    // between.
    QStringList saidSince(size_t from) const {
        QStringList out;
        for (size_t i = from; i < logged->records.size(); ++i)
            if (logged->records[i].first >= KsLevel::Info)
                out << logged->records[i].second;
        return out;
    }

    QString saved_diff_style;
};

// Expected lines of one side, decoded by the program's own reader. The bytes must end in a
// newline: "a\nb\n" splits into "a", "b" and an empty string, and the last is dropped. Without
// that newline a real line would be lost.
QStringList decodedLines(const QByteArray &bytes) {
    QStringList lines = ks_read_file::textContentsAsUnicode(bytes).split(u'\n');
    lines.removeLast();
    return lines;
}

// Each case on a repository of its own: what is made, the file and the
// entry chosen, then the one line logged or the diff shown.
TEST_F(SvnRefusalLines, AFailedReadOrAFileThatIsNotTextIsOneLine) {
    // The length is given because the bytes hold NULs: without it QByteArray would stop at the
    // first one, after 8 of the 17 bytes.
    const QByteArray binary_base("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 17);
    const QByteArray binary_work("\x89PNG\r\n\x1a\n\0\0\0\rIHDR work\n", 22);
    // Not valid UTF-8: 0xE9 and 0xEF each open a multi-byte sequence, but a newline or a plain
    // letter follows.
    const QByteArray latin_base("caf\xe9\nna\xefve\n");
    const QByteArray latin_work("caf\xe9 work\nna\xefve\n");
    const QString not_text = S("%1 is not a text file: no line difference is shown");

    enum class Entry { BaseVsWorking, HeadVsWorking, Smart };
    struct Case {
        const char *what;
        // An empty result means that a diff is expected instead of a log line.
        std::function<QString(ks_test::SvnRepoFixture &)> make;  // gives the line
        const char *file;
        Entry entry;
        // Compared only when a line is expected; the two sides below only when a diff is.
        int level = 0;
        QByteArray old_side = {}, new_side = {};
    };
    auto committed = [](const char *file, QByteArray base, QByteArray work, QString line) {
        // Captures by value, since the returned function runs long after these parameters are
        // gone. The commit comes first, so that the later write leaves the file modified against
        // its base.
        return [file, base, work, line](ks_test::SvnRepoFixture &r) {
            r.commitFile(S(file), base);
            r.write(S(file), work);
            return line;
        };
    };
    const auto binary = committed("bin.dat", binary_base, binary_work, not_text.arg(S("bin.dat")));
    const auto latin = committed("latin.txt", latin_base, latin_work, QString());
    // Invalid UTF-8 both: only the bytes tell the lines apart.
    const auto accent = committed("accent.txt", "caf\xe9\n", "caf\xe8\n", QString());
    const std::vector<Case> cases = {
        {"the old name of a move",
         [](ks_test::SvnRepoFixture &r) {
             r.commitFile(S("a.txt"), "a\n");
             r.svn({S("mv"), S("a.txt"), S("b.txt")});
             return S("Cannot read %1/a.txt - No such file or directory").arg(r.wcPath());
         },
         "a.txt", Entry::HeadVsWorking, KsLevel::Error},
        {"an added file of a repository without a commit",
         [](ks_test::SvnRepoFixture &r) {
             r.write(S("a.txt"), "a\n");
             r.svn({S("add"), S("a.txt")});
             return S("Path '%1/a.txt' has no committed revision").arg(r.wcPath());
         },
         "a.txt", Entry::HeadVsWorking, KsLevel::Error},
        {"binary, Diff Base vs. Working", binary, "bin.dat", Entry::BaseVsWorking, KsLevel::Info},
        {"binary, Diff HEAD vs. Working", binary, "bin.dat", Entry::HeadVsWorking, KsLevel::Info},
        {"binary, Diff", binary, "bin.dat", Entry::Smart, KsLevel::Info},
        {"Latin-1, Diff Base vs. Working", latin, "latin.txt", Entry::BaseVsWorking, 0, latin_base, latin_work},
        {"Latin-1, Diff HEAD vs. Working", latin, "latin.txt", Entry::HeadVsWorking, 0, latin_base, latin_work},
        {"Latin-1, only an accent changed", accent, "accent.txt", Entry::BaseVsWorking, 0, "caf\xe9\n",
         "caf\xe8\n"},
    };
    // Projects of earlier rounds stay in the preferences, so their repositories are kept until the
    // test ends. The pointers also keep `r` valid when the vector grows.
    std::vector<std::unique_ptr<ks_test::SvnRepoFixture>> made;
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        made.push_back(std::make_unique<ks_test::SvnRepoFixture>());
        ks_test::SvnRepoFixture &r = *made.back();
        const QString line = c.make(r);
        // A new name each round, svn1, svn2 and so on, so that `select` finds this round's
        // project.
        const QString name = QStringLiteral("svn%1").arg(++n);
        app->prefs->addProject(std::make_shared<Project>(name, S("svn"), r.wcPath()));
        open();
        select(name);
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
        diffs.clear();
        selectRows({S(c.file)});
        // Taken after the selection, so that lines logged by opening the window or selecting the
        // file do not count.
        const size_t from = logged->records.size();
        QAction *entry = nullptr;
        switch (c.entry) {
        case Entry::BaseVsWorking:
            entry = menuEntry(S("&Svn Information"), S("Diff Base vs. Working"));
            break;
        case Entry::HeadVsWorking:
            entry = menuEntry(S("&Svn Information"), S("Diff HEAD vs. Working"));
            break;
        case Entry::Smart:
            if (QToolBar *tools = toolBar(S("svn info")))
                for (QAction *action : tools->actions())
                    if (action->text() == S("Diff"))
                        entry = action;
            break;
        }
        // A missing entry leaves the pointer null. The assertion ends the whole test, later cases
        // included, before the pointer is used.
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->isEnabled());
        entry->trigger();
        idle();
        // The outcome, or a traceback in its place.
        EXPECT_TRUE(ksWaitFor([&] {
            // Accepting a traceback ends the wait at once, and the check below then shows its text
            // instead of a bare timeout.
            return (line.isEmpty() ? !diffs.empty() : logged->has(line)) ||
                   saidSince(from).join(u'\n').contains(S("Traceback"));
        }));
        // A second line or an unwanted diff may come after the awaited outcome; letting it arrive
        // first makes the exact checks below catch it.
        idle();
        const QStringList said = saidSince(from);
        EXPECT_FALSE(said.join(u'\n').contains(S("Traceback"))) << s(said.join(u'\n'));
        if (!line.isEmpty()) {
            EXPECT_EQ(said, QStringList{line});
            // `saidSince` gives no levels, so the records are searched again for the level of the
            // line.
            for (size_t i = from; i < logged->records.size(); ++i) {
                if (logged->records[i].second == line) {
                    EXPECT_EQ(logged->records[i].first, c.level);
                }
            }
            EXPECT_TRUE(diffs.empty());
        } else {
            EXPECT_EQ(said, QStringList());
            EXPECT_EQ(diffs.size(), 1u);
            // The size check above does not stop the test, so an empty list must not be indexed.
            if (!diffs.empty()) {
                EXPECT_EQ(diffs[0].old_lines, decodedLines(c.old_side));
                EXPECT_EQ(diffs[0].new_lines, decodedLines(c.new_side));
                // Guards against a decoder that turns each bad byte into the same replacement
                // character: 0xE9 and 0xE8 would then look equal, and the two comparisons above
                // would still pass, as they use that decoder too.
                EXPECT_NE(diffs[0].old_lines, diffs[0].new_lines);
            }
        }
        // The next round opens the window anew on its own repository.
        closeWindow();
    }
}

// The history window's diffs of a file that is no text: the same one line.
TEST_F(SvnRefusalLines, AFileThatIsNotTextInAHistoryDiffIsOneLine) {
    // Explicit lengths again: the NUL after the first four bytes would otherwise cut off the part
    // in which the versions differ.
    repo.commitFile(S("bin.dat"), QByteArray("\x89PNG\0one\n", 9));
    repo.commitFile(S("bin.dat"), QByteArray("\x89PNG\0two\n", 9));
    repo.write(S("bin.dat"), QByteArray("\x89PNG\0work\n", 10));
    openOn();
    FakeHistoryWindow history;
    history.showCommitLogForFile(project(), S("bin.dat"), project()->cmdCommitLogForFile(S("bin.dat")));
    // The cases below choose commits by index 0 and 1, so both must be there.
    ASSERT_EQ(history.entries.size(), 2u);
    // Set by hand, as the fake window's list of changed paths. The leading slash comes back in the
    // expected line of the last case.
    history.changes = {{S("/bin.dat"), u'M', {}, {}}};
    auto act = actionsFor(&history, false);
    // `files` indexes `history.changes` and is filled only where the focus is on the changes.
    const struct {
        const char *what, *focus;
        std::vector<int> commits, files;
        const char *path;
    } cases[] = {
        {"one commit against the working file", "commits", {0}, {}, "bin.dat"},
        {"two commits", "commits", {0, 1}, {}, "bin.dat"},
        {"a changed path of a commit", "changes", {0}, {0}, "/bin.dat"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One action object serves all cases, so the focus and both selections are replaced before
        // it is asked again.
        history.focus = S(c.focus);
        history.commits = c.commits;
        history.files = c.files;
        ASSERT_TRUE(act->enablerTableSvnDiffLogHistory());
        diffs.clear();
        const size_t from = logged->records.size();
        EXPECT_TRUE(run([&act] { return act->tableActionSvnDiffLogHistory_Bg(); }));
        EXPECT_EQ(saidSince(from), QStringList{S(c.path) + S(" is not a text file: no line difference is shown")});
        EXPECT_TRUE(diffs.empty());
    }
}

}  // namespace
