// A Mercurial push over http cancelled while the target's changegroup hook
// holds it: the target had taken the changesets, which only the target can
// tell. Asked, it says so, and the phases here follow as after a finished
// push; gone silent, the line says that it could not tell.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "hg/ks_hg_login_dialog.h"

#include "shell/ks_scm_operation.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_server_look.h"

#include <QFile>
#include <QLineEdit>
#include <QToolButton>
#include <QUrl>

namespace {

using ks_test::ksWaitFor;
using namespace std::chrono_literals;

QString S(const char *text) { return QString::fromUtf8(text); }

class HgPushAfterCancel : public HgWindowBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        served = hgfx.newRepo(S("served"));
        hgfx.write(served, S("a.txt"), "one\n");
        hgfx.commitAll(served, S("base"));
        arm = hgfx.root() + S("/arm");
        gate = hgfx.root() + S("/gate");
        marker = hgfx.root() + S("/held");
        // Holds the first push after it was armed, until the gate opens.
        hgfx.write(served, S(".hg/hgrc"),
                   QStringLiteral("[hooks]\nchangegroup.hold = if mv '%1' '%1.taken' 2>/dev/null; then "
                                  "echo $$ > '%3'; i=0; while [ ! -e '%2' ] && [ $i -lt 1200 ]; do sleep 0.05; "
                                  "i=$((i+1)); done; fi\n")
                       .arg(arm, gate, marker)
                       .toUtf8());
        const QString url = hgfx.serve(served, user, password);
        proxy = std::make_unique<ks_test::SilentProxy>(QUrl(url).port());
        ASSERT_NE(proxy->port(), 0);
        QUrl through(url);
        through.setPort(proxy->port());
        wc = hgfx.root() + S("/wc");
        hgfx.hg(hgfx.root(), {S("clone"), S("-q"), served, wc});
        hgfx.write(wc, S(".hg/hgrc"), "[paths]\ndefault = " + through.toString().toUtf8() + "\n");
        installed = std::make_unique<KsScopedModalRunner>([this](QDialog &dialog, const std::function<int()> &) {
            if (auto *login = dynamic_cast<KsHgGetLoginDialog *>(&dialog)) {
                login->username->setText(user);
                login->password->setText(password);
                return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        hgfx.write(hgfx.root(), S("gate"), "go\n");
        if (const pid_t held = ks_test::pidIn(marker))
            ksWaitFor([held] { return ks_test::processGone(held); });
        ksSetServerLookLimit(20s);
        HgWindowBase::TearDown();
        installed.reset();
        proxy.reset();
    }
    QString field(const QString &repo, const QString &rev, const QString &templ) const {
        return hgfx.hgText(repo, {S("log"), S("-r"), rev, S("-T"), templ});
    }
    QStringList linesStartingWith(const QString &prefix) const {
        QStringList lines;
        for (const auto &r : logged->records)
            if (r.second.startsWith(prefix))
                lines << r.second;
        return lines;
    }
    void pushHeld(const QString &message) {
        hgfx.write(wc, S("b.txt"), message.toUtf8());
        hgfx.commitAll(wc, message);
        hgfx.write(hgfx.root(), S("arm"), "");
        QAction *push = menuEntry(S("&Hg Actions"), S("Push"));
        ASSERT_TRUE(push);
        ASSERT_TRUE(ksWaitFor([&] { return push->isEnabled(); }));
        push->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(marker) > 0; })) << logText();
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    }

    const QString user = S("carol"), password = S("pw-4-hg-push");
    std::unique_ptr<ks_test::SilentProxy> proxy;
    std::unique_ptr<KsScopedModalRunner> installed;
    QString served, wc, arm, gate, marker;
};

TEST_P(HgPushAfterCancel, TheTargetSaysWhetherItHasThePush) {
    const bool silent = GetParam();
    addHg(S("wc"), wc);
    open();
    select(S("wc"));
    ksSetServerLookLimit(silent ? 1s : 20s);
    pushHeld(S("local"));
    if (HasFatalFailure())
        return;
    // Longer than any wait of the test: only the program ends the asking.
    if (silent)
        proxy->goSilent(120000);
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); })) << logText();
    idle();
    EXPECT_EQ(field(served, S("tip"), S("{desc}")), S("local"));
    for (const auto &r : logged->records)
        EXPECT_FALSE(r.second.contains(S("Traceback"))) << r.second.toStdString();
    if (!silent) {
        EXPECT_EQ(linesStartingWith(S("The cancel came too late: ")),
                  QStringList{S("The cancel came too late: Push wc had already been done")})
            << logText();
        EXPECT_EQ(linesStartingWith(S("Cancelled")), QStringList()) << logText();
        // Each step of the asking says once what it asks.
        EXPECT_EQ(linesStartingWith(S("Cancelling Push wc: ")),
                  (QStringList{S("Cancelling Push wc: asking the server what it has, for at most 20 s"),
                               S("Cancelling Push wc: asking the server which changesets are public, for at most "
                                 "20 s")}))
            << logText();
        // As after a finished push to a publishing target.
        EXPECT_EQ(field(wc, S("tip"), S("{phase}")), S("public")) << logText();
        return;
    }
    EXPECT_EQ(linesStartingWith(S("Cancelled")),
              QStringList{S("Cancelled: Push wc. Whether the server has it could not be told: the server gave no "
                            "answer within 1 s")})
        << logText();
    EXPECT_EQ(linesStartingWith(S("The cancel came too late: ")), QStringList());
    EXPECT_EQ(linesStartingWith(S("Cancelling Push wc: ")),
              QStringList{S("Cancelling Push wc: asking the server what it has, for at most 1 s")})
        << logText();

    // The worker is free: the next push runs once the server answers.
    hgfx.write(hgfx.root(), S("gate"), "go\n");
    proxy->forwardAgain();
    logged->records.clear();
    hgfx.write(wc, S("c.txt"), "later\n");
    hgfx.commitAll(wc, S("later"));
    QAction *push = menuEntry(S("&Hg Actions"), S("Push"));
    ASSERT_TRUE(ksWaitFor([&] { return push->isEnabled(); }));
    push->trigger();
    EXPECT_TRUE(ksWaitFor([&] { return field(served, S("tip"), S("{desc}")) == S("later"); })) << logText();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }));
    idle();
    EXPECT_EQ(field(wc, S("tip"), S("{phase}")), S("public"));
}

INSTANTIATE_TEST_SUITE_P(Targets, HgPushAfterCancel, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &info) {
    return std::string(info.param ? "GoneSilent" : "Answering");
});

}  // namespace
