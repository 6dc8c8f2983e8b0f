// The git preference record and its tab, and the git credentials dialog.
#include "git/ks_git_login_dialog.h"
#include "git/ks_git_preferences.h"

#include "foundation/ks_app.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_preferences.h"
#include "shell/ks_scm_app.h"
#include "shell/ks_scm_preferences.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how the path of the git program is kept and edited, and how the dialog that asks for git
// credentials behaves. The first test takes a record through XML text and back; the fixture's
// tests put a fresh record under the application's preferences, where the tabs they build read and
// store it. The program that git commands run is shared state of its own, so the fixture clears it
// after each test. The dialog tests drive the widgets directly.
XmlPreferences gitScheme() {
    SchemeNodePtr root = ks_scm_preferences::ksScmSchemeNodes(
        {[](const SchemeNodePtr &nodes) { ks_git_preferences::setupPreferences(*nodes); }});
    return XmlPreferences(Scheme{root});
}

std::shared_ptr<GitPreferences> gitRecord(const PreferencesNodePtr &root) {
    return root->child<GitPreferences>(QStringLiteral("git"));
}

// The application's git record for one test; the previous one afterwards.
class GitPreferencesTabTest : public ::testing::Test {
protected:
    // Declared before saved, whose initializer reads it: members are set up in declaration order.
    KsApp *app = ksApp();
    PreferencesNodePtr saved = app->prefs->getChildNode(QStringLiteral("git"));
    std::shared_ptr<GitPreferences> record = std::make_shared<GitPreferences>();

    void SetUp() override { app->prefs->setChildNode(QStringLiteral("git"), record); }
    void TearDown() override {
        app->prefs->setChildNode(QStringLiteral("git"), saved);
        // One test sets this program; left in place, it would be what a later tab shows for an
        // empty record, instead of the bare name.
        ksGitSetProgram({});
    }
};

}  // namespace

TEST(GitPreferences, TheRecordRoundTripsThroughThePreferencesFile) {
    XmlPreferences xml = gitScheme();
    // No element "git": a record without program.
    PreferencesNodePtr loaded =
        xml.loadString(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<preferences/>\n"));
    ASSERT_NE(gitRecord(loaded), nullptr);
    EXPECT_FALSE(gitRecord(loaded)->program.has_value());
    EXPECT_TRUE(xml.saveToBytes(*loaded).contains("<git/>"));

    // Holds the characters XML reserves, &, <, > and both quotes, so a path written unescaped
    // would break the file or come back changed.
    const QString odd = QStringLiteral("/opt/a&b <c> \"d\" 'e'/bin/git");
    gitRecord(loaded)->program = odd;
    const QByteArray saved = xml.saveToBytes(*loaded);
    EXPECT_TRUE(saved.contains("<git program=\"/opt/a&amp;b &lt;c&gt; &quot;d&quot;")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("a&b")) << saved.toStdString();
    PreferencesNodePtr again = xml.loadBytes(saved);
    ASSERT_TRUE(gitRecord(again)->program.has_value());
    EXPECT_EQ(*gitRecord(again)->program, odd);

    // Clearing a program that was loaded has to remove the attribute, not leave it empty.
    gitRecord(again)->program.reset();
    EXPECT_TRUE(xml.saveToBytes(*again).contains("<git/>")) << xml.saveToBytes(*again).toStdString();
}

TEST_F(GitPreferencesTabTest, TheTabShowsTheProgramInUseAndStoresWhatItShows) {
    auto tabs = ks_git_preferences::getAllPreferenceTabs(qobject_cast<KsScmApp *>(app));
    ASSERT_EQ(tabs.size(), 1u);
    std::unique_ptr<KsTabBase> page(tabs[0]->tabPage());
    auto *tab = dynamic_cast<GitPreferencesTab *>(page.get());
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->name(), QStringLiteral("Git"));
    EXPECT_EQ(tab->browse_button->text(), QStringLiteral("Browse..."));
    // Without a program: what git commands run now, the bare name.
    EXPECT_EQ(tab->git_program->text(), QStringLiteral("git"));
    // Saving an untouched tab still writes what it shows: the record goes from no program to the
    // explicit name git.
    tab->savePreferences();
    EXPECT_EQ(record->program, std::optional<QString>(QStringLiteral("git")));

    tab->git_program->clear();
    tab->savePreferences();
    EXPECT_FALSE(record->program.has_value());

    // The text is kept as typed, blanks and all.
    tab->git_program->setText(QStringLiteral(" /opt/git "));
    tab->savePreferences();
    EXPECT_EQ(record->program, std::optional<QString>(QStringLiteral(" /opt/git ")));

    ksGitSetProgram(QStringLiteral("/usr/local/bin/git"));
    // With the record empty, the program in use fills the field; a recorded one wins over it, as
    // the second tab shows. Each check builds a new tab, because the first one holds edited text.
    record->program.reset();
    GitPreferencesTab shows_in_use(app);
    EXPECT_EQ(shows_in_use.git_program->text(), QStringLiteral("/usr/local/bin/git"));
    record->program = QStringLiteral("/opt/mine/git");
    GitPreferencesTab shows_record(app);
    EXPECT_EQ(shows_record.git_program->text(), QStringLiteral("/opt/mine/git"));
}

TEST_F(GitPreferencesTabTest, BrowsePicksAProgramAndCancelChangesNothing) {
    QTemporaryDir dir;
    // The dialog's directory is compared as text below, so links in the temporary path are
    // resolved first.
    const QString program = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/my-git");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // This file is never created: only its directory matters, as the place where the dialog should
    // open.
    record->program = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/old-git");
    GitPreferencesTab tab(app);

    // Cancel comes first, while the field still shows the recorded path; after a choice it would
    // hold the new one, and the check for no change would fail.
    for (bool choose : {false, true}) {
        SCOPED_TRACE(choose);
        QString opened_in;
        KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) {
            auto *fd = dynamic_cast<QFileDialog *>(&dialog);
            // Not an ASSERT, which returns without a value and so cannot be used in a lambda that
            // returns int.
            EXPECT_NE(fd, nullptr);
            if (!fd)
                return int(QDialog::Rejected);
            opened_in = fd->directory().absolutePath();
            if (choose) {
                fd->selectFile(program);
                // accept is protected in QFileDialog but public in QDialog; the call is virtual,
                // so the file dialog's own version still runs.
                static_cast<QDialog &>(*fd).accept();
            } else {
                fd->reject();
            }
            return fd->result();
        });
        tab.browse_button->click();
        EXPECT_EQ(opened_in, QFileInfo(dir.path()).canonicalFilePath());
        EXPECT_EQ(tab.git_program->text(), choose ? program : *record->program);
    }
}

TEST(GitCredentialsDialog, AGivenUserIsReadOnlyAndThePasswordIsAskedFor) {
    KsGitCredentialsDialog dialog(ksApp(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Git Credentials - Scm Kestrum"));
    dialog.setFields(QStringLiteral("http://me@127.0.0.1:8/r.git"), QStringLiteral("me"));
    EXPECT_EQ(dialog.url->text(), QStringLiteral("http://me@127.0.0.1:8/r.git"));
    EXPECT_EQ(dialog.url->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.username->text(), QStringLiteral("me"));
    EXPECT_TRUE(dialog.username->isReadOnly());
    EXPECT_EQ(dialog.focusWidget(), dialog.password);
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    dialog.password->setText(QStringLiteral("  pass word  "));
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // A password is sent as typed, blanks and all.
    EXPECT_EQ(dialog.getPassword(), QStringLiteral("  pass word  "));
    EXPECT_EQ(dialog.getUsername(), QStringLiteral("me"));
    // Masked: what the field shows is not the password.
    EXPECT_EQ(dialog.password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.password->displayText().contains(QStringLiteral("pass")));
}

TEST(GitCredentialsDialog, WithoutAUserOkFollowsBothFields) {
    KsGitCredentialsDialog dialog(ksApp(), nullptr);
    dialog.setFields(QStringLiteral("http://127.0.0.1:8/r.git"));
    EXPECT_FALSE(dialog.username->isReadOnly());
    EXPECT_EQ(dialog.focusWidget(), dialog.username);
    // Untouched, OK is as the dialog made it.
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // One dialog goes through the steps in order. Blanks alone count as empty in either field, so
    // "me" with three blanks leaves OK off, while blanks around text do not.
    const struct {
        const char *user;
        const char *password;
        bool ok;
    } steps[] = {
        {"me", "", false}, {"me", "pw", true}, {"me", "   ", false}, {"  ", "pw", false}, {" me ", " pw ", true},
    };
    for (const auto &s : steps) {
        dialog.username->setText(QString::fromUtf8(s.user));
        dialog.password->setText(QString::fromUtf8(s.password));
        EXPECT_EQ(dialog.ok_button->isEnabled(), s.ok) << s.user << "/" << s.password;
    }
    // The last step typed both values with blanks around them: the user name comes back trimmed,
    // the password as typed.
    EXPECT_EQ(dialog.getUsername(), QStringLiteral("me"));
    EXPECT_EQ(dialog.getPassword(), QStringLiteral(" pw "));

    KsScopedModalRunner runner([](QDialog &d, const std::function<int()> &) {
        d.reject();
        return d.result();
    });
    EXPECT_EQ(dialog.exec(), int(QDialog::Rejected));
}
