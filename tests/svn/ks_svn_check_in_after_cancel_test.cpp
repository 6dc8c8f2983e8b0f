// A check-in cancelled while a hook of svnserve holds it: what the check
// after the cancel takes for ours is this check-in's revision only, and the
// update that brings the working copy to a landed one is bounded like the
// look at the server before it.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_server_look.h"

#include <QDir>
#include <QFile>
#include <QToolButton>

#include <memory>

namespace {

using namespace ks_svn_window_test;
using namespace std::chrono_literals;
using ks_test::pidIn;
using ks_test::processGone;

class SvnCheckInAfterCancel : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        repo.commitFile(S("a.txt"), "one\n", S("r1"));
        repo.commitFile(S("b.txt"), "b\n", S("r2"));
        repo.commitFile(S("sub/c.txt"), "c\n", S("r3"));
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
        ASSERT_TRUE(server->running());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        url = QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port());
        wc = repo.root() + S("/served");
        repo.svn({S("checkout"), url, wc}, repo.root());
        arm = repo.root() + S("/arm");
        gate = repo.root() + S("/gate");
        marker = repo.root() + S("/held");
        write(wc + S("/a.txt"), "two\n");
        ksSvnWindows().commit_window = [this](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
            commit = std::make_unique<FakeCommitWindow>();
            commit->svn_project = std::move(p);
            return commit.get();
        };
    }
    void TearDown() override {
        write(gate, "go\n");
        if (const pid_t held = pidIn(marker))
            ksWaitFor([held] { return processGone(held); });
        ksSetServerLookLimit(20s);
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }
    static void write(const QString &path, const QByteArray &content) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    // The hook holds the first commit after it was armed, until the gate opens.
    void holdIn(const char *hook_name) {
        const QString hook = repo.repoPath() + S("/hooks/") + S(hook_name);
        write(hook, QStringLiteral("#!/bin/sh\n"
                                   "if /bin/mv '%1' '%1.taken' 2>/dev/null; then\n"
                                   "  echo $$ > '%3.tmp' && /bin/mv '%3.tmp' '%3'\n"
                                   "  i=0\n"
                                   "  while [ ! -e '%2' ] && [ $i -lt 1200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                                   "fi\n"
                                   "exit 0\n")
                        .arg(arm, gate, marker)
                        .toUtf8());
        QFile f(hook);
        ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
        write(arm, "");
    }
    // Check in a.txt with the message "held" and wait for the hook.
    void checkInHeld() {
        openOn(wc);
        select(S("svnp"), S("sub"));
        select(S("svnp"));
        QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return commit && commit->shown == 1; }));
        idle();
        commit->message = S("held");
        commit->included = {S("a.txt")};
        logged->records.clear();
        commit->commitAccepted();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; }))
            << "the hook did not hold " << s(errors().join(u'\n'));
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    }
    long revisionOf(const QString &path) {
        return QString::fromUtf8(repo.svn({S("info"), S("--show-item"), S("revision"), path}, wc)).trimmed().toLong();
    }
    long youngest() {
        return QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("youngest"), repo.repoPath()})).trimmed().toLong();
    }
    QString allLines() const {
        QStringList lines;
        for (const auto &[level, text] : logged->records)
            lines << text;
        return lines.join(u'\n');
    }
    int countLogged(const QString &line) const {
        int n = 0;
        for (const auto &[level, text] : logged->records)
            n += text == line;
        return n;
    }
    void updateFromTheMenu() {
        window->setFocusIsIn(S("tree"));
        select(S("svnp"));
        QAction *update = menuEntry(S("&Svn Actions"), S("Update"));
        ASSERT_TRUE(ksWaitFor([&] { return update->isEnabled(); }));
        update->trigger();
        const QString updated = S("Updated svnp:. to revision %1").arg(youngest());
        ASSERT_TRUE(ksWaitFor([&] {
            for (const auto &[level, text] : logged->records)
                if (text.startsWith(updated))
                    return true;
            return false;
        })) << s(allLines());
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
        idle();
    }

    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    std::unique_ptr<FakeCommitWindow> commit;
    QString url, wc, arm, gate, marker;
};

// Someone else's revision with the same message, made while ours waits in
// the server's pre-commit hook, is not ours: our working copy keeps its
// revision and its change.
class SvnCheckInNotOurs : public SvnCheckInAfterCancel, public ::testing::WithParamInterface<bool> {};

TEST_P(SvnCheckInNotOurs, AnotherRevisionWithTheSameMessageIsNotOurs) {
    const bool another_author = GetParam();  // else: ours (anonymous), of another path
    // The other working copy, checked out before ours is held.
    const QString other = repo.root() + S("/other");
    repo.svn({S("checkout"), another_author ? repo.repoUrl() : url, other}, repo.root());
    holdIn("pre-commit");
    checkInHeld();
    if (HasFatalFailure())
        return;
    if (another_author) {
        write(other + S("/a.txt"), "theirs\n");
        repo.svn({S("commit"), S("--username"), S("bob"), S("-m"), S("held")}, other);
    } else {
        write(other + S("/b.txt"), "theirs\n");
        repo.svn({S("commit"), S("-m"), S("held")}, other);
    }
    ASSERT_EQ(youngest(), 4);
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }));
    idle();
    EXPECT_EQ(countLogged(S("The cancel came too late: Check in svnp had already been done")), 0);
    EXPECT_FALSE(logged->has(S("Committed \"held\" as r4")));
    EXPECT_TRUE(
        logged->has(S("Cancelled: Check in svnp. The server may still make the revision, as it finishes "
                      "a commit it has begun: its log shows it, and Update brings it")))
        << s(errors().join(u'\n'));
    EXPECT_EQ(revisionOf(S("a.txt")), 3);
    EXPECT_EQ(svnStatus(S("a.txt"), wc), S("M"));
    QFile mine(wc + S("/a.txt"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("two\n"));
    EXPECT_EQ(commit->closed, 0);
}

INSTANTIATE_TEST_SUITE_P(Others, SvnCheckInNotOurs, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "AnotherUserOfTheSamePath" : "OurUserOfAnotherPath");
});

// The check-in landed (held in post-commit), the server went silent as the
// update that brings the working copy to it began: the bound or a Cancel
// ends the update, the line says where the working copy is, and the worker
// is free for the Update that brings it there.
class SvnCheckInLandedUpdate : public SvnCheckInAfterCancel, public ::testing::WithParamInterface<bool> {};

TEST_P(SvnCheckInLandedUpdate, TheUpdateAfterALandedCheckInIsBounded) {
    const bool cancel_again = GetParam();  // else: the bound passes
    ksSetServerLookLimit(cancel_again ? 60s : 5s);
    holdIn("post-commit");
    checkInHeld();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ksWaitFor([&] { return youngest() == 4; }));
    // Longer than any wait of the test: only the program ends the update.
    proxy->goSilentWhenSent("( update ", 120000);
    window->status_cancel->click();
    if (cancel_again) {
        ASSERT_TRUE(ksWaitFor([&] { return proxy->silentConnections() >= 1; })) << "the update did not begin";
        window->status_cancel->click();
    }
    const QString not_yet = S("The check-in is r4, but the working copy is not yet at it: Update svnp brings it there");
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(not_yet); })) << s(errors().join(u'\n'));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); }));
    idle();
    EXPECT_EQ(countLogged(S("The cancel came too late: Check in svnp had already been done")), 1);
    EXPECT_TRUE(logged->has(S("Committed \"held\" as r4")));
    EXPECT_FALSE(logged->has(S("Cancelled: Check in svnp")));
    EXPECT_EQ(commit->closed, 1);

    // The worker is free: the Update runs once the server answers.
    write(gate, "go\n");
    proxy->forwardAgain();
    logged->records.clear();
    updateFromTheMenu();
    EXPECT_EQ(revisionOf(S("a.txt")), 4);
    EXPECT_EQ(repo.svn({S("status")}, wc), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Ends, SvnCheckInLandedUpdate, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "CancelPressedAgain" : "BoundPasses");
                         });

}  // namespace
