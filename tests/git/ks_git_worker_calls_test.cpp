// The git entries that wait on git do it on the worker: the window keeps
// answering while a slow filter runs, Stash Save can be cancelled through
// the status bar, and the diffs, the status window, the tag list before the
// history options, the history diff, tag creation and the start of pull and
// push start no git process on the GUI thread.
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_runner.h"
#include "git/ks_git_stash_dialogs.h"
#include "git/ks_git_status_view.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_operation.h"

#include "foundation/ks_preferences.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

namespace {

using ks_test::GapMeter;
using ks_test::ksWaitFor;
using ks_test::pidIn;
using ks_test::processGone;
using ks_test::L;
using ks_test::trackedWindows;

// Decodes as UTF-8 because some menu texts hold non-ASCII characters, such as the ellipsis in
// "Stash Pop…".
QString S(const char *text) { return QString::fromUtf8(text); }

// A clean filter that, on its first run only, notes its pid in `marker`
// and sleeps `seconds`; every run passes the content through.
void writeFilter(const QString &path, const QString &marker, int seconds) {
    QFile f(path);
    // ASSERT macros return from the enclosing function, so this helper has to be void, and a
    // failure here ends the helper but not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The pid goes to a .tmp file that is then renamed, so a waiting test sees either no marker or
    // a whole pid. exec makes cat take over the shell's pid, so that pid lives through the sleep
    // and until the content has been passed on. The marker stays behind, which is what makes later
    // runs skip the sleep.
    f.write(QStringLiteral("#!/bin/sh\nif [ ! -e '%1' ]; then echo $$ > '%1.tmp' && mv '%1.tmp' '%1'; sleep %2; fi\n"
                           "exec cat\n")
                .arg(marker)
                .arg(seconds)
                .toUtf8());
    f.close();
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

// Fixture that swaps the global show_text hook for one collecting title and lines in diffs, so
// tests can check a diff's content without a diff window. The hook captures this, so TearDown has
// to put the saved hooks back before the fixture goes away.
class GitWorkerCalls : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_views = ksDiffViews();
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &feed) {
            // The feed may still be filling, so this is just what has arrived by now.
            diffs.push_back({title, feed->allLines()});
            // As the window does, it takes the rest of git's lines as they come.
            const size_t shown = diffs.size() - 1;
            // The feed will hold this lambda, so it captures a plain pointer; capturing the
            // KsDiffLineFeedPtr could make the feed keep itself alive.
            KsDiffLineFeed *const lines = feed.get();
            // Uses an index because a later push_back may move the elements. The whole list is
            // replaced, not appended to, so repeated calls add no duplicates. The index holds only
            // while diffs is not cleared, so a feed must have finished before the next clear.
            feed->setReceiver([this, shown, lines] { diffs[shown].lines = lines->allLines(); });
        };
    }
    void TearDown() override {
        // Windows that are already gone leave a null pointer in the list and are skipped. The
        // others are deleted at once, not with deleteLater, so they are gone before the base
        // fixture tears down.
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
        GitWindow::TearDown();
        ksDiffViews() = saved_views;
    }

    // A working copy with one pushed commit, a tag, and a.txt changed.
    QString workCopy(const QString &name) {
        const QString remote = repos.newBareRemote();
        const QString wc = repos.cloneOf(remote, name);
        repos.write(wc, S("a.txt"), "one\n");
        repos.commitAll(wc, S("first"));
        // Pushed before the second commit, so origin/main stays at "first" while HEAD moves on to
        // "second".
        repos.git(wc, L({"push", "-q", "origin", "main"}));
        repos.git(wc, L({"tag", "v1"}));
        repos.write(wc, S("a.txt"), "two\n");
        repos.commitAll(wc, S("second"));
        // a.txt now has three states: "one" in origin/main and v1, "two" in HEAD, "changed" on
        // disk. HEAD against working therefore gives -two and +changed, and the two commits
        // against each other give -one and +two.
        repos.write(wc, S("a.txt"), "changed\n");
        return wc;
    }
    // The stash save dialog takes its proposal.
    DialogAnswers acceptStashSave() {
        DialogAnswers answers;
        answers.other = [](QDialog &dialog) -> std::optional<int> {
            if (dynamic_cast<KsGitStashSave *>(&dialog))
                return int(QDialog::Accepted);
            // Dialogs of other types get no answer from here.
            return std::nullopt;
        };
        return answers;
    }
    QStringList stashes(const QString &wc) {
        const QString text = repos.gitText(wc, L({"stash", "list", "--format=%s"}));
        // Splitting an empty string gives a list with one empty entry, so without this check a
        // repository with no stash would count as having one.
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    void slowCleanFilter(const QString &wc, const QString &marker, int seconds) {
        const QString script = repos.root() + S("/slow-clean");
        writeFilter(script, marker, seconds);
        // Attributes under .git/info apply like a .gitattributes file but stay out of the working
        // copy, so they add no untracked file to it.
        repos.write(wc, S(".git/info/attributes"), "*.txt filter=slow\n");
        // Tests call this after workCopy, since the commits made there would otherwise use up the
        // one slow run.
        repos.git(wc, {S("config"), S("filter.slow.clean"), script});
    }
    KsGitLogHistoryView *historyWindow() {
        KsGitLogHistoryView *found = nullptr;
        // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no
        // window in time the result is null, so callers check it.
        EXPECT_TRUE(ksWaitFor([&] {
            const auto views = trackedWindows<KsGitLogHistoryView>();
            found = views.empty() ? nullptr : views.front();
            return found && found->isVisible();
        }));
        return found;
    }
    static QAction *entryOf(QWidget *window, const QString &text) {
        for (QAction *action : window->findChildren<QAction *>())
            // A menu's section title is an action of the same text.
            if (action->text() == text && !action->isSeparator())
                return action;
        return nullptr;
    }

    struct Diff {
        QString title;
        QStringList lines;
    };
    std::vector<Diff> diffs;
    KsDiffViews saved_views;
};

TEST_F(GitWorkerCalls, StashSaveWithASlowCleanFilterLeavesTheWindowAnswering) {
    constexpr int filter_seconds = 3;
    const QString wc = workCopy(S("wc"));
    addGit(S("wc"), wc);
    open();
    window->setFocusIsIn(S("tree"));
    select(S("wc"));
    const QString marker = repos.root() + S("/filter-ran");
    slowCleanFilter(wc, marker, filter_seconds);
    DialogAnswers answers = acceptStashSave();
    auto installed = answers.install();

    QAction *entry = menuEntry(S("&Git Actions"), S("Stash Save"));
    ASSERT_TRUE(entry && entry->isEnabled());
    // The counter is a running total, so the tests compare it with a value taken just before the
    // action.
    const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the filter never ran";
    // The waits read files only: a git run of the test's own would stall
    // the GUI thread it measures.
    GapMeter gaps;
    // The filter keeps one pid from shell to cat, so this wait spans the whole sleep.
    ASSERT_TRUE(ksWaitFor([&] { return processGone(pidIn(marker)); }));
    gaps.stop();
    // The bound is worked out from the filter's own 3000 ms.
    EXPECT_LT(gaps.longest(), ks_test::gapBoundOf(filter_seconds * 1000))
        << "the window stood still while the filter ran";
    // The filter ending is not the end of the save; git still has to write the stash and reset the
    // file.
    idle();
    // Compared before stashes() below, which runs git itself.
    EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
    EXPECT_EQ(stashes(wc).size(), 1u);
    // Stashing puts a.txt back to its HEAD content.
    EXPECT_EQ(repos.read(wc, S("a.txt")), QByteArray("two\n"));
    EXPECT_TRUE(stashes(wc).front().contains(S(" change at "))) << s(stashes(wc).front());
}

TEST_F(GitWorkerCalls, CancelEndsAHeldStashSaveAndTheNextOneWorks) {
    const QString wc = workCopy(S("wc"));
    addGit(S("wc"), wc);
    open();
    window->setFocusIsIn(S("tree"));
    select(S("wc"));
    const QString marker = repos.root() + S("/filter-held");
    // Sixty seconds is far beyond the two allowed for the cancel below, so the filter cannot end
    // in time by itself.
    slowCleanFilter(wc, marker, 60);
    DialogAnswers answers = acceptStashSave();
    auto installed = answers.install();

    QAction *entry = menuEntry(S("&Git Actions"), S("Stash Save"));
    ASSERT_TRUE(entry && entry->isEnabled());
    entry->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the filter never ran";
    // Kept now, so that the check after the cancel watches this very process.
    const pid_t held = pidIn(marker);
    EXPECT_TRUE(window->status_cancel->isVisible());
    EXPECT_EQ(window->status_operation->text(), S("Stash Save wc"));
    EXPECT_TRUE(ksScmOperationRuns(wc));
    // While an operation runs on the working copy, the entries that would change it are disabled.
    for (const char *text : {"Stash Save", "Stash Pop…", "Pull"})
        EXPECT_FALSE(menuEntry(S("&Git Actions"), S(text))->isEnabled()) << text;

    QElapsedTimer cancel_time;
    cancel_time.start();
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: Stash Save wc")); }));
    EXPECT_LT(cancel_time.elapsed(), 2000);
    // The filter is a child of git, so ending git alone would not be enough.
    ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the filter outlived the cancel";
    idle();
    EXPECT_FALSE(window->status_cancel->isVisible());
    EXPECT_FALSE(ksScmOperationRuns(wc));
    for (const auto &record : logged->records)
        EXPECT_FALSE(record.second.contains(S("Traceback"))) << s(record.second);
    // A leftover index.lock would make later git commands that write the index refuse to run.
    EXPECT_FALSE(QFile::exists(wc + S("/.git/index.lock")));
    // Starts at -1 so that an exit code that was not filled in fails the check.
    int fsck = -1;
    repos.git(wc, L({"fsck", "--no-progress"}), &fsck);
    EXPECT_EQ(fsck, 0);
    EXPECT_EQ(stashes(wc), QStringList());
    EXPECT_EQ(repos.read(wc, S("a.txt")), QByteArray("changed\n"));

    // The filter is quick from now on: the next save lands.
    trigger(S("&Git Actions"), S("Stash Save"));
    ASSERT_TRUE(ksWaitFor([&] { return stashes(wc).size() == 1; }));
    EXPECT_EQ(repos.read(wc, S("a.txt")), QByteArray("two\n"));
}

// Each entry's git runs on the worker, and what it shows is right.
TEST_F(GitWorkerCalls, DiffsStatusHistoryAndTagsStartNoGitOnTheGuiThread) {
    const QString wc = workCopy(S("wc"));
    repos.write(wc, S("new.txt"), "untracked\n");
    addGit(S("wc"), wc);
    open();
    window->setFocusIsIn(S("tree"));
    select(S("wc"));

    QStringList offered_tags;
    std::optional<QString> tag_name;  // none: the tag dialog is not expected
    DialogAnswers answers;
    // Captures by reference, so a tag_name set later by the tag creation case is seen here.
    answers.other = [&](QDialog &dialog) -> std::optional<int> {
        if (auto *options = dynamic_cast<KsScmLogHistoryOptions *>(&dialog)) {
            if (options->tag_choice)
                for (int i = 0; i < options->tag_choice->count(); ++i)
                    offered_tags << options->tag_choice->itemText(i);
            return int(QDialog::Accepted);
        }
        if (auto *tag = dynamic_cast<KsTagNameDialog *>(&dialog)) {
            EXPECT_TRUE(tag_name.has_value());
            // An existing name must disable OK and a new one enable it again, so both are tried
            // before accepting.
            tag->tag_name->setText(S("v1"));
            EXPECT_FALSE(tag->ok_button->isEnabled()) << "v1 exists";
            tag->tag_name->setText(tag_name.value_or(QString()));
            EXPECT_TRUE(tag->ok_button->isEnabled());
            return int(QDialog::Accepted);
        }
        return std::nullopt;
    };
    auto installed = answers.install();
    const QString head = repos.gitText(wc, L({"rev-parse", "HEAD"}));

    struct Case {
        const char *name;
        std::function<void()> run;
        std::function<void()> check;
    };
    // The order matters. The history window opened for the tags case is used by the next two, and
    // push comes last because it moves origin/main, which would leave the status window no
    // unpushed commit to show.
    const std::vector<Case> cases{
        {"folder diff",
         [&] {
             window->setFocusIsIn(S("tree"));
             trigger(S("&Git Information"), S("Diff HEAD vs. Working"));
         },
         [&] {
             ASSERT_EQ(diffs.size(), 1u);
             EXPECT_EQ(diffs[0].title, S("Diff Head vs. Working for ."));
             EXPECT_TRUE(diffs[0].lines.contains(S("-two"))) << s(diffs[0].lines.join(u'\n'));
             EXPECT_TRUE(diffs[0].lines.contains(S("+changed"))) << s(diffs[0].lines.join(u'\n'));
         }},
        {"file diff",
         [&] {
             selectFiles(L({"a.txt"}));
             trigger(S("&Git Information"), S("Diff HEAD vs. Working"));
         },
         [&] {
             ASSERT_EQ(diffs.size(), 1u);
             EXPECT_EQ(diffs[0].title, S("Diff HEAD vs. Work a.txt"));
             EXPECT_TRUE(diffs[0].lines.contains(S("-two"))) << s(diffs[0].lines.join(u'\n'));
             EXPECT_TRUE(diffs[0].lines.contains(S("+changed"))) << s(diffs[0].lines.join(u'\n'));
         }},
        {"status window",
         [&] {
             window->setFocusIsIn(S("tree"));
             trigger(S("&Git Information"), S("Status"));
         },
         [&] {
             ASSERT_EQ(trackedWindows<KsGitStatusView>().size(), 1u);
             KsGitStatusView *view = trackedWindows<KsGitStatusView>().front();
             // Just "second" is listed, as "first" was pushed.
             EXPECT_EQ(view->unpushed->toPlainText(), S("\"second\" id ") + head);
             EXPECT_EQ(view->untracked->toPlainText(), S("Modified: a.txt\nNew file: new.txt"));
         }},
        {"tags before the history options",
         [&] {
             window->setFocusIsIn(S("tree"));
             trigger(S("&Git Information"), S("Commit History"));
             historyWindow();
         },
         [&] { EXPECT_EQ(offered_tags, QStringList{S("v1")}); }},
        {"history diff",
         [&] {
             KsGitLogHistoryView *view = historyWindow();
             ASSERT_TRUE(view);
             view->log_table->selectRow(0);
             // Adds row 1 to the selection, so the diff runs between "first" and "second".
             view->log_table->selectionModel()->select(view->log_model->index(1, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
             QAction *diff = entryOf(view, S("Diff"));
             ASSERT_TRUE(diff && diff->isEnabled());
             diff->trigger();
             ASSERT_TRUE(ksWaitFor([&] { return !diffs.empty(); }));
             idle();
         },
         [&] {
             ASSERT_EQ(diffs.size(), 1u);
             EXPECT_EQ(diffs[0].title, S("Diff Project wc"));
             EXPECT_TRUE(diffs[0].lines.contains(S("-one"))) << s(diffs[0].lines.join(u'\n'));
             EXPECT_TRUE(diffs[0].lines.contains(S("+two"))) << s(diffs[0].lines.join(u'\n'));
         }},
        {"tag creation",
         [&] {
             KsGitLogHistoryView *view = historyWindow();
             ASSERT_TRUE(view);
             view->log_table->selectRow(0);
             // Set before the trigger, because the dialog answer reads it.
             tag_name = S("v0");
             QAction *tag = entryOf(view, S("Tag"));
             ASSERT_TRUE(tag && tag->isEnabled());
             tag->trigger();
             ASSERT_TRUE(ksWaitFor([&] {
                 // Waits for the open window to show the new tag on the top row, without being
                 // reopened.
                 return view->log_model->data(view->log_model->index(0, KsGitLogHistoryModel::col_tag)).toString() ==
                        S("v0");
             }));
             idle();
         },
         [&] {
             // The ^{commit} suffix resolves an annotated tag to its commit, so the comparison
             // holds for either kind of tag.
             EXPECT_EQ(repos.gitText(wc, L({"rev-parse", "v0^{commit}"})), head);
             EXPECT_TRUE(logged->has(S("Create tag v0 for ") + head));
         }},
        // Their header names the upstream.
        {"pull",
         [&] {
             window->setFocusIsIn(S("tree"));
             trigger(S("&Git Actions"), S("Pull"));
         },
         [&] {
             EXPECT_TRUE(logged->has(S("Pull wc origin/main")));
             // origin/main is already contained in HEAD, so the pull has nothing to merge and the
             // local change must survive.
             EXPECT_EQ(repos.read(wc, S("a.txt")), QByteArray("changed\n"));
         }},
        {"push",
         [&] {
             window->setFocusIsIn(S("tree"));
             trigger(S("&Git Actions"), S("Push"));
         },
         [&] {
             EXPECT_TRUE(logged->has(S("Push wc origin/main")));
             EXPECT_EQ(repos.gitText(wc, L({"rev-parse", "origin/main"})), head);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lets the checks expect exactly one diff from the current case.
        diffs.clear();
        const quint64 before = ksGitProcessesStartedOnGuiThread();
        c.run();
        // Lets late git starts be counted, and feeds finish, before the comparison. The check
        // comes after it because some checks run git themselves.
        idle();
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), before);
        c.check();
    }
}

}  // namespace
