// A repository that has no commit yet, through the main window: the file
// is added and committed from the program, and the next commit follows.
#include "tests/hg/ks_hg_window_fixture.h"

#include "hg/ks_hg_commit_dialog.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

namespace {

using ks_test::ksWaitFor;

// Takes a repository from no commit at all to two commits by way of the main window's own menu
// entries and commit dialog. Each result is read back with hg's log and status rather than from
// the window. The file is added, committed, changed on disk and committed again, with a table
// refresh before the second commit so that the window knows of the change.
class HgNewRepository : public HgWindowBase {
protected:
    QString field(const QString &rev, const QString &templ) const {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), rev, QStringLiteral("-T"), templ});
    }

    // Commits what the window marks with message, through its OK.
    void commitThroughTheWindow(const QString &message) {
        trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
        // The open dialog is found through the application's singleton registry under commit_key.
        auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
        ASSERT_NE(dialog, nullptr);
        idle();
        dialog->message->setPlainText(message);
        ASSERT_TRUE(ksWaitFor([&] { return dialog->ok_button->isEnabled(); }));
        // The QPointer turns null once the dialog is destroyed, which is what the wait below looks
        // for. The plain dialog pointer must not be used after that.
        QPointer<KsHgCommitDialog> gone(dialog);
        dialog->ok_button->click();
        ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
        idle();
    }

    void noTracebackNorError() const {
        for (const auto &[level, text] : logged->records) {
            EXPECT_FALSE(text.contains(QStringLiteral("Traceback"))) << text.toStdString();
            EXPECT_LT(level, int(KsLogLevel::Error)) << text.toStdString();
        }
    }

    QString repo;
};

TEST_F(HgNewRepository, TakesItsFirstCommitAndTheNextThroughTheCommitWindow) {
    repo = hgfx.newRepo(QStringLiteral("fresh"));
    hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
    addHg(QStringLiteral("fresh"), repo);
    open();
    select(QStringLiteral("fresh"));
    selectRows({QStringLiteral("a.txt")});
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Add"));
    // Waits on hg's own status, so the commit does not start before the add has reached the
    // repository.
    ASSERT_TRUE(ksWaitFor([&] {
        return hgfx.hgText(repo, {QStringLiteral("status")}) == QStringLiteral("A a.txt");
    })) << logText();

    commitThroughTheWindow(QStringLiteral("first"));
    ASSERT_EQ(field(QStringLiteral("tip"), QStringLiteral("{rev}|{desc}|{files}")), QStringLiteral("0|first|a.txt"))
        << logText();
    EXPECT_TRUE(logged->has(QStringLiteral("Committed \"first\" as 0:") +
                            field(QStringLiteral("0"), QStringLiteral("{node}"))))
        << logText();

    hgfx.write(repo, QStringLiteral("a.txt"), "one\ntwo\n");
    // The file was written behind the window's back, so the table is refreshed before the commit
    // dialog opens.
    EXPECT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    commitThroughTheWindow(QStringLiteral("second"));
    EXPECT_EQ(field(QStringLiteral("tip"), QStringLiteral("{rev}|{desc}|{p1rev}")), QStringLiteral("1|second|0"))
        << logText();
    // The working copy's parent must have moved along with the new commit.
    EXPECT_EQ(field(QStringLiteral("."), QStringLiteral("{rev}")), QStringLiteral("1"));
    EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("status")}), QString());
    noTracebackNorError();
}

}  // namespace
