// git reads that wait on a hook, a filter or git itself: while one is held
// the status bar shows it with Cancel, and the Cancel (or Esc) ends git and
// what it started, leaves no lock, and the next read works.
#include "git/ks_git_annotate.h"
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_preferences.h"
#include "git/ks_git_project_settings_dialog.h"
#include "git/ks_git_stash_dialogs.h"
#include "git/ks_git_status_view.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_operation.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;
using ks_test::trackedWindows;
using ks_test::pidIn;
using ks_test::processGone;

QString S(const char *text) { return QString::fromUtf8(text); }

template <typename W>
bool shownWindow() {
    for (W *w : trackedWindows<W>())
        if (w->isVisible())
            return true;
    return false;
}

QAction *entryOf(QWidget *window, const QString &text) {
    for (QAction *action : window->findChildren<QAction *>())
        // A menu's section title is an action of the same text.
        if (action->text() == text && !action->isSeparator())
            return action;
    return nullptr;
}

// What holds the read: git itself (the git program is a wrapper), its
// fsmonitor hook, a textconv of a.txt, or the reference-transaction hook.
enum class Hold { git, fsmonitor, textconv, ref_hook };

const char *modeOf(Hold hold) {
    switch (hold) {
    case Hold::git:
        return "git";
    case Hold::fsmonitor:
        return "fs";
    case Hold::textconv:
        return "tc";
    case Hold::ref_hook:
        return "hook";
    }
    return "";
}

class GitHeldReads : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_top = app->top_window;
        saved_views = ksDiffViews();
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &) {
            diffs << title;
        };
        ksDiffViews().side_by_side = {};
        answers.other = [this](QDialog &dialog) -> std::optional<int> {
            if (auto *options = dynamic_cast<KsScmLogHistoryOptions *>(&dialog)) {
                QStringList tags;
                if (options->tag_choice)
                    for (int i = 0; i < options->tag_choice->count(); ++i)
                        tags << options->tag_choice->itemText(i);
                dialogs << S("options:") + tags.join(u',');
                return int(QDialog::Accepted);
            }
            if (auto *tag = dynamic_cast<KsTagNameDialog *>(&dialog)) {
                dialogs << S("tag");
                if (tag_name.isEmpty())
                    return int(QDialog::Rejected);
                tag->tag_name->setText(tag_name);
                return int(QDialog::Accepted);
            }
            if (auto *settings = dynamic_cast<GitProjectSettingsDialog *>(&dialog)) {
                // The rows show what git read.
                dialogs << (settings->origin_url && !settings->origin_url->text().isEmpty() ? S("settings of origin")
                                                                                           : S("settings"));
                return int(QDialog::Rejected);
            }
            if (dynamic_cast<KsGitStashPick *>(&dialog))
                dialogs << S("stash pick");
            if (dynamic_cast<KsGitStashSave *>(&dialog))
                dialogs << S("stash save");
            return int(QDialog::Rejected);
        };
    }
    void TearDown() override {
        // A hold that a failed case left goes on at once.
        if (!release.isEmpty())
            QFile(release).open(QIODevice::WriteOnly);
        closeWindows();
        GitWindow::TearDown();
        app->top_window = saved_top;
        ksDiffViews() = saved_views;
        ksGitSetProgram({});
    }
    void closeWindows() {
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
    }

    // A fresh clone "wc" for the case: a pushed commit tagged v1, an
    // unpushed one, a.txt and b.txt changed; every way of holding git is
    // in place and holds only while armed.
    void begin(int index) {
        closeWindow();
        closeWindows();
        app->prefs->all_projects->clear();
        logged->records.clear();
        diffs.clear();
        dialogs.clear();
        tag_name.clear();
        base = repos.root() + QStringLiteral("/case%1").arg(index);
        QDir().mkpath(base);
        marker = base + S("/held");
        release = base + S("/release");
        const QString hold = base + S("/hold");
        // The waiting part is a child of what git or the test started:
        // only a signal to the whole process group ends it.
        writeScript(hold, QStringLiteral("#!/bin/sh\n"
                                         "mode=$1; shift\n"
                                         "if [ -e '%1/arm-'\"$mode\" ]; then\n"
                                         "  sh -c 'echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; i=0;"
                                         " while [ ! -e \"$2\" ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done'"
                                         " hold '%2' '%3'\n"
                                         "fi\n"
                                         "case $mode in\n"
                                         "  fs) exit 1 ;;\n"
                                         "  tc) exec cat \"$1\" ;;\n"
                                         "  git) exec '%4' \"$@\" ;;\n"
                                         "esac\n"
                                         "exit 0\n")
                              .arg(base, marker, release, QStandardPaths::findExecutable(S("git"))));
        // Every git the program runs, armed or not, one line of its arguments:
        // the runs of one routine are told from a rescan's by what they ask.
        calls = base + S("/calls");
        const QString held_git = base + S("/git");
        writeScript(held_git,
                    QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\nexec '%2' git \"$@\"\n").arg(calls, hold));
        ksGitSetProgram(held_git);

        const QString remote = repos.newBareRemote(QStringLiteral("remote%1.git").arg(index));
        wc = repos.cloneOf(remote, QStringLiteral("case%1/wc").arg(index));
        repos.write(wc, S("a.txt"), "one\n");
        repos.write(wc, S("b.txt"), "one\n");
        repos.commitAll(wc, S("first"));
        repos.git(wc, L({"push", "-q", "origin", "main"}));
        repos.git(wc, L({"tag", "v1"}));
        repos.write(wc, S("a.txt"), "two\n");
        repos.commitAll(wc, S("second"));
        repos.write(wc, S("a.txt"), "three\n");
        repos.write(wc, S("b.txt"), "two\n");
        repos.git(wc, {S("config"), S("core.fsmonitor"), hold + S(" fs")});
        repos.git(wc, {S("config"), S("diff.hold.textconv"), hold + S(" tc")});
        repos.write(wc, S(".git/info/attributes"), "a.txt diff=hold\n");
        writeScript(wc + S("/.git/hooks/reference-transaction"),
                    QStringLiteral("#!/bin/sh\nexec '%1' hook\n").arg(hold));

        addGit(S("wc"), wc);
        open();
        // As at the program's start: the windows it opens report to it.
        app->top_window = window;
        window->setFocusIsIn(S("tree"));
        select(S("wc"));
    }
    static void writeScript(const QString &path, const QString &text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    void arm(Hold hold) {
        QFile::remove(marker);
        QFile::remove(release);
        ASSERT_TRUE(QFile(base + S("/arm-") + S(modeOf(hold))).open(QIODevice::WriteOnly));
    }
    void disarm() {
        ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
        for (Hold hold : {Hold::git, Hold::fsmonitor, Hold::textconv, Hold::ref_hook})
            QFile::remove(base + S("/arm-") + S(modeOf(hold)));
    }

    void runMain(const char *menu, const char *text) {
        QAction *entry = menuEntry(S(menu), S(text));
        ASSERT_TRUE(entry && entry->isEnabled()) << text;
        entry->trigger();
    }
    void onTree(const char *menu, const char *text) {
        window->setFocusIsIn(S("tree"));
        runMain(menu, text);
    }
    void onFiles(const QStringList &files, const char *text) {
        selectFiles(files);
        runMain("&Git Information", text);
    }
    KsGitLogHistoryView *history() {
        for (KsGitLogHistoryView *view : trackedWindows<KsGitLogHistoryView>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    // The project's history window, its newest commit selected (and the
    // one before it, for two).
    void openHistory(int rows) {
        onTree("&Git Information", "Commit History");
        ASSERT_TRUE(ksWaitFor([&] { return history() != nullptr; }));
        idle();
        KsGitLogHistoryView *view = history();
        view->log_table->selectRow(0);
        if (rows == 2)
            view->log_table->selectionModel()->select(view->log_model->index(1, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
        dialogs.clear();
    }
    void onHistory(const char *text) {
        KsGitLogHistoryView *view = history();
        ASSERT_TRUE(view);
        QAction *entry = entryOf(view, S(text));
        ASSERT_TRUE(entry && entry->isEnabled()) << text;
        entry->trigger();
    }

    struct Case {
        const char *name;
        const char *cancelled;  // the line the cancel logs
        Hold hold;
        std::function<void()> prepare;  // before the hold is armed
        std::function<void()> start;
        std::function<bool()> shown;  // what the read shows once it ran
        bool escape = false;          // cancelled by Esc in the main window
    };

    void runCase(const Case &c) {
        if (c.prepare)
            c.prepare();
        idle();
        arm(c.hold);
        const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
        c.start();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
        const pid_t held = pidIn(marker);
        ASSERT_TRUE(window->status_cancel->isVisible()) << "no Cancel while the read is held";
        EXPECT_EQ(window->status_operation->text(), S(c.cancelled).mid(11));
        EXPECT_TRUE(ksScmOperationRuns(wc));

        QElapsedTimer cancel_time;
        cancel_time.start();
        if (c.escape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(S(c.cancelled)); })) << "the cancel did not end the read";
        EXPECT_LT(cancel_time.elapsed(), 2000);
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
        // The rescan after the cancel passes.
        disarm();
        idle();
        EXPECT_FALSE(ksScmOperationRuns(wc));
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_FALSE(c.shown()) << "the cancelled read showed its outcome";
        EXPECT_EQ(cancelledLines(), 1);
        for (const auto &r : logged->records)
            EXPECT_FALSE(r.second.contains(S("Traceback"))) << s(r.second);
        EXPECT_EQ(lockFiles(), QStringList());
        int fsck = -1;
        repos.git(wc, L({"fsck", "--no-progress"}), &fsck);
        EXPECT_EQ(fsck, 0);

        c.start();
        ASSERT_TRUE(ksWaitFor([&] { return c.shown(); })) << "the next read did not work";
        idle();
        EXPECT_EQ(cancelledLines(), 1);
    }

    int cancelledLines() const {
        int lines = 0;
        for (const auto &r : logged->records)
            lines += r.second.startsWith(S("Cancelled: ")) ? 1 : 0;
        return lines;
    }
    QStringList lockFiles() const {
        QStringList found;
        QDirIterator it(wc + S("/.git"), {S("*.lock")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }

    // The git runs recorded since the first one the count skips.
    QStringList callsAfter(qsizetype skipped) const {
        QFile f(calls);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts).mid(skipped);
    }

    QString base, wc, marker, release, calls;
    QStringList diffs;
    QStringList dialogs;
    QString tag_name;
    DialogAnswers answers;
    KsDiffViews saved_views;
    QPointer<QWidget> saved_top;
};

TEST_F(GitHeldReads, CancelEndsAHeldReadAndTheNextOneWorks) {
    const std::vector<Case> cases{
        {"folder diff",
         "Cancelled: Diff wc",
         Hold::fsmonitor,
         {},
         [&] { onTree("&Git Information", "Diff HEAD vs. Working"); },
         [&] { return diffs == QStringList{S("Diff Head vs. Working for .")}; },
         true},
        // One operation for the selection: its cancel ends the whole of it.
        {"file diffs",
         "Cancelled: Diff wc",
         Hold::git,
         {},
         [&] {
             onFiles(L({"a.txt", "b.txt"}), "Diff HEAD vs. Working");
         },
         [&] {
             return diffs == L({"Diff HEAD vs. Work a.txt", "Diff HEAD vs. Work b.txt"});
         }},
        {"status window",
         "Cancelled: Status wc",
         Hold::git,
         {},
         [&] { onTree("&Git Information", "Status"); },
         [] { return shownWindow<KsGitStatusView>(); }},
        {"annotate",
         "Cancelled: Annotate wc",
         Hold::textconv,
         {},
         [&] { onFiles(L({"a.txt"}), "Annotate"); },
         [] { return shownWindow<KsGitAnnotateView>(); }},
        {"tags before the history options",
         "Cancelled: History wc",
         Hold::git,
         {},
         [&] { onTree("&Git Information", "Commit History"); },
         [&] { return dialogs == QStringList{S("options:v1")}; }},
        {"history of a file",
         "Cancelled: History wc",
         Hold::git,
         {},
         [&] { onFiles(L({"a.txt"}), "Commit History"); },
         [&] { return history() != nullptr; }},
        {"history diff", "Cancelled: Diff wc", Hold::textconv, [&] { openHistory(2); }, [&] { onHistory("Diff"); },
         [&] { return diffs == QStringList{S("Diff Project wc")}; }},
        {"changed file diff", "Cancelled: Diff wc", Hold::git,
         [&] {
             openHistory(1);
             KsGitLogHistoryView *view = history();
             view->changes_table->selectRow(0);
             view->setFocusIsIn(S("changes"));
         },
         [&] { onHistory("Diff"); }, [&] { return diffs == QStringList{S("Diff a.txt")}; }},
        {"tags before the tag dialog", "Cancelled: History wc", Hold::git, [&] { openHistory(1); },
         [&] { onHistory("Tag"); }, [&] { return dialogs == QStringList{S("tag")}; }},
        {"tag creation", "Cancelled: Tag wc", Hold::ref_hook,
         [&] {
             openHistory(1);
             tag_name = S("v0");
         },
         [&] { onHistory("Tag"); },
         [&] {
             KsGitLogHistoryView *view = history();
             return view &&
                    view->log_model->data(view->log_model->index(0, KsGitLogHistoryModel::col_tag)).toString() ==
                        S("v0");
         }},
        {"stash list",
         "Cancelled: Stash Pop wc",
         Hold::git,
         {},
         [&] { onTree("&Git Actions", "Stash Pop…"); },
         [&] { return dialogs == QStringList{S("stash pick")}; }},
        {"commit before the stash save",
         "Cancelled: Stash Save wc",
         Hold::git,
         {},
         [&] { onTree("&Git Actions", "Stash Save"); },
         [&] { return dialogs == QStringList{S("stash save")}; }},
        {"upstream before the push",
         "Cancelled: Push wc",
         Hold::git,
         {},
         [&] { onTree("&Git Actions", "Push"); },
         [&] {
             return !ksScmOperationRuns(wc) &&
                    repos.gitText(wc, L({"rev-parse", "origin/main"})) == repos.gitText(wc, L({"rev-parse", "HEAD"}));
         }},
        // The dialog opens once git answered the remotes and the configuration.
        {"project settings",
         "Cancelled: Settings wc",
         Hold::git,
         {},
         [&] { runMain("&Project", "Settings…"); },
         [&] { return dialogs == QStringList{S("settings of origin")}; }},
        {"upstream before the pull",
         "Cancelled: Pull wc",
         Hold::git,
         {},
         [&] { onTree("&Git Actions", "Pull"); },
         [&] { return !ksScmOperationRuns(wc) && logged->has(S("Pull wc origin/main")); }},
    };
    auto installed = answers.install();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        begin(int(i));
        runCase(cases[i]);
        // A case that failed leaves no hold behind for the next.
        disarm();
    }
}

// An annotate held, and a diff asked meanwhile, queued behind it on the
// worker: one Cancel, or one Esc, ends both; the status bar says how many
// run, and the diff never runs git. The rescans after the cancel do run git
// (held too while the hold is armed): the diff's own read is the one of a.txt's
// HEAD blob, which a diff run to its end shows to be its read.
TEST_F(GitHeldReads, OneCancelEndsTheHeldReadAndTheOneQueuedBehindIt) {
    struct Case {
        const char *name;
        bool escape;
    } cases[] = {{"Cancel", false}, {"Esc", true}};
    auto installed = answers.install();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        begin(int(i));
        idle();
        const QString diff_read = S("cat-file blob ") + repos.gitText(wc, L({"rev-parse", "HEAD:a.txt"}));
        const auto diffReads = [&](const QStringList &runs) {
            return std::count_if(runs.begin(), runs.end(), [&](const QString &run) { return run.contains(diff_read); });
        };
        arm(Hold::git);
        const qsizetype before = callsAfter(0).size();
        onFiles(L({"a.txt"}), "Annotate");
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
        const pid_t held = pidIn(marker);
        onFiles(L({"a.txt"}), "Diff HEAD vs. Working");
        ASSERT_TRUE(ksWaitFor([&] { return window->runningOperations().size() == 2; }));
        EXPECT_EQ(window->status_operation->text(), S("Annotate wc and 1 more"));

        if (c.escape)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] {
            return logged->has(S("Cancelled: Annotate wc")) && logged->has(S("Cancelled: Diff wc"));
        })) << "one cancel did not end both";
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        EXPECT_EQ(diffReads(callsAfter(before)), 0) << "the queued diff ran git: " << s(callsAfter(before).join(u'\n'));
        disarm();
        idle();
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_EQ(diffs, QStringList());
        EXPECT_FALSE(shownWindow<KsGitAnnotateView>());
        EXPECT_EQ(cancelledLines(), 2);
        EXPECT_EQ(lockFiles(), QStringList());

        // The same diff, not cancelled, reads what the check looks for.
        const qsizetype after_cancel = callsAfter(0).size();
        onFiles(L({"a.txt"}), "Diff HEAD vs. Working");
        ASSERT_TRUE(ksWaitFor([&] { return diffs == QStringList{S("Diff HEAD vs. Work a.txt")}; }));
        EXPECT_EQ(diffReads(callsAfter(after_cancel)), 1) << s(callsAfter(after_cancel).join(u'\n'));
        idle();
    }
}

}  // namespace
