// The user's files of a replaced folder, kept aside while the working copy
// is brought to a check-in that landed as it was cancelled: a run killed
// meanwhile leaves them where the log said, and the next opening of the
// project names them; a file that cannot be kept aside is named with the
// reason.
#include "tests/svn/ks_svn_window_support.h"

#include "tests/support/ks_held_tool.h"
#include "tests/support/ks_silent_proxy.h"

#include "shell/ks_scm_operation.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace ks_svn_window_test;
using ks_test::pidIn;
using ks_test::processGone;

// The run that the test kills is this program again, with this set to the
// killing test's folder: it checks in from that folder's working copy
// through that test's server.
constexpr char child_variable[] = "KS_TEST_KEPT_FILES_RUN";

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString &path, const QByteArray &content) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
}

// Each line as it is logged, appended to a file another process reads.
class LinesToFile : public KsLogHandler {
public:
    explicit LinesToFile(QString path) : m_path(std::move(path)) {}

protected:
    void emitRecord(const KsLogRecord &record) override {
        QFile f(m_path);
        if (f.open(QIODevice::Append))
            f.write(record.message.toUtf8() + '\n');
    }

private:
    QString m_path;
};

class SvnKeptFiles : public SvnMainWindow {
protected:
    void SetUp() override {
        SvnMainWindow::SetUp();
        ksSvnWindows().commit_window = [this](KsScmApp *, std::shared_ptr<SvnProject> p) -> KsSvnCommitWindow * {
            commit = std::make_unique<FakeCommitWindow>();
            commit->svn_project = std::move(p);
            ++windows_made;
            return commit.get();
        };
        folder = qEnvironmentVariable(child_variable);
        child = !folder.isEmpty();
        if (child) {
            setPaths();
            return;
        }
        repo.commitFile(S("sub/c.txt"), "c\n", S("r1"));
        server = std::make_unique<ks_test::SvnServeFixture>(repo, ks_test::SvnServeFixture::Access::anonymous);
        ASSERT_TRUE(server->running());
        proxy = std::make_unique<ks_test::SilentProxy>(server->port());
        ASSERT_NE(proxy->port(), 0);
        url = QStringLiteral("svn://127.0.0.1:%1/repo").arg(proxy->port());
        folder = repo.root();
        setPaths();
        repo.svn({S("checkout"), url, wc}, repo.root());
        // The replaced folder: the old one's c.txt with the user's change,
        // which is left out of the check-in, and a new file.
        repo.svn({S("delete"), S("sub")}, wc);
        repo.svn({S("copy"), url + S("/sub@1"), S("sub")}, wc);
        write(wc + S("/sub/n.txt"), "n\n");
        repo.svn({S("add"), S("sub/n.txt")}, wc);
        write(wc + S("/sub/c.txt"), mine);
        // The check-in lands and waits in the hook until the gate opens.
        ASSERT_TRUE(ks_test::writeHoldingScript(repo.repoPath() + S("/hooks/post-commit"), arm, gate, marker));
        write(arm, "");
    }
    void TearDown() override {
        if (!child) {
            write(gate, "go\n");
            if (const pid_t held = pidIn(marker))
                ksWaitFor([held] { return processGone(held); });
        }
        SvnMainWindow::TearDown();
        proxy.reset();
        server.reset();
    }
    void setPaths() {
        wc = folder + S("/served");
        arm = folder + S("/arm");
        gate = folder + S("/gate");
        marker = folder + S("/held");
    }

    void openCommitWindow() {
        // Another folder first, so that the project's row is a new choice.
        select(S("svnp"), S("sub"));
        select(S("svnp"));
        QAction *entry = menuEntry(S("&Svn Actions"), S("Checkin\u2026"));
        ASSERT_TRUE(entry);
        ASSERT_TRUE(ksWaitFor([&] { return entry->isEnabled(); }));
        const int made = windows_made;
        entry->trigger();
        ASSERT_TRUE(ksWaitFor([&] { return windows_made > made && commit->shown == 1; }));
        idle();
    }
    // Checks in what the window offers but the user's change of c.txt, and
    // waits until the hook holds the landed revision.
    void checkInHeld() {
        openOn(wc);
        openCommitWindow();
        if (HasFatalFailure())
            return;
        commit->message = S("held");
        const ScmProjectTreeNodePtr flat = commit->svn_project->svnFlatTree();
        for (const QString &path : flat->getAllFileNames())
            if (const KsScmFileStatePtr state = flat->getStatusEntry(path); state && state->canCommit())
                commit->included.insert(path);
        commit->included.erase(S("sub/c.txt"));
        commit->commitAccepted();
        ASSERT_TRUE(ksWaitFor([&] { return pidIn(marker) > 0; })) << "the hook did not hold " << s(allLines());
        ASSERT_TRUE(ksWaitFor([&] { return window->status_cancel->isVisible(); }));
    }
    // The killed run: Cancel, then the update waits on the silent server
    // until the test kills this process.
    void checkInUntilKilled() {
        auto lines = std::make_shared<LinesToFile>(folder + S("/lines"));
        app->log->addHandler(lines);
        checkInHeld();
        if (HasFatalFailure())
            return;
        window->status_cancel->click();
        EXPECT_FALSE(ksWaitFor([&] { return !ksScmOperationRuns(wc); }, 120000)) << "the run was not killed";
    }
    QString allLines() const {
        QStringList lines;
        for (const auto &[level, text] : logged->records)
            lines << text;
        return lines.join(u'\n');
    }
    QStringList warnings() const {
        QStringList out;
        for (const auto &[level, text] : logged->records)
            if (level == KsLevel::Warning)
                out << text;
        return out;
    }

    const QByteArray mine = "mine\n";
    std::unique_ptr<ks_test::SvnServeFixture> server;
    std::unique_ptr<ks_test::SilentProxy> proxy;
    std::unique_ptr<FakeCommitWindow> commit;
    int windows_made = 0;
    bool child = false;  // the run that the test kills
    QString folder, url, wc, arm, gate, marker;
};

// The program killed while the update waits on a server that stopped
// answering: the working copy holds the old side, the user's change is
// where the log said, beside the working copy, also after a cleanup; the
// next opening names it and writes nothing back.
TEST_F(SvnKeptFiles, AKilledRunLeavesThemWhereTheLogSaidAndTheNextOpeningNamesThem) {
    if (child) {
        checkInUntilKilled();
        return;
    }
    // Longer than any wait of the test: only the kill ends the update.
    proxy->goSilentWhenSent("( update ", 120000);
    const ::testing::TestInfo *self = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(child_variable), folder);
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {S("--gtest_filter=%1.%2").arg(S(self->test_suite_name()), S(self->name()))});
    ASSERT_TRUE(run.waitForStarted());
    const bool waits =
        ksWaitFor([&] { return proxy->silentConnections() >= 1 || run.state() == QProcess::NotRunning; }, 120000);
    const bool running = run.state() == QProcess::Running;
    if (running)
        ::kill(pid_t(run.processId()), SIGKILL);
    ASSERT_TRUE(run.waitForFinished(30000));
    ASSERT_TRUE(waits && running) << "the update did not begin\n" << run.readAll().toStdString();
    proxy->forwardAgain();

    const QString sub = wc + S("/sub");
    const QString kept = S("The files of %1 are kept in ").arg(sub);
    QString where;
    for (const QString &line : QString::fromUtf8(readAll(folder + S("/lines"))).split(u'\n'))
        if (line.startsWith(kept) && line.endsWith(S(" until the working copy is at r2")))
            where = line.mid(kept.size()).section(S(" until the working copy is at r"), 0, 0);
    ASSERT_FALSE(where.isEmpty()) << run.readAll().toStdString();
    // The old side was written over the user's files before the kill.
    EXPECT_EQ(readAll(sub + S("/c.txt")), QByteArray("c\n"));
    EXPECT_TRUE(where.startsWith(wc + S("/.svn/"))) << s(where);
    // For the user alone, as the working copy's own records are.
    for (const QString &held : {QFileInfo(where).path(), where}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(held).constData(), &st), 0) << s(held);
        EXPECT_EQ(st.st_mode & 077, 0u) << s(held);
    }
    EXPECT_EQ(readAll(where + S("/sub/c.txt")), mine) << s(where);
    EXPECT_EQ(readAll(where + S("/sub/n.txt")), QByteArray("n\n")) << s(where);

    // The next start: a new project object for the working copy.
    logged->records.clear();
    openOn(wc);
    const QString named =
        S("%1 holds your files of the working copy %2 as they were before a check-in: they were kept aside while the "
          "working copy was brought to the revision, and the program ended before it wrote them back. Each is there "
          "at its path in the working copy; copy back the ones you want, then delete %1")
            .arg(where, wc);
    ASSERT_TRUE(ksWaitFor([&] { return warnings().contains(named); })) << s(allLines());
    idle();
    EXPECT_EQ(warnings().count(named), 1) << s(allLines());
    EXPECT_EQ(readAll(sub + S("/c.txt")), QByteArray("c\n"));
    // The cleanup that the killed update calls for keeps them too.
    repo.svn({S("cleanup")}, wc);
    EXPECT_EQ(readAll(where + S("/sub/c.txt")), mine);
    EXPECT_EQ(readAll(sub + S("/c.txt")), QByteArray("c\n"));
}

// No file of this process may grow past a mebibyte, as on a full disk: the
// copy of a bigger file is refused with the system's reason, which the log
// names with the file; nothing of the folder is written over.
TEST_F(SvnKeptFiles, AFileThatCannotBeKeptAsideIsNamedWithTheReason) {
    const QByteArray big(2 << 20, 'm');
    write(wc + S("/sub/c.txt"), big);
    checkInHeld();
    if (HasFatalFailure())
        return;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    limited.rlim_cur = 1 << 20;
    // A write past the limit fails with EFBIG instead of ending the process.
    const sighandler_t handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    window->status_cancel->click();
    const bool ended = ksWaitFor([&] { return !ksScmOperationRuns(wc) && !window->status_cancel->isVisible(); });
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    ASSERT_TRUE(ended) << s(allLines());
    idle();

    const QString file = wc + S("/sub/c.txt");
    const QString why = S(": ") + QString::fromLocal8Bit(std::strerror(EFBIG));
    QString said;
    for (const QString &line : warnings())
        if (line.startsWith(file + S(" could not be kept aside in ")) && line.endsWith(why))
            said = line;
    EXPECT_FALSE(said.isEmpty()) << s(allLines());
    EXPECT_TRUE(said.contains(wc + S("/.svn/"))) << s(said);
    EXPECT_TRUE(warnings().contains(
        S("The check-in is r2, but the working copy is not yet at it: Update svnp brings it there")))
        << s(allLines());
    EXPECT_EQ(readAll(file), big);
    EXPECT_EQ(readAll(wc + S("/sub/n.txt")), QByteArray("n\n"));
}

}  // namespace
