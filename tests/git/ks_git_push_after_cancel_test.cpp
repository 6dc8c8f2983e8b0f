// A push cancelled while the remote's post-receive hook holds it: the remote
// had already taken it, so only asking the remote tells what is true. The
// asking has its own bound, a Cancel pressed while it asks or a quit ends it,
// and the Cancels pressed before it do not skip it.
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_git_http_server.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_cancel.h"
#include "foundation/ks_server_look.h"

#include "git/ks_git_held_login.h"
#include "git/ks_git_project.h"
#include "git/ks_git_runner.h"

#include "shell/ks_scm_table_view.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace {

using ks_test::ksWaitFor;
using ks_test::L;
using ks_test::pidIn;
using ks_test::processGone;
using namespace std::chrono_literals;

QString S(const char *text) { return QString::fromUtf8(text); }

// Whether a git with this subcommand runs (a child of this program).
bool gitRuns(const char *subcommand) {
    for (const QString &pid : QDir(S("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(S("/proc/") + pid + S("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // The parent's pid follows the name in parentheses and the state.
        const QByteArray fields = stat.readAll();
        const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
        if (after.size() < 2 || after[1].toLongLong() != QCoreApplication::applicationPid())
            continue;
        QFile cmdline(S("/proc/") + pid + S("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        if (!words.isEmpty() && words.front().endsWith("git") && words.contains(QByteArray(subcommand)))
            return true;
    }
    return false;
}

class GitPushAfterCancel : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        base = repos.root() + S("/push");
        QDir().mkpath(base);
        arm_file = base + S("/arm");
        marker = base + S("/held");
        gate = base + S("/gate");
        script = base + S("/hold");
        // Holds once armed, disarming itself, so that a later push passes.
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\n"
                               "if [ -e '%1' ]; then\n"
                               "  rm -f '%1'\n"
                               "  echo $$ > '%2.tmp' && mv '%2.tmp' '%2'\n"
                               "  i=0\n"
                               "  while [ ! -e '%3' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                               "fi\n"
                               "exit 0\n")
                    .arg(arm_file, marker, gate)
                    .toUtf8());
        f.close();
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    void TearDown() override {
        QFile(gate).open(QIODevice::WriteOnly);
        if (const pid_t held = pidIn(marker))
            ksWaitFor([held] { return processGone(held); });
        ksSetServerLookLimit(20s);
        GitWindow::TearDown();
    }
    // A bare remote (empty for a first push) with the hook, and wc, a clone
    // of it with one commit to push.
    void makeRemote(bool empty, const QString &bare_path) {
        bare = bare_path;
        if (empty) {
            repos.git(base, {S("init"), S("--quiet"), S("--bare"), bare});
        } else {
            const QString seed = repos.newRepo(S("push/seed"));
            repos.write(seed, S("a.txt"), "one\n");
            repos.commitAll(seed, S("seed commit"));
            repos.git(base, {S("clone"), S("--quiet"), S("--bare"), seed, bare});
        }
        wc = repos.cloneOf(bare, S("push/wc"));
        repos.write(wc, S("b.txt"), "local\n");
        repos.commitAll(wc, S("local commit"));
        ASSERT_TRUE(QFile::link(script, bare + S("/hooks/post-receive")));
    }
    // Each case of a test starts with no window, project or log line, and
    // no working copy of an earlier case.
    void newCase() {
        closeWindow();
        app->prefs->all_projects->clear();
        logged->records.clear();
        QDir(base + S("/wc")).removeRecursively();
        QDir(base + S("/seed")).removeRecursively();
    }
    void show() {
        addGit(S("wc"), wc);
        open();
        select(S("wc"));
    }
    void pushHeld() {
        QFile::remove(marker);
        ASSERT_TRUE(QFile(arm_file).open(QIODevice::WriteOnly));
        QAction *entry = menuEntry(S("&Git Actions"), S("Push"));
        ASSERT_TRUE(entry && entry->isEnabled());
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the push was not held";
        ASSERT_TRUE(window->status_cancel->isVisible());
    }
    QString text(const QString &dir, const QStringList &args) {
        int code = 0;
        const QString out = QString::fromUtf8(repos.git(dir, args, &code)).trimmed();
        return code == 0 ? out : QStringLiteral("(exit code %1)").arg(code);
    }
    QStringList linesStartingWith(const QString &prefix) const {
        QStringList lines;
        for (const auto &r : logged->records)
            if (r.second.startsWith(prefix))
                lines << r.second;
        return lines;
    }
    QStringList errors() const {
        QStringList out;
        for (const auto &r : logged->records)
            if (r.first >= KsLevel::Error)
                out << r.second;
        return out;
    }

    QString base, wc, bare, arm_file, marker, gate, script;
};

// The remote took the push before its hook held it: the push is reported as
// done and the remote-tracking ref follows, however many Cancels came at
// once, and for a first push to an empty remote too.
TEST_F(GitPushAfterCancel, APushTheRemoteTookIsReportedAsDone) {
    struct Case {
        const char *name;
        bool first_push;
        int presses;  // Cancels 0 ms apart
    };
    const Case cases[] = {
        {"two Cancels at once", false, 2},
        {"the first push to an empty remote", true, 1},
        {"the first push, two Cancels at once", true, 2},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        makeRemote(c.first_push, base + QStringLiteral("/r%1.git").arg(index++));
        show();
        pushHeld();
        if (HasFatalFailure())
            return;
        const pid_t held = pidIn(marker);
        for (int i = 0; i < c.presses; ++i)
            window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the hold outlived the cancel";
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        const QString head = text(wc, L({"rev-parse", "HEAD"}));
        EXPECT_EQ(text(bare, L({"rev-parse", "main"})), head);
        EXPECT_EQ(linesStartingWith(S("The cancel came too late: ")),
                  QStringList{S("The cancel came too late: Push wc had already been done")});
        EXPECT_EQ(linesStartingWith(S("Cancelled: ")), QStringList());
        EXPECT_EQ(text(wc, L({"rev-parse", "origin/main"})), head);
        EXPECT_EQ(text(wc, L({"rev-list", "--count", "origin/main..HEAD"})), S("0"));
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    }
}

// Over http, with the server gone silent after it took the push: the asking
// ends by its bound, by a Cancel pressed while it asks, or by a quit; the
// line says the server could not tell, and the worker is free again.
TEST_F(GitPushAfterCancel, ASilentServerIsNotTakenForOneThatHasNothing) {
    enum class End { bound, cancel_again, quit };
    struct Case {
        const char *name;
        End end;
        const char *why;
    };
    const Case cases[] = {
        {"the bound passes", End::bound, "the server gave no answer within 1 s"},
        {"Cancel is pressed again", End::cancel_again, "Cancel was pressed again while the server was asked"},
        {"the program quits", End::quit, "the program is quitting"},
    };
    const QString user = S("alice"), password = S("Pw-push-27");
    const QString served = base + S("/served");
    QDir().mkpath(served);
    KsGitHttpServer server(served, user, password, base + S("/server.log"), repos.environment());
    ASSERT_TRUE(server.isRunning()) << s(server.startError());
    DialogAnswers answers;
    answers.login = [&](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        const QString name = QStringLiteral("r%1.git").arg(index++);
        makeRemote(false, served + u'/' + name);
        ks_test::SilentProxy proxy(server.port());
        ASSERT_NE(proxy.port(), 0);
        repos.git(wc, {S("remote"), S("set-url"), S("origin"),
                       QStringLiteral("http://%1@127.0.0.1:%2/%3").arg(user).arg(proxy.port()).arg(name)});
        ksSetServerLookLimit(c.end == End::bound ? 1s : 60s);
        show();
        pushHeld();
        if (HasFatalFailure())
            return;
        const pid_t held = pidIn(marker);
        // Longer than any wait of the test: only the program ends the asking.
        proxy.goSilent(120000);
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return gitRuns("ls-remote"); })) << "the remote was not asked";
        if (c.end == End::cancel_again)
            window->status_cancel->click();
        if (c.end == End::quit)
            ksCancelAllOperations();
        const QString line = S("Cancelled: Push wc. Whether the server has it could not be told: ") + S(c.why);
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(line); })) << s(linesStartingWith(S("Cancelled")).join(u'\n'));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        EXPECT_EQ(linesStartingWith(S("Cancelled: ")), QStringList{line});
        EXPECT_FALSE(window->status_cancel->isVisible());

        // The worker is free: the next push runs, and gets there.
        QFile(gate).open(QIODevice::WriteOnly);
        EXPECT_TRUE(ksWaitFor([held] { return processGone(held); }));
        QFile::remove(gate);
        proxy.forwardAgain();
        repos.write(wc, S("c.txt"), "later\n");
        repos.commitAll(wc, S("later commit"));
        logged->records.clear();
        QAction *entry = menuEntry(S("&Git Actions"), S("Push"));
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
        entry->trigger();
        const QString head = text(wc, L({"rev-parse", "HEAD"}));
        EXPECT_TRUE(ksWaitFor([&] {
            return text(served + u'/' + name, L({"rev-parse", "main"})) == head;
        })) << s(errors().join(u'\n'));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    }
}

}  // namespace

namespace {

// A clone of an empty repository tracks origin/main by its configuration
// alone until the first push makes that ref: once it has a commit, Push is
// on and the push lands, from a folder or over http. A server that stops
// answering is cancelled without anything said to be pushed, and the push
// after it gets there.
TEST_F(GitPushAfterCancel, TheFirstPushOfACloneOfAnEmptyRepository) {
    enum class Remote { folder, http, silent };
    struct Case {
        const char *name;
        Remote remote;
    };
    const Case cases[] = {
        {"from a folder", Remote::folder},
        {"over http", Remote::http},
        {"to a server that stops answering", Remote::silent},
    };
    const QString user = S("alice"), password = S("Pw-first-31");
    const QString served = base + S("/served");
    QDir().mkpath(served);
    KsGitHttpServer server(served, user, password, base + S("/server.log"), repos.environment());
    ASSERT_TRUE(server.isRunning()) << s(server.startError());
    ks_test::SilentProxy proxy(server.port());
    ASSERT_NE(proxy.port(), 0);
    DialogAnswers answers;
    answers.login = [&](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();
    ksSetServerLookLimit(1s);
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        const QString name = QStringLiteral("first%1.git").arg(index++);
        bare = served + u'/' + name;
        repos.git(base, {S("init"), S("--quiet"), S("--bare"), bare});
        repos.git(bare, L({"config", "http.receivepack", "true"}));
        wc = repos.cloneOf(bare, S("push/wc"));
        if (c.remote != Remote::folder)
            repos.git(wc, {S("remote"), S("set-url"), S("origin"),
                           QStringLiteral("http://%1@127.0.0.1:%2/%3")
                               .arg(user)
                               .arg(c.remote == Remote::silent ? proxy.port() : server.port())
                               .arg(name)});
        show();
        QAction *entry = menuEntry(S("&Git Actions"), S("Push"));
        ASSERT_TRUE(entry);
        // No commit yet: nothing to push.
        EXPECT_FALSE(entry->isEnabled());
        repos.write(wc, S("a.txt"), "first\n");
        repos.commitAll(wc, S("first commit"));
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); })) << "Push is off after the first commit";
        const QString head = text(wc, L({"rev-parse", "HEAD"}));

        if (c.remote == Remote::silent) {
            proxy.goSilent(120000);
            entry->trigger();
            ASSERT_TRUE(ksWaitFor([&] { return gitRuns("push"); })) << "the push did not start";
            window->status_cancel->click();
            const QString line =
                S("Cancelled: Push wc. Whether the server has it could not be told: the server gave no answer within 1 s");
            ASSERT_TRUE(ksWaitFor([&] { return logged->has(line); }))
                << s(linesStartingWith(S("Cancelled")).join(u'\n'));
            ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
            idle();
            EXPECT_EQ(linesStartingWith(S("The cancel came too late: ")), QStringList());
            EXPECT_EQ(linesStartingWith(S("Push summary: ")), QStringList());
            EXPECT_EQ(text(bare, L({"rev-parse", "--verify", "--quiet", "main"})), S("(exit code 1)"));
            EXPECT_EQ(text(wc, L({"rev-parse", "--verify", "--quiet", "origin/main"})), S("(exit code 1)"));
            proxy.forwardAgain();
            logged->records.clear();
            ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); })) << "Push is off after the cancel";
        }

        trigger(S("&Git Actions"), S("Push"));
        EXPECT_TRUE(logged->has(S("Push wc origin/main")));
        EXPECT_TRUE(logged->has(S("pushing \"first commit\" id ") + head)) << s(linesStartingWith(S("")).join(u'\n'));
        EXPECT_EQ(text(bare, L({"rev-parse", "main"})), head);
        EXPECT_EQ(text(wc, L({"rev-parse", "origin/main"})), head);
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
        // Nothing is left to push.
        EXPECT_TRUE(ksWaitFor([&] { return !entry->isEnabled(); }));
    }
}

}  // namespace

namespace {

// A credentials dialog is still shown.
bool credentialsDialogOpen() {
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (dynamic_cast<KsGitCredentialsDialog *>(widget) && widget->isVisible())
            return true;
    return false;
}

// Spins the event loop until an asking begun now has ended by its bound:
// from here on at least the bound has passed, by the look's own clock.
bool waitOutTheBound() {
    std::atomic<bool> ended{false};
    std::thread asking([&ended] {
        ksAskServer(nullptr, [] {
            std::promise<void> cancelled;
            const KsOnCancel on_cancel(ksCurrentCancelToken(), [&cancelled] { cancelled.set_value(); });
            cancelled.get_future().wait();
        });
        ended = true;
    });
    const bool passed = ksWaitFor([&ended] { return ended.load(); });
    asking.join();
    return passed;
}

class GitPushLoginAfterCancel : public GitPushAfterCancel {
protected:
    void SetUp() override {
        GitPushAfterCancel::SetUp();
        served = base + S("/served");
        QDir().mkpath(served);
        server = std::make_unique<KsGitHttpServer>(served, user, password, base + S("/server.log"),
                                                   repos.environment());
        ASSERT_TRUE(server->isRunning()) << s(server->startError());
    }
    void TearDown() override {
        GitPushAfterCancel::TearDown();
        server.reset();
    }
    // A remote on the password server, named for the case, and wc pushing
    // to it over http (with the user in the URL or not).
    void makeServedRemote(bool empty, bool user_in_url) {
        const QString name = QStringLiteral("r%1.git").arg(index++);
        makeRemote(empty, served + u'/' + name);
        repos.git(bare, L({"config", "http.receivepack", "true"}));
        repos.git(wc, {S("remote"), S("set-url"), S("origin"), server->url(name, user_in_url)});
    }
    // The hook lets the push's answer go, so that the next case starts
    // with nothing held.
    void releaseHold(pid_t held) {
        QFile(gate).open(QIODevice::WriteOnly);
        EXPECT_TRUE(ksWaitFor([held] { return processGone(held); }));
        QFile::remove(gate);
    }
    void expectLanded() {
        const QString head = text(wc, L({"rev-parse", "HEAD"}));
        EXPECT_EQ(text(bare, L({"rev-parse", "main"})), head);
        EXPECT_EQ(linesStartingWith(S("The cancel came too late: ")),
                  QStringList{S("The cancel came too late: Push wc had already been done")});
        EXPECT_EQ(linesStartingWith(S("Cancelled: ")), QStringList());
        EXPECT_EQ(text(wc, L({"rev-parse", "origin/main"})), head);
    }

    const QString user = S("alice"), password = S("Pw-look-44");
    QString served;
    std::unique_ptr<KsGitHttpServer> server;
    int index = 0;
};

// The look at the server after the cancel is answered with the login typed
// for the push: the user is asked once, and the push is found done, also
// when the user name was typed too and for a first push to an empty remote.
TEST_F(GitPushLoginAfterCancel, TheLookUsesTheLoginThePushWasGiven) {
    struct Case {
        const char *name;
        bool first_push;
        bool user_in_url;
    };
    const Case cases[] = {
        {"the user in the URL", false, true},
        {"the user name typed too", false, false},
        {"the first push to an empty remote", true, true},
    };
    DialogAnswers answers;
    answers.login = [&](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();
    ksSetServerLookLimit(60s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        answers.seen.clear();
        makeServedRemote(c.first_push, c.user_in_url);
        show();
        pushHeld();
        if (HasFatalFailure())
            return;
        const pid_t held = pidIn(marker);
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        expectLanded();
        EXPECT_EQ(answers.seen.filter(S("login|")).size(), 1) << s(answers.seen.join(u'\n'));
        EXPECT_FALSE(credentialsDialogOpen());
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
        releaseHold(held);
    }
}

// The push got its login from a credential helper, so the look's git asks
// the user: the time the user takes is not the server's silence, a login
// the user refuses is what the line names, and a look that ends while it
// asks takes its dialog with it; the answer typed too late is dropped
// without an error, and the next push gets its login answered.
TEST_F(GitPushLoginAfterCancel, TheLookThatAsksTheUser) {
    enum class User { answers_after_the_bound, refuses, too_late };
    struct Case {
        const char *name;
        User user;
        const char *cancelled;  // the line, none when the push is found done
    };
    const Case cases[] = {
        {"the user answers after the bound", User::answers_after_the_bound, nullptr},
        {"the user refuses the login", User::refuses, "the login the server asked for was not answered"},
        {"Cancel is pressed again while the user is asked", User::too_late,
         "Cancel was pressed again while the server was asked"},
    };
    const QString once = base + S("/helper-once");
    User acting = User::answers_after_the_bound;
    QStringList seen;
    bool closed_by_itself = false;
    const KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) -> int {
        auto *credentials = dynamic_cast<KsGitCredentialsDialog *>(&dialog);
        if (!credentials)
            return QDialog::Rejected;
        seen << credentials->url->text();
        dialog.show();
        if (acting == User::refuses) {
            dialog.reject();
            return QDialog::Rejected;
        }
        if (acting == User::answers_after_the_bound) {
            EXPECT_TRUE(waitOutTheBound());
            EXPECT_TRUE(dialog.isVisible());
        } else {
            window->status_cancel->click();
            closed_by_itself = ksWaitFor([&dialog] { return !dialog.isVisible(); });
        }
        credentials->password->setText(password);
        dialog.accept();
        return QDialog::Accepted;
    });
    // Short, yet long enough for the look's git to reach the question on a
    // loaded machine.
    ksSetServerLookLimit(5s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        newCase();
        seen.clear();
        closed_by_itself = false;
        acting = c.user;
        makeServedRemote(false, true);
        // Answers the first request for a login only: the push's.
        repos.git(wc, {S("config"), S("credential.helper"),
                       QStringLiteral("!f() { test \"$1\" = get && test -e '%1' && rm -f '%1' && "
                                      "echo username=%2 && echo password=%3; true; }; f")
                           .arg(once, user, password)});
        ASSERT_TRUE(QFile(once).open(QIODevice::WriteOnly));
        show();
        pushHeld();
        if (HasFatalFailure())
            return;
        const pid_t held = pidIn(marker);
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        EXPECT_EQ(seen, QStringList{server->url(QString(), true).chopped(1)});
        if (c.cancelled) {
            EXPECT_EQ(linesStartingWith(S("Cancelled: ")),
                      QStringList{S("Cancelled: Push wc. Whether the server has it could not be told: ") +
                                  S(c.cancelled)});
        } else {
            expectLanded();
        }
        if (c.user == User::too_late) {
            EXPECT_TRUE(closed_by_itself) << "the dialog outlived the look";
        }
        EXPECT_FALSE(credentialsDialogOpen());
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
        releaseHold(held);

        // Whatever the look left, the next push gets its login and lands.
        acting = User::answers_after_the_bound;
        ASSERT_TRUE(QFile(once).open(QIODevice::WriteOnly));
        repos.write(wc, S("c.txt"), "later\n");
        repos.commitAll(wc, S("later commit"));
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        logged->records.clear();
        QAction *entry = menuEntry(S("&Git Actions"), S("Push"));
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
        entry->trigger();
        const QString head = text(wc, L({"rev-parse", "HEAD"}));
        EXPECT_TRUE(ksWaitFor([&] { return text(bare, L({"rev-parse", "main"})) == head; }))
            << s(errors().join(u'\n'));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    }
}

}  // namespace

namespace {

// Runs ls-remote of origin with the runner on a thread of its own, inside what scope
// makes there (a login kept or answered), and waits for its end with the
// event loop turning: the GUI thread answers the prompts. between runs
// here once the scope is made, before git starts.
template <class Scope>
bool lsRemoteOnAThread(const KsGitRunner &runner, const std::function<std::unique_ptr<Scope>()> &scope, bool *ok,
                       const std::function<void()> &between = {}) {
    std::atomic<bool> made{false}, go{false}, ended{false};
    std::thread git([&] {
        const auto held = scope ? scope() : nullptr;
        made = true;
        while (!go)
            std::this_thread::yield();
        *ok = runner.run(KsGitArgs({QStringLiteral("ls-remote"), QStringLiteral("origin")})).ok();
        ended = true;
    });
    const bool was_made = ksWaitFor([&made] { return made.load(); });
    if (between)
        between();
    go = true;
    const bool passed = ksWaitFor([&ended] { return ended.load(); });
    git.join();
    return was_made && passed;
}

}  // namespace

// A login held for one operation is that operation's: only its look's git
// is answered from it, another git that asks the same prompt meanwhile is
// asked as usual, and the answer given to one operation's git is kept in
// that operation's login, never in another kept at the same time.
TEST_F(GitPushLoginAfterCancel, AHeldLoginIsItsOperationsOnly) {
    DialogAnswers answers;
    answers.login = [&](KsGitCredentialsDialog &) { return std::make_pair(user, password); };
    auto installed = answers.install();
    newCase();
    makeServedRemote(false, true);
    show();
    const auto dialogs = [&answers] { return answers.seen.filter(S("login|")).size(); };
    const auto project = std::dynamic_pointer_cast<GitProject>(window->table_view->selectedScmProject());
    ASSERT_TRUE(project);
    const KsGitRunner &runner = project->repo();
    using Keeping = KsGitHeldLogin::Keeping;
    using Answering = KsGitHeldLogin::Answering;

    // Two operations keep their logins at once, the second begun last; the
    // first's git asks.
    KsGitHeldLogin first(ksMakeOperationToken(S("Push one")));
    KsGitHeldLogin second(ksMakeOperationToken(S("Push two")));
    bool ok = false;
    {
        std::optional<Keeping> second_keeps;
        ASSERT_TRUE(lsRemoteOnAThread<Keeping>(
            runner, [&] { return std::make_unique<Keeping>(first); }, &ok, [&] { second_keeps.emplace(second); }));
        EXPECT_TRUE(ok);
        EXPECT_EQ(dialogs(), 1);
    }

    // The first's look is answered from its login without a dialog; the
    // second's is asked, it was given nothing.
    ASSERT_TRUE(lsRemoteOnAThread<Answering>(runner, [&] { return std::make_unique<Answering>(first); }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialogs(), 1) << "the first operation's look was asked again";
    ASSERT_TRUE(lsRemoteOnAThread<Answering>(runner, [&] { return std::make_unique<Answering>(second); }, &ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialogs(), 2) << "the second operation's look was given the first one's login";

    // While the first's look runs, a git of no operation asking the same
    // prompt is asked.
    {
        const Answering looking(first);
        ASSERT_TRUE(lsRemoteOnAThread<Answering>(runner, {}, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(dialogs(), 3) << "another git was answered with the operation's login";
    }
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}
