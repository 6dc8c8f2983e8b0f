// The Subversion backend in the program's main window against servers on
// 127.0.0.1: a checkout through the add-project wizard over https with the
// certificate and login questions answered, and an update of an svnserve
// working copy that asks for a login through the window.
#include "tests/svn/ks_svn_window_support.h"

#include "svn/ks_svn_checkout_page.h"
#include "svn/ks_svn_login_dialog.h"
#include "svn/ks_svn_server_trust_dialog.h"

#include "shell/ks_scm_wizard.h"
#include "shell/ks_scm_wizard_pages.h"
#include "shell/ks_scm_wizard_add.h"

#include <QRadioButton>
#include <QWizard>

namespace {

using namespace ks_svn_window_test;

class SvnRemoteWindow : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        answer = [this](QDialog &dialog) -> int {
            if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog)) {
                ++logins;
                shown << login->username->text() +
                             (login->findChild<QLabel *>(S("refused")) ? S("|refused") : QString());
                if (passwords.empty())
                    return int(QDialog::Rejected);
                login->username->setText(S("alice"));
                login->password->setText(passwords.front());
                passwords.erase(passwords.begin());
                return int(QDialog::Accepted);
            }
            if (qobject_cast<KsSvnSslServerTrustDialog *>(&dialog)) {
                ++trusts;
                return int(QDialog::Accepted);
            }
            if (auto *w = dynamic_cast<KsScmAddProjectWizard *>(&dialog)) {
                w->show();
                if (wizard)
                    wizard(*w);
                if (w->isVisible())
                    w->reject();
                return w->result();
            }
            ADD_FAILURE() << "an unexpected dialog: " << dialog.metaObject()->className();
            return int(QDialog::Rejected);
        };
    }
    // No record of the run holds the password.
    void expectNoPasswordLogged() {
        for (const auto &[level, message] : logged->records)
            EXPECT_FALSE(message.contains(S("right-password"))) << s(message);
    }

    // Typed into the login dialogs in turn; none left: Cancel.
    std::vector<QString> passwords;
    int logins = 0, trusts = 0;
    // Each login dialog's user name as it came up, and whether it said that
    // the last login was refused.
    QStringList shown;
    std::function<void(KsScmAddProjectWizard &)> wizard;
};

TEST_F(SvnRemoteWindow, UpdateOfAnSvnserveWorkingCopyAsksForTheLogin) {
    repo.commitFile(S("a.txt"), "one\n");
    ks_test::SvnServeFixture server(repo);
    ASSERT_TRUE(server.running());
    const QString served = repo.root() + S("/served");
    repo.svn({S("checkout"), S("--username"), S("alice"), S("--password"), S("right-password"), S("--no-auth-cache"),
              server.url(), served},
             repo.root());
    repo.commitFile(S("a.txt"), "two\n");
    openOn(served);
    select(S("svnp"));
    window->setFocusIsIn(S("tree"));

    passwords = {S("wrong-password"), S("right-password")};
    EXPECT_TRUE(run([this] { return actions().treeActionSvnUpdate_Bg(); }));
    EXPECT_EQ(logins, 2);
    // After the refusal the name typed is kept and the dialog says why it
    // is back.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_FALSE(shown[0].contains(S("|refused"))) << s(shown[0]);
    EXPECT_EQ(shown[1], S("alice|refused"));
    EXPECT_TRUE(logged->has(S("Updated svnp:. to revision 2, 1 new update")));
    QFile f(served + S("/a.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("two\n"));
    expectNoPasswordLogged();

    // A new window has new clients, which ask again; one Cancel ends the
    // update with one line that says so, and the window goes on.
    repo.commitFile(S("a.txt"), "three\n");
    closeWindow();
    open();
    select(S("svnp"));
    window->setFocusIsIn(S("tree"));
    logged->records.clear();
    EXPECT_TRUE(run([this] { return actions().treeActionSvnUpdate_Bg(); }));
    EXPECT_EQ(logins, 3);
    EXPECT_EQ(errors(), QStringList());
    EXPECT_TRUE(logged->has(S("Login cancelled: update")));
    for (const auto &[level, message] : logged->records)
        EXPECT_FALSE(message.startsWith(S("Updated svnp"))) << s(message);
    EXPECT_EQ(svnStatus(S("a.txt"), served), S(""));
}

TEST_F(SvnRemoteWindow, AFailedCheckoutLogsNoPassword) {
    open();
    KsScmAddProjectRequest request{KsScmAddProjectWizard::action_clone,
                                   S("svn"),
                                   S("fetched"),
                                   repo.root() + S("/fetched"),
                                   S("http://alice:s3cret-pw@127.0.0.1:9/repo/trunk"),
                                   nullptr};
    bool added = true;
    ASSERT_TRUE(run([&] { return cloneProject(app, window, request, &added); }));
    EXPECT_FALSE(added);
    EXPECT_FALSE(errors().isEmpty());
    for (const auto &[level, message] : logged->records)
        EXPECT_FALSE(message.contains(S("s3cret"))) << s(message);
}

TEST_F(SvnRemoteWindow, CheckoutThroughTheWizardOverHttps) {
    repo.commitFile(S("a.txt"), "one\n");
    ks_test::SvnApacheFixture server(repo);
    ASSERT_TRUE(server.running()) << s(server.errorLog());
    open();
    const QString target = repo.root() + S("/checked-out");
    bool refused_file_url = false;
    wizard = [&](KsScmAddProjectWizard &w) {
        int id = -1;
        for (const auto &[page_id, page] : w.all_clone_pages)
            if (dynamic_cast<PageAddProjectSvnCheckout *>(page))
                id = page_id;
        ASSERT_GE(id, 0);
        static_cast<QRadioButton *>(static_cast<PageAddProjectStart *>(w.page_start)->buttons->button(id))->click();
        w.next();
        auto *page = dynamic_cast<PageAddProjectSvnCheckout *>(w.currentPage());
        ASSERT_TRUE(page);
        // The page takes only http and https.
        for (const QString &refused : {repo.repoUrl(), S("svn://127.0.0.1/repo")}) {
            page->url->setText(refused);
            refused_file_url = refused_file_url || !page->isComplete();
            EXPECT_FALSE(page->isComplete()) << s(refused);
        }
        page->url->setText(server.url());
        ASSERT_TRUE(page->isComplete());
        w.next();
        ASSERT_NE(w.currentPage(), page);
        static_cast<PageAddProjectFolder *>(w.currentPage())->project_folder->setText(target);
        w.next();
        static_cast<PageAddProjectName *>(w.currentPage())->name->setText(S("fetched"));
        w.button(QWizard::FinishButton)->click();
    };
    passwords = {S("right-password")};
    ASSERT_TRUE(run([this] { return window->projectActionAdd_Bg(); }));
    EXPECT_TRUE(refused_file_url);
    EXPECT_EQ(trusts, 1);
    EXPECT_EQ(logins, 1);
    ASSERT_TRUE(app->prefs->getProject(S("fetched")));
    QFile f(target + S("/a.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("one\n"));
    EXPECT_TRUE(logged->has(S("Checking out SVN repository ") + server.url() + S(" into ") + target));
    EXPECT_TRUE(logged->has(S("Checked out at revision r1")));
    expectNoPasswordLogged();
    EXPECT_EQ(selected(), S("fetched:."));
}

}  // namespace
