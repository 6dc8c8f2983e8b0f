// Subversion writes held by a repository hook (on a server, or run by the
// library itself for a file:// repository) and cancelled from the status
// bar: what is said is what the repository and the working copy show.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_held_tool.h"

#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_login_dialog.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_task.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QToolButton>

#include <memory>

namespace {

using namespace ks_svn_window_test;
using ks_test::pidIn;
using ks_test::processGone;

// Whether a line of svn status has the letter in the column.
bool statusColumn(const QByteArray &status, int column, char letter) {
    // Columns count from 0, and a line too short to have the column is passed over, such as the
    // empty one after the last line break.
    for (const QByteArray &line : status.split('\n'))
        if (line.size() > column && line[column] == letter)
            return true;
    return false;
}

// Runs a Subversion write up to a chosen hook and holds it there. Three files steer the hook: it
// holds only while "arm" exists, writes its process id to "held" once it holds, and goes on when
// "release" appears. A test can thus cancel at a known point of the write.
class SvnHeldHook : public SvnMainWindow {
public:
    enum class Scheme { server, file };
    enum class Write { check_in, lock, unlock };
    // What the user has to be told after the cancel. With landed the repository already had the
    // write, with cancelled nothing was changed, and with may_still the window has let go while
    // the server can yet finish the write.
    enum class Told { landed, cancelled, may_still };
    struct Case {
        const char *name;
        Scheme scheme;
        const char *hook;
        Write write;
        Told told;
    };
    static const std::vector<Case> &cases() {
        static const std::vector<Case> all = {
            {"CheckInHeldInTheServersPostCommit", Scheme::server, "post-commit", Write::check_in, Told::landed},
            {"CheckInHeldInTheServersPreCommit", Scheme::server, "pre-commit", Write::check_in, Told::may_still},
            {"CheckInHeldInAFileRepositorysPreCommit", Scheme::file, "pre-commit", Write::check_in, Told::cancelled},
            {"CheckInHeldInAFileRepositorysPostCommit", Scheme::file, "post-commit", Write::check_in, Told::landed},
            {"LockHeldInTheServersPostLock", Scheme::server, "post-lock", Write::lock, Told::landed},
            {"LockHeldInTheServersPreLock", Scheme::server, "pre-lock", Write::lock, Told::may_still},
            {"LockHeldInAFileRepositorysPreLock", Scheme::file, "pre-lock", Write::lock, Told::cancelled},
            {"UnlockHeldInTheServersPostUnlock", Scheme::server, "post-unlock", Write::unlock, Told::landed},
            {"UnlockHeldInAFileRepositorysPreUnlock", Scheme::file, "pre-unlock", Write::unlock, Told::cancelled},
        };
        return all;
    }

protected:
    // The assertions in here end only this method, so the caller has to look at HasFatalFailure()
    // before it goes on.
    void prepare(const Case &c) {
        repo.commitFile(S("a.txt"), "one\n", S("r1"));
        repo.commitFile(S("b.txt"), "b\n", S("r2"));
        repo.commitFile(S("sub/c.txt"), "c\n", S("r3"));
        QString url = repo.repoUrl();
        if (c.scheme == Scheme::server) {
            server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
            ASSERT_TRUE(server->running());
            url = server->url();
        }
        // A working copy of its own, because its URL has to be the server's in the server cases.
        // The svnlook checks still read the same repository from disk.
        wc = repo.root() + S("/held-wc");
        repo.svn({S("checkout"), url, wc}, repo.root());
        arm = repo.root() + S("/arm");
        release = repo.root() + S("/release");
        marker = repo.root() + S("/held");
        // Hooks run with no PATH; they hold only while armed.
        const QString hook = repo.repoPath() + S("/hooks/") + S(c.hook);
        QFile f(hook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The process id is written to a temporary file and then moved, so a reader of the marker
        // never finds it half written. The loop gives up after 1200 sleeps of 0.05 s, about a
        // minute, so a test that broke off cannot hold the hook for good. Exit status 0 lets the
        // write go ahead after the release. The three paths are put in by one arg() call, so a
        // "%1" inside a path would not be replaced again.
        f.write(QStringLiteral("#!/bin/sh\n"
                               "if [ -e '%1' ]; then\n"
                               "  echo $$ > '%3.tmp' && /bin/mv '%3.tmp' '%3'\n"
                               "  i=0\n"
                               "  while [ ! -e '%2' ] && [ $i -lt 1200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                               "fi\n"
                               "exit 0\n")
                    .arg(arm, release, marker)
                    .toUtf8());
        f.close();
        ASSERT_TRUE(
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        // A lock needs a user on the server.
        answer = [this](QDialog &dialog) {
            if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog)) {
                login->username->setText(S("alice"));
                login->password->setText(S("right-password"));
            }
            if (auto *lock = dynamic_cast<KsLockFileDialog *>(&dialog))
                lock->message->setPlainText(S("mine"));
            return int(QDialog::Accepted);
        };
        // Gives the check-in something to commit. It is written before the window opens on the
        // working copy.
        QFile changed(wc + S("/a.txt"));
        ASSERT_TRUE(changed.open(QIODevice::WriteOnly));
        changed.write("two\n");
        changed.close();
        openOn(wc);
    }
    // Release comes first, so a test that failed half-way leaves no hook waiting. The hook's
    // process has to be gone before the window is torn down, and the server goes last because the
    // window may still be talking to it until then.
    void TearDown() override {
        touch(release);
        if (const pid_t held = pidIn(marker))
            ksWaitFor([held] { return processGone(held); });
        SvnMainWindow::TearDown();
        server.reset();
    }
    static void touch(const QString &path) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.close();
    }
    // Read by svnlook from the repository itself, so the answer depends neither on the window nor
    // on the server that may be held.
    long youngest() {
        return QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("youngest"), repo.repoPath()})).trimmed().toLong();
    }
    QByteArray status(const QString &path = {}) {
        return path.isEmpty() ? repo.svn({S("status")}, wc) : repo.svn({S("status"), path}, wc);
    }
    // In the output of svn status the third column has an L when a working copy is left locked by
    // an operation that did not finish. The sixth column has a K when the working copy holds the
    // token of a lock.
    bool wcLocked() { return statusColumn(status(), 2, 'L'); }
    bool tokenInWc() { return statusColumn(status(S("a.txt")), 5, 'K'); }
    // The lock the repository holds on a.txt (its token), empty without one.
    QString serverLock() {
        const QString listed =
            QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("lock"), repo.repoPath(), S("a.txt")}));
        for (const QString &line : listed.split(u'\n'))
            if (line.startsWith(S("UUID Token: ")))
                return line.mid(12);
        return {};
    }
    // One entry of the main window's Svn Actions menu on a.txt.
    void trigger(const char *text) {
        select(S("svnp"));
        selectRows({S("a.txt")});
        QAction *entry = menuEntry(S("&Svn Actions"), S(text));
        ASSERT_NE(entry, nullptr);
        // The entry may become enabled only some time after the selection, so the test waits for
        // it.
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); })) << text;
        entry->trigger();
    }
    // Counts whole messages that are equal, so a line said twice is noticed as well as one that is
    // missing.
    int countLogged(const QString &message) const {
        int n = 0;
        for (const auto &[level, text] : logged->records)
            n += text == message;
        return n;
    }
    bool loggedStarting(const QString &start) const {
        for (const auto &[level, text] : logged->records)
            if (text.startsWith(start))
                return true;
        return false;
    }

    std::unique_ptr<ks_test::SvnServeFixture> server;
    QString wc, arm, release, marker;
};

// The parameter is an index into cases(), from which the test's name is taken too.
class SvnHeldHookCancel : public SvnHeldHook, public ::testing::WithParamInterface<size_t> {};

// The order matters: prepare, arm the hook, start the write, wait until the hook holds it, cancel.
// The messages and the state are then checked while a server's hook is still held. After that the
// hook is released, the write's final outcome is checked, and an update has to work as usual.
TEST_P(SvnHeldHookCancel, WhatIsSaidIsWhatTheRepositoryAndTheWorkingCopyShow) {
    const Case &c = cases()[GetParam()];
    prepare(c);
    if (HasFatalFailure())
        return;
    // The test owns the fake window and hands out a plain pointer, so it can still read closed and
    // running after the check-in has ended.
    std::unique_ptr<FakeCommitWindow> commit;
    ksSvnWindows().commit_window = [&](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
        commit = std::make_unique<FakeCommitWindow>();
        commit->svn_project = std::move(p);
        return commit.get();
    };
    // An unlock needs a lock to give up. It is taken through the window before the hook is armed,
    // so nothing holds it.
    if (c.write == Write::unlock) {
        trigger("Lock\u2026");
        ASSERT_TRUE(ksWaitFor([&] { return tokenInWc() && !ksScmOperationRuns(wc); })) << s(errors().join(u'\n'));
        idle();
    }
    const QString before_lock = serverLock();
    // The youngest revision before the write. prepare() made three commits, so a check-in that
    // lands is expected to raise it by exactly one.
    const long before = youngest();
    QString what;
    touch(arm);
    // Drops what the preparation logged, because the counts below are meant for this one write.
    logged->records.clear();
    switch (c.write) {
    case Write::check_in: {
        select(S("svnp"), S("sub"));
        select(S("svnp"));
        QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return commit && commit->shown == 1; }));
        idle();
        commit->message = S("held");
        commit->included = {S("a.txt")};
        commit->commitAccepted();
        what = S("Check in svnp");
        break;
    }
    case Write::lock:
        trigger("Lock\u2026");
        what = S("Locking a.txt\u2026");
        break;
    case Write::unlock:
        trigger("Unlock\u2026");
        what = S("Unlocking a.txt\u2026");
        break;
    }
    // The marker proves that the write has got as far as the hook. A cancel before that would test
    // another moment, and the expected outcome would not hold.
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the hook did not hold " << s(errors().join(u'\n'));
    const pid_t held = pidIn(marker);
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    EXPECT_EQ(window->status_operation->text(), what);
    window->status_cancel->click();
    // The release file does not exist yet, so the operation has to end without waiting for the
    // hook to finish.
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }))
        << "the cancel did not end the operation";
    idle();
    const QString cancelled = S("Cancelled: ") + what;
    const QString too_late = S("The cancel came too late: %1 had already been done").arg(what);
    for (const auto &[level, message] : logged->records)
        EXPECT_FALSE(message.contains(S("Traceback"))) << s(message);
    // The cancelled operation has to give back its lock on the working copy, or the update further
    // down would be refused.
    EXPECT_FALSE(wcLocked()) << status().toStdString();
    // A file:// repository's hook is ended with its operation.
    if (c.scheme == Scheme::file) {
        EXPECT_TRUE(ksWaitFor([&] { return processGone(held); }));
    }

    switch (c.told) {
    case Told::landed:
        EXPECT_EQ(countLogged(too_late), 1);
        EXPECT_EQ(countLogged(cancelled), 0);
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
        break;
    case Told::cancelled:
        EXPECT_EQ(countLogged(cancelled), 1);
        EXPECT_EQ(countLogged(too_late), 0);
        EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
        break;
    case Told::may_still:
        EXPECT_EQ(countLogged(cancelled), 0);
        EXPECT_EQ(countLogged(too_late), 0);
        EXPECT_TRUE(loggedStarting(cancelled + (c.write == Write::check_in ? S(". The server may still")
                                                                           : S(" The server may still lock a.txt"))));
        break;
    }

    switch (c.write) {
    case Write::check_in:
        // A landed check-in counts as done although it was cancelled: the commit is logged with
        // its revision, the commit window closes once, and a.txt is no longer modified.
        if (c.told == Told::landed) {
            EXPECT_EQ(youngest(), before + 1);
            EXPECT_TRUE(logged->has(S("Committed \"held\" as r%1").arg(before + 1)));
            EXPECT_EQ(commit->closed, 1);
            EXPECT_EQ(svnStatus(S("a.txt"), wc), S(""));
        } else {
            if (c.told == Told::cancelled) {
                EXPECT_EQ(youngest(), before);
            }
            // Without a commit the window stays open and is no longer running, so the same
            // check-in can be accepted again. a.txt keeps its change.
            EXPECT_EQ(commit->closed, 0);
            EXPECT_FALSE(commit->running);
            EXPECT_EQ(svnStatus(S("a.txt"), wc), S("M"));
        }
        break;
    case Write::lock:
        // Working copy and repository have to agree: after a landed lock both have it, otherwise
        // neither has.
        EXPECT_EQ(tokenInWc(), c.told == Told::landed) << status(S("a.txt")).toStdString();
        EXPECT_EQ(serverLock().isEmpty(), c.told != Told::landed);
        break;
    case Write::unlock:
        // The reverse of the lock case: after a landed unlock token and lock are both gone, and
        // after a cancelled one both are still there.
        EXPECT_EQ(tokenInWc(), c.told != Told::landed) << status(S("a.txt")).toStdString();
        EXPECT_EQ(serverLock().isEmpty(), c.told == Told::landed);
        break;
    }

    // What the line promised holds once the server is done; then the next
    // step works as usual.
    QFile::remove(arm);
    touch(release);
    EXPECT_TRUE(ksWaitFor([&] { return processGone(held); }));
    // The server finishes the write on its own after its hook has ended, so the result is waited
    // for and not read at once.
    if (c.told == Told::may_still) {
        if (c.write == Write::check_in) {
            EXPECT_TRUE(ksWaitFor([&] { return youngest() == before + 1; })) << "the server did not commit";
        } else {
            EXPECT_TRUE(ksWaitFor([&] { return !serverLock().isEmpty(); })) << "the server did not lock";
        }
    }
    logged->records.clear();
    window->setFocusIsIn(S("tree"));
    select(S("svnp"));
    QAction *update = menuEntry(S("&Svn Actions"), S("Update"));
    ASSERT_TRUE(ksWaitFor([&] { return update->isEnabled(); }));
    update->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return loggedStarting(S("Updated svnp:. to revision")); })) << s(errors().join(u'\n'));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
    idle();
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
    EXPECT_FALSE(wcLocked());
    switch (c.write) {
    case Write::check_in:
        // The same window is accepted a second time and now commits, so the cancel lost neither
        // the message nor the selected file.
        if (c.told == Told::cancelled) {
            commit->commitAccepted();
            ASSERT_TRUE(ksWaitFor([&] { return commit->closed == 1; })) << s(errors().join(u'\n'));
            EXPECT_EQ(youngest(), before + 1);
        }
        // Clean in the may_still case as well: the update brings in the revision the server made,
        // whose a.txt has the same text "two\n" as the local file, so no difference is left.
        EXPECT_EQ(svnStatus(S("a.txt"), wc), S(""));
        break;
    case Write::lock:
    case Write::unlock:
        // A lock the working copy has no token for is the server's to
        // remove (an anonymous user may not break it); one it has a token
        // for is released from the window.
        if (!serverLock().isEmpty() && !tokenInWc())
            ks_test::runOrFail(S("svnadmin"), {S("rmlocks"), repo.repoPath(), S("a.txt")});
        // Asked again, because the lock may just have been removed in the repository. What is left
        // has its token here and can be released by the menu entry.
        if (!serverLock().isEmpty()) {
            trigger("Unlock\u2026");
            ASSERT_TRUE(ksWaitFor([&] { return serverLock().isEmpty() && !ksScmOperationRuns(wc); }))
                << s(errors().join(u'\n'));
            idle();
        }
        EXPECT_FALSE(tokenInWc());
        break;
    }
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Hooks, SvnHeldHookCancel, ::testing::Range(size_t(0), SvnHeldHook::cases().size()),
                         [](const ::testing::TestParamInfo<size_t> &info) {
                             return std::string(SvnHeldHook::cases()[info.param].name);
                         });

}  // namespace
