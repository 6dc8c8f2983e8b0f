// Cancel of an hg pull from a server that accepted the connection and went
// silent, and of a commit held by its hook: the status bar's Cancel
// interrupts the command server within 2 s, the repository verifies, and
// the window goes on.
#include "tests/hg/ks_hg_window_fixture.h"

#include "hg/ks_hg_commit_dialog.h"

#include "shell/ks_scm_operation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using ks_test::ksWaitFor;

// A listener on 127.0.0.1 that takes connections into its queue and never
// answers one.
class SilentServer {
public:
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // A connection waits in the queue.
    bool connected() const {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class HgCancel : public HgWindowBase {};

TEST_F(HgCancel, CancelOfAPullFromASilentServerEndsItAndTheWindowGoesOn) {
    // Takes the connection and never answers.
    SilentServer silent;
    ASSERT_GT(silent.port(), 0);
    const QString source = hgfx.newRepo(QStringLiteral("source"));
    hgfx.write(source, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(source, QStringLiteral("first"));
    const QString wc = hgfx.root() + QStringLiteral("/wc");
    hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, wc});
    hgfx.write(wc, QStringLiteral(".hg/hgrc"),
               "[paths]\ndefault = http://127.0.0.1:" + QByteArray::number(silent.port()) + "/r\n");
    const QString other = hgfx.newRepo(QStringLiteral("other"));
    hgfx.write(other, QStringLiteral("o.txt"), "o\n");
    hgfx.commitAll(other, QStringLiteral("other"));
    addHg(QStringLiteral("wc"), wc);
    addHg(QStringLiteral("other"), other);
    open();
    // Seen once before, as a user would have: what is timed below is the
    // scan behind the worker, not the start of another command server.
    select(QStringLiteral("other"));
    select(QStringLiteral("wc"));

    QAction *pull = menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    ASSERT_TRUE(pull && pull->isEnabled());
    pull->trigger();
    ASSERT_TRUE(ksWaitFor([&] { return silent.connected(); })) << "hg never reached the server";
    EXPECT_TRUE(window->status_cancel->isVisible());
    EXPECT_EQ(window->status_operation->text(), QStringLiteral("Pull wc"));
    ASSERT_TRUE(ksWaitFor([&] { return !pull->isEnabled(); })) << "Pull stays on while a pull runs";
    EXPECT_FALSE(menuEntry(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"))->isEnabled());

    QElapsedTimer cancel_time;
    cancel_time.start();
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(QStringLiteral("Cancelled: Pull wc")); })) << logText();
    EXPECT_LT(cancel_time.elapsed(), 2000);
    idle();
    EXPECT_FALSE(window->status_cancel->isVisible());
    EXPECT_FALSE(ksScmOperationRuns(wc));
    for (const auto &r : logged->records)
        EXPECT_FALSE(r.second.contains(QStringLiteral("Traceback"))) << r.second.toStdString();
    int verify = -1;
    hgfx.hg(wc, {QStringLiteral("verify"), QStringLiteral("-q")}, &verify);
    EXPECT_EQ(verify, 0);

    // The window follows another folder without waiting for hg.
    const quint64 gui_before = ksHgCommandsStartedOnGuiThread();
    select(QStringLiteral("other"));
    EXPECT_EQ(ksHgCommandsStartedOnGuiThread(), gui_before);

    // The next pull works: from the source, with something new in it.
    hgfx.write(wc, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n");
    hgfx.write(source, QStringLiteral("b.txt"), "two\n");
    hgfx.commitAll(source, QStringLiteral("second"));
    select(QStringLiteral("wc"));
    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
    EXPECT_TRUE(QFileInfo::exists(wc + QStringLiteral("/b.txt"))) << logText();
}

TEST_F(HgCancel, CancelOfACommitHeldByItsHookRollsItBackAndTheNextCommitWorks) {
    const QString repo = hgfx.newRepo();
    hgfx.write(repo, QStringLiteral("a.txt"), "one\n");
    hgfx.commitAll(repo, QStringLiteral("base"));
    hgfx.write(repo, QStringLiteral("a.txt"), "one changed\n");
    // The hook waits until the test ends it (or 20 s pass); the cancel must
    // not wait for it.
    const QString started = hgfx.root() + QStringLiteral("/hook-started");
    const QString release = hgfx.root() + QStringLiteral("/hook-release");
    hgfx.write(repo, QStringLiteral(".hg/hgrc"),
               "[hooks]\npretxncommit.slow = touch '" + started.toUtf8() + "'; i=0; while [ ! -e '" + release.toUtf8() +
                   "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n");
    struct Release {
        const KsHgFixture &fx;
        ~Release() { fx.write(fx.root(), QStringLiteral("hook-release"), "go\n"); }
    } release_at_end{hgfx};
    addHg(QStringLiteral("hgp"), repo);
    open();
    select(QStringLiteral("hgp"));
    auto tip = [&] {
        return hgfx.hgText(repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("tip"),
                                  QStringLiteral("-T"), QStringLiteral("{desc}")});
    };

    trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Commit…"));
    auto *dialog = dynamic_cast<KsHgCommitDialog *>(app->getSingleton(HgMainWindowActions::commit_key));
    ASSERT_NE(dialog, nullptr);
    idle();
    dialog->message->setPlainText(QStringLiteral("Held"));
    ASSERT_TRUE(dialog->ok_button->isEnabled());
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return QFile::exists(started); })) << logText();
    ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    EXPECT_EQ(window->status_operation->text(), QStringLiteral("Commit hgp"));

    QElapsedTimer cancel_time;
    cancel_time.start();
    window->status_cancel->click();
    ASSERT_TRUE(ksWaitFor([&] { return logged->has(QStringLiteral("Cancelled: Commit hgp")); })) << logText();
    EXPECT_LT(cancel_time.elapsed(), 2000);
    idle();
    for (const auto &r : logged->records)
        EXPECT_FALSE(r.second.contains(QStringLiteral("Traceback"))) << r.second.toStdString();
    EXPECT_EQ(tip(), QStringLiteral("base"));
    int verify = -1;
    hgfx.hg(repo, {QStringLiteral("verify"), QStringLiteral("-q")}, &verify);
    EXPECT_EQ(verify, 0);
    // The window keeps its message for the next OK.
    ASSERT_EQ(app->getSingleton(HgMainWindowActions::commit_key), static_cast<KsHgCommitWindow *>(dialog));
    EXPECT_EQ(dialog->getMessage(), QStringLiteral("Held"));

    // Without the hook the same window commits.
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), "");
    QPointer<KsHgCommitDialog> gone(dialog);
    ASSERT_TRUE(dialog->ok_button->isEnabled());
    dialog->ok_button->click();
    ASSERT_TRUE(ksWaitFor([&] { return gone.isNull(); })) << logText();
    idle();
    EXPECT_EQ(tip(), QStringLiteral("Held"));
}

}  // namespace
