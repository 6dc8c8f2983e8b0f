// What a cancelled Mercurial pull, push or commit leaves and says: hg is
// held by a hook, the status bar's Cancel is clicked, and the repository
// (hg verify, its journal and locks, tip and the working copy's parent)
// and the log must tell the same story.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"

#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_scm_operation.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace {

using ks_test::ksWaitFor;

class HgCancelOutcome : public HgWindowBase {
protected:
    void TearDown() override {
        for (const QString &gate : gates)
            hgfx.write(hgfx.root(), gate, "go\n");
        HgWindowBase::TearDown();
    }

    // A hook command that notes its pid in the marker, then waits for the
    // gate (20 s at most). on_interrupt: what it does on SIGINT (empty: it
    // ends, as a shell does).
    QByteArray heldHook(const QString &marker, const QString &gate, const QByteArray &on_interrupt = {}) {
        gates << gate;
        const QByteArray m = (hgfx.root() + u'/' + marker).toUtf8();
        const QByteArray g = (hgfx.root() + u'/' + gate).toUtf8();
        const QByteArray trap = on_interrupt.isEmpty() ? QByteArray() : "trap '" + on_interrupt + "' INT; ";
        return trap + "echo $$ > '" + m + "'; i=0; while [ ! -e '" + g +
               "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done";
    }

    pid_t waitForHook(const QString &marker) {
        const QString path = hgfx.root() + u'/' + marker;
        EXPECT_TRUE(ksWaitFor([&] { return ks_test::pidIn(path) > 0; })) << logText();
        return ks_test::pidIn(path);
    }

    QString field(const QString &repo, const QString &rev, const QString &templ) const {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), rev, QStringLiteral("-T"), templ});
    }

    // hg verify passes, and no journal or lock of an ended command stays.
    void expectSound(const QString &repo) const {
        int verify = -1;
        hgfx.hg(repo, {QStringLiteral("verify"), QStringLiteral("-q")}, &verify);
        EXPECT_EQ(verify, 0) << repo.toStdString();
        for (const char *left : {".hg/store/journal", ".hg/store/lock", ".hg/wlock", ".hg/updatestate"})
            EXPECT_FALSE(QFileInfo::exists(repo + u'/' + QLatin1String(left)) ||
                         QFileInfo(repo + u'/' + QLatin1String(left)).isSymLink())
                << left;
    }

    int count(const QString &line) const {
        return int(std::count_if(logged->records.begin(), logged->records.end(),
                                 [&](const auto &record) { return record.second == line; }));
    }

    bool logHas(const QString &part) const {
        return std::any_of(logged->records.begin(), logged->records.end(),
                           [&](const auto &record) { return record.second.contains(part); });
    }

    void noTraceback() const {
        for (const auto &record : logged->records)
            EXPECT_FALSE(record.second.contains(QStringLiteral("Traceback"))) << record.second.toStdString();
    }

    // A source with one changeset more than its clone wc, which is shown.
    void pullSetUp(const QByteArray &wc_hooks) {
        source = hgfx.newRepo(QStringLiteral("source"));
        hgfx.write(source, QStringLiteral("a.txt"), "one\n");
        hgfx.commitAll(source, QStringLiteral("first"));
        wc = hgfx.root() + QStringLiteral("/wc");
        hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, wc});
        hgfx.write(source, QStringLiteral("a.txt"), "one\ntwo\n");
        hgfx.commitAll(source, QStringLiteral("second"));
        hgfx.write(wc, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n" + wc_hooks);
        addHg(QStringLiteral("wc"), wc);
        open();
        select(QStringLiteral("wc"));
    }

    KsHgCommitDialog *commitWindow(const QString &message) {
        trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
        auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        idle();
        dialog->message->setPlainText(message);
        EXPECT_TRUE(dialog->ok_button->isEnabled());
        return dialog;
    }

    QStringList gates;
    QString source;
    QString wc;
};

struct HeldPull {
    const char *name;
    const char *hook;  // where hg is held
    bool hook_ends_on_interrupt;
};

class HgCancelledPull : public HgCancelOutcome, public testing::WithParamInterface<HeldPull> {};

TEST_P(HgCancelledPull, UpdatesTheWorkingCopyToWhatCame) {
    const HeldPull &c = GetParam();
    pullSetUp("[hooks]\n" + QByteArray(c.hook) + ".hold = " +
              heldHook(QStringLiteral("held"), QStringLiteral("gate")) + "\n");
    const QString pulled = field(source, QStringLiteral("tip"), QStringLiteral("{node}"));

    QAction *pull = menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(pull && pull->isEnabled());
    pull->trigger();
    const pid_t hook = waitForHook(QStringLiteral("held"));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    window->status_cancel->click();
    if (c.hook_ends_on_interrupt) {
        EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(hook); })) << "the interrupt never came";
    }
    hgfx.write(hgfx.root(), QStringLiteral("gate"), "go\n");
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    idle();

    EXPECT_EQ(field(wc, QStringLiteral("."), QStringLiteral("{node}")), pulled) << logText();
    QFile a(wc + QStringLiteral("/a.txt"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("one\ntwo\n"));
    expectSound(wc);
    EXPECT_EQ(count(QStringLiteral("The cancel came too late: Pull wc had already been done")), 1) << logText();
    EXPECT_EQ(count(QStringLiteral("Cancelled: Pull wc")), 0) << logText();
    noTraceback();
    // A commit works from there.
    hgfx.write(wc, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n");
    hgfx.write(wc, QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    int commit = -1;
    hgfx.hg(wc, {QStringLiteral("commit"), QStringLiteral("-m"), QStringLiteral("local")}, &commit);
    EXPECT_EQ(commit, 0);
}

INSTANTIATE_TEST_SUITE_P(Hooks, HgCancelledPull,
                         testing::Values(
                             // The transaction is done; what came must reach
                             // the working copy.
                             HeldPull{"changegroup", "changegroup", true},
                             // The update has begun: no cancel ends it halfway.
                             HeldPull{"update", "preupdate", false}),
                         [](const testing::TestParamInfo<HeldPull> &info) { return std::string(info.param.name); });

struct LeftUpdate {
    const char *name;
    // What was left before a Pull that finds nothing new.
    enum Left {
        PulledElsewhere,    // a pull of hg's own, without its update
        InterruptedUpdate,  // an update stopped halfway (hg's own mark of it)
        CutAfterCancel,     // our cancelled pull, its update cut before it began
    } left;
    bool finished;  // whether that Pull updates to what came
};

class HgPullAfterPull : public HgCancelOutcome, public testing::WithParamInterface<LeftUpdate> {};

TEST_P(HgPullAfterPull, WithNothingNewFinishesOnlyAnUpdateLeftUndone) {
    const LeftUpdate &c = GetParam();
    const QByteArray cut = (hgfx.root() + QStringLiteral("/cut")).toUtf8();
    const QByteArray hooks = c.left != LeftUpdate::CutAfterCancel
                                 ? QByteArray()
                                 : "[hooks]\nchangegroup.hold = " +
                                       heldHook(QStringLiteral("held"), QStringLiteral("gate")) +
                                       "\npreupdate.cut = if [ -e '" + cut + "' ]; then rm '" + cut +
                                       "'; kill -9 $PPID; fi\n";
    pullSetUp(hooks);
    const QString pulled = field(source, QStringLiteral("tip"), QStringLiteral("{node}"));
    const QString before = field(wc, QStringLiteral("."), QStringLiteral("{node}"));
    if (c.left == LeftUpdate::CutAfterCancel) {
        // hg ends in the update the cancel's recovery runs, as when a quit
        // cuts it.
        hgfx.write(hgfx.root(), QStringLiteral("cut"), "once\n");
        QAction *pull = menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
        ASSERT_TRUE(pull && pull->isEnabled());
        pull->trigger();
        const pid_t hook = waitForHook(QStringLiteral("held"));
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
        window->status_cancel->click();
        EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(hook); })) << "the interrupt never came";
        hgfx.write(hgfx.root(), QStringLiteral("gate"), "go\n");
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
        ASSERT_FALSE(QFile::exists(QString::fromUtf8(cut))) << "the update never began";
        idle();
    } else {
        hgfx.hg(wc, {QStringLiteral("pull"), QStringLiteral("-q")});
        if (c.left == LeftUpdate::InterruptedUpdate)
            hgfx.write(wc, QStringLiteral(".hg/updatestate"), pulled.toUtf8());
    }
    ASSERT_EQ(field(wc, QStringLiteral("tip"), QStringLiteral("{node}")), pulled);
    ASSERT_EQ(field(wc, QStringLiteral("."), QStringLiteral("{node}")), before);

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    idle();
    EXPECT_EQ(field(wc, QStringLiteral("."), QStringLiteral("{node}")), c.finished ? pulled : before) << logText();
    if (c.finished)
        expectSound(wc);

    // The user's own choice of an older revision, after a commit, stays.
    hgfx.write(wc, QStringLiteral("b.txt"), "b\n");
    hgfx.commitAll(wc, QStringLiteral("local"));
    hgfx.hg(wc, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("0")});
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    idle();
    EXPECT_EQ(field(wc, QStringLiteral("."), QStringLiteral("{rev}")), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(Left, HgPullAfterPull,
                         testing::Values(LeftUpdate{"pulled_elsewhere", LeftUpdate::PulledElsewhere, false},
                                         LeftUpdate{"interrupted_update", LeftUpdate::InterruptedUpdate, true},
                                         LeftUpdate{"cut_after_cancel", LeftUpdate::CutAfterCancel, true}),
                         [](const testing::TestParamInfo<LeftUpdate> &info) { return std::string(info.param.name); });

// Pull beside hg's own pull --update in a twin of the working copy: the
// same steps leave both at the same parent with the same files. The user
// has an uncommitted change and has gone back to an older revision.
TEST_F(HgCancelOutcome, APullUpdatesOnlyWhenItBringsChangesetsAsPullUpdateDoes) {
    source = newPullSource();
    wc = hgfx.root() + QStringLiteral("/wc");
    const QString twin = hgfx.root() + QStringLiteral("/twin");
    for (const QString &clone : {wc, twin}) {
        hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("-r"),
                              QStringLiteral("0"), source, clone});
        hgfx.hg(clone, {QStringLiteral("pull"), QStringLiteral("-q"), QStringLiteral("-u")});
    }
    addHg(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));

    const struct Round {
        const char *what;
        const char *user_at;      // where the user has put the working copy
        const char *branch;       // of the changeset the source gains, or none
        const char *expected_at;  // the parent both end at
    } rounds[] = {
        {"nothing new", "0", nullptr, "0"},
        {"a descendant on the same branch", "0", "default", "2"},
        {"a changeset on another branch only", "1", "other", "2"},
    };
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.what);
        if (round.branch) {
            hgfx.hg(source, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("tip")});
            hgfx.hg(source, {QStringLiteral("branch"), QStringLiteral("-q"), QStringLiteral("-f"),
                             QString::fromUtf8(round.branch)});
            hgfx.write(source, QStringLiteral("a.txt"), QByteArray("on ") + round.branch + '\n');
            hgfx.commitAll(source, QString::fromUtf8(round.what));
        }
        for (const QString &clone : {wc, twin}) {
            hgfx.hg(clone, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("-C"),
                            QString::fromUtf8(round.user_at)});
            hgfx.write(clone, QStringLiteral("c.txt"), "my change\n");
        }
        trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
        idle();
        hgfx.hg(twin, {QStringLiteral("pull"), QStringLiteral("-q"), QStringLiteral("-u")});
        EXPECT_EQ(field(twin, QStringLiteral("."), QStringLiteral("{rev}")), QString::fromUtf8(round.expected_at));
        EXPECT_EQ(field(wc, QStringLiteral("."), QStringLiteral("{rev}")), QString::fromUtf8(round.expected_at))
            << logText();
        EXPECT_EQ(field(wc, QStringLiteral("tip"), QStringLiteral("{node}")),
                  field(source, QStringLiteral("tip"), QStringLiteral("{node}")));
        for (const char *file : {"a.txt", "c.txt"}) {
            QFile here(wc + u'/' + QLatin1String(file)), there(twin + u'/' + QLatin1String(file));
            ASSERT_TRUE(here.open(QIODevice::ReadOnly) && there.open(QIODevice::ReadOnly));
            EXPECT_EQ(here.readAll(), there.readAll()) << file;
        }
        EXPECT_EQ(hgfx.hgText(wc, {QStringLiteral("status")}), QStringLiteral("M c.txt"));
        expectSound(wc);
    }
    EXPECT_FALSE(logHas(QStringLiteral("the working copy was not updated"))) << logText();
    noTraceback();
}

// A repository that has no commit yet takes what its first pull brings.
TEST_F(HgCancelOutcome, APullIntoARepositoryWithNoCommitUpdatesToWhatCame) {
    source = hgfx.newRepo(QStringLiteral("source"));
    hgfx.write(source, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(source, QStringLiteral("first"));
    wc = hgfx.newRepo(QStringLiteral("wc"));
    hgfx.write(wc, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n");
    addHg(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
    idle();
    EXPECT_EQ(field(wc, QStringLiteral("."), QStringLiteral("{node}")),
              field(source, QStringLiteral("tip"), QStringLiteral("{node}")))
        << logText();
    QFile a(wc + QStringLiteral("/a.txt"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), QByteArray("one\n"));
    expectSound(wc);
    noTraceback();
}

// The commit is done before hg runs its commit hook: the cancel of the
// held hook comes too late, and the window goes on as after a success.
TEST_F(HgCancelOutcome, ACommitCancelledInItsCommitHookIsReportedAsCommitted) {
    const QString repo = hgfx.newRepo();
    hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
    hgfx.write(repo, QStringLiteral(".hg/hgrc"),
               "[hooks]\ncommit.hold = " + heldHook(QStringLiteral("held"), QStringLiteral("gate")) + "\n");
    addHg(QStringLiteral("hgp"), repo);
    open();
    select(QStringLiteral("hgp"));
    KsHgCommitDialog *dialog = commitWindow(QStringLiteral("Held"));
    ASSERT_NE(dialog, nullptr);
    QPointer<KsHgCommitDialog> gone(dialog);
    dialog->ok_button->click();
    const pid_t hook = waitForHook(QStringLiteral("held"));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    window->status_cancel->click();
    EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(hook); })) << "the interrupt never came";
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); })) << logText();
    idle();

    EXPECT_EQ(field(repo, QStringLiteral("tip"), QStringLiteral("{desc}")), QStringLiteral("Held"));
    EXPECT_EQ(count(QStringLiteral("The cancel came too late: Commit hgp had already been done")), 1) << logText();
    EXPECT_EQ(count(QStringLiteral("Cancelled: Commit hgp")), 0) << logText();
    EXPECT_TRUE(logHas(QStringLiteral("Committed \"Held\" as 1:"))) << logText();
    EXPECT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << "the commit window stays";
    EXPECT_FALSE(app->hasSingleton(HgMainWindowActions::commit_key));
    expectSound(repo);
    noTraceback();
}

// The push is done on the target before it runs its changegroup hook.
TEST_F(HgCancelOutcome, APushCancelledInTheTargetsChangegroupHookIsReportedAsPushed) {
    const QString target = hgfx.newRepo(QStringLiteral("target"));
    hgfx.write(target, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(target, QStringLiteral("first"));
    const QString repo = hgfx.root() + QStringLiteral("/wc");
    hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), target, repo});
    hgfx.write(repo, QStringLiteral("a.txt"), "one\ntwo\n");
    hgfx.commitAll(repo, QStringLiteral("local"));
    hgfx.write(target, QStringLiteral(".hg/hgrc"),
               "[hooks]\nchangegroup.hold = " + heldHook(QStringLiteral("held"), QStringLiteral("gate")) + "\n");
    addHg(QStringLiteral("wc"), repo);
    open();
    select(QStringLiteral("wc"));

    QAction *push = menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Push"));
    ASSERT_TRUE(push && push->isEnabled());
    push->trigger();
    const pid_t hook = waitForHook(QStringLiteral("held"));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    window->status_cancel->click();
    EXPECT_TRUE(ksWaitFor([&] { return ks_test::processGone(hook); })) << "the interrupt never came";
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); })) << logText();
    idle();

    EXPECT_EQ(field(target, QStringLiteral("tip"), QStringLiteral("{desc}")), QStringLiteral("local"));
    EXPECT_EQ(count(QStringLiteral("The cancel came too late: Push wc had already been done")), 1) << logText();
    EXPECT_EQ(count(QStringLiteral("Cancelled: Push wc")), 0) << logText();
    expectSound(target);
    expectSound(repo);
    noTraceback();
}

// hg's own hook, run in hg, that takes the interrupt and goes on: it notes
// its pid and the interrupt in files, then lets hg go on once the gate is
// open, or `after` seconds after the interrupt.
void writeInProcessHook(const KsHgFixture &fx, const QString &repo, const QString &after) {
    const QByteArray root = fx.root().toUtf8();
    fx.write(fx.root(), QStringLiteral("hold.py"),
             "import os, signal, time\n"
             "def hold(ui, repo, **kwargs):\n"
             "    root = '" + root + "'\n"
             "    seen = []\n"
             "    def noted(*args):\n"
             "        seen.append(time.time())\n"
             "        open(root + '/interrupted', 'w').close()\n"
             "    old = signal.signal(signal.SIGINT, noted)\n"
             "    open(root + '/held', 'w').write(str(os.getpid()))\n"
             "    for i in range(400):\n"
             "        if os.path.exists(root + '/gate') or (seen and time.time() - seen[0] > " +
                 after.toUtf8() + "):\n"
             "            break\n"
             "        time.sleep(0.05)\n"
             "    signal.signal(signal.SIGINT, old)\n"
             "    return False\n");
    fx.write(repo, QStringLiteral(".hg/hgrc"), "[hooks]\npretxncommit.hold = python:" + root + "/hold.py:hold\n");
}

// A hook that outlasts the interrupt keeps hg in its transaction: the
// cancel waits for hg to end rather than kill it there.
TEST_F(HgCancelOutcome, ACancelWaitsForAHookThatOutlastsTheInterrupt) {
    const QString repo = hgfx.newRepo();
    hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
    gates << QStringLiteral("gate");
    // Once interrupted, the hook goes on for 3 s more, then lets hg commit.
    writeInProcessHook(hgfx, repo, QStringLiteral("3"));
    addHg(QStringLiteral("hgp"), repo);
    open();
    select(QStringLiteral("hgp"));
    KsHgCommitDialog *dialog = commitWindow(QStringLiteral("Held"));
    ASSERT_NE(dialog, nullptr);
    dialog->ok_button->click();
    waitForHook(QStringLiteral("held"));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    window->status_cancel->click();
    EXPECT_TRUE(ksWaitFor([&] { return QFile::exists(hgfx.root() + QStringLiteral("/interrupted")); }))
        << "no interrupt";
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(repo); })) << logText();
    idle();

    expectSound(repo);
    EXPECT_EQ(field(repo, QStringLiteral("tip"), QStringLiteral("{desc}")), QStringLiteral("Held"));
    EXPECT_EQ(count(QStringLiteral("The cancel came too late: Commit hgp had already been done")), 1) << logText();
    EXPECT_EQ(count(QStringLiteral("Cancelled: Commit hgp")), 0) << logText();
    noTraceback();
}

// A second Cancel kills hg in its transaction; "hg recover" undoes it at
// once and the log says so.
TEST_F(HgCancelOutcome, ASecondCancelKillsHgAndRecoversTheRepository) {
    const QString repo = hgfx.newRepo();
    hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
    gates << QStringLiteral("gate");
    writeInProcessHook(hgfx, repo, QStringLiteral("20"));
    addHg(QStringLiteral("hgp"), repo);
    open();
    select(QStringLiteral("hgp"));
    KsHgCommitDialog *dialog = commitWindow(QStringLiteral("Held"));
    ASSERT_NE(dialog, nullptr);
    dialog->ok_button->click();
    const pid_t hg = waitForHook(QStringLiteral("held"));
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return QFile::exists(hgfx.root() + QStringLiteral("/interrupted")); }))
        << "no interrupt";
    ASSERT_TRUE(window->status_cancel->isVisible());
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(QStringLiteral("Cancelled: Commit hgp")); })) << logText();
    idle();
    EXPECT_TRUE(ks_test::processGone(hg));

    expectSound(repo);
    EXPECT_EQ(field(repo, QStringLiteral("tip"), QStringLiteral("{desc}")), QStringLiteral("base"));
    EXPECT_TRUE(logHas(QStringLiteral("\"hg recover\" ran in ") + repo)) << logText();
    noTraceback();
    // The window stays, and its next OK commits.
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), "");
    QPointer<KsHgCommitDialog> gone(dialog);
    ASSERT_TRUE(dialog->ok_button->isEnabled());
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    idle();
    EXPECT_EQ(field(repo, QStringLiteral("tip"), QStringLiteral("{desc}")), QStringLiteral("Held"));
}

}  // namespace
