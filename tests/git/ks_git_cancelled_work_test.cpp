// What a cancel of a git operation that changes the working copy or the
// remote leaves, and what it says: a change that landed goes on as done, a
// half-done one is finished or undone, and a pull gives its stash back and
// leaves no rebase in progress.
#include "git/ks_git_commit_dialog.h"
#include "git/ks_git_stash_dialogs.h"
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_child_groups.h"
#include "foundation/ks_log_handlers.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;
using ks_test::pidIn;
using ks_test::processGone;

QString S(const char *text) { return QString::fromUtf8(text); }

class GitCancelledWork : public GitWindow {
protected:
    // A remote with a.txt, n.txt and a.dat (through the "hold" filter), a
    // working copy "wc" of it and another clone for upstream commits. The
    // hold script waits once armed, disarming itself, so that what runs
    // after the cancel passes.
    void begin(const QString &name) {
        closeWindow();
        commit_window = nullptr;
        app->prefs->all_projects->clear();
        logged->records.clear();
        base = repos.root() + u'/' + name;
        QDir().mkpath(base);
        arm_file = base + S("/arm");
        marker = base + S("/held");
        script = base + S("/hold");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "if [ -e '%1' ]; then\n"
                               "  rm -f '%1'\n"
                               "  echo $$ > '%2.tmp' && mv '%2.tmp' '%2'\n"
                               "  i=0\n"
                               "  while [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "fi\n"
                               "[ \"$1\" = filter ] && exec cat\n"
                               "exit 0\n")
                    .arg(arm_file, marker)
                    .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        const QString seed = repos.newRepo(name + S("/seed"));
        repos.write(seed, S("a.txt"), "one\n");
        repos.write(seed, S("n.txt"), "one\n");
        repos.write(seed, S("a.dat"), "one\n");
        repos.write(seed, S(".gitattributes"), "*.dat filter=hold\n");
        repos.commitAll(seed, S("seed commit"));
        bare = base + S("/r.git");
        repos.git(base, {S("clone"), S("--quiet"), S("--bare"), seed, bare});
        wc = repos.cloneOf(bare, name + S("/wc"));
        other = repos.cloneOf(bare, name + S("/other"));
        repos.git(wc, {S("config"), S("filter.hold.smudge"), script + S(" filter")});
    }
    void show() {
        addGit(S("wc"), wc);
        open();
        select(S("wc"));
    }
    void arm() {
        QFile::remove(marker);
        ASSERT_TRUE(QFile(arm_file).open(QIODevice::WriteOnly));
    }
    void upstream(const char *path, const QByteArray &content, const char *subject) {
        repos.write(other, S(path), content);
        repos.commitAll(other, S(subject));
        repos.git(other, L({"push", "--quiet", "origin", "main"}));
    }
    void start(const char *entry_text) {
        QAction *entry = menuEntry(S("&Git Actions"), S(entry_text));
        ASSERT_TRUE(entry && entry->isEnabled()) << entry_text;
        entry->trigger();
    }
    // Waits for the hold, cancels it from the status bar and waits until
    // the operation and what follows it have ended.
    void cancelHeld() {
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "git was not held";
        const pid_t held = pidIn(marker);
        ASSERT_TRUE(window->status_cancel->isVisible());
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
    }
    // git's answer, or its exit code when it fails: a state that is wrong
    // fails the check, not the test's step.
    QString text(const QString &dir, const QStringList &args) {
        int code = 0;
        const QString out = QString::fromUtf8(repos.git(dir, args, &code)).trimmed();
        return code == 0 ? out : QStringLiteral("(exit code %1)").arg(code);
    }
    QByteArray content(const QString &path) {
        QFile f(wc + u'/' + path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    QString head() { return text(wc, L({"rev-parse", "HEAD"})); }
    QStringList stashes() {
        const QString list = text(wc, L({"stash", "list", "--format=%s"}));
        return list.isEmpty() ? QStringList() : list.split(u'\n');
    }
    QStringList linesStartingWith(const char *prefix) const {
        QStringList lines;
        for (const auto &r : logged->records)
            if (r.second.startsWith(S(prefix)))
                lines << r.second;
        return lines;
    }
    bool logs(int level, const QString &line) const {
        for (const auto &r : logged->records)
            if (r.first == level && r.second == line)
                return true;
        return false;
    }
    // What every cancel leaves: no lock, a sound repository, no rebase.
    void expectSound() {
        EXPECT_FALSE(QFile::exists(wc + S("/.git/index.lock")));
        EXPECT_FALSE(QFile::exists(wc + S("/.git/rebase-merge")));
        EXPECT_FALSE(QFile::exists(wc + S("/.git/rebase-apply")));
        int fsck = -1;
        repos.git(wc, L({"fsck", "--no-progress"}), &fsck);
        EXPECT_EQ(fsck, 0);
        for (const auto &r : logged->records)
            EXPECT_FALSE(r.second.contains(S("Traceback"))) << s(r.second);
    }
    void acceptDialogs() {
        answers.other = [](QDialog &dialog) -> std::optional<int> {
            if (dynamic_cast<KsGitStashSave *>(&dialog))
                return int(QDialog::Accepted);
            if (auto *pick = dynamic_cast<KsGitStashPick *>(&dialog)) {
                pick->stashes_table->selectRow(0);
                EXPECT_TRUE(ksWaitFor([pick] { return pick->ok_button->isEnabled(); }));
                return int(QDialog::Accepted);
            }
            return std::nullopt;
        };
    }

    // The program's log file, written until the result goes, which also
    // gives the quit its bound back.
    std::shared_ptr<void> logToFile(const QString &path) {
        auto file = std::make_shared<RotatingFileHandler>(path);
        file->setFormatter(KsLogFormatter(ksLogRecordFormat()));
        app->log->addHandler(file);
        const auto limit = app->quit_recovery_limit;
        return std::shared_ptr<void>(nullptr, [this, file, limit](void *) {
            app->quit_recovery_limit = limit;
            app->log->removeHandler(file.get());
        });
    }
    // A quit, answered Yes, whose bound passes while the operation what runs
    // its recovery step doing: the window closes all the same.
    void quitDuring(const QString &what, const QString &doing) {
        app->quit_recovery_limit = std::chrono::seconds(1);
        answers.question = [](const QString &) { return true; };
        answers.seen.clear();
        auto installed = answers.install();
        window->close();
        EXPECT_EQ(answers.seen,
                  QStringList{S("Confirm Exit|An operation is running: ") + what + S(". Cancel it and quit?")});
        EXPECT_EQ(window->status_operation->text(), S("Quitting when ") + what + S(" has ended: ") + doing + S("…"));
        ASSERT_TRUE(ksWaitFor([&] { return !window->isVisible(); })) << "the quit waits for ever";
    }
    // What the log file holds when the program ends here: the line that
    // says where the work is, and after it the cut's.
    void expectWhereThenCut(const QString &log_path, const QString &where, const QString &cut) {
        QFile f(log_path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString logged_text = QString::fromUtf8(f.readAll());
        const qsizetype at = logged_text.indexOf(S(" INFO ") + where + u'\n');
        EXPECT_GE(at, 0) << s(logged_text);
        EXPECT_GT(logged_text.indexOf(S(" WARNING ") + cut + u'\n'), at) << s(logged_text);
    }
    // The end of the program ends its tools, the held one too.
    void endTools(pid_t held) {
        ksTerminateChildGroups();
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the held tool outlived the end";
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
    }

    QString base, wc, bare, other, arm_file, marker, script;
    KsGitCommitDialog *commit_window = nullptr;
    DialogAnswers answers;
};

// Held after git's point of no return (a post-commit hook, the remote's
// post-receive, the stash's reset), the change was done: it is reported as
// done, with the line that the cancel came too late. Held before it (the
// pop's apply), what git wrote is undone and the stash stays.
TEST_F(GitCancelledWork, ACancelSaysWhatGitLeftAndLeavesNothingHalfDone) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
        std::function<void()> start;
        const char *line;
        bool landed;
        std::function<void()> check;
    };
    QString before;
    quint64 scans = 0;
    const Case cases[] = {
        {"commit held in post-commit",
         [&] {
             ASSERT_TRUE(QFile::link(script, wc + S("/.git/hooks/post-commit")));
             repos.write(wc, S("a.txt"), "two\n");
             repos.git(wc, L({"add", "a.txt"}));
             show();
             trigger(S("&Git Actions"), S("Commit…"));
             commit_window = dynamic_cast<KsGitCommitDialog *>(app->getSingleton(GitMainWindowActions::commit_key));
             ASSERT_TRUE(commit_window);
             ASSERT_TRUE(ksWaitFor([&] { return commit_window->shownStagedPaths() == L({"a.txt"}); }));
             commit_window->message->setPlainText(S("held commit"));
         },
         [&] {
             ASSERT_TRUE(ksWaitFor([&] { return commit_window->ok_button->isEnabled(); }));
             scans = window->table_view->selectedScmProject()->scansPublished();
             commit_window->ok_button->click();
         },
         "The cancel came too late: Commit wc had already been done", true,
         [&] {
             EXPECT_EQ(text(wc, L({"log", "-1", "--format=%s"})), S("held commit"));
             EXPECT_EQ(text(wc, L({"rev-parse", "HEAD^"})), before);
             EXPECT_TRUE(logs(int(KsLogLevel::InfoHeader), S("Committed \"held commit\" as ") + head()));
             // The window closed as after a commit.
             EXPECT_TRUE(ksWaitFor([&] { return !app->hasSingleton(GitMainWindowActions::commit_key); }));
             EXPECT_EQ(status(wc), QString());
             // The operation's end rescans it, and nothing else does.
             EXPECT_EQ(window->table_view->selectedScmProject()->scansPublished() - scans, 1u);
         }},
        {"push held in the remote's post-receive",
         [&] {
             repos.write(wc, S("b.txt"), "local\n");
             repos.commitAll(wc, S("local commit"));
             ASSERT_TRUE(QFile::link(script, bare + S("/hooks/post-receive")));
             show();
         },
         [&] { start("Push"); }, "The cancel came too late: Push wc had already been done", true,
         [&] {
             EXPECT_EQ(text(bare, L({"rev-parse", "main"})), head());
             // The remote-tracking ref and what is left to push follow.
             EXPECT_EQ(text(wc, L({"rev-parse", "origin/main"})), head());
             EXPECT_EQ(text(wc, L({"rev-list", "--count", "origin/main..HEAD"})), S("0"));
             auto project = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
             ASSERT_TRUE(project);
             EXPECT_TRUE(ksWaitFor([&] { return !project->canPush(); }));
         }},
        {"stash save held in its reset",
         [&] {
             repos.write(wc, S("a.dat"), "changed\n");
             show();
         },
         [&] { start("Stash Save"); }, "The cancel came too late: Stash Save wc had already been done", true,
         [&] {
             EXPECT_EQ(stashes().size(), 1);
             EXPECT_EQ(content(S("a.dat")), QByteArray("one\n"));
             EXPECT_EQ(status(wc), QString());
             EXPECT_EQ(head(), before);
         }},
        {"stash pop held in its apply",
         [&] {
             repos.write(wc, S("a.dat"), "changed\n");
             repos.write(wc, S("a.txt"), "changed\n");
             repos.git(wc, L({"stash", "push", "--quiet"}));
             show();
         },
         [&] { start("Stash Pop…"); }, "Cancelled: Stash Pop wc", false,
         [&] {
             // The apply is undone: the tree is as before the pop, and the
             // stash is still there to pop.
             EXPECT_EQ(stashes().size(), 1);
             EXPECT_EQ(content(S("a.dat")), QByteArray("one\n"));
             EXPECT_EQ(content(S("a.txt")), QByteArray("one\n"));
             EXPECT_EQ(status(wc), QString());
             EXPECT_EQ(head(), before);
         }},
        {"stash pop of a rename held in its apply",
         [&] {
             repos.write(wc, S("a.dat"), "changed\n");
             repos.git(wc, L({"mv", "n.txt", "r.txt"}));
             repos.git(wc, L({"stash", "push", "--quiet"}));
             show();
         },
         [&] { start("Stash Pop…"); }, "Cancelled: Stash Pop wc", false,
         [&] {
             // The pop removes the old name first: the undo brings it back.
             EXPECT_EQ(stashes().size(), 1);
             EXPECT_EQ(content(S("n.txt")), QByteArray("one\n"));
             EXPECT_FALSE(repos.exists(wc, S("r.txt")));
             EXPECT_EQ(content(S("a.dat")), QByteArray("one\n"));
             EXPECT_EQ(status(wc), QString());
             EXPECT_EQ(head(), before);
         }},
    };
    acceptDialogs();
    auto installed = answers.install();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(QStringLiteral("case%1").arg(index++));
        c.prepare();
        idle();
        before = head();
        arm();
        c.start();
        cancelHeld();
        EXPECT_TRUE(ksWaitFor([&] { return logged->has(S(c.line)); })) << s(linesStartingWith("").join(u'\n'));
        EXPECT_EQ(linesStartingWith("Cancelled: ").size(), c.landed ? 0 : 1)
            << s(linesStartingWith("Cancelled: ").join(u'\n'));
        EXPECT_EQ(linesStartingWith("The cancel came too late: ").size(), c.landed ? 1 : 0);
        c.check();
        expectSound();
    }
}

// A pull cancelled while its own stash resets the tree, or in the
// fast-forward checkout after some files were written: the local changes
// come back from the stash, the files the pull wrote go, and the next pull
// works.
TEST_F(GitCancelledWork, ACancelledPullGivesItsStashBackAndLeavesNoFileOfItsOwn) {
    struct Case {
        const char *name;
        const char *changed;  // the local change, stashed by the pull
        const char *status;
        const char *removed;  // the line of what the pull had written, if any
    };
    const Case cases[] = {
        {"held in the stash's reset", "a.dat", " M a.dat", nullptr},
        {"held in the fast-forward checkout", "a.txt", " M a.txt",
         "Removed b.txt, which the pull had written before it stopped"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(QStringLiteral("pull%1").arg(index++));
        // Upstream brings b.txt, then c.dat through the filter that holds.
        repos.write(other, S("b.txt"), "theirs\n");
        upstream("c.dat", "theirs\n", "their commit");
        repos.write(wc, S(c.changed), "changed\n");
        show();
        const QString before = head();
        arm();
        start("Pull");
        cancelHeld();
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: Pull wc")); }))
            << s(linesStartingWith("").join(u'\n'));
        EXPECT_EQ(linesStartingWith("Cancelled: ").size(), 1);
        EXPECT_TRUE(logged->has(S("Stashing changes before pull")));
        if (c.removed) {
            EXPECT_TRUE(logged->has(S(c.removed))) << s(linesStartingWith("").join(u'\n'));
        }
        EXPECT_EQ(head(), before);
        EXPECT_EQ(stashes(), QStringList());
        EXPECT_EQ(content(S(c.changed)), QByteArray("changed\n"));
        EXPECT_FALSE(repos.exists(wc, S("b.txt")));
        EXPECT_EQ(status(wc), S(c.status));
        expectSound();

        // Nothing of the cancelled pull stands in the way of the next.
        logged->records.clear();
        trigger(S("&Git Actions"), S("Pull"));
        EXPECT_EQ(head(), text(other, L({"rev-parse", "HEAD"})));
        EXPECT_EQ(content(S("b.txt")), QByteArray("theirs\n"));
        EXPECT_EQ(content(S(c.changed)), QByteArray("changed\n"));
        EXPECT_EQ(stashes(), QStringList());
    }
}

// With submodule.recurse set, the reset that finishes a stash git had
// stored leaves the submodule's own tree alone, as git's stash does: no
// stash holds the change made there.
TEST_F(GitCancelledWork, TheResetAfterAStoredStashLeavesASubmodulesChanges) {
    struct Case {
        const char *name;
        const char *entry;
        const char *line;
        const char *tree;    // a.dat afterwards
        int stashes;         // on the list afterwards
    };
    const Case cases[] = {
        {"stash save", "Stash Save", "The cancel came too late: Stash Save wc had already been done", "one\n", 1},
        {"pull", "Pull", "Cancelled: Pull wc", "changed\n", 0},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("sub%1").arg(index++);
        begin(name);
        const QString module = repos.newRepo(name + S("/module"));
        repos.write(module, S("s.txt"), "one\n");
        repos.commitAll(module, S("module commit"));
        repos.git(wc, {S("-c"), S("protocol.file.allow=always"), S("submodule"), S("add"), S("--quiet"),
                       QUrl::fromLocalFile(module).toString(), S("sub")});
        repos.commitAll(wc, S("add the submodule"));
        repos.git(wc, L({"config", "submodule.recurse", "true"}));
        repos.write(wc, S("sub/s.txt"), "mine\n");
        repos.write(wc, S("a.dat"), "changed\n");
        show();
        acceptDialogs();
        auto installed = answers.install();
        arm();
        start(c.entry);
        cancelHeld();
        EXPECT_TRUE(ksWaitFor([&] { return logged->has(S(c.line)); })) << s(linesStartingWith("").join(u'\n'));
        EXPECT_EQ(repos.read(wc, S("sub/s.txt")), QByteArray("mine\n"));
        EXPECT_EQ(text(wc + S("/sub"), L({"status", "--porcelain"})), S("M s.txt"));
        EXPECT_EQ(content(S("a.dat")), QByteArray(c.tree));
        EXPECT_EQ(stashes().size(), c.stashes);
        int fsck = -1;
        repos.git(wc + S("/sub"), L({"fsck", "--no-progress"}), &fsck);
        EXPECT_EQ(fsck, 0);
        expectSound();
    }
}

// A quit whose time is up while the pull gives its stash back (held by a
// slow smudge filter, as a large-file filter can be): before the work was
// moved the log file said where it is, and at the cut it names the step and
// what finishes it; that command gives the work back.
TEST_F(GitCancelledWork, AQuitThatCutsThePullsGiveBackLeavesATrueLineInTheLogFile) {
    begin(S("quit"));
    // Held once for each file named by an arm file of its own: the pull's
    // checkout of c.dat, then the give-back of a.dat, not the stash's reset.
    QFile held_script(script);
    ASSERT_TRUE(held_script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    held_script.write(QStringLiteral("#!/bin/sh\n"
                                     "if [ -e '%1'-\"$2\" ]; then\n"
                                     "  rm -f '%1'-\"$2\"\n"
                                     "  echo $$ > '%2.tmp' && mv '%2.tmp' '%2'\n"
                                     "  i=0\n"
                                     "  while [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                                     "fi\n"
                                     "exec cat\n")
                          .arg(arm_file, marker)
                          .toUtf8());
    held_script.close();
    repos.git(wc, {S("config"), S("filter.hold.smudge"), script + S(" filter %f")});
    auto armFor = [&](const char *path) {
        QFile::remove(marker);
        ASSERT_TRUE(QFile(arm_file + u'-' + S(path)).open(QIODevice::WriteOnly));
    };
    const QString log_path = base + S("/ScmKestrum.log");
    const std::shared_ptr<void> logging = logToFile(log_path);
    upstream("c.dat", "theirs\n", "their commit");
    repos.write(wc, S("a.dat"), "changed\n");
    show();
    armFor("c.dat");
    start("Pull");
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the pull was not held";
    const pid_t pull = pidIn(marker);
    armFor("a.dat");
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return processGone(pull); })) << "the hold outlived the cancel";
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the give-back was not held";
    const pid_t give_back = pidIn(marker);
    const QString made = text(wc, L({"rev-parse", "refs/stash"}));

    const QString giving_back = S("giving back the local changes from stash@{0} (") + made + S(")");
    quitDuring(S("Pull wc"), giving_back);
    if (HasFatalFailure())
        return;
    expectWhereThenCut(log_path,
                       S("The local changes are in stash@{0} (") + made + S(") until they are given back"),
                       S("The quit cut Pull wc short while it was ") + giving_back +
                           S("; \"git stash pop --index stash@{0}\" finishes it"));

    // The work is where the lines say.
    endTools(give_back);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(text(wc, L({"rev-parse", "stash@{0}"})), made);
    int code = -1;
    repos.git(wc, L({"stash", "pop", "--index", "stash@{0}"}), &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(content(S("a.dat")), QByteArray("changed\n"));
    EXPECT_EQ(stashes(), QStringList());
    EXPECT_EQ(status(wc), S(" M a.dat"));
    expectSound();
}

// A quit whose time is up while a recovery other than the pull's give-back
// moves the work (held by the smudge filter at the nth write of a file): the
// reset after a cancelled Stash Save that git had stored, the undo of a
// cancelled Stash Pop's apply, and the undo of a pull's rebase that stopped
// on a conflict. Before anything moved the log file said
// where the work is, and at the cut it names the step; the work is there.
TEST_F(GitCancelledWork, AQuitThatCutsAStashOrRebaseRecoveryLeavesATrueLineInTheLogFile) {
    struct Case {
        const char *name;
        const char *entry;
        std::function<void()> prepare;
        int held_write;  // of a.dat, from the start
        bool cancel;     // the write before it is held too and cancelled
        // The where-line and the cut's step, made from the stash's commit
        // or the local commit.
        std::function<QString(const QString &)> where;
        std::function<QString(const QString &)> doing;
        const char *finish;  // the cut line's end
        std::function<void(const QString &)> check;
    };
    QString mine;
    // The work is in the stash: once restore has made the tree sound, the
    // stash gives it back.
    auto backFromTheStash = [&](const QString &id, const QStringList &restore) {
        EXPECT_EQ(text(wc, L({"rev-parse", "stash@{0}"})), id);
        repos.git(wc, restore);
        int code = -1;
        repos.git(wc, L({"stash", "pop", "--index"}), &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(content(S("a.dat")), QByteArray("changed\n"));
    };
    const Case cases[] = {
        {"stash save", "Stash Save", [&] { repos.write(wc, S("a.dat"), "changed\n"); }, 2, true,
         [](const QString &id) { return S("The local changes are in stash@{0} (") + id + S(")"); },
         [](const QString &id) {
             return S("resetting the working tree after stashing the local changes in stash@{0} (") + id + S(")");
         },
         "; \"git reset --hard --no-recurse-submodules\" finishes it",
         [&](const QString &id) { backFromTheStash(id, L({"reset", "--hard", "--quiet", "--no-recurse-submodules"})); }},
        {"stash pop", "Stash Pop…",
         [&] {
             repos.write(wc, S("a.dat"), "changed\n");
             repos.git(wc, L({"stash", "push", "--quiet"}));
         },
         2, true,
         [](const QString &id) {
             return S("The changes of stash@{0} (") + id + S(") stay on the stash list while its apply is undone");
         },
         [](const QString &id) { return S("undoing the apply of stash@{0} (") + id + S(")"); }, "",
         [&](const QString &id) { backFromTheStash(id, L({"checkout", "--", "a.dat"})); }},
        {"the pull's rebase", "Pull",
         [&] {
             repos.git(wc, L({"config", "pull.rebase", "true"}));
             repos.write(other, S("a.dat"), "theirs\n");
             upstream("a.txt", "theirs\n", "their commit");
             repos.write(wc, S("a.txt"), "mine\n");
             repos.commitAll(wc, S("my commit"));
             mine = head();
         },
         // The rebase writes theirs, its undo ours again.
         2, false,
         [&](const QString &) { return S("The commits of main stay at ") + mine + S(" until the rebase is undone"); },
         [](const QString &) { return S("undoing the rebase of main"); }, "; \"git rebase --abort\" finishes it",
         [&](const QString &) {
             int code = -1;
             repos.git(wc, L({"rebase", "--abort"}), &code);
             EXPECT_EQ(code, 0);
             EXPECT_EQ(text(wc, L({"symbolic-ref", "--short", "HEAD"})), S("main"));
             EXPECT_EQ(head(), mine);
             EXPECT_EQ(content(S("a.dat")), QByteArray("one\n"));
             EXPECT_EQ(content(S("a.txt")), QByteArray("mine\n"));
         }},
    };
    acceptDialogs();
    auto installed = answers.install();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(QStringLiteral("cut%1").arg(index++));
        answers.question = nullptr;
        // Counts the writes of each file; holds the nth when "arm-<file>-<n>"
        // exists, noting its pid in "held-<file>-<n>".
        QFile held_script(script);
        ASSERT_TRUE(held_script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        held_script.write(QStringLiteral("#!/bin/sh\n"
                                         "n=$(cat '%1'-\"$2\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > '%1'-\"$2\"\n"
                                         "if [ -e '%2'-\"$2\"-$n ]; then\n"
                                         "  echo $$ > '%3'-\"$2\"-$n.tmp && mv '%3'-\"$2\"-$n.tmp '%3'-\"$2\"-$n\n"
                                         "  i=0\n"
                                         "  while [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                                         "fi\n"
                                         "exec cat\n")
                              .arg(base + S("/count"), arm_file, marker)
                              .toUtf8());
        held_script.close();
        repos.git(wc, {S("config"), S("filter.hold.smudge"), script + S(" filter %f")});
        const QString log_path = base + S("/ScmKestrum.log");
        const std::shared_ptr<void> logging = logToFile(log_path);
        c.prepare();
        show();
        idle();
        QFile::remove(base + S("/count-a.dat"));
        auto heldAt = [&](int n) { return marker + QStringLiteral("-a.dat-%1").arg(n); };
        for (int n = c.held_write - (c.cancel ? 1 : 0); n <= c.held_write; ++n)
            ASSERT_TRUE(QFile(arm_file + QStringLiteral("-a.dat-%1").arg(n)).open(QIODevice::WriteOnly));
        start(c.entry);
        if (c.cancel) {
            ASSERT_TRUE(ksWaitFor([&] { return pidIn(heldAt(c.held_write - 1)) > 0; })) << "git was not held";
            const pid_t first = pidIn(heldAt(c.held_write - 1));
            window->status_cancel->click();
            ASSERT_TRUE(ksWaitFor([&] { return processGone(first); })) << "the hold outlived the cancel";
        }
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(heldAt(c.held_write)) > 0; })) << "the undo was not held";
        const pid_t undo = pidIn(heldAt(c.held_write));
        // The stash popped, or the one the save made.
        const QString stash = text(wc, L({"rev-parse", "--verify", "--quiet", "refs/stash"}));
        const QString what = S(c.entry).remove(u'…') + S(" wc");

        quitDuring(what, c.doing(stash));
        if (HasFatalFailure())
            return;
        expectWhereThenCut(log_path, c.where(stash),
                           S("The quit cut ") + what + S(" short while it was ") + c.doing(stash) + S(c.finish));

        // The work is where the lines say.
        endTools(undo);
        if (HasFatalFailure())
            return;
        c.check(stash);
        expectSound();
    }
}

// In a repository with no commit yet git stores no stash: Stash Save says
// git's refusal, and a pull into it, cancelled in its checkout, leaves the
// staged new file as it was and nothing of its own.
TEST_F(GitCancelledWork, TheStashPathsOnARepositoryWithNoCommit) {
    struct Case {
        const char *name;
        const char *entry;
        bool held;
        const char *line;
    };
    const Case cases[] = {
        {"stash save", "Stash Save", false, "Nothing can be stashed before the first commit"},
        {"pull cancelled in its checkout", "Pull", true, "Cancelled: Pull wc"},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("new%1").arg(index++);
        begin(name);
        const QString empty = repos.newBareRemote(name + S("/empty.git"));
        wc = repos.cloneOf(empty, name + S("/new"));
        repos.git(wc, {S("config"), S("filter.hold.smudge"), script + S(" filter")});
        const QString theirs = repos.cloneOf(empty, name + S("/theirs"));
        repos.write(theirs, S(".gitattributes"), "*.dat filter=hold\n");
        repos.write(theirs, S("c.dat"), "theirs\n");
        repos.commitAll(theirs, S("their first commit"));
        repos.git(theirs, L({"push", "--quiet", "origin", "main"}));
        // Fetched, the branch has its tracking branch and HEAD no commit.
        repos.git(wc, L({"fetch", "--quiet"}));
        repos.write(wc, S("a.txt"), "one\n");
        repos.git(wc, L({"add", "a.txt"}));
        repos.write(wc, S("a.txt"), "two\n");
        show();
        acceptDialogs();
        auto installed = answers.install();
        if (c.held) {
            arm();
            start(c.entry);
            cancelHeld();
        } else {
            trigger(S("&Git Actions"), S(c.entry));
        }
        EXPECT_TRUE(ksWaitFor([&] { return logged->has(S(c.line)); })) << s(linesStartingWith("").join(u'\n'));
        EXPECT_EQ(text(wc, L({"rev-parse", "--verify", "--quiet", "HEAD"})), S("(exit code 1)"));
        EXPECT_EQ(content(S("a.txt")), QByteArray("two\n"));
        EXPECT_EQ(text(wc, L({"show", ":a.txt"})), S("one"));
        EXPECT_FALSE(repos.exists(wc, S("c.dat")));
        EXPECT_EQ(stashes(), QStringList());
        expectSound();
    }
}

// Held in the post-merge hook, the pull had moved HEAD: it is reported as
// done, what it pulled is listed and the stash comes back.
TEST_F(GitCancelledWork, APullCancelledAfterItsMergeWasDone) {
    begin(S("merged"));
    upstream("b.txt", "theirs\n", "their commit");
    ASSERT_TRUE(QFile::link(script, wc + S("/.git/hooks/post-merge")));
    repos.write(wc, S("a.txt"), "changed\n");
    show();
    arm();
    start("Pull");
    cancelHeld();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("The cancel came too late: Pull wc had already been done")); }))
        << s(linesStartingWith("").join(u'\n'));
    EXPECT_EQ(linesStartingWith("Cancelled: ").size(), 0);
    const QString theirs = text(other, L({"rev-parse", "HEAD"}));
    EXPECT_TRUE(logged->has(S("pulled \"their commit\" id ") + theirs)) << s(linesStartingWith("").join(u'\n'));
    EXPECT_EQ(head(), theirs);
    EXPECT_EQ(content(S("a.txt")), QByteArray("changed\n"));
    EXPECT_EQ(content(S("b.txt")), QByteArray("theirs\n"));
    EXPECT_EQ(stashes(), QStringList());
    EXPECT_EQ(status(wc), S(" M a.txt"));
    expectSound();
}

// A pull whose rebase stops on a conflict is undone: no rebase stays in
// progress, the branch and the local commit are as before, the stash comes
// back, and one warning names the conflicting file.
TEST_F(GitCancelledWork, APullWhoseRebaseStopsOnAConflictIsUndone) {
    begin(S("rebase"));
    repos.git(wc, L({"config", "pull.rebase", "true"}));
    upstream("a.txt", "theirs\n", "their commit");
    repos.write(wc, S("a.txt"), "mine\n");
    repos.commitAll(wc, S("my commit"));
    repos.write(wc, S("n.txt"), "local\n");
    show();
    const QString mine = head();
    trigger(S("&Git Actions"), S("Pull"));
    idle();
    EXPECT_TRUE(
        logs(int(KsLogLevel::Warning), S("The pull's rebase stopped on a conflict in a.txt: the pull was undone")))
        << s(linesStartingWith("").join(u'\n'));
    EXPECT_EQ(text(wc, L({"symbolic-ref", "--short", "HEAD"})), S("main"));
    EXPECT_EQ(head(), mine);
    EXPECT_EQ(content(S("n.txt")), QByteArray("local\n"));
    EXPECT_EQ(content(S("a.txt")), QByteArray("mine\n"));
    EXPECT_EQ(stashes(), QStringList());
    EXPECT_EQ(status(wc), S(" M n.txt"));
    expectSound();
    // The window is on the branch, and the entries are on again.
    EXPECT_EQ(window->branches_ctrl->currentText(), S("main"));
    for (const char *entry : {"Pull", "Push", "Stash Save"})
        EXPECT_TRUE(menuEntry(S("&Git Actions"), S(entry))->isEnabled()) << entry;
}

// What a pull says of the tracking branch and of a failure: "Fast forward"
// only for a branch that was behind, not for one with commits of its own
// that was merged or rebased; and each line git printed of a rebase that
// stopped on a conflict once, with the command's exit code.
TEST_F(GitCancelledWork, APullSaysFastForwardOnlyWhenItWasOneAndEachErrorLineOnce) {
    struct Case {
        const char *name;
        const char *rebase;      // pull.rebase
        const char *mine;        // the file of the local commit, if any
        bool fast_forward;
        bool fails;
    };
    const Case cases[] = {
        {"behind", "false", nullptr, true, false},
        {"diverged, merged", "false", "m.txt", false, false},
        {"diverged, rebased", "true", "m.txt", false, false},
        {"diverged, the rebase stops on a conflict", "true", "a.txt", false, true},
    };
    const QString fast_forward = S("Pull status: Fast forward for origin/main");
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        begin(QStringLiteral("said%1").arg(index++));
        repos.git(wc, L({"config", "pull.rebase"}) << S(c.rebase));
        upstream("a.txt", "theirs\n", "their commit");
        if (c.mine) {
            repos.write(wc, S(c.mine), "mine\n");
            repos.commitAll(wc, S("my commit"));
        }
        show();
        trigger(S("&Git Actions"), S("Pull"));
        idle();
        const QString all = linesStartingWith("").join(u'\n');
        EXPECT_EQ(linesStartingWith("Pull status: Fast forward").size(), c.fast_forward ? 1 : 0) << s(all);
        if (c.fast_forward) {
            EXPECT_TRUE(logged->has(fast_forward)) << s(all);
        }
        QStringList errors;
        for (const auto &r : logged->records)
            if (r.first >= int(KsLogLevel::Error))
                errors << r.second;
        EXPECT_EQ(errors.size(), QSet<QString>(errors.begin(), errors.end()).size()) << s(errors.join(u'\n'));
        EXPECT_EQ(errors.filter(S("returned with exit code")).size(), c.fails ? 1 : 0) << s(errors.join(u'\n'));
        EXPECT_EQ(errors.filter(S("CONFLICT (content): Merge conflict in a.txt")).size(), c.fails ? 1 : 0)
            << s(errors.join(u'\n'));
        EXPECT_EQ(text(wc, L({"merge-base", "--is-ancestor", "origin/main", "HEAD"})).startsWith(S("(exit")), c.fails);
        expectSound();
    }
}

}  // namespace
