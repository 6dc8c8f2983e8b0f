// The login and certificate dialogs, and the prompts that run them.
#include "svn/ks_svn_login_dialog.h"
#include "svn/ks_svn_server_trust_dialog.h"

#include "tests/support/ks_test_util.h"

#include "foundation/ks_app.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Checks the login and certificate dialogs on two levels. Some tests build a dialog directly and
// read or set its fields, with no modal loop, to fix when OK is enabled, what the getters return
// and which widgets exist. The last test goes through ksSvnLoginByDialog and ksSvnTrustByDialog,
// where a KsScopedModalRunner gives the result code in place of a person, and checks what ends up
// in the answer structs. Widgets without a public member are found by object name or by type.
QString S(const char *text) { return QString::fromUtf8(text); }

TEST(SvnLoginDialog, OkFollowsBothFields) {
    KsSvnGetLoginDialog dialog(KsApp::instance(), nullptr, S("<svn://h:3690> realm"), S("alice"), true);
    EXPECT_EQ(dialog.windowTitle(), S("Svn Credentials - Scm Kestrum"));
    EXPECT_EQ(dialog.username->text(), S("alice"));
    EXPECT_EQ(dialog.password->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(dialog.save_credentials);
    EXPECT_FALSE(dialog.save_credentials->isChecked());
    // Enabled at first, even with an empty password.
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // The step through "x" is needed: setText emits textChanged only for a different text, so
    // clearing a field that is already empty would not make the dialog look at OK again.
    dialog.password->setText(S("x"));
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    dialog.password->setText(QString());
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    dialog.password->setText(S("  secret "));
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // Blanks alone count as no username, so OK must go off although the field is not empty.
    dialog.username->setText(S("   "));
    EXPECT_FALSE(dialog.ok_button->isEnabled());
    dialog.username->setText(S(" bob "));
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    // The username comes back trimmed, the password exactly as typed, since blanks can be part of
    // a password.
    EXPECT_EQ(dialog.getUsername(), S("bob"));
    EXPECT_EQ(dialog.getPassword(), S("  secret "));
    dialog.save_credentials->setChecked(true);
    EXPECT_TRUE(dialog.getSaveCredentials());
    bool realm_shown = false;
    // Any one line edit that has the realm's text and is read-only is enough; the flag gathers the
    // result over all of them.
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        realm_shown |= edit->text() == S("<svn://h:3690> realm") && edit->isReadOnly();
    EXPECT_TRUE(realm_shown);
}

TEST(SvnLoginDialog, NoSaveBoxWhenTheLibraryMayNotSave) {
    KsSvnGetLoginDialog dialog(KsApp::instance(), nullptr, S("realm"), S("alice"), false);
    EXPECT_EQ(dialog.save_credentials, nullptr);
    EXPECT_TRUE(dialog.findChildren<QCheckBox *>().isEmpty());
    // The getter has to cope with the null checkbox and answer false.
    EXPECT_FALSE(dialog.getSaveCredentials());
    for (QLabel *label : dialog.findChildren<QLabel *>())
        EXPECT_NE(label->text(), S("Save Credentials"));
}

// Keys go to the first field that takes them, never to the read-only realm;
// a dialog back after a refusal says so.
TEST(SvnLoginDialog, TheFocusIsInTheFirstEmptyFieldAndARefusalIsShown) {
    // Without a proposed name the username is the first empty field; with "alice" it is the
    // password, refused or not.
    const struct {
        const char *proposed;
        bool refused;
        bool focus_in_password;
    } cases[] = {{"", false, false}, {"alice", false, true}, {"alice", true, true}};
    for (const auto &c : cases) {
        KsSvnGetLoginDialog dialog(KsApp::instance(), nullptr, S("<svn://h:3690> realm"), S(c.proposed), true,
                                   c.refused);
        QWidget *expected = c.focus_in_password ? static_cast<QWidget *>(dialog.password) : dialog.username;
        // focusWidget() tells which child the dialog would give the focus to, so the dialog need
        // not be shown or active here.
        EXPECT_TRUE(ks_test::ksWaitFor([&] { return dialog.focusWidget() == expected; }, 30000)) << c.proposed;
        EXPECT_EQ(dialog.username->text(), S(c.proposed));
        auto *refused = dialog.findChild<QLabel *>(S("refused"));
        // Without a refusal the label must not exist at all, not merely be empty.
        EXPECT_EQ(refused != nullptr, c.refused) << c.proposed;
        if (refused) {
            EXPECT_EQ(refused->text(), S("The server refused the last login"));
        }
    }
}

TEST(SvnTrustDialog, ShowsTheCertificateAndEveryFailure) {
    KsSvnTrustInfo info{S("host.example"),
                        S("AB:CD"),
                        S("Mon, 01 Jan 2024"),
                        S("Tue, 02 Jan 2024"),
                        S("CN=Some CA"),
                        S("https://host.example:443"),
                        ks_svn_ssl_expired | ks_svn_ssl_cnmismatch | ks_svn_ssl_unknownca};
    KsSvnSslServerTrustDialog dialog(nullptr, info);
    EXPECT_EQ(dialog.windowTitle(), S("SVN SSL Server Trust"));
    QStringList shown;
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        shown << edit->text();
    // The list comparison holds the dialog to exactly these six line edits, in this order.
    EXPECT_EQ(shown, (QStringList{info.hostname, info.finger_print, info.valid_from, info.valid_until,
                                  info.issuer_dname, info.realm}));
    auto *failures = dialog.findChild<QLabel *>(S("failures"));
    ASSERT_TRUE(failures);
    const QStringList lines = failures->text().split(u'\n');
    EXPECT_EQ(lines, ksSvnTrustFailureTexts(info.failures));
    // Three flags are set in info.failures, so three lines; this catches a text function that
    // drops one, which the comparison above could not.
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    EXPECT_FALSE(dialog.getSaveTrust());
}

TEST(SvnPrompts, Answers) {
    {
        // The block ends this runner's life before the accepting one below is installed.
        KsScopedModalRunner runner([](QDialog &, const std::function<int()> &) { return int(QDialog::Rejected); });
        KsSvnLoginAnswer cancelled = ksSvnLoginByDialog(KsApp::instance(), nullptr, S("r"), S("alice"), true);
        EXPECT_FALSE(cancelled.ok);
        // The proposed "alice" must not leak into a cancelled answer.
        EXPECT_TRUE(cancelled.username.isEmpty());
        EXPECT_TRUE(cancelled.password.isEmpty());
        EXPECT_FALSE(cancelled.save);
        KsSvnTrustAnswer refused = ksSvnTrustByDialog(nullptr, KsSvnTrustInfo{{}, {}, {}, {}, {}, {}, 8});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.accepted_failures, 0u);
    }
    KsScopedModalRunner runner([](QDialog &dialog, const std::function<int()> &) {
        // The same runner serves both prompts; for the trust dialog the cast gives null and it is
        // accepted untouched.
        if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog))
            login->password->setText(S("pw"));
        return int(QDialog::Accepted);
    });
    KsSvnLoginAnswer accepted = ksSvnLoginByDialog(KsApp::instance(), nullptr, S("r"), S("alice"), false);
    EXPECT_TRUE(accepted.ok);
    // The runner sets only the password, so this name can only come from the proposed one.
    EXPECT_EQ(accepted.username, S("alice"));
    EXPECT_EQ(accepted.password, S("pw"));
    EXPECT_FALSE(accepted.save);
    KsSvnTrustAnswer trusted = ksSvnTrustByDialog(nullptr, KsSvnTrustInfo{{}, {}, {}, {}, {}, {}, 9});
    EXPECT_TRUE(trusted.ok);
    // Accepting hands back the whole mask it was asked about, here 9, while the refusal above gave
    // 0 for 8.
    EXPECT_EQ(trusted.accepted_failures, 9u);
    EXPECT_FALSE(trusted.save);
}

}  // namespace
