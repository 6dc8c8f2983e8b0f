// The command-server client against the real hg: exit codes, failures of the
// server, frames and a server that dies.
#include "hg/ks_hg_client.h"
#include "hg/ks_hg_io_handler.h"
#include "hg/ks_hg_project.h"

#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

using ks_test::L;

namespace {

// Builds the argument list a command is sent as. QByteArray(w) copies up to the terminating zero,
// so a pointer into a temporary, such as peer.toUtf8().constData(), need only live until the call
// returns, and no word can hold a zero byte.
QList<QByteArray> args(std::initializer_list<const char *> words) {
    QList<QByteArray> out;
    for (const char *w : words)
        out.append(QByteArray(w));
    return out;
}

// The fixture's environment goes to the server so that it runs under the same settings as the
// fixture's own hg calls. The program and the read limit keep their defaults.
KsHgClient::Options optionsFor(const KsHgFixture &fx, const QString &repo) {
    KsHgClient::Options o;
    o.repository = repo;
    o.extra_environ = fx.environment();
    return o;
}

}  // namespace

// Checks that run() hands back an exit code as a plain result, while runOrThrow() turns the same
// code into an HgCommandError unless the caller lists it as accepted.
TEST(HgClient, ExitCodesOfRealCommands) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(repo, QStringLiteral("one"));
    const QString peer = fx.root() + QStringLiteral("/peer");
    // The clone is made after the only commit, so peer holds nothing that repo lacks, and asking
    // for incoming changes from it ends with exit code 1.
    fx.hg(fx.root(), L({"clone", "-q", "repo", "peer"}));

    struct Case {
        const char *what;
        QList<QByteArray> args;
        int exit_code;
        const char *output_has;
        const char *error_has;
    };
    const std::vector<Case> cases = {
        {"success", args({"log", "-r", "0", "-T", "{desc}"}), 0, "one", ""},
        {"nothing incoming", args({"incoming", peer.toUtf8().constData()}), 1, "no changes found", ""},
        {"nothing to commit", args({"commit", "-m", "x"}), 1, "nothing changed", ""},
        {"abort", args({"log", "-r", "nosuchrevision"}), 255, "", "nosuchrevision"},
    };
    // One client serves all the cases, so a command that ends with 1 or 255 must leave the server
    // fit for the next one.
    KsHgClient client(optionsFor(fx, repo));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KsHgResult r = client.run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(r.output.contains(c.output_has)) << r.output.constData();
        EXPECT_TRUE(r.error_output.contains(c.error_has)) << r.error_output.constData();
        if (c.exit_code == 0) {
            EXPECT_NO_THROW(client.runOrThrow(c.args));
            continue;
        }
        // With the code in the accepted list nothing is thrown: for "nothing incoming" the list is
        // {0, 1} and the result is 1.
        EXPECT_NO_THROW(client.runOrThrow(c.args, {0, c.exit_code}));
        try {
            // The same command without the list must throw. None of the failing commands changes
            // the repository, so this run gives the same output as the first and the two can be
            // compared byte for byte.
            client.runOrThrow(c.args);
            ADD_FAILURE() << "no HgCommandError";
        } catch (const HgCommandError &e) {
            EXPECT_EQ(e.args(), c.args);
            EXPECT_EQ(e.exitCode(), c.exit_code);
            EXPECT_EQ(e.output(), r.output);
            EXPECT_EQ(e.errorOutput(), r.error_output);
        }
    }
}

// The count the window tests read to tell that no hg command ran on the GUI
// thread: a command sent from there counts, one from another thread not.
TEST(HgClient, CommandsSentFromTheGuiThreadAreCounted) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    KsHgClient client(optionsFor(fx, repo));
    struct Case {
        const char *what;
        bool gui_thread;
        quint64 counted;
    };
    for (const Case &c : {Case{"from the GUI thread", true, 1}, Case{"from another thread", false, 0}}) {
        SCOPED_TRACE(c.what);
        // The count is a running total for the process, to which earlier tests may have added, so
        // each case looks at the difference only.
        const quint64 before = ksHgCommandsStartedOnGuiThread();
        KsHgResult r;
        if (c.gui_thread) {
            r = client.run(args({"root"}));
        } else {
            // The join comes before r and the count are read: the thread writes r through a
            // reference, and the client is never used from two threads at once.
            std::thread other([&] { r = client.run(args({"root"})); });
            other.join();
        }
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(ksHgCommandsStartedOnGuiThread() - before, c.counted);
    }
}

// A server that cannot serve is reported as KsHgServerError, apart from the HgCommandError of a
// command that ran and failed. Constructing the client does not throw even for a bad folder; the
// failure comes with the first use.
TEST(HgClient, ServerFailures) {
    KsHgFixture fx;
    struct Case {
        const char *what;
        QString folder;
        const char *message_has;
    };
    const std::vector<Case> cases = {
        {"a folder that is not a repository", fx.root(), "repository"},
        {"a folder that does not exist", fx.root() + QStringLiteral("/missing"), "cannot start"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KsHgClient client(optionsFor(fx, c.folder));
        // The second attempt on the same client must fail with the same message, which shows that
        // the first one left no half-open state behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                client.run(args({"status"}));
                ADD_FAILURE() << "no server failure";
            } catch (const KsHgServerError &e) {
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message_has))) << e.message().toStdString();
            }
            // Nothing is left running; the next use tries again.
            EXPECT_FALSE(client.isOpen());
        }
    }
    // The folder exists here, so the program that cannot be found is the only reason for open() to
    // fail.
    KsHgClient::Options no_program = optionsFor(fx, fx.root());
    no_program.program = fx.root() + QStringLiteral("/no-such-hg");
    KsHgClient client(no_program);
    EXPECT_THROW(client.open(), KsHgServerError);
}

// Kills the server behind the client's back and expects the next run() to start another by itself,
// without an error and without a call to open().
TEST(HgClient, ADeadServerIsStartedAgain) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    KsHgClient client(optionsFor(fx, repo));
    client.open();
    const pid_t first = client.serverPid();
    // This must stop the test before the kill below: kill() takes 0 as the caller's own process
    // group and -1 as every process it may signal.
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    // Wait until it is really gone (a zombie), so the next command finds it dead.
    auto dead = [first] {
        // The server is a child of this process, so once killed it stays in /proc as a zombie
        // until it is reaped. A file that cannot be opened means that it has been reaped already;
        // both count as dead.
        QFile status(QStringLiteral("/proc/%1/stat").arg(first));
        if (!status.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = status.readAll();
        // The state letter follows the command name, which stands in parentheses and may itself
        // hold spaces or a ')', so the search is for the last one. In "1234 (hg) S 1" it is at
        // index 8 and the letter at 10, hence close + 2.
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || line.mid(close + 2, 1) == "Z";
    };
    ASSERT_TRUE(ks_test::ksWaitFor(dead));
    KsHgResult r = client.run(args({"root"}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(QString::fromUtf8(r.output).trimmed(), repo);
    // The right answer alone would not prove a restart; the new process id does.
    EXPECT_NE(client.serverPid(), first);
}

TEST(HgClient, LargeAndNonAsciiOutputArrivesWhole) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    // Larger than a pipe's buffer, with multi-byte characters throughout.
    QByteArray content;
    // Each line takes 16 bytes plus the digits of its number, 408,890 bytes in all, so the output
    // has to arrive in many reads, and a read may end inside a character.
    for (int i = 0; i < 20000; ++i)
        content += QStringLiteral("line %1 \u00e9\u20ac\U0001F600\n").arg(i).toUtf8();
    fx.write(repo, QStringLiteral("big \u00e9.txt"), content);
    fx.commitAll(repo, QStringLiteral("big"));
    KsHgClient client(optionsFor(fx, repo));
    QByteArray streamed;
    // The handler sees the data piece by piece while the command runs. Its pieces joined must
    // equal the result's output: streaming neither takes bytes away from the result nor repeats
    // any.
    client.handlers.output = [&](const QByteArray &data) { streamed += data; };
    KsHgResult r =
        client.runOrThrow({QByteArray("cat"), QByteArray("--"), (repo + QStringLiteral("/big \u00e9.txt")).toUtf8()});
    EXPECT_EQ(r.output, content);
    EXPECT_EQ(streamed, content);
}

// Feeds one stream in two parts, cut at each possible place in turn, so that every header and
// payload is split at some point. The decoder has to keep an incomplete frame from one feed() to
// the next.
TEST(HgClient, FramesSplitAnywhereReassemble) {
    const QByteArray text = QStringLiteral("caf\u00e9 \u20ac\n").toUtf8();
    // A frame is a channel byte, a four-byte big-endian length and the data. The 'L' frame is put
    // together by hand because its length, 0x1000 or 4096, is the number of bytes the server asks
    // for and no data follows. The explicit size 4 keeps the zero bytes, at which QByteArray would
    // otherwise stop. The stream has 42 bytes, which makes 43 splits.
    const QByteArray stream = KsHgFrameDecoder::encode('o', text) + KsHgFrameDecoder::encode('e', QByteArray("err")) +
                              KsHgFrameDecoder::encode('d', QByteArray()) + QByteArray("L") +
                              QByteArray("\x00\x00\x10\x00", 4) +
                              KsHgFrameDecoder::encode('r', QByteArray("\x00\x00\x00\x01", 4));
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE(split);
        KsHgFrameDecoder decoder;
        std::vector<KsHgFrameDecoder::Frame> frames;
        // Draining after each part takes out what is complete so far; next() returns nothing while
        // a frame still lacks bytes.
        auto drain = [&] {
            while (auto f = decoder.next())
                frames.push_back(*f);
        };
        decoder.feed(stream.constData(), split);
        drain();
        decoder.feed(stream.constData() + split, stream.size() - split);
        drain();
        // An assertion, since the lines below index the vector and would read past its end if a
        // frame were lost.
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames[0].channel, 'o');
        EXPECT_EQ(frames[0].data, text);
        EXPECT_EQ(frames[1].data, QByteArray("err"));
        EXPECT_EQ(frames[3].channel, 'L');
        EXPECT_EQ(frames[3].length, 4096u);
        EXPECT_EQ(frames[4].data, QByteArray("\x00\x00\x00\x01", 4));
        EXPECT_TRUE(decoder.empty());
    }
    // Lines are cut on bytes: a character split between chunks arrives whole.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        QStringList lines;
        // The buffer passes on a line once its newline has come, and without it. At split 4 the
        // first chunk ends between the two bytes of the é; decoding each chunk by itself would
        // spoil the character.
        KsHgOutBuffer buffer([&](const QString &line) { lines.append(line); });
        buffer.handleOutput(text.left(split));
        buffer.handleOutput(text.mid(split));
        EXPECT_EQ(lines, QStringList{QStringLiteral("caf\u00e9 \u20ac")}) << split;
    }
}

// In the command-server protocol a lowercase channel may be ignored by a client that does not know
// it, while an uppercase one demands handling. So 'x' comes out as an ordinary frame and 'Q'
// throws.
TEST(HgClient, AnUnknownRequiredChannelIsAProtocolFailure) {
    KsHgFrameDecoder decoder;
    const QByteArray optional = KsHgFrameDecoder::encode('x', QByteArray("skip me"));
    decoder.feed(optional.constData(), optional.size());
    auto f = decoder.next();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->channel, 'x');
    const QByteArray required = KsHgFrameDecoder::encode('Q', QByteArray("?"));
    decoder.feed(required.constData(), required.size());
    EXPECT_THROW(decoder.next(), KsHgServerError);
}

// A frame length is the server's word: a length past any output of ours
// means the stream is not frames, and is a protocol failure rather than
// a wait for bytes that never come.
TEST(HgClient, FrameLengthsHaveABound) {
    // The bound is 2^30 bytes inclusive and holds for unknown channels such as 'w' as well. 'L' is
    // exempt, because its number is a request for input and not a count of bytes to wait for.
    const struct {
        const char *name;
        char channel;
        quint32 length;
        bool fails;
    } cases[] = {
        {"empty", 'o', 0, false},
        {"largest", 'o', quint32(1) << 30, false},
        {"one more", 'e', (quint32(1) << 30) + 1, true},
        {"text on standard output", 'w', 0x61726e69, true},  // "warni..."
        {"largest prompt", 'L', 0xffffffffu, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Spells the length out with the highest byte first, as the protocol has it: 2^30 + 1 is
        // 0x40000001 and becomes 40 00 00 01.
        const char header[5] = {c.channel, char(c.length >> 24), char(c.length >> 16), char(c.length >> 8),
                                char(c.length)};
        KsHgFrameDecoder decoder;
        decoder.feed(header, 5);
        if (c.fails) {
            // Only the five header bytes have been fed, so the failure must come from the length
            // itself, before any data arrives.
            EXPECT_THROW(decoder.next(), KsHgServerError);
            continue;
        }
        const std::optional<KsHgFrameDecoder::Frame> frame = decoder.next();
        // A long frame waits for its bytes; a prompt has none.
        EXPECT_EQ(frame.has_value(), c.length == 0 || c.channel == 'L');
        if (frame) {
            EXPECT_EQ(frame->length, c.length);
        }
    }
}

// The password in the URL contains a colon itself, so a mask that took the colon as its end would
// leave the tail, which is what the loop looks for in each text the error offers.
TEST(HgClient, PasswordsInUrlsAreMasked) {
    HgCommandError e({QByteArray("clone"), QByteArray("https://alice:s3:cret@example.com/r")}, 255,
                     "pulling from https://alice:s3:cret@example.com/r\n",
                     "abort: https://alice:s3:cret@example.com/r: refused");
    for (const QString &text : {e.message(), QString::fromUtf8(e.what()), e.commandText(),
                                QString::fromUtf8(e.output()), QString::fromUtf8(e.errorOutput())})
        EXPECT_FALSE(text.contains(QStringLiteral("cret"))) << text.toStdString();
}

namespace {

// As the program reads it: off the GUI thread, which it may never hold.
QString versionOffTheGuiThread(int limit_ms = 10000) {
    QString line;
    // An exception that leaves a std::thread's function ends the whole program, so it is carried
    // over and thrown again in the calling thread, where the tests catch it.
    std::exception_ptr failed;
    std::thread reader([&] {
        try {
            line = HgVersion(limit_ms);
        } catch (...) {
            failed = std::current_exception();
        }
    });
    // Both line and failed are written by the other thread; they may be read only after the join.
    reader.join();
    if (failed)
        std::rethrow_exception(failed);
    return line;
}

}  // namespace

// Runs the version query against three programs in turn: the real hg, a script that fails with
// code 3 and a script that never answers. ksHgSetProgram() changes the program for the whole
// process, not for a single client.
TEST(HgClient, VersionLine) {
    const QString line = versionOffTheGuiThread();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Mercurial"))) << line.toStdString();
    EXPECT_FALSE(line.contains(u'\n'));
    KsHgFixture fx;
    const QString failing = fx.root() + QStringLiteral("/failing-hg");
    QFile script(failing);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho out; echo err >&2; exit 3\n");
    // Closing writes out the buffered text and ends the write access; Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ksHgSetProgram(failing);
    try {
        versionOffTheGuiThread();
        ADD_FAILURE() << "no HgCommandError";
    } catch (const HgCommandError &e) {
        EXPECT_EQ(e.exitCode(), 3);
        EXPECT_EQ(e.output(), QByteArray("out\n"));
        EXPECT_EQ(e.errorOutput(), QByteArray("err\n"));
        // Index 1 is the word after the first argument. value() gives an empty array for a list
        // that is too short, so the check fails instead of reading past the end.
        EXPECT_EQ(e.args().value(1), QByteArray("version"));
    }
    // One that never answers is given up, not waited on for good.
    const QString hanging = fx.root() + QStringLiteral("/hanging-hg");
    QFile hang(hanging);
    ASSERT_TRUE(hang.open(QIODevice::WriteOnly));
    // With exec the sleep takes the shell's place, so ending the process that was started leaves
    // no sleeping child behind. Its 120 s lie far beyond the 1 s limit used below.
    hang.write("#!/bin/sh\nexec sleep 120\n");
    hang.close();
    hang.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ksHgSetProgram(hanging);
    try {
        versionOffTheGuiThread(1000);
        ADD_FAILURE() << "no HgCommandError";
    } catch (const HgCommandError &e) {
        // The program was given up before it ended, so there is no exit code of its own to report
        // and -1 stands in its place.
        EXPECT_EQ(e.exitCode(), -1);
    }
    // The scripts live in this fixture's folder and the setting outlasts the test, so it must not
    // go on pointing at them.
    ksHgSetProgram(QString());
}

namespace {

// A command server that greets and then never says another word, nor ends
// when its input closes: a server that hangs.
QString silentServer(const KsHgFixture &fx) {
    const QString path = fx.root() + QStringLiteral("/silent-hg");
    QFile f(path);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // The greeting is a hand-made 'o' frame whose last length byte, octal 065, is 53: 37 bytes for
    // the capabilities line and 16 for the encoding line, newlines included. Any change to the
    // text must change that number. The line added to KS_STARTS comes first, so each start is
    // recorded even if the greeting is never read.
    f.write(
        "#!/bin/sh\necho started >> \"$KS_STARTS\"\nprintf 'o\\000\\000\\000\\065"
        "capabilities: getencoding runcommand\\nencoding: UTF-8\\n'\nexec sleep 60\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The script needs neither a repository nor the fixture's hg settings, only KS_STARTS, the file in
// which the tests count its starts.
KsHgClient::Options silentOptions(const KsHgFixture &fx) {
    KsHgClient::Options o;
    o.program = silentServer(fx);
    o.extra_environ.insert(QStringLiteral("KS_STARTS"), fx.root() + QStringLiteral("/starts"));
    return o;
}

}  // namespace

TEST(HgClient, AServerSilentPastTheLimitIsDeadAndTheNextCommandStartsANewOne) {
    KsHgFixture fx;
    KsHgClient::Options o = silentOptions(fx);
    // The greeting arrives at once, so the start succeeds, and it is the wait for the command's
    // answer that runs out after 300 ms, long before the script's 60 s end.
    o.read_limit_ms = 300;
    KsHgClient client(o);
    for (int round = 1; round <= 2; ++round) {
        try {
            client.run(args({"status"}));
            ADD_FAILURE() << "no failure in round " << round;
        } catch (const KsHgServerError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("counts as dead"))) << e.message().toStdString();
        }
        // The failed client must have let go of its server; otherwise the second round would talk
        // to the same silent process again.
        EXPECT_FALSE(client.isOpen()) << round;
    }
    QFile starts(fx.root() + QStringLiteral("/starts"));
    ASSERT_TRUE(starts.open(QIODevice::ReadOnly));
    // Exactly two lines for two rounds: a run that times out does not quietly start another server
    // and try again.
    EXPECT_EQ(starts.readAll(), QByteArray("started\nstarted\n"));
}

// The script ignores the closing of its input and sleeps for 60 s, while the last wait here lasts
// 30 s at most, so the process can vanish in time only if it is ended from outside. Signal 0
// merely asks whether the process exists, and a zombie still does, so ESRCH also proves that it
// was reaped.
TEST(HgClient, ClosingNeverWaitsForTheServerToEnd) {
    KsHgFixture fx;
    pid_t pid = 0;
    {
        KsHgClient client(silentOptions(fx));
        client.open();
        pid = client.serverPid();
        // Stops the test on a pid of 0, for which the kill() calls below would ask about the
        // test's own process group.
        ASSERT_GT(pid, 0);
    }
    // Still running: the destructor left it to end, or be ended, later.
    EXPECT_EQ(::kill(pid, 0), 0);
    // And it is ended and reaped: no zombie stays behind.
    EXPECT_TRUE(ks_test::ksWaitFor([pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; }, 30000));
}

// The server reads its configuration when it starts; a file it read that
// changed since gets a new server at the next command, and one it did not
// read keeps it, whichever way the file changed.
TEST(HgClient, AChangedConfigurationFileGetsANewServer) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    const QString home = fx.root() + QStringLiteral("/user-home");
    fx.write(home, QStringLiteral(".hgrc"), "");
    fx.write(home, QStringLiteral("inc/extra.rc"), "[ui]\nusername = Inc User\n");
    KsHgClient::Options options = optionsFor(fx, repo);
    // HGRCPATH replaces hg's usual list of configuration files, so settings of the machine cannot
    // supply a user name. The repository's own .hg/hgrc is still read in addition.
    options.extra_environ[QStringLiteral("HOME")] = home;
    options.extra_environ[QStringLiteral("HGRCPATH")] = home + QStringLiteral("/.hgrc");
    KsHgClient client(options);
    const QList<QByteArray> ask = args({"config", "ui.username"});
    // hg config ends with 1 when the name asked for is not set. The file inc/extra.rc does set
    // one, but nothing includes it yet.
    EXPECT_EQ(client.run(ask).exit_code, 1);
    const pid_t first = client.serverPid();
    // Unrelated files leave the server as it is.
    fx.write(home, QStringLiteral("other.rc"), "[ui]\nusername = Nobody\n");
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    EXPECT_EQ(client.run(ask).exit_code, 1);
    EXPECT_EQ(client.serverPid(), first);

    struct Case {
        const char *what;
        QString folder, file;
        QByteArray content, expected;
        bool by_rename = false;
    };
    // The cases build on each other, so their order matters. The repository's file overrides the
    // user's, and its removal brings "Home User" back. Of the two includes the later one wins, so
    // "Later User" hides "Inc Usur" until later.rc is removed. "Usur" has the length of "User", so
    // a check of the file's size alone would miss that change.
    const Case cases[] = {
        {"the user's file", home, QStringLiteral(".hgrc"), "[ui]\nusername = Home User\n", "Home User\n"},
        {"the repository's", repo, QStringLiteral(".hg/hgrc"), "[ui]\nusername = Repo User\n", "Repo User\n"},
        {"the repository's, gone", repo, QStringLiteral(".hg/hgrc"), {}, "Home User\n"},
        {"includes of the user's file", home, QStringLiteral(".hgrc"),
         "%include inc/extra.rc\n%include later/deeper/later.rc\n", "Inc User\n"},
        {"an included file, in place at the same size", home, QStringLiteral("inc/extra.rc"),
         "[ui]\nusername = Inc Usur\n", "Inc Usur\n"},
        {"an included file that was not there, in folders that were not", home, QStringLiteral("later/deeper/later.rc"),
         "[ui]\nusername = Later User\n", "Later User\n"},
        {"an included file, replaced by a rename", home, QStringLiteral("later/deeper/later.rc"),
         "[ui]\nusername = Renamed User\n", "Renamed User\n", true},
        {"an included file, gone", home, QStringLiteral("later/deeper/later.rc"), {}, "Inc Usur\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t before = client.serverPid();
        // Null content, the {} in the table, stands for removing the file.
        if (c.content.isNull()) {
            ASSERT_TRUE(QFile::remove(c.folder + u'/' + c.file));
        } else if (c.by_rename) {
            // Puts a different file under the old name instead of rewriting the old one. The C
            // function is used because QFile::rename() refuses to replace an existing file.
            fx.write(c.folder, QStringLiteral("new.tmp"), c.content);
            ASSERT_TRUE(::rename(QFile::encodeName(c.folder + QStringLiteral("/new.tmp")).constData(),
                                 QFile::encodeName(c.folder + u'/' + c.file).constData()) == 0);
        } else {
            fx.write(c.folder, c.file, c.content);
        }
        const KsHgResult r = client.run(ask);
        EXPECT_EQ(r.output, c.expected);
        // The output shows that the new setting is in force, and the new process id shows that it
        // came from a restart.
        EXPECT_NE(client.serverPid(), before);
    }
}

// A command's two channels as lines in the order hg wrote them: a line
// stands where its end came, whichever frames carried it.
TEST(HgClient, SaidLinesKeepTheOrderOfBothChannels) {
    // Each entry of order gives a channel and how many bytes of it had arrived by then, counted
    // from that channel's start.
    struct Case {
        const char *what;
        QByteArray output, error_output;
        std::vector<KsHgChunkEnd> order;
        std::vector<KsHgSaidLine> lines;
    };
    // In "interleaved" the ends 4 and 10 cut the output into "one" and "three", and 4 and 9 cut
    // the errors into "two" and "four". In the cut line, 'o' stands at 6 after "out pa" and gets
    // its newline only at 9, after the error's 4, so "err" comes first. Text without a newline has
    // no end to place it by and goes last, and a single chunk may hold several lines.
    const Case cases[] = {
        {"no order: the output's first", "a\nb\n", "c\n", {}, {{'o', "a"}, {'o', "b"}, {'e', "c"}}},
        {"interleaved",
         "one\nthree\n",
         "two\nfour\n",
         {{'o', 4}, {'e', 4}, {'o', 10}, {'e', 9}},
         {{'o', "one"}, {'e', "two"}, {'o', "three"}, {'e', "four"}}},
        {"a line cut by the other channel",
         "out part\n",
         "err\n",
         {{'o', 6}, {'e', 4}, {'o', 9}},
         {{'e', "err"}, {'o', "out part"}}},
        {"unfinished lines last", "user:", "warned\n", {{'o', 5}, {'e', 7}}, {{'e', "warned"}, {'o', "user:"}}},
        {"empty lines kept", "\nx\n", "", {{'o', 3}}, {{'o', ""}, {'o', "x"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksHgSaidLines(c.output, c.error_output, c.order), c.lines) << c.what;
}
