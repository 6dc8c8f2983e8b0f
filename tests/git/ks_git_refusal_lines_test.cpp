// What the log says when git refuses an Annotate or a file is no text for a
// Diff: one line, git's own or naming the file, and no traceback; a text in
// another encoding than UTF-8 is still shown as a difference.
#include "tests/git/ks_git_window_fixture.h"

#include "foundation/ks_log_core.h"
#include "foundation/ks_read_file.h"

#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;

QString S(const char *text) { return QString::fromUtf8(text); }

// One diff window asked for.
struct Shown {
    QString title;
    QStringList old_lines, new_lines;
};

// Fixture that swaps the process-wide side-by-side diff view for a recorder, so a test can tell
// from `shown` whether a diff was asked for and with which lines. A test opens a project with
// openOn, notes the size of the log, triggers an entry, then checks saidSince and `shown`.
// TearDown puts back the settings that SetUp saved.
class GitRefusalLines : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_top = app->top_window;
        // Copied before side_by_side is replaced below; a copy taken later would hold the
        // recorder, and TearDown would then restore nothing.
        saved_views = ksDiffViews();
        saved_diff_style = app->prefs->view->diff_style;
        app->prefs->view->diff_style = S("side-by-side");
        // The recorder captures this fixture in an object that outlives it, so TearDown has to put
        // the saved views back; a later diff would otherwise call into a destroyed fixture.
        ksDiffViews().side_by_side = [this](KsScmApp *, const QString &title, const QStringList &old_lines,
                                            const QString &, const QStringList &new_lines, const QString &) {
            shown.push_back({title, old_lines, new_lines});
        };
    }
    void TearDown() override {
        // Remaining windows go while the base fixture is still set up. The null check matters
        // because an entry can outlast the window it pointed to.
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
        GitWindow::TearDown();
        app->top_window = saved_top;
        ksDiffViews() = saved_views;
        app->prefs->view->diff_style = saved_diff_style;
    }
    void openOn(const QString &name, const QString &repo) {
        addGit(name, repo);
        open();
        // Set only after open(), which provides the window; the earlier top window is already in
        // saved_top.
        app->top_window = window;
        select(name);
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }
    // The messages logged from record `from` on, at info level and above.
    QStringList saidSince(size_t from) const {
        // `from` is an index into the records, taken as their size before the action, so it holds
        // only as long as the log is not cleared in between. Records below info level are left
        // out, which lets callers compare the result with an exact list.
        QStringList out;
        for (size_t i = from; i < logged->records.size(); ++i)
            if (logged->records[i].first >= KsLevel::Info)
                out << logged->records[i].second;
        return out;
    }
    QAction *toolEntry(const QString &bar, const QString &text) const {
        // The match is on the exact text, and the first one wins. A missing toolbar and a missing
        // entry both give nullptr, so the caller checks the result before using it.
        if (QToolBar *tools = toolBar(bar))
            for (QAction *action : tools->actions())
                if (action->text() == text)
                    return action;
        return nullptr;
    }

    QPointer<QWidget> saved_top;
    KsDiffViews saved_views;
    QString saved_diff_style;
    // Collects over the whole test unless cleared; the test over many repositories clears it for
    // each case.
    std::vector<Shown> shown;
};

QStringList decodedLines(const QByteArray &bytes) {
    // Splitting text that ends in a newline leaves an empty last element, which is dropped:
    // "a\nb\n" gives "a", "b", "" and then "a", "b". Input must end in a newline, or its real last
    // line would be lost.
    QStringList lines = ks_read_file::textContentsAsUnicode(bytes).split(u'\n');
    lines.removeLast();
    return lines;
}

// Each case on a repository of its own: what is made, the file and the
// entry chosen, and then either the one line logged or the diff shown.
TEST_F(GitRefusalLines, ARefusalOrAFileThatIsNotTextIsOneLine) {
    // The length is spelled out because the data holds zero bytes: built from the literal alone,
    // the array would end before the first of them, with 8 bytes instead of 17. The other binary
    // and UTF-16 samples give theirs for the same reason.
    const QByteArray binary_head("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\n", 17);
    const QByteArray binary_staged("\x89PNG\r\n\x1a\n\0\0\0\rIHDR staged\n", 24);
    const QByteArray binary_work("\x89PNG\r\n\x1a\n\0\0\0\rIHDR work\n", 22);
    // In Latin-1 each accented letter is a single byte, here followed by a newline or an ASCII
    // letter, which makes the sequence invalid as UTF-8.
    const QByteArray latin_head("caf\xe9\nna\xefve\n");
    const QByteArray latin_staged("caf\xe9 staged\nna\xefve\n");
    const QByteArray latin_work("caf\xe9 work\nna\xefve\n");
    // "é\n" and "é!\n" in UTF-16, little-endian, after its mark.
    const QByteArray utf16_head("\xff\xfe\xe9\0\n\0", 6);
    const QByteArray utf16_work("\xff\xfe\xe9\0!\0\n\0", 8);
    const QString not_text = S("%1 is not a text file: no line difference is shown");

    // The first four are menu entries; Smart is the toolbar's Diff, which the switch below
    // triggers through its action.
    enum class Entry { Annotate, HeadVsWorking, StagedVsWorking, HeadVsStaged, Smart };
    struct Case {
        const char *what;
        std::function<void(const QString &repo)> make;
        const char *file;
        Entry entry;
        // Also selects the checks made: with a line, no diff may be shown and `level` must match;
        // without one, the two sides are compared and `level` is not read.
        QString line;  // the one line, or empty when a diff is shown
        int level;
        QByteArray old_side, new_side;
    };
    // Builds a step that leaves three versions of one file: `head` committed, `staged` in the
    // index and `work` on disk only. Each diff entry thus has its own pair to compare. The bytes
    // are captured by value because the step runs later, from the table of cases.
    auto committed = [this](const char *file, QByteArray head, QByteArray staged, QByteArray work) {
        return [this, file, head, staged, work](const QString &repo) {
            repos.write(repo, S(file), head);
            repos.commitAll(repo, S("first"));
            repos.write(repo, S(file), staged);
            repos.git(repo, {S("add"), S(file)});
            // Written after the add and not staged, so the index keeps the previous version.
            repos.write(repo, S(file), work);
        };
    };
    const auto binary = committed("bin.dat", binary_head, binary_staged, binary_work);
    const auto latin = committed("latin.txt", latin_head, latin_staged, latin_work);
    const std::vector<Case> cases = {
        {"the new name of a staged rename",
         [this](const QString &repo) {
             repos.write(repo, S("a.txt"), "a\n");
             repos.commitAll(repo, S("first"));
             // The rename is staged but not committed: HEAD still knows the file as a.txt only, so
             // annotating b.txt there has to fail.
             repos.git(repo, L({"mv", "a.txt", "b.txt"}));
         },
         "b.txt", Entry::Annotate, S("fatal: no such path b.txt in HEAD"), KsLevel::Error, {}, {}},
        {"a file of a repository without a commit",
         [this](const QString &repo) {
             repos.write(repo, S("a.txt"), "a\n");
             // Added but never committed, so HEAD names a branch that has no commit yet and git
             // cannot resolve it.
             repos.git(repo, L({"add", "a.txt"}));
         },
         "a.txt", Entry::Annotate, S("fatal: bad revision 'HEAD'"), KsLevel::Error, {}, {}},
        {"binary, HEAD vs. Working", binary, "bin.dat", Entry::HeadVsWorking, not_text.arg(S("bin.dat")),
         KsLevel::Info, {}, {}},
        {"binary, Staged vs. Working", binary, "bin.dat", Entry::StagedVsWorking, not_text.arg(S("bin.dat")),
         KsLevel::Info, {}, {}},
        {"binary, HEAD vs. Staged", binary, "bin.dat", Entry::HeadVsStaged, not_text.arg(S("bin.dat")),
         KsLevel::Info, {}, {}},
        {"binary, Diff", binary, "bin.dat", Entry::Smart, not_text.arg(S("bin.dat")), KsLevel::Info, {}, {}},
        {"Latin-1, HEAD vs. Working", latin, "latin.txt", Entry::HeadVsWorking, {}, 0, latin_head, latin_work},
        {"Latin-1, Staged vs. Working", latin, "latin.txt", Entry::StagedVsWorking, {}, 0, latin_staged,
         latin_work},
        {"Latin-1, HEAD vs. Staged", latin, "latin.txt", Entry::HeadVsStaged, {}, 0, latin_head, latin_staged},
        // Invalid UTF-8 both: only the bytes tell the lines apart.
        {"Latin-1, only an accent changed", committed("accent.txt", "caf\xe9\n", "caf\xe9\n", "caf\xe8\n"),
         "accent.txt", Entry::HeadVsWorking, {}, 0, "caf\xe9\n", "caf\xe8\n"},
        {"UTF-16 with its mark, HEAD vs. Working", committed("u16.txt", utf16_head, utf16_head, utf16_work),
         "u16.txt", Entry::HeadVsWorking, {}, 0, utf16_head, utf16_work},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Numbered from wc1, so no two cases share a repository or a project name.
        const QString name = QStringLiteral("wc%1").arg(++n);
        const QString repo = repos.newRepo(name);
        c.make(repo);
        openOn(name, repo);
        shown.clear();
        selectFiles({S(c.file)});
        // Taken after the window is open and the file selected, so that only what the entry itself
        // logs is counted.
        const size_t from = logged->records.size();
        switch (c.entry) {
        case Entry::Annotate:
            trigger(S("&Git Information"), S("Annotate"));
            break;
        case Entry::HeadVsWorking:
            trigger(S("&Git Information"), S("Diff HEAD vs. Working"));
            break;
        case Entry::StagedVsWorking:
            trigger(S("&Git Information"), S("Diff Staged vs. Working"));
            break;
        case Entry::HeadVsStaged:
            trigger(S("&Git Information"), S("Diff HEAD vs. Staged"));
            break;
        case Entry::Smart: {
            QAction *diff = toolEntry(S("git info"), S("Diff"));
            // A failed ASSERT leaves the whole test, not just this case; TearDown then deletes the
            // window that closeWindow() below would have closed.
            ASSERT_TRUE(diff);
            ASSERT_TRUE(diff->isEnabled());
            diff->trigger();
            idle();
            break;
        }
        }
        // The outcome, or a traceback in its place.
        EXPECT_TRUE(ksWaitFor([&] {
            return (c.line.isEmpty() ? !shown.empty() : logged->has(c.line)) ||
                   saidSince(from).join(u'\n').contains(S("Traceback"));
        }));
        // Lets anything still queued arrive before the log is read; a second line coming late
        // would otherwise escape the exact comparison.
        idle();
        const QStringList said = saidSince(from);
        EXPECT_FALSE(said.join(u'\n').contains(S("Traceback"))) << s(said.join(u'\n'));
        if (!c.line.isEmpty()) {
            EXPECT_EQ(said, QStringList{c.line});
            // saidSince drops the levels, so the record is looked up again to check that the line
            // came at the expected one.
            for (size_t i = from; i < logged->records.size(); ++i) {
                if (logged->records[i].second == c.line) {
                    EXPECT_EQ(logged->records[i].first, c.level);
                }
            }
            EXPECT_TRUE(shown.empty());
        } else {
            EXPECT_EQ(said, QStringList());
            EXPECT_EQ(shown.size(), 1u);
            // EXPECT_EQ does not stop the test, so an empty list has to be kept from being
            // indexed.
            if (!shown.empty()) {
                EXPECT_EQ(shown[0].old_lines, decodedLines(c.old_side));
                EXPECT_EQ(shown[0].new_lines, decodedLines(c.new_side));
                // The expected lines come from a decoder too, so equality alone could hold with
                // both sides garbled alike. If the bytes e9 and e8 of the accent case both became
                // one replacement character, the two checks above might pass while the diff showed
                // no change.
                EXPECT_NE(shown[0].old_lines, shown[0].new_lines);
            }
        }
        closeWindow();
    }
}

// A history window as the actions read it; no widgets.
class FakeHistory : public KsScmHostWindow, public KsGitLogHistoryHost {
public:
    std::shared_ptr<GitProject> project;
    std::optional<QString> filename;
    // Rows in commit_rows index this list, as file_rows index `changes`; a selected row must exist
    // in its list.
    QStringList commits;  // newest first
    std::vector<int> commit_rows, file_rows;
    std::vector<ChangesNode> changes;
    // The tests switch this between "commits" and "changes" to say which of the two tables the
    // selection belongs to.
    QString focus = QStringLiteral("commits");

    KsMainWindow *hostMainWindow() override { return nullptr; }
    KsScmApp *hostApp() const override { return scmTestApp(); }
    bool isScmTypeActive(const QString &type) const override { return type == u"git"; }
    QString focusIsIn() const override { return focus; }
    void updateActionEnabledStates() override {}
    std::vector<int> currentCommitSelections() const override { return commit_rows; }
    std::vector<int> currentFileSelection() const override { return file_rows; }
    QString dateStringForRow(int row) const override { return QStringLiteral("day%1").arg(row); }
    std::optional<QString> historyFilename() const override { return filename; }
    std::shared_ptr<GitProject> historyGitProject() const override { return project; }
    QString commitForRow(int row) const override { return commits.at(row); }
    // The same list is returned whatever commit is selected, which is enough for a test with a
    // single changed file.
    ChangesNode changesNode(int row) const override { return changes.at(size_t(row)); }
};

// The history window's diffs of a file that is no text: the same one line.
TEST_F(GitRefusalLines, AFileThatIsNotTextInAHistoryDiffIsOneLine) {
    const QString repo = repos.newRepo(S("hist"));
    repos.write(repo, S("bin.dat"), QByteArray("\x89PNG\0one\n", 9));
    repos.commitAll(repo, S("first"));
    repos.write(repo, S("bin.dat"), QByteArray("\x89PNG\0two\n", 9));
    repos.commitAll(repo, S("second"));
    // Left uncommitted, so the working file differs from both commits and the case of one commit
    // against it has a real difference.
    repos.write(repo, S("bin.dat"), QByteArray("\x89PNG\0work\n", 10));
    openOn(S("hist"), repo);
    FakeHistory history;
    history.project = actions().selectedGitProject();
    ASSERT_TRUE(history.project);
    history.filename = S("bin.dat");
    // Newest first: row 0 is "second" and row 1 is "first", so selecting rows 0 and 1 compares the
    // two commits.
    history.commits = {repos.gitText(repo, L({"rev-parse", "HEAD"})), repos.gitText(repo, L({"rev-parse", "HEAD~1"}))};
    history.changes = {{S("M"), S("bin.dat"), {}}};
    // Declared after `history`, whose address it is given, and therefore destroyed before it.
    GitMainWindowActions act(git_factory.get());
    act.setTopWindow(window);
    act.setMainWindow(&history, nullptr);
    const struct {
        const char *what, *focus;
        std::vector<int> commits, files;
    } cases[] = {
        {"one commit against the working file", "commits", {0}, {}},
        {"two commits", "commits", {0, 1}, {}},
        {"a changed file of a commit", "changes", {0}, {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        history.focus = S(c.focus);
        history.commit_rows = c.commits;
        history.file_rows = c.files;
        // Asked anew for each selection: the action has to be on offer for it before its routine
        // is run directly, without a menu.
        ASSERT_TRUE(act.enablerTableGitDiffLogHistory());
        const size_t from = logged->records.size();
        EXPECT_TRUE(ksRunRoutine([&act] { return act.tableActionGitDiffLogHistory_Bg(); }));
        idle();
        EXPECT_EQ(saidSince(from), QStringList{S("bin.dat is not a text file: no line difference is shown")});
        // Not cleared between the cases, so a diff shown by an earlier one would still be found
        // here.
        EXPECT_TRUE(shown.empty());
    }
}

}  // namespace
