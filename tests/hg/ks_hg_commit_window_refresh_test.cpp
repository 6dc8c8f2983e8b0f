// The hg commit window follows each rescan of its project with its rows
// built on the worker, as the main table's are: after a refused commit's
// rescan it shows what hg status says while the GUI thread ran no hg
// command and built none of its rows; a load that waits behind another
// operation holding the worker shows the newer scan once the worker is
// free, and nothing happens to a window closed meanwhile.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_shown_state.h"

#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_scm_operation.h"
#include "shell/ks_scm_table_view.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <thread>

namespace {

using ks_test::ksWaitFor;

QString S(const char *text) { return QString::fromUtf8(text); }

class HgCommitWindowRefresh : public HgWindowBase {
protected:
    void SetUp() override {
        HgWindowBase::SetUp();
        wc = hgfx.newRepo(S("wc"));
        hgfx.write(wc, S("a.txt"), "one\n");
        hgfx.write(wc, S("b.txt"), "one\n");
        hgfx.write(wc, S("r.txt"), "one\n");
        hgfx.write(wc, S("sub/m.txt"), "one\n");
        hgfx.commitAll(wc, S("first"));
        hgfx.write(wc, S("a.txt"), "two\n");
        hgfx.write(wc, S("sub/m.txt"), "two\n");
        hgfx.write(wc, S("c.txt"), "added\n");
        hgfx.hg(wc, {S("add"), S("c.txt")});
        hgfx.hg(wc, {S("remove"), S("r.txt")});
        hgfx.write(wc, S("u.txt"), "not tracked\n");
        // The formatter rewrites b.txt and sub/f.txt, then refuses.
        hgfx.write(wc, S(".hg/hgrc"),
                   "[hooks]\nprecommit.fmt = echo formatted >> b.txt; echo new > sub/f.txt; echo unformatted >&2; "
                   "exit 1\n");
        // Another project whose pull a hook holds while it is armed.
        other = hgfx.root() + S("/other");
        hgfx.hg(hgfx.root(), {S("clone"), S("-q"), wc, other});
        const QString root = hgfx.root() + u'/';
        ASSERT_TRUE(
            ks_test::writeHoldingScript(root + S("hold"), root + S("arm"), root + S("release"), root + S("held")));
        QFile rc(other + S("/.hg/hgrc"));
        ASSERT_TRUE(rc.open(QIODevice::Append));
        rc.write("[hooks]\npre-pull.hold = " + (root + S("hold")).toUtf8() + "\n");
        rc.close();
        addHg(S("wc"), wc);
        addHg(S("other"), other);
        open();
        select(S("wc"));
        trigger(S("&Hg Actions"), S("Commit…"));
        dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
        ASSERT_TRUE(dialog);
        idle();
    }
    void TearDown() override {
        hgfx.write(hgfx.root(), S("release"), "go\n");
        if (const pid_t held = ks_test::pidIn(hgfx.root() + S("/held")))
            ksWaitFor([held] { return ks_test::processGone(held); });
        HgWindowBase::TearDown();
    }

    // The file rows of the window's model (its filter hides some) as hg
    // status -A gives them, by path; ignored files left out.
    QStringList expectedRows() const {
        QStringList out;
        for (const QString &line : hgfx.hgText(wc, {S("status"), S("-A")}).split(u'\n', Qt::SkipEmptyParts)) {
            if (line[0] == u'I')
                continue;
            const QString letters = line[0] == u'?' ? S("?") : line[0] == u'C' ? S("|") : S("|") + line[0];
            out << letters + u' ' + line.mid(2);
        }
        out.sort();
        return out;
    }
    QStringList shownRows() const { return ks_test::shownFileRows(*dialog->table_view->table_model); }
    quint64 rowsBuiltHere() const { return dialog->table_view->table_model->rowsBuiltOnGuiThread(); }

    QString wc, other;
    QPointer<KsHgCommitDialog> dialog;
};

TEST_F(HgCommitWindowRefresh, AfterARefusedCommitItShowsWhatHgSaysBuiltOnTheWorker) {
    ASSERT_EQ(shownRows(), expectedRows());
    dialog->message->setPlainText(S("refused"));
    ASSERT_TRUE(ksWaitFor([&] { return dialog->ok_button->isEnabled(); }));
    const quint64 commands = ksHgCommandsStartedOnGuiThread();
    const quint64 connections = ksHgConnectionUsesOnGuiThread();
    const quint64 built_here = rowsBuiltHere();
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc) && dialog->feedback->isVisible(); })) << logText();
    idle();
    ASSERT_EQ(app->getSingleton(HgMainWindowActions::commit_key), dialog.data());
    // The hook's rewrites are there, and nothing else changed.
    EXPECT_EQ(hgfx.hgText(wc, {S("status")}),
              S("M a.txt\nM b.txt\nM sub/m.txt\nA c.txt\nR r.txt\n? sub/f.txt\n? u.txt"));
    EXPECT_EQ(shownRows(), expectedRows());
    EXPECT_EQ(rowsBuiltHere(), built_here);
    EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), commands);
    EXPECT_EQ(ksHgConnectionUsesOnGuiThread(), connections);
}

class HgCommitWindowRefreshHeld : public HgCommitWindowRefresh, public testing::WithParamInterface<bool> {};

TEST_P(HgCommitWindowRefreshHeld, ALoadBehindAnotherOperationShowsTheNewerScanOnceTheWorkerIsFree) {
    const bool closed_meanwhile = GetParam();
    // The other project's pull holds the worker.
    select(S("other"));
    hgfx.write(hgfx.root(), S("arm"), "");
    QAction *pull = menuEntry(S("&Hg Actions"), S("Pull"));
    ASSERT_TRUE(pull);
    ASSERT_TRUE(ksWaitFor([&] { return pull->isEnabled(); }));
    pull->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return ks_test::pidIn(hgfx.root() + S("/held")) > 0; })) << logText();

    // A newer scan of the commit window's project, as a rescan's scan
    // publishes it; then the window's load, as that rescan's end asks it.
    hgfx.write(wc, S("b.txt"), "changed meanwhile\n");
    hgfx.write(wc, S("late.txt"), "late\n");
    const std::shared_ptr<HgProject> project = dialog->hg_project;
    std::thread scan([project] { project->updateState(S(".")); });
    scan.join();
    const quint64 commands = ksHgCommandsStartedOnGuiThread();
    const quint64 built_here = rowsBuiltHere();
    dialog->updateSingleton();
    if (closed_meanwhile)
        dialog->close();

    hgfx.write(hgfx.root(), S("release"), "go\n");
    ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(other); })) << logText();
    idle();
    EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), commands);
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, KsLevel::Error) << message.toStdString();
    if (closed_meanwhile) {
        EXPECT_TRUE(ksWaitFor([&] { return dialog.isNull(); }));
        EXPECT_FALSE(app->hasSingleton(HgMainWindowActions::commit_key));
        return;
    }
    ASSERT_FALSE(dialog.isNull());
    EXPECT_EQ(shownRows(), expectedRows());
    EXPECT_TRUE(shownRows().contains(S("? late.txt")));
    EXPECT_EQ(rowsBuiltHere(), built_here);
}

INSTANTIATE_TEST_SUITE_P(Window, HgCommitWindowRefreshHeld, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ClosedMeanwhile" : "StaysOpen");
                         });

}  // namespace
