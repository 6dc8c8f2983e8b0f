// The About box's git version, read on the worker: a git that fails says
// why (in the box and the log) and is asked again when the box is opened; a
// git that does not answer is an operation that Cancel ends, and the worker
// is free again for the next one.
#include "tests/git/ks_git_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "git/ks_git_preferences.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::pidIn;
using ks_test::processGone;

QString S(const char *text) { return QString::fromUtf8(text); }

class GitVersionRead : public GitWindow {
protected:
    void SetUp() override {
        GitWindow::SetUp();
        saved_views = ksDiffViews();
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &) {
            diffs << title;
        };
        ksDiffViews().side_by_side = {};
        base = repos.root();
        marker = base + S("/held");
        release = base + S("/release");
        // Only `git --version` is failed or held; every other call is git's.
        const QString wrapper = base + S("/git");
        ASSERT_TRUE(ks_test::writeFirstArgWrapper(wrapper, QStandardPaths::findExecutable(S("git")), S("--version"),
                                                  S("echo 'fatal: broken wrapper' >&2; exit 1"), base, marker, release));
        ksGitSetProgram(wrapper);
    }
    void TearDown() override {
        QFile(release).open(QIODevice::WriteOnly);
        GitWindow::TearDown();
        ksDiffViews() = saved_views;
        ksGitSetProgram({});
    }
    void mode(const char *name, bool on) {
        const QString path = base + u'/' + S(name);
        if (on)
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
        else
            QFile::remove(path);
    }
    QString versionLine() {
        const QStringList lines = window->aboutLines();
        const qsizetype at = lines.indexOf(S("Git repository access: the git program"));
        return at >= 0 ? lines.value(at + 1) : QString();
    }
    bool loggedError(const QString &text) const {
        for (const auto &r : logged->records)
            if (r.second == text && r.first >= int(KsLogLevel::Error))
                return true;
        return false;
    }

    QString base, marker, release;
    QStringList diffs;
    KsDiffViews saved_views;
};

TEST_F(GitVersionRead, AFailedReadSaysWhyIsCancelledAndIsTriedAgain) {
    const QString wc = repos.newRepo(S("wc"));
    repos.write(wc, S("a.txt"), "one\n");
    repos.commitAll(wc, S("first"));
    repos.write(wc, S("a.txt"), "two\n");
    addGit(S("wc"), wc);

    mode("fail", true);
    open();
    window->setFocusIsIn(S("tree"));
    select(S("wc"));
    const QString failed = S("git version could not be read: fatal: broken wrapper");
    EXPECT_TRUE(loggedError(failed));
    EXPECT_EQ(versionLine(), failed);
    idle();

    // The box asks again; this git does not answer.
    mode("fail", false);
    mode("hold", true);
    EXPECT_EQ(versionLine(), failed);
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the read was not asked again";
    const pid_t held = pidIn(marker);
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); })) << "no Cancel for the read";
    EXPECT_EQ(window->status_operation->text(), S("git --version"));
    // A diff asked meanwhile waits behind it; Cancel ends both.
    QAction *diff = menuEntry(S("&Git Information"), S("Diff HEAD vs. Working"));
    ASSERT_TRUE(diff && diff->isEnabled());
    diff->trigger();
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: git --version")); }));
    ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the held git outlived the cancel";
    idle();
    EXPECT_FALSE(window->status_cancel->isVisible());

    // The worker is free: the next diff runs.
    diffs.clear();
    mode("hold", false);
    ASSERT_TRUE(diff->isEnabled());
    diff->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return diffs == QStringList{S("Diff Head vs. Working for .")}; }));
    idle();

    // Once git answers, the box shows its version.
    versionLine();
    idle();
    EXPECT_EQ(versionLine(), ksGitVersionLine(QString::fromUtf8(repos.git(wc, {S("--version")}))));
    EXPECT_TRUE(versionLine().startsWith(S("git "))) << s(versionLine());
}

}  // namespace
