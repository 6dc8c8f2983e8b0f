// The Diff of two commits in the history window, however large: the window
// opens with git's first lines and answers while the rest comes (git is held
// after them), its close ends git, and a load left to finish shows exactly
// git's text. The same for a minified file's line of megabytes. A diff that
// was cancelled or failed says it shows a part. The tree's folder diff shows
// git's text too.
#include "git/ks_git_log_history_view.h"
#include "git/ks_git_preferences.h"
#include "git/ks_git_runner.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_log_history_options.h"
#include "shell/ks_scm_operation.h"
#include "textviews/ks_diff_text_area.h"
#include "textviews/ks_diff_unified_view.h"

#include "foundation/ks_dialog.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

namespace {

// Where two big texts part: a plain comparison of megabytes would print
// (and compute) a diff of them.
std::string firstDifference(const QString &shown, const QString &expected) {
    if (shown == expected)
        return {};
    const QStringList a = shown.split(u'\n');
    const QStringList b = expected.split(u'\n');
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return QStringLiteral("line %1 of %2 (expected %3): %4 | expected: %5")
        .arg(i + 1)
        .arg(a.size())
        .arg(b.size())
        .arg(a.value(i).left(200), b.value(i).left(200))
        .toStdString();
}

using ks_test::ksWaitFor;
using ks_test::L;
using ks_test::pidIn;
using ks_test::processGone;
using ks_test::trackedWindows;

QString S(const char *text) { return QString::fromUtf8(text); }

// n lines "<word> <i> <tail>".
QByteArray numberedLines(const char *word, int n, const char *tail) {
    QByteArray text;
    text.reserve(qsizetype(n) * 32);
    for (int i = 0; i < n; ++i)
        text.append(word).append(' ').append(QByteArray::number(i)).append(' ').append(tail).append('\n');
    return text;
}

// A minified script: one line of some megabytes.
QByteArray minifiedLine(bool changed) {
    QByteArray line;
    for (int i = 0; line.size() < 2'500'000; ++i)
        line.append("var v").append(QByteArray::number(i)).append(changed && i % 40'000 == 7 ? "=b+" : "=a+");
    return line;
}

struct LoadCase {
    const char *name;
    // The two commits, in an empty working copy.
    std::function<void(const KsGitFixture &repos, const QString &wc)> make;
    // Lines of git's output before git is held.
    int held_after;
};

void PrintTo(const LoadCase &c, std::ostream *os) { *os << c.name; }

const LoadCase kLoadCases[] = {
    // A file of 300,000 lines removed, one of 700,000 added (too unlike to
    // be taken as a rename), and a small change among context lines.
    {"AMillionLines",
     [](const KsGitFixture &repos, const QString &wc) {
         repos.write(wc, S("big/old.txt"), numberedLines("old", 300'000, "\xc3\xa4\xc3\xb6\xc3\xbc"));
         repos.write(wc, S("small.txt"), "a\nb\nc\nd\ne\nf\ng\n");
         repos.commitAll(wc, S("first"));
         QFile::remove(wc + S("/big/old.txt"));
         repos.write(wc, S("big/new.txt"), numberedLines("new", 700'000, "\xe2\x82\xac"));
         repos.write(wc, S("small.txt"), "a\nb\nc\nX\ne\nf\ng\n");
         repos.commitAll(wc, S("second"));
     },
     1000},
    // Twenty words changed in a line of 2.5 MB; git is held after its two
    // lines, before the next file's difference.
    {"AMinifiedLine",
     [](const KsGitFixture &repos, const QString &wc) {
         repos.write(wc, S("min.js"), minifiedLine(false) + '\n');
         repos.write(wc, S("z.txt"), "one\n");
         repos.commitAll(wc, S("first"));
         repos.write(wc, S("min.js"), minifiedLine(true) + '\n');
         repos.write(wc, S("z.txt"), "two\n");
         repos.commitAll(wc, S("second"));
     },
     7},
};

class GitDiffLoad : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_top = app->top_window;
        base = repos.root() + S("/hold");
        QDir().mkpath(base);
        marker = base + S("/held");
        release = base + S("/release");
        // The window's diff, while armed: git's whole output is made first,
        // then the armed number of its lines is written, then the wrapper
        // holds until released before it writes the rest.
        const QString wrapper = base + S("/git");
        QFile f(wrapper);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "case \" $* \" in\n"
                               "*' diff --no-color --no-ext-diff '*)\n"
                               "  if [ -e '%1/arm' ]; then\n"
                               "    lines=$(cat '%1/arm')\n"
                               "    '%2' \"$@\" > '%1/out'; code=$?\n"
                               "    head -n \"$lines\" '%1/out'\n"
                               "    if [ -e '%1/fail' ]; then echo 'fatal: the pack broke off' >&2; exit 128; fi\n"
                               "    echo $$ > '%1/held.tmp' && mv '%1/held.tmp' '%1/held'\n"
                               "    i=0\n"
                               "    while [ ! -e '%1/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "    tail -n +$((lines+1)) '%1/out'\n"
                               "    exit $code\n"
                               "  fi ;;\n"
                               "esac\n"
                               "exec '%2' \"$@\"\n")
                    .arg(base, QStandardPaths::findExecutable(S("git")))
                    .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        ksGitSetProgram(wrapper);
    }
    void TearDown() override {
        // A hold that a failed case left goes on at once.
        QFile(release).open(QIODevice::WriteOnly);
        for (const auto &entry : KsTrackedModeless::allWindows())
            if (entry.second)
                delete entry.second.data();
        GitWindow::TearDown();
        app->top_window = saved_top;
        ksGitSetProgram({});
    }

    // fails: git stops with an error after the armed lines, instead of
    // being held.
    void arm(int lines, bool fails = false) {
        QFile::remove(marker);
        QFile::remove(release);
        QFile::remove(base + S("/fail"));
        if (fails)
            QFile(base + S("/fail")).open(QIODevice::WriteOnly);
        QFile f(base + S("/arm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(lines));
    }
    KsGitLogHistoryView *history() {
        for (KsGitLogHistoryView *view : trackedWindows<KsGitLogHistoryView>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    static KsDiffViewText *shownDiff() {
        for (KsDiffViewText *view : trackedWindows<KsDiffViewText>())
            if (view->isVisible())
                return view;
        return nullptr;
    }
    static QAction *entryOf(QWidget *window, const QString &text) {
        for (QAction *action : window->findChildren<QAction *>())
            if (action->text() == text && !action->isSeparator())
                return action;
        return nullptr;
    }

    // The history window of the repository at wc, added as name, with its
    // two newest commits selected.
    void openHistoryOfTwoCommits(const QString &name, const QString &wc) {
        addGit(name, wc);
        open();
        // As at the program's start: the windows it opens report to it.
        app->top_window = window;
        window->setFocusIsIn(S("tree"));
        select(name);
        trigger(S("&Git Information"), S("Commit History"));
        ASSERT_TRUE(ksWaitFor([&] { return history() != nullptr; }));
        idle();
        KsGitLogHistoryView *view = history();
        view->log_table->selectRow(0);
        view->log_table->selectionModel()->select(view->log_model->index(1, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QString base, marker, release;
    QPointer<QWidget> saved_top;
    // The history options are taken as they are.
    KsScopedModalRunner options{[](QDialog &dialog, const std::function<int()> &) {
        return int(dynamic_cast<KsScmLogHistoryOptions *>(&dialog) ? QDialog::Accepted : QDialog::Rejected);
    }};
};

class GitHistoryDiffLoad : public GitDiffLoad, public testing::WithParamInterface<LoadCase> {};

TEST_P(GitHistoryDiffLoad, TheWindowAnswersWhileItLoadsAndShowsGitsText) {
    const LoadCase &c = GetParam();
    const QString name = S("big");
    const QString wc = repos.newRepo(name);
    c.make(repos, wc);
    const QString old_commit = repos.gitText(wc, L({"rev-parse", "HEAD~1"}));
    const QString new_commit = repos.gitText(wc, L({"rev-parse", "HEAD"}));
    const QString expected = QString::fromUtf8(repos.git(wc, {S("diff"), old_commit, new_commit}));
    QStringList expected_lines = expected.split(u'\n');
    ASSERT_TRUE(expected_lines.last().isEmpty());
    expected_lines.removeLast();
    ASSERT_GT(expected_lines.size(), c.held_after);
    const QString held_text = expected_lines.first(c.held_after).join(u'\n') + u'\n';

    openHistoryOfTwoCommits(name, wc);
    if (HasFatalFailure())
        return;

    for (const bool left_to_finish : {false, true}) {
        SCOPED_TRACE(left_to_finish ? "left to finish" : "closed while it loads");
        arm(c.held_after);
        const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
        QAction *diff = entryOf(history(), S("Diff"));
        ASSERT_TRUE(diff && diff->isEnabled());
        diff->trigger();

        // Git is held after its first lines: the window is open with them.
        QPointer<KsDiffViewText> shown;
        ASSERT_TRUE(ksWaitFor([&] {
            shown = shownDiff();
            return pidIn(marker) > 0 && shown && shown->textArea()->lineCount() > c.held_after;
        })) << "no window while git writes";
        const pid_t held = pidIn(marker);
        EXPECT_FALSE(shown->isLoaded());
        EXPECT_EQ(shown->textArea()->toPlainText(), held_text);
        // It answers: scrolled to the far end of its widest line and down.
        KsDiffTextArea *area = shown->textArea();
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
        area->scrollToEnd();
        EXPECT_FALSE(area->grab().isNull());

        if (!left_to_finish) {
            // Closed before the load ends, the window ends git.
            shown->close();
            ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "git outlived the window";
            ASSERT_TRUE(ksWaitFor([&] { return shown.isNull() && !ksScmOperationRuns(wc); }));
            idle();
            EXPECT_TRUE(logged->has(S("Cancelled: Diff big")));
            EXPECT_FALSE(window->status_cancel->isVisible());
        } else {
            ASSERT_TRUE(QFile(release).open(QIODevice::WriteOnly));
            ASSERT_TRUE(ksWaitFor([&] { return shown && shown->isLoaded(); }));
            idle();
            EXPECT_EQ(firstDifference(shown->textArea()->toPlainText(), expected), "");
            EXPECT_EQ(shown->textArea()->lineCount(), expected_lines.size() + 1);
            EXPECT_EQ(shown->windowTitle(), S("Diff Project big"));
            shown->close();
        }
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, GitHistoryDiffLoad, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase> &info) { return std::string(info.param.name); });

// A Diff of two commits that did not come whole: cancelled from the main
// window while git is held after its first lines, or git failing after
// them. The window with those lines says they are a part, never the whole.
TEST_F(GitDiffLoad, ADiffThatDidNotComeWholeSaysSo) {
    const QString name = S("big");
    const QString wc = repos.newRepo(name);
    repos.write(wc, S("a.txt"), numberedLines("old", 3000, "x"));
    repos.commitAll(wc, S("first"));
    repos.write(wc, S("a.txt"), numberedLines("new", 3000, "x"));
    repos.commitAll(wc, S("second"));
    const QString old_commit = repos.gitText(wc, L({"rev-parse", "HEAD~1"}));
    const QString new_commit = repos.gitText(wc, L({"rev-parse", "HEAD"}));
    const QStringList expected_lines =
        QString::fromUtf8(repos.git(wc, {S("diff"), old_commit, new_commit})).split(u'\n');
    constexpr int held_after = 100;
    ASSERT_GT(expected_lines.size(), held_after + 1);
    const QString held_text = expected_lines.first(held_after).join(u'\n') + u'\n';
    openHistoryOfTwoCommits(name, wc);
    ASSERT_FALSE(HasFatalFailure());

    struct Case {
        const char *name;
        bool git_fails;
    } cases[] = {{"cancelled", false}, {"git fails after its first lines", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        arm(held_after, c.git_fails);
        QAction *diff = entryOf(history(), S("Diff"));
        ASSERT_TRUE(diff && diff->isEnabled());
        diff->trigger();
        QPointer<KsDiffViewText> shown;
        if (!c.git_fails) {
            ASSERT_TRUE(ksWaitFor([&] {
                shown = shownDiff();
                return pidIn(marker) > 0 && shown && shown->textArea()->lineCount() > held_after;
            }));
            const pid_t held = pidIn(marker);
            // The main window shows the diff running, and cancels it.
            ASSERT_TRUE(window->status_cancel->isVisible());
            window->status_cancel->click();
            ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "git outlived the cancel";
        }
        ASSERT_TRUE(ksWaitFor([&] {
            shown = shownDiff();
            return shown && !shown->partNote().isEmpty() && !ksScmOperationRuns(wc);
        }));
        idle();
        EXPECT_EQ(shown->textArea()->toPlainText(), held_text);
        EXPECT_FALSE(shown->isLoaded());
        EXPECT_EQ(shown->windowTitle(), S("Diff Project big (incomplete)"));
        const QString note = shown->partNote();
        EXPECT_TRUE(note.startsWith(S("Only a part of the difference is shown: "))) << s(note);
        if (c.git_fails) {
            EXPECT_TRUE(note.contains(S("exit code 128")) && note.contains(S("fatal: the pack broke off"))) << s(note);
        } else {
            EXPECT_EQ(note, S("Only a part of the difference is shown: cancelled"));
            EXPECT_TRUE(logged->has(S("Cancelled: Diff big")));
        }
        EXPECT_FALSE(window->status_cancel->isVisible());
        shown->close();
        ASSERT_TRUE(ksWaitFor([&] { return shown.isNull(); }));
    }
}

// The tree's Diff HEAD vs. Working: git's text, as git gives it, also of a
// Latin-1 file, whose bytes git's reads end on anywhere.
TEST_F(GitDiffLoad, TheFolderDiffIsGitsText) {
    struct Case {
        const char *name;
        std::function<void(const QString &wc)> change;
        QStringList shown;
    } cases[] = {
        {"UTF-8",
         [this](const QString &wc) {
             repos.write(wc, S("a.txt"), "one\ntwo\n");
             repos.commitAll(wc, S("first"));
             repos.write(wc, S("a.txt"), "one\n\xc3\xa4\n");
             repos.write(wc, S("b.txt"), "new\n");
             repos.git(wc, L({"add", "b.txt"}));
         },
         {S("+\u00e4"), S("+new")}},
        {"Latin-1",
         [this](const QString &wc) {
             repos.write(wc, S("l.txt"), numberedLines("caf\xe9\xe8\xe0", 60'000, "\xc9\xcf\xe9"));
             repos.commitAll(wc, S("first"));
             repos.write(wc, S("l.txt"), numberedLines("CAF\xc9\xc8\xc0", 60'000, "NA\xcfVE\xc9"));
         },
         {S("+CAF\ufffd\ufffd\ufffd 59999 NA\ufffdVE\ufffd")}},
    };
    std::vector<QString> copies;
    for (const Case &c : cases) {
        copies.push_back(repos.newRepo(S(c.name)));
        c.change(copies.back());
        addGit(S(c.name), copies.back());
    }
    open();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        const QString expected = QString::fromUtf8(repos.git(copies[i], L({"diff", "HEAD", "--", "."})));
        for (const QString &line : c.shown)
            ASSERT_TRUE(expected.contains(line)) << s(line);
        window->setFocusIsIn(S("tree"));
        select(S(c.name));
        trigger(S("&Git Information"), S("Diff HEAD vs. Working"));
        QPointer<KsDiffViewText> shown;
        ASSERT_TRUE(ksWaitFor([&] {
            shown = shownDiff();
            return shown && shown->isLoaded();
        }));
        idle();
        EXPECT_EQ(shown->windowTitle(), S("Diff Head vs. Working for ."));
        EXPECT_EQ(firstDifference(shown->textArea()->toPlainText(), expected), "");
        shown->close();
        ASSERT_TRUE(ksWaitFor([&] { return shown.isNull(); }));
    }
}

}  // namespace
