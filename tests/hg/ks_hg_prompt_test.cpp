// The prompt bridge: channel lines, the protocol trace, the login dialog and
// the whole chain against hg's own web server behind Basic authentication.
#include "hg/ks_hg_credential_cache.h"
#include "hg/ks_hg_io_handler.h"
#include "hg/ks_hg_login_dialog.h"

#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_test_util.h"

#include "foundation/ks_app.h"
#include "foundation/ks_debug.h"
#include "foundation/ks_dialog.h"
#include "foundation/ks_log_core.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

using ks_test::L;

namespace {

class Recorder : public KsLogHandler {
public:
    QStringList messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

protected:
    void emitRecord(const KsLogRecord &record) override {
        std::lock_guard lock(m_mutex);
        m_messages.append(record.message);
    }

private:
    std::mutex m_mutex;
    QStringList m_messages;
};

}  // namespace

TEST(HgOutBuffer, LinesRealmUrlAndFailure) {
    QStringList lines;
    KsHgOutBuffer out([&](const QString &line) { lines.append(line); });
    out.handleOutput("http authorization required for http://127.0.0.1:1/\nrea");
    out.handleOutput("lm:  Some <b>Realm</b> \n");
    out.handleOutput("searching\r\nuser:");
    EXPECT_EQ(out.getUrl(), QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(out.getRealm(), QStringLiteral("Some <b>Realm</b>"));
    // The realm line reaches no callback; a carriage return stays.
    EXPECT_EQ(lines, L({"http authorization required for http://127.0.0.1:1/", "searching\r"}));
    EXPECT_EQ(out.getPrompt(), QStringLiteral("user:"));
    EXPECT_EQ(out.getPrompt(), QString());
    EXPECT_FALSE(out.getAuthFailed());

    KsHgOutBuffer err;
    err.handleOutput("abort: authorization failed\n");
    EXPECT_TRUE(err.getAuthFailed());
    EXPECT_FALSE(err.getAuthFailed());
    EXPECT_THROW(err.handleOutput("\xff\xfe\n"), KsError);
}

TEST(HgIoHandler, TraceCutsLongDataAndMasksReplies) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    auto log = std::make_shared<Recorder>();
    ThreadSafeLogFacade &facade = ksLog();
    facade.addHandler(log);
    facade.setLevel(KsLevel::Debug);
    KsDebugOption trace(&facade, QStringLiteral("HG TRACE"));
    trace.enable();
    KsHgProjectSetup setup = fx.setup();
    setup.debug_trace = &trace;
    auto project = ksMakeScmProject<HgProject>(nullptr, QStringLiteral("t"), repo, setup);
    {
        KsHgIoHandler scope(*project, {});
        scope.traceHgProtocol(QStringLiteral("<"), 'o', QByteArray(81, 'x'));
        scope.traceHgProtocol(QStringLiteral("<"), 'o', QByteArray(80, 'y'));
        scope.traceHgProtocol(QStringLiteral(">"), 'L', QByteArray("hunter2\n"));
    }
    // The scope is left: the connection has no handlers any more.
    EXPECT_FALSE(project->repo().handlers.trace || project->repo().handlers.prompt);
    ASSERT_TRUE(ks_test::ksWaitFor([&] { return log->messages().size() >= 3; }));
    facade.setLevel(KsLevel::Info);
    facade.removeHandler(log.get());
    const QStringList m = log->messages();
    EXPECT_TRUE(
        m.contains(QStringLiteral("HG TRACE dir: '<' ch: 'o', data: b'") + QString(80, u'x') + QStringLiteral("'...")))
        << m.join(u'\n').toStdString();
    EXPECT_TRUE(m.contains(QStringLiteral("HG TRACE dir: '<' ch: 'o', data: b'") + QString(80, u'y') + u'\''));
    EXPECT_TRUE(m.contains(QStringLiteral("HG TRACE dir: '>' ch: 'L', data: '********'")));
    EXPECT_FALSE(m.join(u'\n').contains(QStringLiteral("hunter2")));
}

// hg names the URL of a failed clone in its own form, the password's "@"
// as "%40": no line of the command, nor its failure or trace, shows the
// password in any form.
TEST(HgIoHandler, ThePasswordOfACloneUrlShowsInNoLineOfItsOutput) {
    const struct {
        const char *url;
        const char *password;
    } cases[] = {
        {"svn://alice:2024/secret@127.0.0.1:1/repo", "secret"},
        {"svn://bob:pa@ss/word@127.0.0.1:1/repo", "word"},
    };
    KsHgFixture fx;
    auto log = std::make_shared<Recorder>();
    ThreadSafeLogFacade &facade = ksLog();
    facade.addHandler(log);
    facade.setLevel(KsLevel::Debug);
    KsDebugOption trace(&facade, QStringLiteral("HG TRACE"));
    trace.enable();
    KsHgProjectSetup setup = fx.setup();
    setup.debug_trace = &trace;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        QStringList lines;
        KsHgCallbacks callbacks;
        callbacks.out_handler = [&](const QString &line) { lines << line; };
        callbacks.err_handler = [&](const QString &line) { lines << line; };
        auto maker = HgProject::forInitOrClone(setup);
        bool failed = false;
        try {
            maker->cmdClone(QString::fromUtf8(c.url), fx.root() + QStringLiteral("/clone"), callbacks);
        } catch (const HgCommandError &error) {
            failed = true;
            lines << error.message() << QString::fromUtf8(error.errorOutput()) << QString::fromUtf8(error.output())
                  << error.commandText();
        }
        EXPECT_TRUE(failed);
        EXPECT_FALSE(lines.isEmpty());
        lines << log->messages();
        for (const QString &line : lines)
            EXPECT_FALSE(line.contains(QLatin1String(c.password))) << line.toStdString();
    }
    facade.removeHandler(log.get());
}

TEST(HgLoginDialog, FieldsAndOk) {
    KsHgGetLoginDialog dialog(ksApp(), nullptr, QStringLiteral("http://h/<i>x</i>"), QStringLiteral("<b>realm</b>"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mercurial Credentials - Scm Kestrum"));
    EXPECT_EQ(dialog.password->echoMode(), QLineEdit::Password);
    // Texts from the server stand in plain-text fields, never in labels.
    int plain = 0;
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        if (edit->isReadOnly())
            plain +=
                edit->text() == QStringLiteral("http://h/<i>x</i>") || edit->text() == QStringLiteral("<b>realm</b>");
    EXPECT_EQ(plain, 2);
    struct Step {
        const char *user, *password;
        bool ok;
    };
    EXPECT_TRUE(dialog.ok_button->isEnabled());
    for (const Step &s : std::vector<Step>{{"alice", "", false},
                                           {"alice", "  ", false},
                                           {"alice", "pw", true},
                                           {" ", "pw", false},
                                           {" bob ", " pw ", true}}) {
        dialog.username->setText(QString::fromUtf8(s.user));
        dialog.password->setText(QString::fromUtf8(s.password));
        EXPECT_EQ(dialog.ok_button->isEnabled(), s.ok) << s.user << "/" << s.password;
    }
    EXPECT_EQ(dialog.getUsername(), QStringLiteral("bob"));
    EXPECT_EQ(dialog.getPassword(), QStringLiteral(" pw "));
}

TEST(HgCredentials, CacheAndUnknownPrompts) {
    HgCredentialCache cache;
    EXPECT_FALSE(cache.hasCredentials(QStringLiteral("u")));
    cache.removeCredentials(QStringLiteral("u"));
    cache.addCredentials(QStringLiteral("u"), QStringLiteral("a"), QStringLiteral("p"));
    cache.addCredentials(QStringLiteral("u"), QStringLiteral("b"), QStringLiteral("q"));
    EXPECT_EQ(cache.username(QStringLiteral("u")), QStringLiteral("b"));
    EXPECT_EQ(cache.password(QStringLiteral("u")), QStringLiteral("q"));
    cache.removeCredentials(QStringLiteral("u"));
    EXPECT_FALSE(cache.hasCredentials(QStringLiteral("u")));
    EXPECT_THROW(cache.username(QStringLiteral("u")), KsError);

    int dialogs = 0;
    KsScopedModalRunner runner([&](QDialog &, const std::function<int()> &) {
        ++dialogs;
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(ksHgAnswerCredentialsPrompt(ksApp(), nullptr, cache, QStringLiteral("u"), {}, QStringLiteral("pin:")),
              QString());
    EXPECT_EQ(dialogs, 0);
    // Cancel: no reply at all, and nothing cached.
    EXPECT_EQ(ksHgAnswerCredentialsPrompt(ksApp(), nullptr, cache, QStringLiteral("u"), {}, QStringLiteral("user:")),
              std::nullopt);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(cache.hasCredentials(QStringLiteral("u")));
}

// Clone, push and push again through hg's web server with a login, the
// dialog answered here, on the worker as the program runs them.
TEST(HgPromptBridge, LoginThroughTheWebServer) {
    const QString user = QStringLiteral("alice");
    const QString password = QStringLiteral("s3cret-Pa55");
    KsHgFixture fx;
    const QString served = fx.newRepo(QStringLiteral("served"));
    fx.write(served, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(served, QStringLiteral("base"));
    const QString url = fx.serve(served, user, password);

    auto log = std::make_shared<Recorder>();
    ThreadSafeLogFacade &facade = ksLog();
    facade.addHandler(log);
    facade.setLevel(KsLevel::Debug);
    KsDebugOption project_debug(&facade, QStringLiteral("HG PROJECT"));
    KsDebugOption trace(&facade, QStringLiteral("HG TRACE"));
    project_debug.enable();
    trace.enable();
    KsHgProjectSetup setup = fx.setup();
    setup.debug_project = &project_debug;
    setup.debug_trace = &trace;

    HgCredentialCache cache;
    std::vector<std::pair<QString, QString>> dialog_texts;  // (url, realm) of each dialog
    QString typed_password = password;
    KsScopedModalRunner runner([&](QDialog &dialog, const std::function<int()> &) {
        auto *login = dynamic_cast<KsHgGetLoginDialog *>(&dialog);
        if (!login)
            return int(QDialog::Rejected);
        QStringList fields;
        for (QLineEdit *edit : login->findChildren<QLineEdit *>())
            if (edit->isReadOnly())
                fields.append(edit->text());
        dialog_texts.emplace_back(fields.value(0), fields.value(1));
        login->username->setText(user);
        login->password->setText(typed_password);
        return int(QDialog::Accepted);
    });
    QStringList failed_urls;
    KsHgCallbacks callbacks;
    QStringList out_lines, err_lines;
    std::mutex lines_mutex;
    callbacks.out_handler = [&](const QString &line) {
        std::lock_guard lock(lines_mutex);
        out_lines.append(line);
    };
    callbacks.err_handler = [&](const QString &line) {
        std::lock_guard lock(lines_mutex);
        err_lines.append(line);
    };
    callbacks.prompt_handler = [&](const QString &u, const QString &realm, const QString &prompt) {
        return ksHgAnswerCredentialsPrompt(ksApp(), nullptr, cache, u, realm, prompt);
    };
    // As the actions do: a failed login empties the cache entry.
    callbacks.auth_failed_handler = [&](const QString &u) {
        failed_urls.append(u);
        cache.removeCredentials(u);
    };

    // Runs on the worker while the GUI thread answers the prompts.
    auto onWorker = [&](std::function<void()> fn) -> QString {
        std::atomic<bool> done{false};
        QString failure;
        ks_test::sharedWork()->runInBackground([&] {
            try {
                fn();
            } catch (const KsError &e) {
                failure = e.typeName() + QStringLiteral(": ") + e.message();
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
            done = true;
        });
        EXPECT_TRUE(ks_test::ksWaitFor([&] { return done.load(); }, 60000));
        return failure;
    };

    const QString clone = fx.root() + QStringLiteral("/clone");
    auto maker = HgProject::forInitOrClone(setup);
    EXPECT_EQ(onWorker([&] { maker->cmdClone(url, clone, callbacks); }), QString());
    ASSERT_TRUE(QFileInfo::exists(clone + QStringLiteral("/a.txt")));
    ASSERT_EQ(dialog_texts.size(), 1u);
    EXPECT_EQ(dialog_texts[0].first, url);
    EXPECT_EQ(dialog_texts[0].second, QStringLiteral("Kestrum test realm"));
    ASSERT_TRUE(cache.hasCredentials(url));

    // The second login is answered from the cache.
    auto project = fx.project(clone);
    fx.write(clone, QStringLiteral("b.txt"), "b\n");
    fx.commitAll(clone, QStringLiteral("second"));
    auto pusher = std::static_pointer_cast<HgProject>(project->newInstance());
    KsHgPushOutcome outcome{};
    EXPECT_EQ(onWorker([&] { outcome = pusher->cmdPush(callbacks); }), QString());
    EXPECT_EQ(outcome, KsHgPushOutcome::Pushed);
    EXPECT_EQ(dialog_texts.size(), 1u);
    EXPECT_EQ(fx.hgText(served, L({"log", "-r", "tip", "-T", "{desc}"})), QStringLiteral("second"));

    // A wrong password: hg reports the failed authorization, which empties
    // the cache, so the next login asks again.
    cache.addCredentials(url, user, QStringLiteral("wrong"));
    fx.write(clone, QStringLiteral("c.txt"), "c\n");
    fx.commitAll(clone, QStringLiteral("third"));
    const QString failure = onWorker([&] { pusher->cmdPush(callbacks); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("HgCommandError"))) << failure.toStdString();
    EXPECT_EQ(failed_urls, QStringList{url});
    EXPECT_FALSE(cache.hasCredentials(url));
    EXPECT_TRUE(err_lines.contains(QStringLiteral("abort: authorization failed")));
    EXPECT_EQ(onWorker([&] { outcome = pusher->cmdPush(callbacks); }), QString());
    EXPECT_EQ(dialog_texts.size(), 2u);
    EXPECT_EQ(outcome, KsHgPushOutcome::Pushed);
    // Nothing left to push is no failure.
    EXPECT_EQ(onWorker([&] { outcome = pusher->cmdPush(callbacks); }), QString());
    EXPECT_EQ(outcome, KsHgPushOutcome::NothingToPush);

    fx.stopServing();
    // The records the checks below look for, posted by the worker.
    ASSERT_TRUE(ks_test::ksWaitFor([&] {
        const QString all = log->messages().join(u'\n');
        return all.contains(QStringLiteral("HG PROJECT promptHandler result: '********'")) &&
               all.contains(QStringLiteral("HG TRACE dir: '>' ch: 'L', data: '********'"));
    }));
    facade.setLevel(KsLevel::Info);
    facade.removeHandler(log.get());
    const QString everything = log->messages().join(u'\n');
    EXPECT_TRUE(everything.contains(QStringLiteral("HG TRACE dir: '>' ch: 'L', data: '********'")));
    EXPECT_TRUE(everything.contains(QStringLiteral("HG PROJECT promptHandler result: '********'")));
    EXPECT_FALSE(everything.contains(password));
    EXPECT_FALSE(everything.contains(QStringLiteral("wrong")));
    QFile log_file(ksApp()->logFilePath());
    if (log_file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(QString::fromUtf8(log_file.readAll()).contains(password));
    }
    for (const QString &line : out_lines + err_lines)
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
}
