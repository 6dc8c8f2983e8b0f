// The Mercurial backend through the program's main window, offscreen, on
// real repositories.
#include "tests/shell/ks_mainwin_fixture.h"
#include "tests/support/ks_hg_fixture.h"

#include "hg/ks_hg_factory.h"
#include "hg/ks_hg_status_view.h"
#include "hg/ks_hg_ui_actions.h"

#include <QItemSelectionModel>
#include <QPlainTextEdit>
#include <QStandardPaths>

namespace {

class HgWindow : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        auto factory = std::make_shared<KsHgFactory>();
        factory->project_environment = hgfx.environment();
        hg_factory = factory;
        factories.reset();
        factories = std::make_unique<KsScopedFactories>(KsScmFactories{factory});
        repo = hgfx.newRepo();
        hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
        hgfx.write(repo, QStringLiteral("b.txt"), "two\n");
        hgfx.commitAll(repo, QStringLiteral("base"));
        hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
        hgfx.write(repo, QStringLiteral("c.txt"), "added\n");
        hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("c.txt")});
        hgfx.write(repo, QStringLiteral("u.txt"), "untracked\n");
        auto record = std::make_shared<Project>(QStringLiteral("hgp"));
        record->scm_type = QStringLiteral("hg");
        record->path = repo;
        app->prefs->addProject(record);
        open();
        select(QStringLiteral("hgp"));
        // Every file, also the controlled ones that did not change.
        window->table_view->setShowControlledAndNotChangedFiles(true);
        idle();
    }

    HgMainWindowActions *actions() const {
        KsMainWindowComponents *c = window->uiComponents(QStringLiteral("hg"));
        return c ? static_cast<HgMainWindowActions *>(c->ui_actions.get()) : nullptr;
    }

    void selectRows(const QStringList &names) {
        QItemSelectionModel *sel = window->table_view->selectionModel();
        sel->clearSelection();
        QAbstractItemModel *model = window->table_view->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->index(row, KsScmTableModel::col_name).data().toString();
            if (names.contains(name))
                sel->select(model->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        window->setFocusIsIn(QStringLiteral("table"));
    }

    QString status() const { return hgfx.hgText(repo, {QStringLiteral("status")}); }

    KsHgFixture hgfx;
    std::shared_ptr<KsHgFactory> hg_factory;
    QString repo;
};

TEST_F(HgWindow, StartsWithTheHgMenusAndColumns) {
    EXPECT_NE(menuOf(QStringLiteral("&Hg Information")), nullptr);
    EXPECT_NE(menuOf(QStringLiteral("&Hg Actions")), nullptr);
    for (const QString &bar : {QStringLiteral("hg logo"), QStringLiteral("hg info"), QStringLiteral("hg state")})
        EXPECT_NE(toolBar(bar), nullptr) << bar.toStdString();
    EXPECT_TRUE(window->table_view->isColumnHidden(KsScmTableModel::col_staged));
    EXPECT_FALSE(window->table_view->isColumnHidden(KsScmTableModel::col_status));
    EXPECT_TRUE(logged->has(QStringLiteral("Hg using program ") + QStandardPaths::findExecutable(QStringLiteral("hg"))));
}

TEST_F(HgWindow, EnablersOverTheSelection) {
    struct Case {
        QString focus;
        QStringList rows;
        bool add, revert, diff;
    };
    const Case cases[] = {
        {QStringLiteral("tree"), {}, true, true, true},
        {QStringLiteral("table"), {}, false, false, true},
        {QStringLiteral("table"), {QStringLiteral("u.txt")}, true, false, false},
        {QStringLiteral("table"), {QStringLiteral("a.txt")}, false, true, true},
        // An added file has no manifest entry yet.
        {QStringLiteral("table"), {QStringLiteral("c.txt")}, true, true, false},
        {QStringLiteral("table"), {QStringLiteral("b.txt")}, false, false, false},
        {QStringLiteral("table"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, false, false, false},
        {QStringLiteral("table"), {QStringLiteral("a.txt"), QStringLiteral("c.txt")}, false, true, false},
    };
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    for (const Case &c : cases) {
        selectRows(c.rows);
        window->setFocusIsIn(c.focus);
        const std::string what = (c.focus + u' ' + c.rows.join(u',')).toStdString();
        EXPECT_EQ(act->enablerHgFilesAdd(), c.add) << what;
        EXPECT_EQ(act->enablerHgFilesRevert(), c.revert) << what;
        EXPECT_EQ(act->enablerHgDiffHeadVsWorking(), c.diff) << what;
        EXPECT_EQ(act->enablerHgDiffSmart(), c.diff) << what;
        EXPECT_TRUE(act->enablerHgCommit()) << what;
        EXPECT_TRUE(act->enablerHgPush()) << what;
        EXPECT_TRUE(act->enablerTableHgAnnotate()) << what;
        EXPECT_FALSE(act->enablerTableHgDiffLogHistory()) << what;
    }
}

TEST_F(HgWindow, DeleteForgetsAnAddedFileAndGoesOnAfterARefusal) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    QStringList asked;
    act->are_you_sure_delete = [&](const QStringList &paths) {
        asked = paths;
        return true;
    };
    selectRows({QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("u.txt")});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDelete_Bg(); }, 20000));
    idle();
    EXPECT_EQ(asked.size(), 3);
    // The modified file is refused and stays; the others are gone, and the
    // added one is not left behind as a missing file.
    EXPECT_TRUE(QFile::exists(repo + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/c.txt")));
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/u.txt")));
    EXPECT_EQ(status().trimmed(), QStringLiteral("M a.txt"));
    bool refusal = false;
    for (const auto &[level, message] : logged->records)
        refusal = refusal || message.contains(QStringLiteral("returned with exit code"));
    EXPECT_TRUE(refusal);
    // The refresh ran: the table no longer lists the deleted files.
    selectRows({QStringLiteral("c.txt"), QStringLiteral("u.txt")});
    EXPECT_TRUE(window->table_view->selectionModel()->selectedRows().isEmpty());
}

TEST_F(HgWindow, RevertAnsweredNoChangesNothingYesReverts) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    for (const bool answer : {false, true}) {
        act->are_you_sure_revert = [answer](const QStringList &) { return answer; };
        selectRows({QStringLiteral("a.txt")});
        EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgRevert_Bg(); }, 20000));
        idle();
        EXPECT_EQ(status().contains(QStringLiteral("M a.txt")), !answer) << answer;
    }
}

TEST_F(HgWindow, AddPutsAnUntrackedFileUnderControl) {
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    selectRows({QStringLiteral("u.txt")});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgAdd_Bg(); }, 20000));
    idle();
    EXPECT_TRUE(status().contains(QStringLiteral("A u.txt")));
}

TEST_F(HgWindow, PushWithNothingToPushSaysNoChanges) {
    const QString remote = hgfx.newRepo(QStringLiteral("remote"));
    hgfx.hg(repo, {QStringLiteral("push"), remote});
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + remote.toUtf8() + "\n");
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    EXPECT_TRUE(ksRunRoutine([act] { return act->treeActionHgPush_Bg(); }, 20000));
    EXPECT_TRUE(logged->has(QStringLiteral("Push: no changes")));
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();
}

TEST(HgStatusView, PanesListCommitsReversedAndFilesSorted) {
    auto commit = [](int rev, const QString &message) {
        KsHgLogBasic log;
        log.rev = rev;
        log.message = message;
        return log;
    };
    std::vector<KsHgLogBasic> outgoing{commit(3, QStringLiteral("first\nmore")), commit(4, QStringLiteral("second"))};
    std::vector<KsHgLogBasic> incoming;
    KsHgStatusView view(scmTestApp(), QStringLiteral("Status for x"));
    view.setStatus(outgoing, incoming,
                   {{QStringLiteral("New file"), QStringLiteral("z")},
                    {QStringLiteral("Modified"), QStringLiteral("m")},
                    {QStringLiteral("Deleted"), QStringLiteral("d2")},
                    {QStringLiteral("Deleted"), QStringLiteral("d1")}},
                   {});
    EXPECT_EQ(view.outgoing_text->toPlainText(), QStringLiteral("\"second\": r4\n\"first\": r3"));
    EXPECT_EQ(outgoing.front().rev, 4);
    EXPECT_EQ(view.incoming_text->toPlainText(), QString());
    EXPECT_EQ(view.modified_text->toPlainText(),
              QStringLiteral("Deleted: d1\nDeleted: d2\nModified: m\nNew file: z"));
    EXPECT_EQ(view.untracked_text->toPlainText(), QString());
}

}  // namespace
