// Cancel of a git push or pull that waits on a hook or a remote helper: the
// status bar's Cancel ends git and what it started within 2 s, the working
// copy is as git leaves it on an interrupt, and the window goes on.
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "shell/ks_scm_operation.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QToolButton>

#include <csignal>

namespace {

using ks_test::ksWaitFor;
using ks_test::pidIn;
using ks_test::processGone;

// A script that notes its pid in `marker`, then waits a minute; `tail` runs
// after that (never, once the cancel has ended it).
void writeHoldingScript(const QString &path, const QString &marker, const QString &tail = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        QStringLiteral("#!/bin/sh\necho $$ > '%1.tmp' && mv '%1.tmp' '%1'\nsleep 60\n%2\n").arg(marker, tail).toUtf8());
    f.close();
    ASSERT_TRUE(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

class GitCancel : public GitWindow {
protected:
    QStringList tableNames() const {
        QStringList names;
        const QAbstractItemModel *model = window->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, KsScmTableModel::col_name).data().toString();
        return names;
    }
};

TEST_F(GitCancel, CancelEndsAHeldPushOrPullAndTheWindowGoesOn) {
    struct Case {
        const char *entry;
        const char *line;
        // Makes `wc` wait on a script that notes its pid in `marker`.
        std::function<void(KsGitFixture &, const QString &wc, const QString &marker)> hold;
        std::function<void(KsGitFixture &, const QString &wc)> release;
        // A change of the working copy the pull stashes and gives back.
        bool modified;
        // Its end rescans the project: a push changes no working copy.
        bool rescanned;
    } cases[] = {
        {"Push", "Cancelled: Push wc",
         [](KsGitFixture &repos, const QString &wc, const QString &marker) {
             writeHoldingScript(wc + QStringLiteral("/.git/hooks/pre-push"), marker);
             (void)repos;
         },
         [](KsGitFixture &, const QString &wc) { QFile::remove(wc + QStringLiteral("/.git/hooks/pre-push")); }, false,
         false},
        {"Pull", "Cancelled: Pull wc",
         [](KsGitFixture &repos, const QString &wc, const QString &marker) {
             const QString script = repos.root() + QStringLiteral("/slow-upload-pack");
             writeHoldingScript(script, marker, QStringLiteral("exec git-upload-pack \"$@\""));
             repos.git(wc, {QStringLiteral("config"), QStringLiteral("remote.origin.uploadpack"), script});
         },
         [](KsGitFixture &repos, const QString &wc) {
             repos.git(
                 wc, {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("remote.origin.uploadpack")});
             // Something new to pull.
             const QString seed = repos.root() + QStringLiteral("/Pull/seed");
             repos.write(seed, QStringLiteral("c.txt"), "upstream\n");
             repos.commitAll(seed, QStringLiteral("upstream commit"));
             repos.git(seed, {QStringLiteral("push"), QStringLiteral("--quiet"),
                              repos.root() + QStringLiteral("/Pull/r.git"), QStringLiteral("HEAD:main")});
         },
         true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        closeWindow();
        app->prefs->all_projects->clear();
        logged->records.clear();
        const QString base = repos.root() + u'/' + QString::fromLatin1(c.entry);
        QDir().mkpath(base);
        const QString seed = repos.newRepo(QString::fromLatin1(c.entry) + QStringLiteral("/seed"));
        repos.write(seed, QStringLiteral("a.txt"), "one\n");
        repos.commitAll(seed, QStringLiteral("seed commit"));
        const QString bare = base + QStringLiteral("/r.git");
        repos.git(base, {QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--bare"), seed, bare});
        const QString wc = repos.cloneOf(bare, QString::fromLatin1(c.entry) + QStringLiteral("/wc"));
        const QString other = repos.newRepo(QString::fromLatin1(c.entry) + QStringLiteral("/other"));
        repos.write(other, QStringLiteral("o.txt"), "o\n");
        repos.commitAll(other, QStringLiteral("other commit"));
        if (c.modified) {
            repos.write(wc, QStringLiteral("a.txt"), "changed here\n");
        } else {
            repos.write(wc, QStringLiteral("b.txt"), "local\n");
            repos.commitAll(wc, QStringLiteral("local commit"));
        }
        const QString marker = base + QStringLiteral("/held");
        c.hold(repos, wc, marker);
        addGit(QStringLiteral("wc"), wc);
        addGit(QStringLiteral("other"), other);
        open();
        select(QStringLiteral("wc"));

        QAction *entry = menuEntry(QStringLiteral("&Git Actions"), QString::fromLatin1(c.entry));
        ASSERT_TRUE(entry && entry->isEnabled());
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the script never ran";
        const pid_t held = pidIn(marker);
        // What runs is shown with its Cancel, and nothing else may change the
        // working copy meanwhile.
        EXPECT_TRUE(window->status_cancel->isVisible());
        EXPECT_EQ(window->status_operation->text(), QString::fromLatin1(c.line).mid(11));
        EXPECT_TRUE(ksScmOperationRuns(wc));
        for (const char *text : {"Push", "Pull", "Stash Save"})
            EXPECT_FALSE(menuEntry(QStringLiteral("&Git Actions"), QString::fromLatin1(text))->isEnabled()) << text;
        EXPECT_FALSE(window->branches_ctrl->isEnabled());
        // A file made meanwhile shows once the project is rescanned, and
        // only then.
        repos.write(wc, QStringLiteral("made.txt"), "new\n");

        QElapsedTimer cancel_time;
        cancel_time.start();
        window->status_cancel->click();
        ASSERT_TRUE(ksWaitFor([&] { return logged->has(QString::fromLatin1(c.line)); }));
        EXPECT_LT(cancel_time.elapsed(), 2000);
        ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the script outlived the cancel";
        idle();
        EXPECT_FALSE(window->status_cancel->isVisible());
        EXPECT_FALSE(ksScmOperationRuns(wc));
        int lines = 0;
        for (const auto &r : logged->records) {
            lines += r.second.startsWith(QStringLiteral("Cancelled: ")) ? 1 : 0;
            EXPECT_FALSE(r.second.contains(QStringLiteral("Traceback"))) << s(r.second);
        }
        EXPECT_EQ(lines, 1);
        EXPECT_FALSE(QFile::exists(wc + QStringLiteral("/.git/index.lock")));
        int fsck = -1;
        repos.git(wc, {QStringLiteral("fsck"), QStringLiteral("--no-progress")}, &fsck);
        EXPECT_EQ(fsck, 0);
        if (c.modified) {
            EXPECT_EQ(repos.read(wc, QStringLiteral("a.txt")), QByteArray("changed here\n"));
        }
        if (c.rescanned) {
            ASSERT_TRUE(ksWaitFor([&] { return tableNames().contains(QStringLiteral("made.txt")); }))
                << "the cancelled operation's project was not rescanned";
        } else {
            EXPECT_FALSE(tableNames().contains(QStringLiteral("made.txt")))
                << "an operation that only reads was rescanned";
        }

        // The window follows another folder without waiting for git.
        const quint64 gui_before = ksGitProcessesStartedOnGuiThread();
        select(QStringLiteral("other"));
        EXPECT_EQ(ksGitProcessesStartedOnGuiThread(), gui_before);

        // And the next operation works.
        c.release(repos, wc);
        select(QStringLiteral("wc"));
        trigger(QStringLiteral("&Git Actions"), QString::fromLatin1(c.entry));
        EXPECT_EQ(repos.gitText(c.modified ? wc : bare,
                                {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s"),
                                 c.modified ? QStringLiteral("origin/main") : QStringLiteral("main")}),
                  QString::fromLatin1(c.modified ? "upstream commit" : "local commit"));
    }
}

}  // namespace
