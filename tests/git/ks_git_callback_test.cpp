// The git callback channel: its messages, the server with the real callback
// program started as git starts it, and git itself asking for credentials.
#include "git/ks_git_callback_fifo.h"
#include "git/ks_git_callback_protocol.h"
#include "git/ks_git_callback_server.h"
#include "git/ks_git_project.h"

#include "foundation/ks_app.h"
#include "foundation/ks_cancel.h"
#include "foundation/ks_error.h"
#include "foundation/ks_log_core.h"

#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The program as the build made it. The fixture copies it into a folder of its own; the tests
// without a server run this file directly.
QString builtProgram() { return ks_test::buildDir() + QStringLiteral("/scm-kestrum-git-callback"); }

// The account name of the effective user, read from the password database rather than from USER,
// which a shell or sudo can leave different. The folder test expects the server's folder at the
// temporary path plus this name.
QString loginName() {
    const passwd *entry = ::getpwuid(::geteuid());
    return QString::fromLocal8Bit(entry->pw_name);
}

const QString kChannelVariable = QString::fromLatin1(ks_git_callback_channel_variable);

// Keeps just the text of each record, in order of arrival, so a test can look for a part of a
// message, or for a secret that must not be there.
class Records : public KsLogHandler {
public:
    QStringList lines;
    bool contains(const QString &part) const {
        for (const QString &line : lines)
            if (line.contains(part))
                return true;
        return false;
    }

protected:
    void emitRecord(const KsLogRecord &record) override { lines.append(record.message); }
};

// Log records of the test's span (they arrive on the GUI thread).
class LogCapture {
public:
    // The destructor takes the handler out by its address. Its body runs before the member is
    // released, so the pointer is still good at that moment.
    LogCapture() : records(std::make_shared<Records>()) { ksLog().addHandler(records); }
    ~LogCapture() { ksLog().removeHandler(records.get()); }
    std::shared_ptr<Records> records;
};

// The exit code -1 stands for no normal end: the run timed out or a signal ended it. After a
// timeout the outputs are not read, err holds just the words "timed out", and elapsed_ms stays 0.
struct ProgramRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsed_ms = 0;
};

// Runs a program while the GUI thread goes on handling events (handlers
// may answer from there).
ProgramRun runToEnd(QProcess &process, int timeout_ms = ks_test::wait_limit_ms) {
    // The clock starts with this call and not with the start of the process, so elapsed_ms leaves
    // out whatever a test did between the two.
    QElapsedTimer timer;
    timer.start();
    ProgramRun run;
    if (!ks_test::ksWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms)) {
        // A QProcess must not be destroyed while its program runs, so a program over its time is
        // killed and waited for before the caller's object goes out of scope.
        process.kill();
        process.waitForFinished();
        run.err = "timed out";
        return run;
    }
    // exitCode() means something just after a normal exit. A program ended by SIGTERM is reported
    // as -1, which the leftovers test relies on.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    run.elapsed_ms = timer.elapsed();
    return run;
}

// Starts the program without waiting for it; runToEnd() does the waiting, so several programs can
// run at once. The environment is the test process's own, with the entries of env on top.
void startProcess(QProcess &process, const QString &program, const QStringList &args, const QMap<QString, QString> &env,
                  const QStringList &unset = {}) {
    QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
    // Both are taken out before env is put in: a value from the developer's session would
    // otherwise reach the program, while a value given in env still gets through.
    full.remove(QStringLiteral("GIT_ASKPASS"));
    full.remove(kChannelVariable);
    for (const QString &name : unset)
        full.remove(name);
    for (auto it = env.begin(); it != env.end(); ++it)
        full.insert(it.key(), it.value());
    process.setProcessEnvironment(full);
    process.start(program, args);
}

// A server in a temporary folder of the test's own, and the callback
// program copied into an application folder whose name needs quoting.
class GitCallbackServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(builtProgram()).isExecutable()) << builtProgram().toStdString();
        // The path is resolved once, here, so that paths built from it can be compared as text
        // even where the temporary folder is reached through a link.
        temp = QFileInfo(dir.path()).canonicalFilePath();
        // The blanks would split an unquoted command, the apostrophe would open a quotation, and
        // $HOME and the backticks would be expanded. The editor commands get through the shell
        // only if the quoting deals with all of them.
        app_dir = temp + QStringLiteral("/app dir's $HOME `x`");
        ASSERT_TRUE(QDir().mkpath(app_dir));
        program = app_dir + QStringLiteral("/scm-kestrum-git-callback");
        ASSERT_TRUE(QFile::copy(builtProgram(), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder "tmp" does not exist yet, so start() has to make it along with the user's
        // folder and the channel inside.
        server = std::make_unique<KsGitCallbackServer>(KsGitCallbackServer::Options{temp + QStringLiteral("/tmp")});
        ASSERT_TRUE(server->start());
        // The channel has a name only once the server has started, hence this order. The empty
        // process environment stands for a user without an askpass program, so that GIT_ASKPASS is
        // set to ours.
        env = ksGitCallbackEnvironment(app_dir, server->channel(), QProcessEnvironment());
        ASSERT_FALSE(env.isEmpty());
    }

    // As git runs its askpass program: directly, the prompt the only argument.
    ProgramRun askpass(const QString &prompt) {
        // No shell is involved, so the value of GIT_ASKPASS must be the bare path; quotes around
        // it would be taken as part of the file name.
        QProcess process;
        startProcess(process, env.value(QStringLiteral("GIT_ASKPASS")), {prompt}, env);
        return runToEnd(process);
    }
    // As git runs an editor: through the shell, the file added.
    ProgramRun edit(const QString &variable, const QString &file) {
        // In sh -c the first word after the script becomes $0 and the next one $1. The script is
        // the command followed by "$@", so with GIT_EDITOR the program gets the two arguments
        // "editor" and the file, and the command given again serves as $0.
        const QString command = env.value(variable);
        QProcess process;
        startProcess(process, QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), command + QStringLiteral(" \"$@\""), command, file}, env);
        return runToEnd(process);
    }

    // Declared first and so destroyed last: the server has removed its channel before the
    // temporary folder is deleted around it.
    QTemporaryDir dir;
    QString temp;
    QString app_dir;
    QString program;
    std::unique_ptr<KsGitCallbackServer> server;
    QMap<QString, QString> env;
};

// What the handlers were called with.
struct Seen {
    // Handlers may run on a thread other than the one that checks the list, so both sides take the
    // lock, and all() hands out a copy instead of a reference.
    std::mutex mutex;
    QStringList params;
    void add(const QString &param) {
        std::lock_guard lock(mutex);
        params.append(param);
    }
    QStringList all() {
        std::lock_guard lock(mutex);
        return params;
    }
};

// How a row starts the program: directly with a prompt, through the shell as one of the two
// editors, or directly with words of the row's choosing, the first of which is the facility.
enum class Start { Askpass, SequenceEditor, Editor, Direct };

struct ProtocolCase {
    const char *name;
    Start start;
    QStringList args;  // the prompt, the words for Direct; editors get the todo file
    std::function<void(KsGitCallbackServer &, Seen &)> install;
    int exit_code;
    QByteArray out;
    QString err_has;
    QByteArray todo_after;  // editors: the file's content afterwards
};

// Answers from a detached thread after the handler has returned. The thread owns the reply and the
// value, so nothing of the handler's stack is used. Nobody joins it; the waiting program ends once
// the answer has arrived, and that is what the tests wait for.
void answerLater(KsGitCallbackReplyPtr reply, int code, QString value) {
    std::thread([reply = std::move(reply), code, value = std::move(value)] {
        std::this_thread::sleep_for(50ms);
        reply->send(code, value);
    }).detach();
}

TEST_F(GitCallbackServerTest, ProtocolWithTheRealProgram) {
    // The quotes, the colon and the blank at the end must all reach the handler: what it saw is
    // compared with this text as a whole.
    const QString prompt = QStringLiteral("Password for 'https://me@example.com': ");
    const QByteArray todo = "pick 1111111 first\n";
    // The rows run in order on one server: every row after a failing
    // handler shows that the server goes on serving.
    const std::vector<ProtocolCase> cases = {
        {"askpass answered later from another thread",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &seen) {
             // The handler keeps a reference to the row's Seen, which lives for one turn of the
             // loop; the next turn clears the handlers before it does anything else.
             s.setCallbackCredentialsHandler([&seen](const QString &p, KsGitCallbackReplyPtr reply) {
                 seen.add(p);
                 answerLater(std::move(reply), 0, QStringLiteral("s3cret"));
             });
         },
         0,
         "s3cret\n",
         {},
         {}},
        {"askpass answered by setCallbackReply on the GUI thread",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &seen) {
             s.setCallbackCredentialsHandler([&s, &seen](const QString &p, KsGitCallbackReplyPtr reply) {
                 seen.add(p);
                 // setReply() answers whichever request is waiting, without the reply object. The
                 // lambda still holds the reply, because a reply that is dropped counts as a
                 // refusal. It can run on the GUI thread because runToEnd() goes on handling
                 // events there.
                 ksApp()->runInForeground([&s, reply] { s.setReply(0, QStringLiteral("from the dialog")); });
             });
         },
         0,
         "from the dialog\n",
         {},
         {}},
        {"a password that begins with digits",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &) {
             // On the wire this is "00123 x": the first character is the code, the rest the value.
             // A reader that took all leading digits for the code would lose the start of the
             // password.
             s.setCallbackCredentialsHandler(
                 [](const QString &, KsGitCallbackReplyPtr reply) { reply->send(0, QStringLiteral("0123 x")); });
         },
         0,
         "0123 x\n",
         {},
         {}},
        {"a cancelled prompt",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &) {
             // Code 1 becomes the exit code of the program, and not even a newline is printed, so
             // an empty output can't be mistaken for an empty password.
             s.setCallbackCredentialsHandler(
                 [](const QString &, KsGitCallbackReplyPtr reply) { answerLater(std::move(reply), 1, QString()); });
         },
         1,
         "",
         {},
         {}},
        {"an askpass handler that throws",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &) {
             // The exception ends in the server: the program gets code 1 at once instead of
             // waiting for the limit, and the rows after this one are still served.
             s.setCallbackCredentialsHandler(
                 [](const QString &, KsGitCallbackReplyPtr) { throw KsError(QStringLiteral("no window")); });
         },
         1,
         "",
         {},
         {}},
        {"an askpass handler that drops its reply",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &) {
             // The reply is gone when the handler returns, and with nobody left to answer the
             // request must fail right away. Otherwise the program would sit there for the ten
             // minutes set at the top of each row.
             s.setCallbackCredentialsHandler([](const QString &, KsGitCallbackReplyPtr) {});
         },
         1,
         "",
         {},
         {}},
        {"a prompt nobody answers ends at the server's limit",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &) {
             s.setAskpassLimit(300ms);
             // Being static, the list holds the reply beyond the handler and the row. If it were
             // released, the request would end as a dropped reply and the row would no longer show
             // that the limit works.
             static std::vector<KsGitCallbackReplyPtr> kept;
             s.setCallbackCredentialsHandler(
                 [](const QString &, KsGitCallbackReplyPtr reply) { kept.push_back(std::move(reply)); });
         },
         1,
         "",
         {},
         {}},
        {"an unknown facility",
         Start::Direct,
         {QStringLiteral("frobnicate"), QStringLiteral("x")},
         {},
         1,
         "",
         QStringLiteral("Error: server does not support facility 'frobnicate'"),
         {}},
        {"an editor request without a rebase",
         Start::Editor,
         {},
         {},
         1,
         "",
         QStringLiteral("Error: server does not support facility 'editor'"),
         todo},
        {"the sequence editor rewrites the todo list",
         Start::SequenceEditor,
         {},
         [](KsGitCallbackServer &s, Seen &seen) {
             // An editor handler answers by its return value: the exit code and a text for the
             // error. It works on the file in place, and the program ends after that, so the new
             // list is there when git reads the file again.
             s.setCallbackRebaseSequenceHandler([&seen](const QString &file) {
                 seen.add(file);
                 QFile f(file);
                 if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                     return std::pair{1, QStringLiteral("cannot write")};
                 f.write("drop 1111111 first\n");
                 return std::pair{0, QString()};
             });
         },
         0,
         "",
         {},
         "drop 1111111 first\n"},
        {"an editor handler that throws",
         Start::Editor,
         {},
         [](KsGitCallbackServer &s, Seen &) {
             // The return type is written out because the body just throws; a deduced type would
             // be void and would not fit the handler. The user sees the general message with the
             // facility's name, which is what the row expects.
             s.setCallbackRebaseEditorHandler(
                 [](const QString &) -> std::pair<int, QString> { throw KsError(QStringLiteral("broken")); });
         },
         1,
         "",
         QStringLiteral("Error: failed to handle facility 'editor'"),
         todo},
        {"askpass is served after the failures",
         Start::Askpass,
         {prompt},
         [](KsGitCallbackServer &s, Seen &) {
             s.setCallbackCredentialsHandler(
                 [](const QString &, KsGitCallbackReplyPtr reply) { reply->send(0, QStringLiteral("again")); });
         },
         0,
         "again\n",
         {},
         {}},
    };

    // One capture spans all the rows, so the check for secrets after the loop covers the failing
    // ones as well.
    LogCapture log;
    for (const ProtocolCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing comes first because the handlers of the row before may refer to its Seen, which
        // is gone by now. It also gives the rows without install a server that knows no facility.
        server->setCallbackCredentialsHandler({});
        server->setCallbackRebaseSequenceHandler({});
        server->setCallbackRebaseEditorHandler({});
        // Undoes the 300 ms of the unanswered prompt, which would otherwise hold for the rows
        // after it.
        server->setAskpassLimit(std::chrono::minutes(10));
        Seen seen;
        if (c.install)
            c.install(*server, seen);
        // Written anew for every row: the sequence editor's row changes the file, and the editor
        // row after it expects the first content.
        const QString todo_file = temp + QStringLiteral("/git-rebase-todo");
        {
            QFile f(todo_file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(todo);
        }
        ProgramRun run;
        switch (c.start) {
        case Start::Askpass:
            run = askpass(c.args.value(0));
            break;
        case Start::SequenceEditor:
            run = edit(QStringLiteral("GIT_SEQUENCE_EDITOR"), todo_file);
            break;
        case Start::Editor:
            run = edit(QStringLiteral("GIT_EDITOR"), todo_file);
            break;
        // The words go to the program as they are, so a facility can be named that no variable of
        // git's would ever produce.
        case Start::Direct: {
            QProcess process;
            startProcess(process, program, c.args, env);
            run = runToEnd(process);
            break;
        }
        }
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        if (!c.err_has.isEmpty()) {
            EXPECT_TRUE(QString::fromUtf8(run.err).contains(c.err_has)) << run.err.toStdString();
        }
        // Several handlers do not record their prompt, and for those rows the list is empty and is
        // passed over. Where a prompt was recorded it must be there exactly once and unchanged.
        if (c.start == Start::Askpass && c.install && !seen.all().isEmpty()) {
            EXPECT_EQ(seen.all(), QStringList{c.args.value(0)});
        }
        if (c.start == Start::SequenceEditor) {
            EXPECT_EQ(seen.all(), QStringList{todo_file});
        }
        // For the failing editor rows this shows that the file was left as it was; for the
        // sequence editor, that the handler's text replaced it.
        if (!c.todo_after.isEmpty()) {
            QFile f(todo_file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), c.todo_after);
        }
    }
    // Records wait in the event queue of the GUI thread. Without this call the last ones would be
    // missing, and the search below could pass over a secret that was logged.
    QCoreApplication::processEvents();
    for (const char *answer : {"s3cret", "from the dialog", "0123 x", "again"})
        EXPECT_FALSE(log.records->contains(QString::fromUtf8(answer))) << answer;
}

TEST_F(GitCallbackServerTest, AnswersBelongToTheirRequest) {
    Seen seen;
    KsGitCallbackReplyPtr kept;
    std::mutex kept_mutex;
    // Holds the reply back, so the request stays open until the test answers it.
    server->setCallbackCredentialsHandler([&](const QString &p, KsGitCallbackReplyPtr reply) {
        seen.add(p);
        std::lock_guard lock(kept_mutex);
        kept = std::move(reply);
    });
    // An answer while nothing waits is dropped, never kept for the next prompt.
    server->setReply(0, QStringLiteral("stale"));

    // A parameter with a NUL in it arrives whole.
    const std::string request("askpass\0first\0second", 20);
    KsGitCallbackClientResult result;
    // The request blocks until its reply is here, so it runs on a thread of its own. That thread
    // writes result and the test reads it after join(), which is why it needs no lock.
    std::thread client([&] { result = ksGitCallbackClientRequest(server->channel().toStdString(), request); });
    ASSERT_TRUE(ks_test::ksWaitFor([&] {
        std::lock_guard lock(kept_mutex);
        return kept != nullptr;
    }));
    // The length 12 is 5 + 1 + 6; without it the text would end at the NUL. The request above has
    // the same 12 bytes after "askpass" and its NUL, 20 in all, and just the first NUL separates.
    EXPECT_EQ(seen.all(), QStringList{QString::fromUtf8("first\0second", 12)});
    {
        std::lock_guard lock(kept_mutex);
        kept->send(0, QStringLiteral("fresh"));
        // A second answer, or one from an old reply, changes nothing.
        kept->send(0, QStringLiteral("late"));
        // Letting go of a reply that has been answered is no refusal: the client still gets
        // "fresh".
        kept.reset();
    }
    client.join();
    ASSERT_TRUE(result.ok) << result.error;
    // The client call returns the raw message, the code "0" in front of the value. Splitting it is
    // left to the caller.
    EXPECT_EQ(result.reply, "0fresh");
}

TEST_F(GitCallbackServerTest, ConcurrentProgramsEachGetTheirOwnAnswer) {
    // The first prompt is held back until every program has sent its
    // request, so all of them wait in the channel at once.
    std::atomic<int> arrived{0};
    // The handler returns at once and each answer comes from its own thread, so a slow first
    // answer must not hold up the other five.
    server->setCallbackCredentialsHandler([&arrived](const QString &p, KsGitCallbackReplyPtr reply) {
        const int n = ++arrived;
        std::thread([p, n, reply = std::move(reply)] {
            if (n == 1)
                std::this_thread::sleep_for(400ms);
            reply->send(0, QStringLiteral("answer to ") + p);
        }).detach();
    });
    constexpr int kPrograms = 6;
    // Held by pointer because a QProcess can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < kPrograms; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        // The prompts have different lengths, so a mixed-up answer shows. The last has 9 + 5000 =
        // 5009 characters, above the 4096 bytes that Linux writes to a pipe in one piece, so the
        // requests must not get interleaved either.
        startProcess(*processes.back(), env.value(QStringLiteral("GIT_ASKPASS")),
                     {QStringLiteral("prompt %1 ").arg(i) + QString(i * 1000, u'x')}, env);
    }
    // Waiting for one program handles the events of all, so those that finish early keep their
    // output in their QProcess until their turn.
    for (int i = 0; i < kPrograms; ++i) {
        ProgramRun run = runToEnd(*processes[size_t(i)]);
        EXPECT_EQ(run.exit_code, 0) << i << run.err.toStdString();
        EXPECT_EQ(run.out, (QStringLiteral("answer to prompt %1 ").arg(i) + QString(i * 1000, u'x') + u'\n').toUtf8())
            << i;
    }
    // One call per program: no request was lost, and none was served twice.
    EXPECT_EQ(arrived.load(), kPrograms);
}

TEST_F(GitCallbackServerTest, TwoInstancesNeverShareAChannel) {
    // Both servers get the same folder and run under the same user, so the channel's own name is
    // all that keeps them apart.
    KsGitCallbackServer other(KsGitCallbackServer::Options{temp + QStringLiteral("/tmp")});
    ASSERT_TRUE(other.start());
    EXPECT_NE(other.channel(), server->channel());
    server->setCallbackCredentialsHandler(
        [](const QString &, KsGitCallbackReplyPtr reply) { reply->send(0, QStringLiteral("first")); });
    other.setCallbackCredentialsHandler(
        [](const QString &, KsGitCallbackReplyPtr reply) { reply->send(0, QStringLiteral("second")); });
    EXPECT_EQ(askpass(QStringLiteral("p")).out, "first\n");
    // Just the channel changes; the program stays the same. Which server answers is decided by
    // this variable alone.
    env.insert(kChannelVariable, other.channel());
    EXPECT_EQ(askpass(QStringLiteral("p")).out, "second\n");
}

// A reply FIFO of the test's own in the server's folder.
class ReplyFifo {
public:
    // Stands in for the callback program's end of the exchange. The prefix makes the name one the
    // server accepts, and name is declared before path because path is built from it.
    ReplyFifo(const QString &channel, const char *name)
        : name(std::string(ks_git_callback_reply_fifo_prefix) + name),
          path(QFile::encodeName(channel).toStdString() + "/" + this->name) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Opening a FIFO for reading normally waits for a writer, and the test has to open both
        // FIFOs before it sends anything. With O_NONBLOCK the open returns at once.
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ReplyFifo() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    // The reply message, once its whole frame is here.
    std::optional<std::string> reply() {
        char buffer[4096];
        // Both 0, no writer there, and -1, nothing to read just now, end the loop without being an
        // error. Bytes of an unfinished frame stay in the reader, so the caller asks again until a
        // message comes out.
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reader.feed(std::string_view(buffer, std::size_t(n)));
        }
        return reader.next();
    }
    std::string name;
    std::string path;
    int fd = -1;
    KsGitCallbackFrameReader reader;
};

// A request longer than any message of ours: the program that sent it is
// answered with a failure, and nothing inside it is taken for a request.
TEST_F(GitCallbackServerTest, ARequestTooLongIsAnsweredAndSkippedWhole) {
    LogCapture log;
    Seen seen;
    server->setCallbackCredentialsHandler([&](const QString &p, KsGitCallbackReplyPtr reply) {
        seen.add(p);
        reply->send(0, QStringLiteral("answer"));
    });
    // The name "refused" stands at the head of the request that is too long, and "decoy" in a
    // complete request hidden inside it. Which FIFO gets an answer tells how the server read the
    // bytes.
    ReplyFifo refused(server->channel(), "refused");
    ReplyFifo decoy(server->channel(), "decoy");
    const std::string request_path =
        QFile::encodeName(server->channel()).toStdString() + "/" + ks_git_callback_request_fifo;
    const int request = ::open(request_path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(request, 0);
    auto send = [&](const std::string &bytes) {
        // A write to a pipe may take less than it was given, so the loop goes on from where the
        // last one stopped.
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(request, bytes.data() + at, bytes.size() - at);
            ASSERT_GT(n, 0);
            at += std::size_t(n);
        }
        // Each piece is read by itself: the server has taken it all.
        ASSERT_TRUE(ks_test::ksWaitFor([&] {
            // FIONREAD gives the number of bytes still unread in the FIFO. At 0 the next piece has
            // to be read separately, so the server sees the start of the inner frame at the
            // beginning of a read, where it could most easily be taken for a request.
            int held = -1;
            return ::ioctl(request, FIONREAD, &held) == 0 && held == 0;
        }));
    };
    const std::size_t length = ks_git_callback_max_message + 1;
    // The length goes out in four bytes, the highest first: 0x00010203 would be sent as 00 01 02
    // 03.
    const std::string header{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    const std::string inner =
        ksGitCallbackFrame(decoy.name + std::string(1, '\0') + "askpass" + std::string(1, '\0') + "inner");
    send(header + refused.name + std::string(1, '\0'));
    send(inner);
    // The filling makes up the rest: the name, its NUL and the inner frame are subtracted, so
    // exactly length bytes follow the header. One byte more or less and the next request would be
    // read from the wrong place.
    send(std::string(length - refused.name.size() - 1 - inner.size(), 'x'));
    ::close(request);

    std::optional<std::string> answer;
    // The wait calls reply() again and again, since the answer may come in pieces, and keeps what
    // the last call returned.
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return (answer = refused.reply()).has_value(); }));
    EXPECT_EQ(answer, "1Error: the callback request is too long");
    EXPECT_TRUE(seen.all().isEmpty()) << seen.all().join(u',').toStdString();
    // The server has dealt with the long request by now, so an answer to the inner one would show
    // here or in the list of prompts.
    EXPECT_FALSE(decoy.reply());
    EXPECT_TRUE(ks_test::ksWaitFor([&] { return log.records->contains(QStringLiteral("too long")); }));

    // The server goes on serving, and the program refuses such a request itself.
    const ProgramRun run = askpass(QStringLiteral("next"));
    EXPECT_EQ(run.out, "answer\n");
    EXPECT_EQ(seen.all(), QStringList{QStringLiteral("next")});
    // The parameter alone is over the limit, so the request with its facility is too. The client
    // reports that as its own error, without a reply from the server.
    const KsGitCallbackClientResult too_long = ksGitCallbackClientRequest(
        server->channel().toStdString(), ksGitCallbackEncodeRequest("askpass", std::string(length, 'p')));
    EXPECT_FALSE(too_long.ok);
    EXPECT_NE(too_long.error.find("too long"), std::string::npos) << too_long.error;
}

// The channel's folder: made private, refused when anyone else could
// reach into it.
struct FolderCase {
    // One state of the folder before the server starts. prepare gets the path the server is going
    // to use and a second folder for a link to point to; serves is what start() must then return.
    const char *name;
    std::function<void(const QString &user_folder, const QString &elsewhere)> prepare;
    bool serves;
    bool needs_root;
};

TEST(GitCallbackFolder, OnlyAPrivateFolderOfTheUserIsUsed) {
    const std::vector<FolderCase> cases = {
        {"made when missing", [](const QString &, const QString &) {}, true, false},
        {"an existing private folder", [](const QString &f, const QString &) { ::mkdir(QFile::encodeName(f), 0700); },
         true, false},
        {"a link to another folder",
         [](const QString &f, const QString &elsewhere) {
             ::symlink(QFile::encodeName(elsewhere), QFile::encodeName(f));
         },
         false, false},
        {"a folder others can write to",
         [](const QString &f, const QString &) {
             ::mkdir(QFile::encodeName(f), 0700);
             ::chmod(QFile::encodeName(f), 0777);
         },
         false, false},
        {"a folder of another user",
         [](const QString &f, const QString &) {
             ::mkdir(QFile::encodeName(f), 0700);
             // If the owner could not be changed, the folder would still be the user's own and the
             // row would test something else, so that is reported as a failure of its own.
             if (::chown(QFile::encodeName(f), 65534, 65534) != 0)
                 ADD_FAILURE() << "chown";
         },
         false, true},
    };
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0)
            continue;  // only root can give a folder away
        QTemporaryDir dir;
        const QString temp = QFileInfo(dir.path()).canonicalFilePath();
        // The place where the server makes its folder: below the given path, named after the user.
        // The rows put their obstacle exactly here.
        const QString user_folder = temp + u'/' + loginName();
        const QString elsewhere = temp + QStringLiteral("/elsewhere");
        ::mkdir(QFile::encodeName(elsewhere), 0700);
        c.prepare(user_folder, elsewhere);
        LogCapture log;
        KsGitCallbackServer server(KsGitCallbackServer::Options{temp});
        EXPECT_EQ(server.start(), c.serves);
        // The reason for a refusal is a log record, and it arrives with the events of the GUI
        // thread.
        QCoreApplication::processEvents();
        if (!c.serves) {
            EXPECT_TRUE(log.records->contains(QStringLiteral("Cannot use the callback folder")))
                << log.records->lines.join(u'\n').toStdString();
            // Nothing may have been made behind the link. System has to be among the filters,
            // because QDir lists FIFOs under it and would otherwise call a folder that holds one
            // empty.
            EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
            continue;
        }
        const QString channel = server.channel();
        // The channel is a folder of its own directly inside the user's folder, so several servers
        // can live there side by side.
        EXPECT_EQ(QFileInfo(channel).path(), user_folder);
        struct stat st {};
        // lstat() looks at the entry itself; with stat() a link to a folder would pass as a
        // folder.
        ASSERT_EQ(::lstat(QFile::encodeName(channel), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The whole mode is compared, so a single bit for the group or for others fails the test.
        // The same goes for the FIFO with its 0600 below.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::lstat(QFile::encodeName(channel + u'/' + QString::fromLatin1(ks_git_callback_request_fifo)), &st),
                  0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

// The program gives up at once, or within about a second, when no server
// will answer.
struct NoServerCase {
    const char *name;
    // Makes the channel in the private folder given; empty: no variable.
    std::function<QString(const QString &folder)> channel;
    // Set for the one row in which the test plays a server that reads at first and then
    // disappears.
    bool server_leaves = false;
};

TEST(GitCallbackProgram, GivesUpWhenNoServerAnswers) {
    ASSERT_TRUE(QFileInfo(builtProgram()).isExecutable());
    const std::vector<NoServerCase> cases = {
        {"no channel named", [](const QString &) { return QString(); }},
        {"a folder without a server", [](const QString &f) { return f; }},
        {"a server fifo that nobody reads",
         [](const QString &f) {
             ::mkfifo(QFile::encodeName(f + u'/' + QString::fromLatin1(ks_git_callback_request_fifo)), 0600);
             return f;
         }},
        {"a folder others can write to",
         [](const QString &f) {
             ::chmod(QFile::encodeName(f), 0777);
             return f;
         }},
        {"a server that goes away while the program waits",
         [](const QString &f) {
             ::mkfifo(QFile::encodeName(f + u'/' + QString::fromLatin1(ks_git_callback_request_fifo)), 0600);
             return f;
         },
         true},
    };
    for (const NoServerCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The folder starts out private, so each row adds just the one thing that should make the
        // program give up.
        const QString folder = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/channel");
        ASSERT_EQ(::mkdir(QFile::encodeName(folder), 0700), 0);
        const QString channel = c.channel(folder);
        const QByteArray fifo = QFile::encodeName(folder + u'/' + QString::fromLatin1(ks_git_callback_request_fifo));
        int reader = -1;
        // Opened before the program starts, because the program must find a reader or it would
        // give up for the same reason as in the row before. O_NONBLOCK keeps the open from waiting
        // for the program.
        if (c.server_leaves)
            reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QMap<QString, QString> env;
        // An empty result leaves the variable out altogether; startProcess() has already removed
        // one that was inherited.
        if (!channel.isEmpty())
            env.insert(kChannelVariable, channel);
        QProcess process;
        startProcess(process, builtProgram(), {QStringLiteral("Password: ")}, env);
        if (c.server_leaves) {
            // The "server" takes the request, then ends without an answer.
            pollfd p{reader, POLLIN, 0};
            // poll() returns 1 as soon as bytes of the request are there, so the reader is closed
            // after the program has begun to send and not before.
            EXPECT_EQ(::poll(&p, 1, 5000), 1);
            ::close(reader);
        }
        ProgramRun run = runToEnd(process, 5000);
        EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
        // Counted from the call of runToEnd(), which in the last row comes after the reader is
        // closed. The bound leaves half a second on top of the second the program may take.
        EXPECT_LT(run.elapsed_ms, 1500);
        // Git takes what an askpass program prints as the answer, so the failure may be told on
        // the error output only.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(run.err.isEmpty());
    }
}

// With no network: git's own credential prompt through the program.
TEST_F(GitCallbackServerTest, GitCredentialFillAsksThroughTheProgram) {
    KsGitFixture fx;
    const QString repo = fx.newRepo();
    Seen seen;
    // Git asks for the name first and puts it into the second prompt, so "alice@" there proves
    // that the first answer arrived. A prompt that matches neither drops its reply, and git fails
    // instead of waiting. The answers come from other threads and do not depend on this one, which
    // is busy in run().
    server->setCallbackCredentialsHandler([&seen](const QString &p, KsGitCallbackReplyPtr reply) {
        seen.add(p);
        if (p.startsWith(QStringLiteral("Username for 'https://example.com'")))
            answerLater(std::move(reply), 0, QStringLiteral("alice"));
        else if (p.startsWith(QStringLiteral("Password for 'https://alice@example.com'")))
            answerLater(std::move(reply), 0, QStringLiteral("pa55 word"));
    });
    QMap<QString, QString> all = fx.environment();
    // The channel's entries go in after the fixture's, so they win where both set the same
    // variable.
    for (auto it = env.begin(); it != env.end(); ++it)
        all.insert(it.key(), it.value());
    KsGitRunner runner(QString(), repo, all);
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    // Git falls back to SSH_ASKPASS when GIT_ASKPASS is missing. With both removed from the base,
    // the answers can come from the program of the channel alone.
    base.remove(QStringLiteral("GIT_ASKPASS"));
    base.remove(QStringLiteral("SSH_ASKPASS"));
    runner.setBaseEnvironment(base);
    LogCapture log;
    // The input is the description git's credential command reads, and the empty line ends it. It
    // names neither user nor password, so git has to ask for both.
    KsGitResult r = runner.run(KsGitArgs({QStringLiteral("credential"), QStringLiteral("fill")}),
                               {.scan = false, .parsed = true, .input = "protocol=https\nhost=example.com\n\n"});
    ASSERT_TRUE(r.ok()) << r.error_output.toStdString();
    const QString out = QString::fromUtf8(r.output);
    EXPECT_TRUE(out.contains(QStringLiteral("username=alice\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("password=pa55 word\n"))) << out.toStdString();
    // One prompt for the name and one for the password; a third would mean that an answer had not
    // been accepted.
    EXPECT_EQ(seen.all().size(), 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(log.records->contains(QStringLiteral("pa55")));
}

// A callback program ended by a signal while it waits for its answer (a
// Cancel ends git's whole group) leaves its reply FIFO behind; the channel
// still goes when the server ends, and nothing else in it is touched.
enum class Waiter { Program, GitGroup };
// What makes the channel go: the server object is destroyed, or the application's cleanup runs
// while the object still exists.
enum class End { Server, Application };
struct LeftoverCase {
    const char *name;
    Waiter waiter;
    End end;
    // Entries the program did not make, which stay: a file and a link
    // with a reply FIFO's name, and a FIFO of another name.
    bool others;
};

// GoogleTest finds this function by its name and prints the row's name with it, in place of the
// bytes of the struct.
void PrintTo(const LeftoverCase &c, std::ostream *os) { *os << c.name; }

class GitCallbackLeftovers : public GitCallbackServerTest, public testing::WithParamInterface<LeftoverCase> {
protected:
    // The reply FIFOs in the channel, by name.
    QStringList replyFifos() const {
        QStringList out;
        for (const QFileInfo &entry : QDir(channel).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                 QDir::NoDotAndDotDot)) {
            struct stat st {};
            // The name alone does not decide: lstat() does not follow links, so a link with the
            // right prefix is left out even if it leads to a FIFO, and so is a plain file.
            if (entry.fileName().startsWith(QString::fromLatin1(ks_git_callback_reply_fifo_prefix)) &&
                ::lstat(QFile::encodeName(entry.filePath()), &st) == 0 && S_ISFIFO(st.st_mode))
                out << entry.fileName();
        }
        return out;
    }
    // A copy of the path, needed after the server has been destroyed and can't be asked any more.
    QString channel;
};

TEST_P(GitCallbackLeftovers, TheChannelGoesWhenTheServerEnds) {
    const LeftoverCase &c = GetParam();
    channel = server->channel();
    std::mutex kept_mutex;
    KsGitCallbackReplyPtr kept;
    // The reply is kept and never answered, so the program stays in its wait, where its end leaves
    // the FIFO behind.
    server->setCallbackCredentialsHandler([&](const QString &, KsGitCallbackReplyPtr reply) {
        std::lock_guard lock(kept_mutex);
        kept = std::move(reply);
    });
    const auto asked = [&] {
        std::lock_guard lock(kept_mutex);
        return kept != nullptr;
    };

    const QByteArray prefix = QByteArray(ks_git_callback_reply_fifo_prefix);
    const QByteArray folder = QFile::encodeName(channel);
    const QByteArray outside_fifo = QFile::encodeName(temp) + "/outside-fifo";
    // The order matters: the setup below makes the entries by index, first the file, then the
    // link, then the FIFO.
    const QList<QByteArray> others = {folder + '/' + prefix + "file", folder + '/' + prefix + "link",
                                      folder + "/another-fifo"};
    if (c.others) {
        QFile file(QFile::decodeName(others[0]));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(::mkfifo(outside_fifo.constData(), 0600), 0);
        // The link leads to a real FIFO outside the channel. A removal that followed links would
        // take it for a leftover, or even reach what lies outside.
        ASSERT_EQ(::symlink(outside_fifo.constData(), others[1].constData()), 0);
        ASSERT_EQ(::mkfifo(others[2].constData(), 0600), 0);
    }

    if (c.waiter == Waiter::Program) {
        QProcess process;
        startProcess(process, env.value(QStringLiteral("GIT_ASKPASS")), {QStringLiteral("Password: ")}, env);
        // Once the handler has been called the request has been sent, and the reply FIFO it names
        // exists. A signal before that could leave nothing behind to test.
        ASSERT_TRUE(ks_test::ksWaitFor(asked));
        ::kill(pid_t(process.processId()), SIGTERM);
        EXPECT_EQ(runToEnd(process).exit_code, -1);
    } else {
        KsGitFixture fx;
        const QString repo = fx.newRepo();
        QMap<QString, QString> all = fx.environment();
        for (auto it = env.begin(); it != env.end(); ++it)
            all.insert(it.key(), it.value());
        KsGitRunner runner(QString(), repo, all);
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        base.remove(QStringLiteral("GIT_ASKPASS"));
        base.remove(QStringLiteral("SSH_ASKPASS"));
        runner.setBaseEnvironment(base);
        auto token = std::make_shared<KsCancelToken>(QStringLiteral("Pull"));
        std::atomic<bool> ended{false};
        // run() blocks until git ends, so it gets its own thread, and the cancel scope is made
        // there with it. The test's thread stays free to wait for the prompt and then to cancel.
        std::thread git([&] {
            KsCancelScope scope(token);
            // A cancelled run may end with an error, which is as good as a result here. It has to
            // be caught, because an exception that leaves a thread ends the whole process.
            try {
                runner.run(KsGitArgs({QStringLiteral("credential"), QStringLiteral("fill")}),
                           {.scan = false, .parsed = true, .input = "protocol=https\nhost=example.com\n\n"});
            } catch (const KsError &) {
            }
            ended = true;
        });
        // The result is kept and checked after the join. Returning from the test at this point
        // would destroy a running std::thread, which ends the process; and the cancel comes in
        // either case, so that join() can return.
        const bool git_asked = ks_test::ksWaitFor(asked);
        token->cancel();
        git.join();
        ASSERT_TRUE(git_asked);
        EXPECT_TRUE(ended.load());
    }
    // What the program made is still there once it has gone.
    EXPECT_EQ(replyFifos().size(), 1) << replyFifos().join(u' ').toStdString();
    {
        std::lock_guard lock(kept_mutex);
        // Dropped after the program is gone, so this refusal can't have ended its wait, and before
        // the server goes, so the reply does not outlive it.
        kept.reset();
    }

    if (c.end == End::Server) {
        server.reset();
    } else {
        // The application's end as the program runs it, with only this
        // channel registered.
        KsApp *app = ksApp();
        ASSERT_TRUE(app);
        // The lists of the running application are put aside, for cleanup() would otherwise remove
        // what other parts of this process still use, such as the channel of the process-wide
        // server. They are put back right after.
        const QStringList saved_files = std::exchange(app->all_temp_files, {});
        auto saved_steps = std::exchange(app->cleanup_steps, {});
        // Registers the channel with the now empty lists. The server object lives on through
        // cleanup() and is destroyed later with the fixture, when its channel is already gone.
        ksGitCallbackRemoveAtEnd(app, server.get());
        app->cleanup();
        app->all_temp_files = saved_files;
        app->cleanup_steps = std::move(saved_steps);
    }
    EXPECT_TRUE(replyFifos().isEmpty()) << replyFifos().join(u' ').toStdString();
    // A folder that still holds entries of others can't be removed and must not be emptied for it,
    // so the channel stays in exactly that row.
    EXPECT_EQ(QFileInfo::exists(channel), c.others);
    if (c.others) {
        QStringList left;
        for (const QByteArray &path : others) {
            struct stat st {};
            // lstat() again, so that the link itself is counted and not the FIFO it leads to; that
            // one is checked separately below.
            if (::lstat(path.constData(), &st) == 0)
                left << QFile::decodeName(path).section(u'/', -1);
        }
        EXPECT_EQ(left.size(), 3) << left.join(u' ').toStdString();
        EXPECT_TRUE(QFileInfo::exists(QFile::decodeName(outside_fifo)));
    }
}

// The last argument turns the row's name into the name of the test. GoogleTest takes letters,
// digits and underscores there, hence names without blanks.
INSTANTIATE_TEST_SUITE_P(
    Ends, GitCallbackLeftovers,
    testing::Values(LeftoverCase{"AProgramKilledThenTheServerEnds", Waiter::Program, End::Server, false},
                    LeftoverCase{"AProgramKilledThenTheApplicationEnds", Waiter::Program, End::Application, false},
                    LeftoverCase{"GitCancelledThenTheApplicationEnds", Waiter::GitGroup, End::Application, false},
                    LeftoverCase{"OtherEntriesOfTheFolderStay", Waiter::Program, End::Server, true}),
    [](const testing::TestParamInfo<LeftoverCase> &info) { return std::string(info.param.name); });

// What git is pointed at.
struct EnvironmentCase {
    // One state of the user's setup. sets_askpass concerns GIT_ASKPASS alone: the editors are set
    // whenever the program is there. logged is a part of the message that tells the user which way
    // was taken.
    const char *name;
    bool program_present;
    QString user_askpass;  // empty: the user has none
    bool sets_askpass;
    QString logged;
};

TEST(GitCallbackEnvironment, PointsGitAtTheProgram) {
    const std::vector<EnvironmentCase> cases = {
        {"the program and no askpass of the user's",
         true,
         {},
         true,
         QStringLiteral("Using Kestrum's GIT_ASKPASS program")},
        {"the user's own askpass is kept", true, QStringLiteral("/usr/bin/my-askpass"), false,
         QStringLiteral("Using user's GIT_ASKPASS program /usr/bin/my-askpass")},
        {"no program", false, {}, false, QStringLiteral("Cannot find ")},
    };
    for (const EnvironmentCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString app_dir = dir.path() + QStringLiteral("/it's here");
        QDir().mkpath(app_dir);
        const QString program = app_dir + QStringLiteral("/scm-kestrum-git-callback");
        if (c.program_present) {
            // Opening for writing creates an empty file, not even executable. That is enough,
            // since here the program is looked up and never run.
            QFile f(program);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment process_env;
        if (!c.user_askpass.isEmpty())
            process_env.insert(QStringLiteral("GIT_ASKPASS"), c.user_askpass);
        LogCapture log;
        // The channel is passed on as text, so a path that does not exist will do.
        const QMap<QString, QString> env = ksGitCallbackEnvironment(app_dir, QStringLiteral("/chan"), process_env);
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.records->contains(c.logged)) << log.records->lines.join(u'\n').toStdString();
        if (!c.program_present) {
            // Without the program nothing at all is set, the editors and the channel included, so
            // git is not pointed at a file that is missing.
            EXPECT_TRUE(env.isEmpty());
            continue;
        }
        EXPECT_TRUE(log.records->contains(QStringLiteral("Setup Kestrum's GIT callback program")));
        EXPECT_EQ(env.contains(QStringLiteral("GIT_ASKPASS")), c.sets_askpass);
        if (c.sets_askpass) {
            // The path without quotes, apostrophe and all, since git runs this one directly and
            // not through the shell.
            EXPECT_EQ(env.value(QStringLiteral("GIT_ASKPASS")), program);
        }
        // Inside single quotes an apostrophe can't be escaped, so the quotation is closed, \'
        // added and a new one opened: it's becomes 'it'\''s'. The facility follows outside the
        // quotes, as a word of its own.
        const QString quoted =
            QStringLiteral("'") + dir.path() + QStringLiteral("/it'\\''s here/scm-kestrum-git-callback'");
        EXPECT_EQ(env.value(QStringLiteral("GIT_SEQUENCE_EDITOR")), quoted + QStringLiteral(" sequence-editor"));
        EXPECT_EQ(env.value(QStringLiteral("GIT_EDITOR")), quoted + QStringLiteral(" editor"));
        EXPECT_EQ(env.value(kChannelVariable), QStringLiteral("/chan"));
    }
}

TEST(GitCallbackServerStart, InitCallbackServerRunsOncePerProcess) {
    // The server belongs to the whole process and may already have been started, so it is made
    // here only if it is missing.
    if (!ksGitCallbackServer())
        initCallbackServer(ksApp());
    ASSERT_NE(ksGitCallbackServer(), nullptr);
    const QString channel = ksGitCallbackServer()->channel();
    EXPECT_FALSE(channel.isEmpty());
    // The channel is removed when the application ends.
    for (const QString &path : ksGitCallbackServer()->channelPaths())
        EXPECT_TRUE(ksApp()->all_temp_files.contains(path)) << path.toStdString();
    EXPECT_TRUE(ksApp()->all_temp_files.contains(channel));
    // A second call fails instead of replacing the server, whose channel may already have been
    // handed to git.
    EXPECT_THROW(initCallbackServer(ksApp()), KsError);
}

// The messages themselves.
TEST(GitCallbackMessages, RequestsSplitAtTheFirstNul) {
    struct Case {
        std::string message, facility, parameter;
    };
    // Strings with a NUL are built with their length, for example 7 + 1 + 10 = 18 for the first.
    // Without a NUL the whole message is the facility and the parameter is empty, which is no
    // error at this level.
    const std::vector<Case> cases = {
        {std::string("askpass\0Password: ", 18), "askpass", "Password: "},
        {std::string("askpass\0a\0b", 11), "askpass", std::string("a\0b", 3)},
        {"no-nul", "no-nul", ""},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        auto [facility, parameter] = ksGitCallbackSplitAtNul(c.message);
        EXPECT_EQ(facility, c.facility);
        EXPECT_EQ(parameter, c.parameter);
    }
    EXPECT_EQ(ksGitCallbackEncodeRequest("editor", "/f"), std::string("editor\0/f", 9));
}

TEST(GitCallbackMessages, RepliesKeepTheirValueWhole) {
    struct Case {
        int code;
        std::string value;
        std::string message;
    };
    // The code is one digit and the value is everything after it, so "0123" is code 0 with the
    // value "123". Each row is encoded and then parsed back, to show that the two agree.
    const std::vector<Case> cases = {
        {0, "secret", "0secret"},     {1, "", "1"},
        {0, "123", "0123"},  // a value of digits is not part of the code
        {1, "Error: x", "1Error: x"}, {0, std::string("a\0b", 3), std::string("0a\0b", 4)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ksGitCallbackEncodeReply(c.code, c.value), c.message);
        auto parsed = ksGitCallbackParseReply(c.message);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->code, c.code);
        EXPECT_EQ(parsed->value, c.value);
    }
    // A reply has to begin with its code. An empty message and one that starts with a letter give
    // no result rather than a made-up code.
    EXPECT_FALSE(ksGitCallbackParseReply(""));
    EXPECT_FALSE(ksGitCallbackParseReply("Error"));
}

TEST(GitCallbackMessages, FramesComeBackWholeFromAnyPieces) {
    const std::string first = "askpass" + std::string(1, '\0') + std::string(3000, 'p');
    const std::string second = "editor" + std::string(1, '\0') + "/todo";
    // The last frame is a header with nothing after it, so an empty message has to come out as a
    // message and not be lost.
    const std::string stream = ksGitCallbackFrame(first) + ksGitCallbackFrame(second) + ksGitCallbackFrame("");

    // Byte by byte, and all at once.
    for (std::size_t piece : {std::size_t(1), std::size_t(7), stream.size()}) {
        SCOPED_TRACE(piece);
        KsGitCallbackFrameReader reader;
        std::vector<std::string> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, piece)));
            // One feed can complete several frames, so the reader is emptied each time. The
            // condition tests whether there is a message and not whether it has content, so the
            // empty one is collected too.
            while (auto message = reader.next())
                got.push_back(*message);
        }
        EXPECT_EQ(got, (std::vector<std::string>{first, second, ""}));
        EXPECT_FALSE(reader.partial());
    }
}

// A frame longer than any message of ours is skipped by exactly its length:
// a frame inside its payload is never taken for a request, the frames
// around it are, and its head (the reply FIFO's name) is kept.
TEST(GitCallbackMessages, ARefusedFrameIsSkippedWhole) {
    const std::size_t too_long = ks_git_callback_max_message + 1;
    const std::string inner = ksGitCallbackFrame("inner" + std::string(1, '\0') + "editor");
    std::string payload = "reply-name" + std::string(1, '\0') + inner;
    // Filled up to exactly one byte over the limit, so the frame after it begins where the
    // skipping must stop.
    payload += std::string(too_long - payload.size(), 'x');
    const std::string stream = ksGitCallbackFrame("before") + ksGitCallbackFrame(payload) + ksGitCallbackFrame("after");
    // The largest length taken, and the first one refused.
    for (const auto &[length, refused] : {std::pair{std::uint32_t(ks_git_callback_max_message), false},
                                          std::pair{std::uint32_t(too_long), true}, std::pair{0xffffffffu, true}}) {
        SCOPED_TRACE(length);
        const std::string header{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
        KsGitCallbackFrameReader reader;
        // The header alone decides: a length at the limit is taken, one above it is refused before
        // any payload is here. Either way the frame counts as begun, so partial() is true and
        // there is no message yet.
        EXPECT_EQ(reader.feed(header), !refused);
        EXPECT_TRUE(reader.partial());
        EXPECT_FALSE(reader.next());
    }
    for (std::size_t piece : {std::size_t(3), std::size_t(4096), stream.size()}) {
        SCOPED_TRACE(piece);
        KsGitCallbackFrameReader reader;
        std::vector<std::string> got;
        bool refused = false;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The operator |= has no short cut, so feed() is called for each piece even after a
            // refusal. With || and the flag in front, the rest of the stream would not be fed.
            refused |= !reader.feed(std::string_view(stream).substr(at, piece));
            while (auto message = reader.next())
                got.push_back(*message);
        }
        EXPECT_TRUE(refused);
        // "after" shows that the skipping ended on the right byte, and the missing "inner" that
        // the payload was not searched for frames.
        EXPECT_EQ(got, (std::vector<std::string>{"before", "after"}));
        // Of the refused frame just the first refused_head bytes are kept, enough for the name
        // that tells whom to answer. Each head is handed out once, so the second call gives
        // nothing.
        EXPECT_EQ(reader.nextRefused(), payload.substr(0, KsGitCallbackFrameReader::refused_head));
        EXPECT_FALSE(reader.nextRefused());
        EXPECT_FALSE(reader.partial());
    }
}

TEST(GitCallbackMessages, ShellQuotingSurvivesTheShell) {
    // The real shell is the judge. Without quotes "with blank" would come back as "withblank",
    // since printf repeats its format for each word; the empty word needs a pair of quotes to
    // remain an argument at all.
    for (const std::string &word :
         std::vector<std::string>{"plain", "with blank", "it's", "$HOME `id` \"q\" \\ *", ""}) {
        SCOPED_TRACE(word);
        QProcess sh;
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("printf %s ") + QString::fromStdString(ksGitCallbackShellQuote(word))});
        ASSERT_TRUE(sh.waitForFinished());
        EXPECT_EQ(sh.readAllStandardOutput().toStdString(), word);
    }
}

TEST(GitCallbackMessages, ReplyFifoNamesStayInTheFolder) {
    const std::string prefix = ks_git_callback_reply_fifo_prefix;
    // The name arrives inside a request and is joined to the channel's path, so it must not lead
    // out of the folder: a slash or ".." is refused, as are the prefix alone, a blank, a missing
    // prefix and the name of the request FIFO.
    EXPECT_TRUE(ksGitCallbackIsReplyFifoName(prefix + "123-456"));
    for (const std::string &bad :
         std::vector<std::string>{prefix, prefix + "../x", prefix + "a/b", std::string("other"), prefix + "a b",
                                  std::string(ks_git_callback_request_fifo)})
        EXPECT_FALSE(ksGitCallbackIsReplyFifoName(bad)) << bad;
}

}  // namespace
