// Logins end to end: svnserve with a password file and Apache with
// mod_dav_svn over TLS, both on 127.0.0.1, the dialogs answered by the test.
#include "tests/svn/ks_svn_test_support.h"

#include "svn/ks_svn_login_dialog.h"
#include "svn/ks_svn_server_trust_dialog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>

#include <deque>

namespace {

using namespace ks_svn_test;

// The components' prompts: the dialogs, parented on the top window.
class DialogPrompts : public KsSvnPrompts {
public:
    // The requests mostly run on the worker, so this check proves that the prompt was brought over
    // to the GUI thread before the dialog is built. The count goes up before the dialog runs, so
    // cancelled logins are counted too.
    KsSvnLoginAnswer svnGetLogin(const QString &realm, const QString &username, bool may_save,
                                 bool last_refused) override {
        EXPECT_TRUE(KsApp::instance()->isForegroundThread());
        ++logins;
        realms << realm;
        return ksSvnLoginByDialog(KsApp::instance(), KsApp::instance()->top_window, realm, username, may_save,
                                  last_refused);
    }
    KsSvnTrustAnswer svnSslServerTrustPrompt(const KsSvnTrustInfo &info) override {
        EXPECT_TRUE(KsApp::instance()->isForegroundThread());
        ++trusts;
        return ksSvnTrustByDialog(KsApp::instance()->top_window, info);
    }
    // These counts are never reset within a test, so the expectations are running totals over all
    // requests and all project instances.
    int logins = 0;
    int trusts = 0;
    QStringList realms;
};

// What the person types into each dialog, in order.
struct Answer {
    // Refusing changes only the dialog's result code; the password and the checkbox are still
    // filled in first.
    bool accept = true;
    QString password;
    bool save = false;
};

// Runs real requests against a local server while a queue of answers stands in for the person.
// Each dialog takes one answer from the front, so a test must queue them in the order the library
// asks, and both a missing and a left-over answer fail it.
class SvnLogin : public SvnProjectTest {
protected:
    void SetUp() override {
        SvnProjectTest::SetUp();
        runner = std::make_unique<KsScopedModalRunner>([this](QDialog &dialog, const std::function<int()> &) {
            // An unplanned dialog is rejected as well as reported, so the request ends instead of
            // waiting for an answer.
            if (answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << dialog.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            Answer a = answers.front();
            answers.pop_front();
            if (auto *login = qobject_cast<KsSvnGetLoginDialog *>(&dialog)) {
                // Noted before the null check below, so a dialog without the box leaves a false
                // entry and the list has one entry per login dialog.
                login_offered_save.push_back(login->save_credentials != nullptr);
                // The name is the same for every login, so a right and a wrong answer differ only
                // in the password.
                login->username->setText(S("alice"));
                login->password->setText(a.password);
                if (login->save_credentials)
                    login->save_credentials->setChecked(a.save);
                // The runner returns Accepted without clicking OK, so a button left disabled would
                // go unnoticed without this check.
                if (a.accept && !login->ok_button->isEnabled())
                    ADD_FAILURE() << "OK is disabled";
            } else if (auto *trust = qobject_cast<KsSvnSslServerTrustDialog *>(&dialog)) {
                auto *failures = trust->findChild<QLabel *>(S("failures"));
                // The placeholder keeps one entry per trust dialog, so the tests can index the
                // list by dialog.
                trust_failures << (failures ? failures->text() : S("<none>"));
                trust->save_trust->setChecked(a.save);
            }
            return a.accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    void TearDown() override {
        runner.reset();
        // Left-over answers mean that the library asked less often than the test planned, for
        // instance because it reused a login.
        EXPECT_TRUE(answers.empty()) << answers.size() << " dialogs were not shown";
        SvnProjectTest::TearDown();
    }
    // The history of the server's root, asked on the worker as the history
    // window does; the error text when it fails.
    QString historyOnWorker(SvnProject &p, const QString &url, size_t *count = nullptr) {
        // Stays empty on success, which is why callers compare the result with QString().
        QString error;
        auto done = std::make_shared<std::atomic<bool>>(false);
        app->backgroundWork()->runInBackground([&, done] {
            try {
                auto entries = p.cmdCommitLogForFile(url);
                if (count)
                    *count = entries.size();
            } catch (const KsSvnError &e) {
                error = e.message();
            }
            // Set last, after error and count are written, so the waiting thread reads them only
            // once they are complete.
            done->store(true);
        });
        // The prompts run on this thread during the wait, since the request itself is on the
        // worker.
        EXPECT_TRUE(ks_test::ksWaitFor([done] { return done->load(); }, 60000));
        return error;
    }
    // No file of the configuration folder holds a password.
    void expectNoPasswordOnDisk() {
        QDirIterator it(repo.configDir(), QDir::Files, QDirIterator::Subdirectories);
        int auth_files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray content = f.readAll();
            // Looks for the plain text in every file, not just those of the login cache.
            EXPECT_FALSE(content.contains("right-password")) << path.toStdString();
            if (path.contains(S("/auth/svn.simple/"))) {
                ++auth_files;
                // Subversion stores a login as keys and values on lines of their own; a "password"
                // key would give away a stored password even if its value were encrypted.
                EXPECT_FALSE(content.contains("\npassword\n")) << path.toStdString();
            }
        }
        // One server realm gives at most one login file; none at all is fine too.
        EXPECT_LE(auth_files, 1);
    }

    DialogPrompts prompts;
    std::deque<Answer> answers;
    std::vector<bool> login_offered_save;
    QStringList trust_failures;
    std::unique_ptr<KsScopedModalRunner> runner;
};

TEST_F(SvnLogin, SvnserveAcceptWrongThenRightAndCancel) {
    repo.commitFile(S("a.txt"), "a\n");
    ks_test::SvnServeFixture server(repo);
    ASSERT_TRUE(server.running());
    auto project = makeProject(&prompts);

    // Both answers belong to one request: the server refuses the first, the library asks again,
    // and the call still succeeds, with two logins counted.
    answers = {{true, S("wrong-password"), false}, {true, S("right-password"), false}};
    size_t count = 0;
    EXPECT_EQ(historyOnWorker(*project, server.url(), &count), QString());
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(prompts.logins, 2);
    ASSERT_FALSE(prompts.realms.isEmpty());
    EXPECT_TRUE(prompts.realms[0].contains(S(ks_test::SvnServeFixture::realm))) << prompts.realms[0].toStdString();

    // A second object has its own clients and asks again; cancelling fails
    // the request.
    auto second = project->newInstance();
    // Only one answer is queued, so a library that asked again after the cancel would hit the
    // unexpected-dialog failure.
    answers = {{false, QString(), false}};
    const QString error = historyOnWorker(static_cast<SvnProject &>(*second), server.url());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(prompts.logins, 3);

    // On the GUI thread the prompt is asked inside the call.
    answers = {{true, S("right-password"), false}};
    auto third = std::static_pointer_cast<SvnProject>(project->newInstance());
    EXPECT_EQ(third->cmdInfo(server.url()).repos_root_URL, server.url());
    EXPECT_EQ(prompts.logins, 4);
}

TEST_F(SvnLogin, SvnserveSaveWritesNoPassword) {
    repo.commitFile(S("a.txt"), "a\n");
    ks_test::SvnServeFixture server(repo);
    ASSERT_TRUE(server.running());
    auto project = makeProject(&prompts);
    answers = {{true, S("right-password"), true}};
    EXPECT_EQ(historyOnWorker(*project, server.url()), QString());
    // Only the number of login dialogs is fixed here, not whether the save box was offered.
    ASSERT_EQ(login_offered_save.size(), 1u);
    expectNoPasswordOnDisk();
    // Without the password on disk a new client must ask again.
    auto again = std::static_pointer_cast<SvnProject>(project->newInstance());
    answers = {{true, S("right-password"), false}};
    EXPECT_EQ(historyOnWorker(*again, server.url()), QString());
    // One login for each client. Had the first one's password been kept, the second would not ask
    // and its answer would be left in the queue for TearDown to report.
    EXPECT_EQ(prompts.logins, 2);
}

TEST_F(SvnLogin, ApacheOverTlsTrustThenLogin) {
    repo.commitFile(S("a.txt"), "a\n");
    ks_test::SvnApacheFixture server(repo);
    ASSERT_TRUE(server.running()) << server.errorLog().toStdString();
    auto project = makeProject(&prompts);

    // Refusing the certificate ends the request before any login.
    answers = {{false, QString(), false}};
    EXPECT_FALSE(historyOnWorker(*project, server.url()).isEmpty());
    // The count shows that the failure came from the refused certificate, not from an unreachable
    // server.
    EXPECT_EQ(prompts.trusts, 1);
    EXPECT_EQ(prompts.logins, 0);

    // The certificate comes first, then the two logins. The first answer's password goes unused,
    // as the trust dialog has no such field.
    answers = {{true, QString(), false}, {true, S("wrong-password"), false}, {true, S("right-password"), true}};
    size_t count = 0;
    EXPECT_EQ(historyOnWorker(*project, server.url(), &count), QString()) << server.errorLog().toStdString();
    EXPECT_EQ(count, 2u);
    // The refusal was not remembered, so the second request asks about the certificate again.
    EXPECT_EQ(prompts.trusts, 2);
    EXPECT_EQ(prompts.logins, 2);
    ASSERT_EQ(trust_failures.size(), 2);
    // Index 0 belongs to the refused request above; index 1 is the dialog that was accepted.
    EXPECT_TRUE(trust_failures[1].contains(S("not issued by a trusted authority"))) << trust_failures[1].toStdString();
    EXPECT_FALSE(trust_failures[1].contains(S("host name")));
    EXPECT_TRUE(prompts.realms.last().contains(S(ks_test::SvnApacheFixture::realm_name)));
    // The last login ticked the save box if there was one, and still no password may reach the
    // disk.
    expectNoPasswordOnDisk();
}

// The user a client logged in as is found again by the server's realm,
// which the library writes as "<scheme://host:port> name": an IPv6 host
// without its brackets. What tells a landed check-in for ours.
struct RealmCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char *name;
    bool apache;
    ks_test::SvnServeFixture::Host host;
    friend void PrintTo(const RealmCase &c, std::ostream *os) { *os << c.name; }
};

class SvnLoginUser : public SvnLogin, public ::testing::WithParamInterface<RealmCase> {};

TEST_P(SvnLoginUser, TheUserIsFoundByTheServersRealm) {
    const RealmCase &c = GetParam();
    // Skips before any server is started or answer queued, so TearDown still finds an empty queue.
    if (c.host == ks_test::SvnServeFixture::Host::ipv6 && !ks_test::loopbackIpv6Works())
        GTEST_SKIP() << "no loopback IPv6 here";
    repo.commitFile(S("a.txt"), "a\n");
    // The two fixtures take different constructor arguments; from here on the test needs only what
    // their common base offers.
    std::unique_ptr<ks_test::LoopbackServer> server;
    if (c.apache)
        server = std::make_unique<ks_test::SvnApacheFixture>(repo, c.host);
    else
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::password, c.host);
    ASSERT_TRUE(server->running());
    auto project = makeProject(&prompts);
    // Only Apache runs over TLS. Queued for svnserve too, this answer would go to the login dialog
    // with an empty password.
    if (c.apache)
        answers.push_back({true, QString(), false});
    answers.push_back({true, S("right-password"), false});
    EXPECT_EQ(historyOnWorker(*project, server->url()), QString());
    // Exactly one login must have happened, or the lookup below would have no user to find.
    ASSERT_EQ(prompts.logins, 1);
    // Read from the repository on disk, independently of the client under test; trimmed of the
    // newline that svnlook prints.
    const QString uuid = QString::fromUtf8(ks_test::runOrFail(S("svnlook"), {S("uuid"), repo.repoPath()})).trimmed();
    std::optional<QString> user;
    auto done = std::make_shared<std::atomic<bool>>(false);
    app->backgroundWork()->runInBackground([&, done] {
        // Asks the same project's client that has just logged in, and on the worker, where its
        // request ran.
        user = project->client().userFor(server->url(), uuid);
        done->store(true);
    });
    ASSERT_TRUE(ks_test::ksWaitFor([done] { return done->load(); }, 60000));
    // The realms seen are printed on a failure, since a mismatch between them and the server's URL
    // is the likely cause.
    EXPECT_EQ(user.value_or(S("<none>")), S("alice")) << prompts.realms.join(u'\n').toStdString();
}

// Both servers run on both address families, because the realm writes an IPv6 host differently
// from the URL.
INSTANTIATE_TEST_SUITE_P(Servers, SvnLoginUser,
                         ::testing::Values(RealmCase{"Svnserve", false, ks_test::SvnServeFixture::Host::ipv4},
                                           RealmCase{"SvnserveOnIpv6", false, ks_test::SvnServeFixture::Host::ipv6},
                                           RealmCase{"Apache", true, ks_test::SvnServeFixture::Host::ipv4},
                                           RealmCase{"ApacheOnIpv6", true, ks_test::SvnServeFixture::Host::ipv6}),
                         [](const ::testing::TestParamInfo<RealmCase> &info) { return std::string(info.param.name); });

}  // namespace
