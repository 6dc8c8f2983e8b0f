// The About box's hg version, read on the worker: an hg that fails says why
// (in the box and the log, in hg's words) and is asked again when the box is
// opened; an hg that does not answer is an operation that Cancel ends, and
// the worker is free again for the next one.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "hg/ks_hg_client.h"
#include "hg/ks_hg_project.h"

#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;
using ks_test::pidIn;
using ks_test::processGone;

QString S(const char *text) { return QString::fromUtf8(text); }

class HgVersionRead : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        saved_views = ksDiffViews();
        ksDiffViews().show_text = [this](KsScmApp *, const QString &title, const KsDiffLineFeedPtr &) {
            diffs << title;
        };
        app->prefs->view->setDiffUnified();
        base = hgfx.root();
        marker = base + S("/held");
        release = base + S("/release");
        // Only `hg version` is failed or held; the command server is hg's.
        const QString wrapper = base + S("/hg");
        ASSERT_TRUE(ks_test::writeFirstArgWrapper(wrapper, QStandardPaths::findExecutable(S("hg")), S("version"),
                                                  S("echo 'abort: broken wrapper' >&2; exit 255"), base, marker, release));
        ksHgSetProgram(wrapper);
    }
    void TearDown() override {
        QFile(release).open(QIODevice::WriteOnly);
        HgWindowBase::TearDown();
        ksDiffViews() = saved_views;
        ksHgSetProgram({});
    }
    void mode(const char *name, bool on) {
        const QString path = base + u'/' + S(name);
        if (on)
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
        else
            QFile::remove(path);
    }
    // The hg line is the About box's last.
    QString versionLine() { return window->aboutLines().value(window->aboutLines().size() - 1); }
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

TEST_F(HgVersionRead, AFailedReadSaysWhyIsCancelledAndIsTriedAgain) {
    const QString repo = hgfx.newRepo();
    hgfx.write(repo, S("a.txt"), "one\n");
    hgfx.commitAll(repo, S("first"));
    hgfx.write(repo, S("a.txt"), "two\n");
    addHg(S("wc"), repo);

    mode("fail", true);
    open();
    window->setFocusIsIn(S("tree"));
    select(S("wc"));
    const QString failed = S("hg version could not be read: abort: broken wrapper");
    EXPECT_TRUE(loggedError(failed)) << logText();
    EXPECT_EQ(versionLine(), failed);
    idle();

    // The box asks again; this hg does not answer.
    mode("fail", false);
    mode("hold", true);
    EXPECT_EQ(versionLine(), failed);
    ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the read was not asked again";
    const pid_t held = pidIn(marker);
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); })) << "no Cancel for the read";
    EXPECT_EQ(window->status_operation->text(), S("hg version"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(S("Cancelled: hg version")); })) << logText();
    ASSERT_TRUE(ksWaitFor([&] { return processGone(held); })) << "the held hg outlived the cancel";
    idle();
    EXPECT_FALSE(window->status_cancel->isVisible());

    // The worker is free: a diff runs.
    mode("hold", false);
    QAction *diff = menuEntry(S("&Hg Information"), S("Diff TIP vs. Working"));
    ASSERT_TRUE(diff && diff->isEnabled());
    diff->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return diffs == QStringList{S("Diff Head vs. Working for .")}; })) << logText();
    idle();

    // Once hg answers, the box shows its version.
    versionLine();
    idle();
    EXPECT_EQ(versionLine(), hgfx.hgText(repo, {S("version")}).section(u'\n', 0, 0));
    EXPECT_TRUE(versionLine().startsWith(S("Mercurial"))) << versionLine().toStdString();
}

}  // namespace
