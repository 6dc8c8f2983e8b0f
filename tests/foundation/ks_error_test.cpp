#include "foundation/ks_error.h"

#include "foundation/ks_stack_symbols.h"
#include "tests/support/ks_test_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ks_test::ksWaitFor;

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The debug information of a program with its libraries is tens of MB: a
// traceback is symbolised all the same, and what was read to do it is not
// kept by this process.
TEST(KsStackSymbols, ATracebackIsSymbolisedWithoutKeepingTheDebugInformation) {
    const long before = residentKiB();
    ASSERT_GT(before, 0);
    const QStringList stack = ksCurrentStack();
    const long after = residentKiB();
    EXPECT_TRUE(stack.join(u'\n').contains(QStringLiteral("testing::Test::Run()"))) << stack.join(u'\n').toStdString();
    EXPECT_TRUE(stack.join(u'\n').contains(QStringLiteral("ks_test_run.cpp\", line "))) << stack.join(u'\n').toStdString();
    EXPECT_LT(after - before, 16 * 1024) << "resident KiB before " << before << ", after " << after;
    // Asked again, the same entries come from what was kept of them.
    EXPECT_EQ(ksCurrentStack().mid(0, stack.size() - 1), stack.mid(0, stack.size() - 1));
}

// A thread inside dl_iterate_phdr's callback: it holds the loader's lock
// until let go, or for a minute, so that a wrong wait for it ends the test
// instead of hanging it (heldTooLong tells).
class LoaderLockHolder {
public:
    LoaderLockHolder() : m_thread([this] { ::dl_iterate_phdr(&LoaderLockHolder::inside, this); }) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_inside; });
    }
    ~LoaderLockHolder() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    bool heldTooLong() {
        std::lock_guard lock(m_mutex);
        return m_too_long;
    }

private:
    static int inside(dl_phdr_info *, size_t, void *data) {
        auto *self = static_cast<LoaderLockHolder *>(data);
        std::unique_lock lock(self->m_mutex);
        self->m_inside = true;
        self->m_changed.notify_all();
        if (!self->m_changed.wait_for(lock, std::chrono::seconds(60), [self] { return self->m_released; }))
            self->m_too_long = true;
        return 1;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_inside = false, m_released = false, m_too_long = false;
    std::thread m_thread;
};

template <int N>
[[noreturn, gnu::noinline]] void throwAtSite() {
    throw KsError(QStringLiteral("failed at site %1").arg(N));
}

// A site of its own per N: frames that no report has named yet. The
// recorded stack starts at the thrower's caller.
template <int N>
[[gnu::noinline]] std::exception_ptr failureAtSite() {
    try {
        throwAtSite<N>();
    } catch (...) {
        return std::current_exception();
    }
}

TEST(KsStackSymbols, ATracebackIsNamedWhileAnotherThreadHoldsTheLoadersLock) {
    QStringList report;
    {
        LoaderLockHolder held;
        report = ksFailureReport(failureAtSite<1>());
        EXPECT_FALSE(held.heldTooLong()) << "the report waited for the loader's lock";
    }
    const QString text = report.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("failureAtSite<1>()"))) << text.toStdString();
    EXPECT_EQ(report.value(0), QStringLiteral("Traceback (most recent call last):"));
    EXPECT_EQ(report.value(report.size() - 1), QStringLiteral("KsError: failed at site 1"));
}

// The processes this one started that have not ended.
std::vector<pid_t> liveChildren() {
    std::vector<pid_t> found;
    const QString self = QString::number(::getpid());
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(name));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (command) state ppid ...": the command may hold anything.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && QString::fromLatin1(fields[1]) == self)
            found.push_back(pid);
    }
    return found;
}

std::string readLinkText(const QString &path) {
    char buffer[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool holdsPipe(pid_t pid, ino_t pipe) {
    const std::string link = "pipe:[" + std::to_string(pipe) + "]";
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
        if (readLinkText(fds.filePath(fd)) == link)
            return true;
    return false;
}

// Ends the symbolising process, if one runs: the next traceback starts one.
void endSymbolisers() {
    for (pid_t pid : liveChildren())
        if (readLinkText(QStringLiteral("/proc/%1/exe").arg(pid)).ends_with("/scm-kestrum-symbols"))
            ::kill(pid, SIGKILL);
}

// A tool's pipe that the program closes reaches its end at once, whether it
// was opened while the symbolising process ran or before it started: that
// process holds none of the program's descriptors.
TEST(KsStackSymbols, AClosedPipeReachesItsEndWhileATracebackIsNamed) {
    struct Case {
        const char *name;
        bool restart;  // the symbolising process starts after the pipe is made
        int flags;
        std::exception_ptr (*failure)();
        const char *site;
    };
    const Case cases[] = {
        {"opened while it runs, close-on-exec", false, O_CLOEXEC, &failureAtSite<2>, "failureAtSite<2>()"},
        {"opened before it starts, inherited", true, 0, &failureAtSite<3>, "failureAtSite<3>()"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever names frames has run once.
        ASSERT_FALSE(ksCurrentStack().isEmpty());
        if (c.restart)
            endSymbolisers();
        int fds[2];
        ASSERT_EQ(::pipe2(fds, c.flags), 0);
        ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
        struct stat info {};
        ASSERT_EQ(::fstat(fds[0], &info), 0);
        std::shared_ptr<KsPendingReport> pending;
        {
            // A copy of this process that names frames would be held here.
            LoaderLockHolder held;
            pending = ksFailureReportLater(c.failure());
            ASSERT_TRUE(ksWaitFor([&] {
                if (pending->waitFor(std::chrono::milliseconds(0)))
                    return true;
                for (pid_t pid : liveChildren())
                    if (holdsPipe(pid, info.st_ino))
                        return true;
                return false;
            }));
            ::close(fds[1]);
            pollfd p{fds[0], POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 0), 1);
            char byte;
            EXPECT_EQ(::read(fds[0], &byte, 1), 0) << "the pipe has not reached its end";
            const std::vector<pid_t> children = liveChildren();
            EXPECT_FALSE(children.empty()) << "no symbolising process runs";
            for (pid_t pid : children)
                EXPECT_FALSE(holdsPipe(pid, info.st_ino)) << "process " << pid << " holds the pipe";
        }
        ::close(fds[0]);
        const QString text = pending->get().join(u'\n');
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.site))) << text.toStdString();
    }
}

// Whatever becomes of the symbolising process, a traceback comes back: named
// here when it cannot start or ends at once, bare when it stops answering,
// and the one after is named again. One that fails at once is told of.
TEST(KsStackSymbols, ATracebackComesBackWhenTheSymbolisingProcessCannotAnswer) {
    QTemporaryDir dir;
    const QString silent = dir.filePath(QStringLiteral("silent"));
    {
        QFile script(silent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // It greets as the naming program does, then says nothing more.
        script.write("#!/bin/sh\nprintf 'scm-kestrum-symbols frames 1\\000'\nexec sleep 600\n");
    }
    ASSERT_TRUE(QFile::setPermissions(silent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    struct Case {
        const char *name;
        QString program;
        std::exception_ptr (*failure)();
        int site;
        bool named;
        std::optional<std::string> told;
    };
    const Case cases[] = {
        {"missing", dir.filePath(QStringLiteral("missing")), &failureAtSite<4>, 4, true, std::nullopt},
        {"ends at once", QStringLiteral("/bin/false"), &failureAtSite<5>, 5, true, "exited with status 1"},
        {"never answers", silent, &failureAtSite<6>, 6, false, std::nullopt},
    };
    ASSERT_FALSE(ksCurrentStack().isEmpty());
    endSymbolisers();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ksSetSymbolsProgramPath(QFile::encodeName(c.program).toStdString());
        const QStringList report = ksFailureReport(c.failure());
        const QString text = report.join(u'\n');
        EXPECT_EQ(text.contains(QStringLiteral("failureAtSite<%1>()").arg(c.site)), c.named) << text.toStdString();
        EXPECT_EQ(report.value(report.size() - 1), QStringLiteral("KsError: failed at site %1").arg(c.site));
        if (!c.named) {
            EXPECT_TRUE(text.contains(QStringLiteral("  at 0x"))) << text.toStdString();
        }
        EXPECT_EQ(ksEndSymbolsProgram(), c.told);
    }
    ksSetSymbolsProgramPath(QFile::encodeName(ks_test::buildDir() + QStringLiteral("/scm-kestrum-symbols")).toStdString());
    const QString text = ksFailureReport(failureAtSite<7>()).join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("failureAtSite<7>()"))) << text.toStdString();
    // Named by the symbolising process, started again.
    bool running = false;
    for (pid_t pid : liveChildren())
        running |= readLinkText(QStringLiteral("/proc/%1/exe").arg(pid)).ends_with("/scm-kestrum-symbols");
    EXPECT_TRUE(running);
}

// A stand-in for the naming program: it notes each start in STARTS, greets
// with GREETING ("-": no greeting), then answers each frame with ENTRY, or,
// for "-", never answers; at the end of its input it ends with the status
// END, or aborts for "abort". Given FAILING and HOW, its first FAILING starts
// end before the greeting: killed for "kill", aborted for "abort", else with
// the status HOW.
const char *const kStandIn = R"(
import os, signal, sys, time
greeting, entry, starts, end = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3], sys.argv[4]
failing, how = (int(sys.argv[5]), sys.argv[6]) if len(sys.argv) > 6 else (0, '')
with open(starts, 'a') as f:
    f.write('start\n')
with open(starts) as f:
    started = f.read().count('start')
if started <= failing:
    if how == 'kill':
        os.kill(os.getpid(), signal.SIGKILL)
    if how == 'abort':
        os.abort()
    os._exit(int(how))
if greeting != b'-':
    os.write(1, greeting + b'\0')
if entry == b'-':
    time.sleep(600)
fields, rest, answer = [], b'', b''
while True:
    data = os.read(0, 65536)
    if not data:
        break
    *done, rest = (rest + data).split(b'\0')
    fields += done
    while fields:
        if fields[0] == b'':
            fields.pop(0)
            os.write(1, answer)
            answer = b''
        elif len(fields) >= 3:
            fields = fields[3:]
            answer += entry + b'\0'
        else:
            break
if end == 'abort':
    os.abort()
sys.exit(int(end))
)";

// Writes the stand-in's starter at path: it runs the stand-in with words.
void writeStandIn(const QString &path, const QString &script, const QStringList &words) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QString line = QStringLiteral("#!/bin/sh\nexec '%1' '%2'").arg(QStringLiteral(KS_SYSTEM_PYTHON), script);
    for (const QString &word : words)
        line += QStringLiteral(" '%1'").arg(word);
    f.write((line + u'\n').toUtf8());
    f.close();
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Writes the stand-in itself under dir.
QString standInScript(const QTemporaryDir &dir) {
    const QString script = dir.filePath(QStringLiteral("stand-in.py"));
    QFile f(script);
    if (f.open(QIODevice::WriteOnly))
        f.write(kStandIn);
    return script;
}

// The real naming program again, at the end of a test that replaced it.
struct RealNamingProgramAfter {
    ~RealNamingProgramAfter() {
        ksSetSymbolsProgramPath(
            QFile::encodeName(ks_test::buildDir() + QStringLiteral("/scm-kestrum-symbols")).toStdString());
    }
};

// A naming program that is silent once it has greeted, or that is another
// program, or that answers in another form, is ended and not started again
// in this run; what it said is not taken for names, and a frame it left
// bare is named at the next traceback.
TEST(KsStackSymbols, ANamingProgramThatIsSilentOrSpeaksAnotherFormIsNotAskedAgain) {
    QTemporaryDir dir;
    const QString script = standInScript(dir);
    const std::string greeting = "scm-kestrum-symbols frames 1";
    struct Case {
        const char *name;
        std::string greeting;
        std::string entry;
        std::exception_ptr (*first)();
        int first_site;
        std::exception_ptr (*next)();
        int next_site;
        bool first_named;
    };
    const Case cases[] = {
        {"silent after its greeting", greeting, "-", &failureAtSite<8>, 8, &failureAtSite<9>, 9, false},
        {"another program", "other-frames 2", "  at impostor", &failureAtSite<10>, 10, &failureAtSite<11>, 11, true},
        {"a copy that does not greet", "-", "  at impostor", &failureAtSite<12>, 12, &failureAtSite<13>, 13, true},
        {"an answer of another form", greeting, "impostor", &failureAtSite<14>, 14, &failureAtSite<15>, 15, true},
    };
    const RealNamingProgramAfter real_program_after;
    ASSERT_FALSE(ksCurrentStack().isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString starts = dir.filePath(QStringLiteral("starts-%1").arg(c.first_site));
        const QString program = dir.filePath(QStringLiteral("program-%1").arg(c.first_site));
        writeStandIn(program, script,
                     {QString::fromStdString(c.greeting), QString::fromStdString(c.entry), starts, QStringLiteral("0")});
        ksSetSymbolsProgramPath(QFile::encodeName(program).toStdString());
        auto startCount = [&starts] {
            QFile f(starts);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count("start") : 0;
        };
        auto running = [] {
            for (pid_t pid : liveChildren())
                if (readLinkText(QStringLiteral("/proc/%1/exe").arg(pid)).find("python") != std::string::npos)
                    return true;
            return false;
        };
        endSymbolisers();

        const QString first = ksFailureReport(c.first()).join(u'\n');
        EXPECT_EQ(first.contains(QStringLiteral("failureAtSite<%1>()").arg(c.first_site)), c.first_named)
            << first.toStdString();
        EXPECT_FALSE(first.contains(QStringLiteral("impostor"))) << first.toStdString();
        if (!c.first_named) {
            EXPECT_TRUE(first.contains(QStringLiteral("  at 0x"))) << first.toStdString();
        }
        EXPECT_EQ(startCount(), 1);
        EXPECT_FALSE(running()) << "the naming program was not ended";

        // The same frames again, then new ones: named here, and nothing is
        // started.
        const QString again = ksFailureReport(c.first()).join(u'\n');
        EXPECT_TRUE(again.contains(QStringLiteral("failureAtSite<%1>()").arg(c.first_site))) << again.toStdString();
        const QString next = ksFailureReport(c.next()).join(u'\n');
        EXPECT_TRUE(next.contains(QStringLiteral("failureAtSite<%1>()").arg(c.next_site))) << next.toStdString();
        EXPECT_FALSE(next.contains(QStringLiteral("impostor"))) << next.toStdString();
        EXPECT_EQ(startCount(), 1) << "the naming program was asked again";
        EXPECT_FALSE(running());
    }
}

// The end of the naming program is looked at, as the test programs do last:
// one that ends with a status of its own or by a signal of its own (a
// sanitizer's report) is told of; a clean end, or another program that never
// greeted, tells nothing.
TEST(KsStackSymbols, TheNamingProgramsOwnFailureAtItsEndIsTold) {
    QTemporaryDir dir;
    const QString script = standInScript(dir);
    const QString greeting = QStringLiteral("scm-kestrum-symbols frames 1");
    struct Case {
        const char *name;
        QString greeting;
        QString end;
        std::exception_ptr (*failure)();
        std::optional<std::string> told;
    };
    const Case cases[] = {
        {"a clean end", greeting, QStringLiteral("0"), &failureAtSite<16>, std::nullopt},
        {"a status of its own", greeting, QStringLiteral("23"), &failureAtSite<17>, "exited with status 23"},
        {"a signal of its own", greeting, QStringLiteral("abort"), &failureAtSite<18>,
         "ended by signal " + std::to_string(SIGABRT)},
        {"another program", QStringLiteral("-"), QStringLiteral("23"), &failureAtSite<19>, std::nullopt},
    };
    const RealNamingProgramAfter real_program_after;
    ASSERT_FALSE(ksCurrentStack().isEmpty());
    // Whatever ran before ends as it should.
    EXPECT_EQ(ksEndSymbolsProgram(), std::nullopt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = dir.filePath(QStringLiteral("program-%1").arg(c.end));
        writeStandIn(program, script, {c.greeting, QStringLiteral("  at stand-in"), dir.filePath(QStringLiteral("starts")), c.end});
        ksSetSymbolsProgramPath(QFile::encodeName(program).toStdString());
        EXPECT_GT(ksFailureReport(c.failure()).size(), 2);
        EXPECT_EQ(ksEndSymbolsProgram(), c.told);
        // Told once.
        EXPECT_EQ(ksEndSymbolsProgram(), std::nullopt);
    }
}

// A naming program that ended before its greeting, killed as it started or
// failing at start, is not taken for a silent one: it is started once more
// for the same traceback, and its own failure is told at its end all the
// same. One that ended before its greeting twice in a row is not started
// again in this run: the frames of every later traceback are named here.
TEST(KsStackSymbols, ANamingProgramThatEndedBeforeItsGreetingIsStartedAgainOnce) {
    QTemporaryDir dir;
    const QString script = standInScript(dir);
    const QString greeting = QStringLiteral("scm-kestrum-symbols frames 1");
    struct Case {
        const char *name;
        QString how;
        int failing;  // its first starts that end before the greeting
        std::exception_ptr (*first)();
        int first_site;
        std::exception_ptr (*next)();
        int next_site;
        bool first_by_stand_in;
        bool next_by_stand_in;
        int starts_after_first;
        std::optional<std::string> told;
    };
    const Case cases[] = {
        {"killed as it started", QStringLiteral("kill"), 1, &failureAtSite<20>, 20, &failureAtSite<21>, 21, true, true,
         2, std::nullopt},
        {"killed as it started, twice", QStringLiteral("kill"), 2, &failureAtSite<22>, 22, &failureAtSite<23>, 23, false,
         false, 2, std::nullopt},
        {"a status of its own at start", QStringLiteral("23"), 2, &failureAtSite<24>, 24, &failureAtSite<25>, 25, false,
         false, 2, "exited with status 23"},
        {"a signal of its own at start", QStringLiteral("abort"), 2, &failureAtSite<26>, 26, &failureAtSite<27>, 27,
         false, false, 2, "ended by signal " + std::to_string(SIGABRT)},
        {"a status of its own at every start", QStringLiteral("23"), 1000, &failureAtSite<28>, 28, &failureAtSite<29>,
         29, false, false, 2, "exited with status 23"},
    };
    const RealNamingProgramAfter real_program_after;
    ASSERT_FALSE(ksCurrentStack().isEmpty());
    EXPECT_EQ(ksEndSymbolsProgram(), std::nullopt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString starts = dir.filePath(QStringLiteral("starts-%1").arg(c.first_site));
        const QString program = dir.filePath(QStringLiteral("program-%1").arg(c.first_site));
        // Its own entry: frames named in an earlier case keep theirs.
        const QString entry = QStringLiteral("  at stand-in-%1").arg(c.first_site);
        writeStandIn(program, script, {greeting, entry, starts, QStringLiteral("0"), QString::number(c.failing), c.how});
        ksSetSymbolsProgramPath(QFile::encodeName(program).toStdString());
        auto startCount = [&starts] {
            QFile f(starts);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count("start") : 0;
        };

        // Started once more, no more than that; named here when that one
        // ended too.
        const QString first = ksFailureReport(c.first()).join(u'\n');
        EXPECT_EQ(first.contains(entry), c.first_by_stand_in) << first.toStdString();
        EXPECT_EQ(first.contains(QStringLiteral("failureAtSite<%1>()").arg(c.first_site)), !c.first_by_stand_in)
            << first.toStdString();
        EXPECT_EQ(startCount(), c.starts_after_first);

        // Later tracebacks start nothing more.
        for (int i = 0; i < 3; ++i) {
            const QString next = ksFailureReport(c.next()).join(u'\n');
            EXPECT_EQ(next.contains(entry), c.next_by_stand_in) << next.toStdString();
            EXPECT_EQ(next.contains(QStringLiteral("failureAtSite<%1>()").arg(c.next_site)), !c.next_by_stand_in)
                << next.toStdString();
        }
        EXPECT_EQ(startCount(), c.starts_after_first);

        EXPECT_EQ(ksEndSymbolsProgram(), c.told);
        EXPECT_EQ(ksEndSymbolsProgram(), std::nullopt);
    }
}

}  // namespace
