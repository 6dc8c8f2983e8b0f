// What the Mercurial window does when hg refuses: a commit refused by a hook
// or for want of a user name, a pull whose update would merge into
// uncommitted changes, and file operations on names that are not UTF-8.
#include "tests/hg/ks_hg_window_fixture.h"
#include "tests/support/ks_look_alike_names.h"
#include "tests/support/ks_shown_state.h"

#include "hg/ks_hg_commit_dialog.h"

#include "foundation/ks_file_name.h"
#include "foundation/ks_url_mask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPointer>
#include <QPushButton>

#include <cstdio>
#include <map>

namespace {

QString S(const char *text) { return QString::fromUtf8(text); }

class HgRefusals : public HgWindowBase {
protected:
    // A repository with one commit and a.txt changed.
    QString changedRepo(const QString &name = QStringLiteral("repo")) {
        const QString repo = hgfx.newRepo(name);
        hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
        hgfx.commitAll(repo, QStringLiteral("base"));
        hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
        return repo;
    }
    void openOn(const QString &repo) {
        addHg(QStringLiteral("hgp"), repo);
        open();
        select(QStringLiteral("hgp"));
        idle();
    }
    KsHgCommitDialog *commitWindow() const {
        return dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    }
    // The texts the window shows in its labels.
    static QString labelTexts(QWidget *window) {
        QStringList texts;
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisibleTo(window))
                texts << label->text();
        return texts.join(u'\n');
    }
    QString tipDesc(const QString &repo) const {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                  QStringLiteral("-T"), QStringLiteral("{desc}")});
    }
    int linesContaining(const QString &text) const {
        int count = 0;
        for (const auto &[level, message] : logged->records)
            count += message.contains(text) ? 1 : 0;
        return count;
    }
    void expectNoTraceback() const {
        for (const auto &[level, message] : logged->records) {
            EXPECT_FALSE(message.contains(QStringLiteral("Traceback"))) << message.toStdString();
            EXPECT_FALSE(message.contains(QStringLiteral("KsError"))) << message.toStdString();
        }
    }
    // Presses OK and waits until the commit is over: the window is gone,
    // or registered again after a refusal.
    void pressOk(KsHgCommitDialog *dialog) {
        ASSERT_TRUE(dialog->ok_button->isEnabled());
        const size_t before = logged->records.size();
        dialog->ok_button->click();
        ASSERT_TRUE(ksWaitFor([&] { return logged->records.size() > before; })) << logText();
        idle();
    }
};

TEST_F(HgRefusals, ACommitRefusedByAHookKeepsItsWindowForTheNextOk) {
    const QString repo = changedRepo();
    const QString flag = hgfx.root() + QStringLiteral("/refuse.flag");
    hgfx.write(hgfx.root(), QStringLiteral("refuse.flag"), "up\n");
    hgfx.write(repo, QStringLiteral(".hg/hgrc"),
               "[hooks]\npretxncommit.policy = test ! -e '" + flag.toUtf8() +
                   "' || { echo 'refused by the policy hook'; exit 1; }\n");
    openOn(repo);

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    KsHgCommitDialog *dialog = commitWindow();
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("Held by the hook"));
    pressOk(dialog);
    // Nothing committed; the one window is registered again with its
    // message, and says why in hg's words, as the log does once.
    EXPECT_EQ(tipDesc(repo), QStringLiteral("base"));
    ASSERT_EQ(commitWindow(), dialog) << logText();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->getMessage(), QStringLiteral("Held by the hook"));
    EXPECT_TRUE(labelTexts(dialog).contains(QStringLiteral("pretxncommit.policy hook exited with status 1")))
        << labelTexts(dialog).toStdString();
    EXPECT_EQ(linesContaining(QStringLiteral("pretxncommit.policy hook exited with status 1")), 1) << logText();
    // Commit… raises it rather than open a second one.
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    EXPECT_EQ(commitWindow(), dialog);

    // The hook lets it pass now: the same window commits and closes.
    ASSERT_TRUE(QFile::remove(flag));
    QPointer<KsHgCommitDialog> gone(dialog);
    pressOk(dialog);
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    EXPECT_EQ(tipDesc(repo), QStringLiteral("Held by the hook"));
    EXPECT_FALSE(app->hasSingleton(HgMainWindowActions::commit_key));
    expectNoTraceback();
}

// A hook that refuses says why, on either stream: its words reach the
// window and the log with hg's own, in the order they were written, and a
// URL's login in them is masked.
TEST_F(HgRefusals, AHookThatRefusesIsHeardInItsOwnWords) {
    const QString python_hook = hgfx.root() + QStringLiteral("/fmt_hook.py");
    hgfx.write(hgfx.root(), QStringLiteral("fmt_hook.py"),
               "def check(ui, repo, **kwargs):\n"
               "    ui.write(b'out one\\n')\n"
               "    ui.warn(b'err two\\n')\n"
               "    ui.write(b'out three\\n')\n"
               "    return True\n");
    const QString exited = QStringLiteral("abort: precommit.fmt hook exited with status 1");
    struct Case {
        const char *label;
        QByteArray hook;  // the precommit hook as .hg/hgrc names it
        QStringList said;
    };
    const auto lines = [](std::initializer_list<QString> said) { return QStringList(said); };
    const Case cases[] = {
        {"standard error", "echo 'file.c is not formatted' >&2; exit 1",
         lines({QStringLiteral("file.c is not formatted"), exited})},
        {"standard output", "echo 'file.c is not formatted'; exit 1",
         lines({QStringLiteral("file.c is not formatted"), exited})},
        {"both streams, interleaved",
         "echo 'out one'; echo 'err two' >&2; echo 'out three'; echo 'err four' >&2; exit 1",
         lines({QStringLiteral("out one"), QStringLiteral("err two"), QStringLiteral("out three"),
                QStringLiteral("err four"), exited})},
        {"hg's two channels, interleaved", "python:" + python_hook.toUtf8() + ":check",
         lines({QStringLiteral("out one"), QStringLiteral("err two"), QStringLiteral("out three"),
                QStringLiteral("abort: precommit.fmt hook failed")})},
        {"a URL with a login", "echo 'rules at http://fmt:s3cret@127.0.0.1/rules' >&2; exit 1",
         lines({ksMaskUrls(QStringLiteral("rules at http://fmt:s3cret@127.0.0.1/rules")), exited})},
    };
    // The first commit of a new repository.
    const QString repo = hgfx.newRepo();
    hgfx.write(repo, QStringLiteral("file.c"), "int x;\n");
    hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("file.c")});
    openOn(repo);
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    KsHgCommitDialog *dialog = commitWindow();
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("Held by the hook"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        hgfx.write(repo, QStringLiteral(".hg/hgrc"), "[hooks]\nprecommit.fmt = " + c.hook + "\n");
        const size_t before = logged->records.size();
        pressOk(dialog);
        ASSERT_EQ(commitWindow(), dialog) << logText();
        EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-T"), QStringLiteral("x")}), QString());
        EXPECT_EQ(dialog->feedback->text(), c.said.join(u'\n'));
        // The same lines in the log, in order, each once.
        QStringList errors;
        for (size_t i = before; i < logged->records.size(); ++i)
            if (logged->records[i].first >= int(KsLogLevel::Error))
                errors << logged->records[i].second;
        EXPECT_EQ(errors.join(u'\n'), c.said.join(u'\n')) << logText();
        for (const auto &[level, message] : logged->records)
            EXPECT_FALSE(message.contains(QStringLiteral("s3cret"))) << message.toStdString();
        EXPECT_FALSE(dialog->feedback->text().contains(QStringLiteral("s3cret")));
    }
    expectNoTraceback();
}

// hg reads its configuration when its server starts: a user name set after
// a refusal must reach the next OK, in the user's file as in one it includes.
TEST_F(HgRefusals, AUserNameSetAfterTheRefusalIsUsedByTheNextOk) {
    const QString home = hgfx.root() + QStringLiteral("/user-home");
    QDir().mkpath(home);
    const QString hgrc = home + QStringLiteral("/.hgrc");
    hgfx.write(home, QStringLiteral(".hgrc"), "%include extra.rc\n");
    hgfx.write(home, QStringLiteral("extra.rc"), "");
    hg_factory->project_environment = {
        {QStringLiteral("HOME"), home}, {QStringLiteral("HGRCPATH"), hgrc}, {QStringLiteral("EMAIL"), QString()}};
    const QString repo = changedRepo();
    openOn(repo);
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    KsHgCommitDialog *dialog = commitWindow();
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("By a named user"));

    struct Step {
        const char *file;  // where the name is set after the refusal
        const char *user;
    };
    for (const Step &step : {Step{".hgrc", "Home User <home@example.com>"}, Step{"extra.rc", "Included <inc@x>"}}) {
        SCOPED_TRACE(step.file);
        hgfx.write(home, QStringLiteral(".hgrc"), "%include extra.rc\n");
        hgfx.write(home, QStringLiteral("extra.rc"), "");
        hgfx.write(repo, QStringLiteral("a.txt"), QByteArray("changed for ") + step.file + "\n");
        ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
        idle();
        if (!dialog) {
            trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
            dialog = commitWindow();
            ASSERT_NE(dialog, nullptr);
            idle();
            dialog->message->setPlainText(QStringLiteral("By a named user"));
        }
        const QString before = tipDesc(repo);
        pressOk(dialog);
        ASSERT_EQ(commitWindow(), dialog) << logText();
        EXPECT_TRUE(labelTexts(dialog).contains(QStringLiteral("no username supplied")));
        EXPECT_EQ(tipDesc(repo), before);

        const QByteArray line = QByteArray("[ui]\nusername = ") + step.user + "\n";
        if (QByteArray(step.file) == ".hgrc")
            hgfx.write(home, QStringLiteral(".hgrc"), "%include extra.rc\n" + line);
        else
            hgfx.write(home, QStringLiteral("extra.rc"), line);
        QPointer<KsHgCommitDialog> gone(dialog);
        pressOk(dialog);
        ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
        dialog = nullptr;
        EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                     QStringLiteral("-T"), QStringLiteral("{author}")}),
                  QString::fromUtf8(step.user));
    }
    expectNoTraceback();
}

// A user name set in a file the user's configuration includes, however
// hg's own help spells the include, reaches the next OK.
struct IncludeCase {
    const char *name;
    QByteArray hgrc;                      // the user's file
    std::map<QString, QByteArray> files;  // below home, before the refusal
    QString named_in;                     // below home: where the name is set after it
};

class HgIncludedUserName : public HgRefusals, public testing::WithParamInterface<IncludeCase> {};

TEST_P(HgIncludedUserName, IsUsedByTheNextOk) {
    const IncludeCase &c = GetParam();
    const QString home = hgfx.root() + QStringLiteral("/user-home");
    QDir().mkpath(home + QStringLiteral("/conf"));
    const QString hgrc = home + QStringLiteral("/.hgrc");
    hgfx.write(home, QStringLiteral(".hgrc"), c.hgrc);
    for (const auto &[name, content] : c.files)
        hgfx.write(home, name, content);
    hg_factory->project_environment = {{QStringLiteral("HOME"), home},
                                       {QStringLiteral("HGRCPATH"), hgrc},
                                       {QStringLiteral("EMAIL"), QString()},
                                       {QStringLiteral("KS_CONF"), home + QStringLiteral("/conf")}};
    const QString repo = changedRepo();
    openOn(repo);
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    QPointer<KsHgCommitDialog> dialog = commitWindow();
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("By a named user"));
    pressOk(dialog);
    ASSERT_EQ(commitWindow(), dialog) << logText();
    EXPECT_TRUE(dialog->feedback->text().contains(QStringLiteral("no username supplied")));
    EXPECT_EQ(tipDesc(repo), QStringLiteral("base"));

    const QByteArray user("Included <inc@example.com>");
    hgfx.write(home, c.named_in, "[ui]\nusername = " + user + "\n");
    pressOk(dialog);
    ASSERT_TRUE(ksWaitFor([&] { return dialog.isNull(); })) << dialog->feedback->text().toStdString();
    EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                 QStringLiteral("-T"), QStringLiteral("{author}")}),
              QString::fromUtf8(user));
    expectNoTraceback();
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, HgIncludedUserName,
    testing::Values(
        IncludeCase{
            "dollar_home", "%include $HOME/extra.rc\n", {{QStringLiteral("extra.rc"), ""}}, QStringLiteral("extra.rc")},
        IncludeCase{"braced_home",
                    "%include ${HOME}/extra.rc\n",
                    {{QStringLiteral("extra.rc"), ""}},
                    QStringLiteral("extra.rc")},
        IncludeCase{"another_variable",
                    "%include $KS_CONF/extra.rc\n",
                    {{QStringLiteral("conf/extra.rc"), ""}},
                    QStringLiteral("conf/extra.rc")},
        IncludeCase{"a_tab", "%include\textra.rc\n", {{QStringLiteral("extra.rc"), ""}}, QStringLiteral("extra.rc")},
        IncludeCase{"several_blanks",
                    "%include  \t  extra.rc  \n",
                    {{QStringLiteral("extra.rc"), ""}},
                    QStringLiteral("extra.rc")},
        IncludeCase{"tilde", "%include ~/extra.rc\n", {{QStringLiteral("extra.rc"), ""}}, QStringLiteral("extra.rc")},
        IncludeCase{"relative_in_a_folder",
                    "%include conf/extra.rc\n",
                    {{QStringLiteral("conf/extra.rc"), ""}},
                    QStringLiteral("conf/extra.rc")},
        IncludeCase{"nested_relative_to_the_including_file",
                    "%include conf/a.rc\n",
                    {{QStringLiteral("conf/a.rc"), "%include\tnested.rc\n"}, {QStringLiteral("conf/nested.rc"), ""}},
                    QStringLiteral("conf/nested.rc")},
        IncludeCase{"a_file_made_after_the_refusal", "%include\tlater.rc\n", {}, QStringLiteral("later.rc")}),
    [](const testing::TestParamInfo<IncludeCase> &info) { return std::string(info.param.name); });

TEST_F(HgRefusals, APullNeverMergesIntoUncommittedChanges) {
    const QString server = changedRepo(QStringLiteral("server"));
    hgfx.hg(server, {QStringLiteral("revert"), QStringLiteral("-q"), QStringLiteral("--all")});
    const QString repo = hgfx.root() + QStringLiteral("/local");
    hgfx.hg(server, {QStringLiteral("clone"), QStringLiteral("-q"), server, repo});
    // The peer changes a.txt; the working copy has its own change of it.
    hgfx.write(server, QStringLiteral("a.txt"), "from the server\n");
    hgfx.commitAll(server, QStringLiteral("server side"));
    hgfx.write(repo, QStringLiteral("a.txt"), "my clean text\n");
    openOn(repo);
    const QString parent_before =
        hgfx.hgText(repo, {QStringLiteral("parents"), QStringLiteral("-T"), QStringLiteral("{rev}")});

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] {
        return window->status_progress->text().isEmpty() && tipDesc(repo) == QStringLiteral("server side");
    })) << logText();
    ASSERT_TRUE(ksWaitFor([&] { return linesContaining(QStringLiteral("the working copy was not updated")) > 0; }))
        << logText();
    idle();
    // Pulled, but the working copy is as the user left it.
    QFile file(repo + QStringLiteral("/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("my clean text\n"));
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/a.txt.orig")));
    EXPECT_EQ(hgfx.hgText(repo, {QStringLiteral("parents"), QStringLiteral("-T"), QStringLiteral("{rev}")}),
              parent_before);
    EXPECT_EQ(linesContaining(QStringLiteral("the working copy was not updated")), 1) << logText();
    EXPECT_EQ(linesContaining(QStringLiteral("conflicting changes")), 1) << logText();
    expectNoTraceback();

    // Without the conflicting change the next pull's update goes ahead.
    hgfx.hg(repo,
            {QStringLiteral("revert"), QStringLiteral("-q"), QStringLiteral("--all"), QStringLiteral("--no-backup")});
    hgfx.write(server, QStringLiteral("b.txt"), "more\n");
    hgfx.commitAll(server, QStringLiteral("more from the server"));
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(ksWaitFor([&] { return QFileInfo::exists(repo + QStringLiteral("/b.txt")); })) << logText();
    idle();
    EXPECT_EQ(linesContaining(QStringLiteral("the working copy was not updated")), 1);
}

// Writes a file whose name is the bytes given, below folder.
void writeRaw(const QString &folder, const QByteArray &name, const char *text) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    FILE *f = std::fopen(path.constData(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

bool existsRaw(const QString &folder, const QByteArray &name) {
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    FILE *f = std::fopen(path.constData(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Two names that print alike: every operation acts on the row's own file.
TEST_F(HgRefusals, NamesThatAreNotUtf8AreActedOnByTheirOwnBytes) {
    const QString repo = changedRepo();
    const QByteArray raw("bad\xff.txt"), lookalike("bad\xef\xbf\xbd.txt");
    writeRaw(repo, raw, "raw\n");
    writeRaw(repo, lookalike, "look-alike\n");
    openOn(repo);
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    act->are_you_sure_delete = [](const QStringList &) { return true; };
    act->are_you_sure_revert = [](const QStringList &) { return true; };
    const QString raw_row = ksDecodeFileName(raw);
    auto status = [&] { return hgfx.hg(repo, {QStringLiteral("status"), QStringLiteral("--print0")}); };

    selectRows({raw_row});
    ASSERT_EQ(window->table_view->tableSelectedFiles(), QStringList{raw_row});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgAdd_Bg(); }));
    idle();
    EXPECT_TRUE(status().contains("A " + raw + '\0')) << status().toStdString();
    EXPECT_TRUE(status().contains("? " + lookalike + '\0')) << status().toStdString();

    // Deleting the added row forgets it and deletes its own file.
    selectRows({raw_row});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDelete_Bg(); }));
    idle();
    EXPECT_FALSE(existsRaw(repo, raw));
    EXPECT_TRUE(existsRaw(repo, lookalike));
    EXPECT_FALSE(status().contains(raw)) << status().toStdString();

    // Committed and then removed: hg's remove, on that file.
    writeRaw(repo, raw, "raw again\n");
    // (Named by a pattern: an argument of text could not carry the byte.)
    hgfx.hg(repo, {QStringLiteral("add"), QStringLiteral("glob:bad?.txt")});
    hgfx.hg(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("odd name"),
                   QStringLiteral("glob:bad?.txt")});
    EXPECT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    idle();
    selectRows({raw_row});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDelete_Bg(); }));
    idle();
    EXPECT_TRUE(status().contains("R " + raw + '\0')) << status().toStdString();
    EXPECT_TRUE(existsRaw(repo, lookalike));
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();
}

// Names that print alike, all committed and then changed: the scan lists
// each as a row of its own, and a Revert of one row reverts that file alone,
// by its own bytes.
TEST_F(HgRefusals, LookAlikeNamesAreListedAndRevertedEachOnItsOwn) {
    const QString repo = hgfx.newRepo(QStringLiteral("alike"));
    const auto &names = ks_test::lookAlikeNames();
    std::map<QByteArray, QByteArray> content;
    for (const auto &name : names)
        ASSERT_TRUE(ks_test::writeRawFile(repo, name.bytes, "committed " + name.bytes)) << name.label;
    hgfx.commitAll(repo, QStringLiteral("base"));
    for (const auto &name : names) {
        content[name.bytes] = "edited " + name.bytes;
        ASSERT_TRUE(ks_test::writeRawFile(repo, name.bytes, content[name.bytes])) << name.label;
    }
    openOn(repo);
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    act->are_you_sure_revert = [](const QStringList &) { return true; };

    QStringList rows, expected;
    QAbstractItemModel *model = window->table_view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, KsScmTableModel::col_name).data().toString();
    for (const auto &name : names)
        expected << ksDecodeFileName(name.bytes);
    rows.sort();
    expected.sort();
    EXPECT_EQ(rows, expected);

    for (const auto &name : names) {
        SCOPED_TRACE(name.label);
        const QString row = ksDecodeFileName(name.bytes);
        selectRows({row});
        ASSERT_EQ(window->table_view->tableSelectedFiles(), QStringList{row});
        trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Revert"));
        content[name.bytes] = "committed " + name.bytes;
        EXPECT_TRUE(ksWaitFor([&] { return ks_test::readRawFile(repo, name.bytes) == content[name.bytes]; }));
        idle();
        for (const auto &other : names)
            EXPECT_EQ(ks_test::readRawFile(repo, other.bytes), content[other.bytes]) << other.label;
    }
    for (const auto &[level, message] : logged->records)
        EXPECT_LT(level, int(KsLogLevel::Error)) << message.toStdString();
    for (const auto &name : names)
        if (!name.utf8)
            std::remove((QFile::encodeName(repo) + '/' + name.bytes).constData());
}

// A refused file operation is one line in hg's words, and the rest of the
// selection goes on.
TEST_F(HgRefusals, AFailedFileOperationLogsOneLine) {
    const QString repo = changedRepo();
    hgfx.write(repo, QStringLiteral("b.txt"), "b\n");
    hgfx.write(repo, QStringLiteral("u.txt"), "u\n");
    openOn(repo);
    window->table_view->setShowControlledAndNotChangedFiles(true);
    idle();
    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    act->are_you_sure_delete = [](const QStringList &) { return true; };
    // hg refuses to remove the modified file.
    selectRows({QStringLiteral("a.txt"), QStringLiteral("u.txt")});
    EXPECT_TRUE(ksRunRoutine([act] { return act->tableActionHgDelete_Bg(); }));
    idle();
    EXPECT_TRUE(QFileInfo::exists(repo + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/u.txt")));
    std::vector<QString> errors;
    for (const auto &[level, message] : logged->records)
        if (level >= int(KsLogLevel::Error))
            errors.push_back(message);
    ASSERT_EQ(errors.size(), 1u) << logText();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("not removing")) && errors[0].contains(QStringLiteral("a.txt")))
        << errors[0].toStdString();
    expectNoTraceback();
}

// A merge that `hg merge` on the command line left with a conflict: the
// table shows the file hg lists as unresolved with hg's letter U, not as a
// plain change; Commit is refused, and its last line names the way on,
// `hg resolve --mark`, after which the commit goes through. hg's resolve
// list is asked only while a merge is under way.
TEST_F(HgRefusals, AMergeLeftUnresolvedIsShownSoAndItsRefusedCommitSaysTheWayOn) {
    const QString repo = hgfx.newRepo(QStringLiteral("repo"));
    const QString file = QStringLiteral("a file.txt");
    hgfx.write(repo, file, "one\n");
    hgfx.write(repo, QStringLiteral("b.txt"), "b\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    hgfx.write(repo, file, "theirs\n");
    hgfx.write(repo, QStringLiteral("b.txt"), "b theirs\n");
    hgfx.commitAll(repo, QStringLiteral("theirs"));
    hgfx.hg(repo, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("0")});
    hgfx.write(repo, file, "ours\n");
    hgfx.commitAll(repo, QStringLiteral("ours"));
    // Counts every resolve command, the program's and the command line's.
    const QString counted = hgfx.root() + QStringLiteral("/resolves");
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), "[hooks]\npre-resolve.count = echo x >> '" + counted.toUtf8() + "'\n");
    auto resolves = [&] {
        QFile f(counted);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('x') : 0;
    };
    auto refresh = [&] { ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); })); };
    auto shown = [&] { return ks_test::shownFileRows(*window->table_view->table_model); };
    openOn(repo);
    EXPECT_EQ(resolves(), 0);

    int code = 0;
    hgfx.hg(repo, {QStringLiteral("merge"), QStringLiteral("--tool"), QStringLiteral("internal:merge"),
                   QStringLiteral("1")},
            &code);
    ASSERT_EQ(code, 1) << "the merge did not stop";
    hgfx.write(repo, file, "both\n");
    ASSERT_TRUE(QFile::remove(repo + u'/' + file + S(".orig")));
    ASSERT_EQ(hgfx.hgText(repo, {QStringLiteral("resolve"), QStringLiteral("--list")}), S("U ") + file);
    ASSERT_EQ(hgfx.hgText(repo, {QStringLiteral("status")}), S("M ") + file + S("\nM b.txt"));
    const int listed = resolves();
    refresh();
    EXPECT_EQ(resolves(), listed + 1);
    EXPECT_EQ(shown(), (QStringList{S("|M b.txt"), S("|U ") + file}));

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    KsHgCommitDialog *dialog = commitWindow();
    ASSERT_NE(dialog, nullptr);
    idle();
    EXPECT_EQ(ks_test::shownFileRows(*dialog->table_view->table_model), (QStringList{S("|M b.txt"), S("|U ") + file}));
    dialog->message->setPlainText(QStringLiteral("merged"));
    logged->records.clear();
    pressOk(dialog);
    ASSERT_EQ(commitWindow(), dialog) << logText();
    EXPECT_EQ(tipDesc(repo), QStringLiteral("ours"));
    const QString refusal = S("abort: unresolved merge conflicts (see 'hg help resolve')");
    const QString way_on = S("To commit the merge: resolve the conflict in a file.txt, run "
                             "\"hg resolve --mark 'a file.txt'\" in the project's folder, then Commit");
    const std::vector<std::pair<int, QString>> said{{int(KsLogLevel::Error), refusal},
                                                   {int(KsLogLevel::Warning), way_on}};
    std::vector<std::pair<int, QString>> lines;
    for (const auto &record : logged->records)
        if (record.first >= int(KsLogLevel::Warning))
            lines.push_back(record);
    EXPECT_EQ(lines, said) << logText();
    EXPECT_TRUE(labelTexts(dialog).contains(refusal + u'\n' + way_on)) << labelTexts(dialog).toStdString();

    // The way on, taken: the same window commits the merge.
    hgfx.hg(repo, {QStringLiteral("resolve"), QStringLiteral("--mark"), file});
    refresh();
    EXPECT_EQ(shown(), (QStringList{S("|M a file.txt"), S("|M b.txt")}));
    QPointer<KsHgCommitDialog> gone(dialog);
    pressOk(dialog);
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    EXPECT_EQ(tipDesc(repo), QStringLiteral("merged"));
    // No merge under way: no resolve list is asked.
    const int after = resolves();
    refresh();
    EXPECT_EQ(resolves(), after);
    EXPECT_EQ(shown(), (QStringList{S("| a file.txt"), S("| b.txt")}));
    expectNoTraceback();
}

// The way on that a refused commit tells is a command line the user runs as
// written: run by the shell in the project's folder, it marks every file it
// names, whatever the name, and the commit then lands.
TEST_F(HgRefusals, TheToldResolveMarksEveryFileWhateverItsName) {
    const QString repo = hgfx.newRepo(QStringLiteral("repo"));
    // An option's dash, a quote, one of hg's pattern kinds, a byte that is
    // not UTF-8.
    const std::vector<QByteArray> names{"-x.txt", "it's a file.txt", "re:a.txt", "bad\xff.txt"};
    auto writeAll = [&](const char *text) {
        for (const QByteArray &name : names)
            writeRaw(repo, name, text);
    };
    writeAll("one\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    writeAll("theirs\n");
    hgfx.commitAll(repo, QStringLiteral("theirs"));
    hgfx.hg(repo, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("0")});
    writeAll("ours\n");
    hgfx.commitAll(repo, QStringLiteral("ours"));
    openOn(repo);
    int code = 0;
    hgfx.hg(repo, {QStringLiteral("merge"), QStringLiteral("--tool"), QStringLiteral("internal:merge"),
                   QStringLiteral("1")},
            &code);
    ASSERT_EQ(code, 1) << "the merge did not stop";
    auto unresolved = [&] {
        return hgfx.hg(repo, {QStringLiteral("resolve"), QStringLiteral("--list"), QStringLiteral("-T"),
                              QStringLiteral("{ifeq(mergestatus, 'U', '{path}\\0')}")});
    };
    ASSERT_EQ(unresolved().count('\0'), qsizetype(names.size()));
    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    KsHgCommitDialog *dialog = commitWindow();
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("merged"));
    logged->records.clear();
    pressOk(dialog);
    ASSERT_EQ(commitWindow(), dialog) << logText();
    QString told;
    const QString before = S("run \""), after = S("\" in the project's folder");
    for (const auto &[level, message] : logged->records)
        if (level == int(KsLogLevel::Warning) && message.contains(before) && message.contains(after)) {
            const qsizetype start = message.indexOf(before) + before.size();
            told = message.mid(start, message.lastIndexOf(after) - start);
        }
    ASSERT_FALSE(told.isEmpty()) << logText();

    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const auto extra = hgfx.environment();
    for (auto it = extra.begin(); it != extra.end(); ++it)
        env.insert(it.key(), it.value());
    if (const QFileInfo hg(ksHgProgram()); hg.isAbsolute())
        env.insert(QStringLiteral("PATH"), hg.absolutePath() + u':' + env.value(QStringLiteral("PATH")));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(repo);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), told});
    ASSERT_TRUE(shell.waitForStarted(30000));
    ASSERT_TRUE(shell.waitForFinished(30000));
    EXPECT_EQ(shell.exitCode(), 0) << told.toStdString() << ": " << shell.readAllStandardError().toStdString();
    EXPECT_EQ(unresolved(), QByteArray()) << told.toStdString();

    ASSERT_TRUE(ksRunRoutine([this] { return window->updateTableView_Bg(std::nullopt); }));
    QPointer<KsHgCommitDialog> gone(dialog);
    pressOk(dialog);
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    EXPECT_EQ(tipDesc(repo), QStringLiteral("merged"));
    expectNoTraceback();
}

}  // namespace
