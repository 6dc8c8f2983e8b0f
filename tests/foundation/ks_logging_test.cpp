/*
 * Checks the logging code from the rotating file handler, through the logger tree and the
 * thread-safe facade, to the log pane and the capture of standard output and error. Records are
 * made by hand, sent through loggers or written to the raw descriptors, then read back from files,
 * from a CaptureHandler or from the pane's text. Records from workers and failure reports arrive
 * later on the GUI thread, so those tests poll with ksWaitFor before they compare. Loggers and
 * descriptors belong to the whole process, so handlers are detached and descriptors restored when
 * a test is done with them.
 */
#include "foundation/ks_background_thread.h"
#include "foundation/ks_colour_contrast.h"
#include "foundation/ks_error.h"
#include "foundation/ks_log_handlers.h"
#include "foundation/ks_log_session.h"
#include "foundation/ks_log_widget.h"
#include "foundation/ks_logging.h"

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using ks_test::ksWaitFor;
using ks_test::sharedWork;

// One delivered record. on_gui tells on which thread the handler ran, not which thread logged the
// message; the facade tests rely on that difference.
struct Captured {
    int level;
    QString message;
    bool on_gui;
};

// Keeps what reaches it, in order of arrival. Delivery and reading may happen on different
// threads, so the list is guarded by a mutex, and readers go through records(), which hands out a
// copy; nothing is compared while the lock is held.
class CaptureHandler : public KsLogHandler {
public:
    std::vector<Captured> records() const {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    QStringList messages() const {
        QStringList out;
        for (const auto &r : records())
            out << r.message;
        return out;
    }
    // Text and level have to match in the same record; a matching text at another level does not
    // count.
    bool has(const QString &message, int level) const {
        for (const auto &r : records())
            if (r.message == message && r.level == level)
                return true;
        return false;
    }

protected:
    void emitRecord(const KsLogRecord &record) override {
        std::lock_guard lock(m_mutex);
        // The thread is compared here, during delivery, because it cannot be worked out
        // afterwards. qApp must exist by then.
        m_records.push_back({record.level, record.message, QThread::currentThread() == qApp->thread()});
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Captured> m_records;
};

// Settings for the code under test, held in public fields that a test changes directly. Each
// getter reads its field at the time of the call, so a field has to be set before the step that
// asks for it, such as setupLogging() or initStyles().
class FakeHost : public KsLogHost {
public:
    explicit FakeHost(QString dir) : m_dir(std::move(dir)) {}
    QString logFilePath() const override { return m_dir + QStringLiteral("/ScmKestrum.log"); }
    bool debugEnabled() const override { return debug; }
    bool traceEnabled() const override { return trace; }
    bool logToStdOut() const override { return log_stdout; }
    bool stdIoRedirected() const override { return redirected; }
    bool extraDebugEnabled() const override { return extra_debug; }
    bool isDarkMode() const override { return dark; }
    // An empty name stands for no colour of its own and yields the application's text brush. That
    // is the application's palette, which can differ from one a test has set on its pane.
    QBrush makeFgBrush(const QString &c) const override {
        return c.isEmpty() ? QApplication::palette().text() : QBrush(QColor(c));
    }
    QBrush makeBgBrush(const QString &c) const override {
        return c.isEmpty() ? QApplication::palette().base() : QBrush(QColor(c));
    }
    bool debug = false, trace = false, log_stdout = false, redirected = false, extra_debug = false, dark = false;

private:
    QString m_dir;
};

// A file that cannot be opened reads as empty, just like an empty file. Tests that need to tell
// the two apart ask QFile::exists as well.
QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling test carries
// on.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Points a descriptor at a file for the lifetime of the object.
class FdToFile {
public:
    // The duplicate is taken before dup2 replaces the descriptor, since it is the only way back to
    // the old target. The number itself stays the same, so code that already holds it writes to
    // the file without knowing. The file is emptied on opening.
    FdToFile(int fd, const QString &path) : m_fd(fd), m_saved(::dup(fd)) {
        const int t = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(t, fd);
        ::close(t);
    }
    ~FdToFile() {
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
    }

private:
    int m_fd;
    int m_saved;
};

// The logger name and the time are fillers: the tests that compare exact text use handlers or
// panes that show the message alone.
KsLogRecord record(const QString &message, int level = KsLevel::Info) {
    return KsLogRecord{QStringLiteral("test"), level, message, std::chrono::system_clock::now()};
}

// With the message as the whole format, a record takes exactly its text and one line end in the
// file, which lets the tests work out sizes to the character.
std::shared_ptr<RotatingFileHandler> plainFileHandler(const QString &path) {
    auto h = std::make_shared<RotatingFileHandler>(path);
    h->setFormatter(KsLogFormatter(QStringLiteral("%(message)s")));
    return h;
}

// ---------------------------------------------------------------------------

TEST(KsRotatingFileHandler, RotatesWhenSizeAndLineReachTheLimit) {
    // Ten accented letters of two bytes and one character of four bytes. That last one is a single
    // character but two QChars, so the text has 11 characters, 12 QChars and 24 bytes, and the
    // three ways of counting give different sums at the limit.
    const QString accents = QString::fromUtf8(
        "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80");
    // A rotation is due when the file's size plus the new line reaches 102400. For the accented
    // text the line is 12 characters: 102387 + 12 = 102399 stays. Counting QChars would give
    // 102400 and counting bytes 102412, and both would rotate wrongly.
    struct Case {
        const char *name;
        qint64 existing;
        QString message;
        bool rotated;
    } cases[] = {
        // The line is the message and its line end: 11 characters.
        {"sum exactly 102400", 102400 - 11, QStringLiteral("0123456789"), true},
        {"sum 102399", 102399 - 11, QStringLiteral("0123456789"), false},
        // Eleven characters taking 24 bytes: counted as characters.
        {"non-ASCII sum 102399", 102399 - 12, accents, false},
        {"non-ASCII sum 102400", 102400 - 12, accents, true},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ScmKestrum.log"));
        // One byte less of filler leaves room for the line end, so the file has exactly the size
        // the case asks for.
        const QByteArray old = QByteArray(c.existing - 1, 'a') + '\n';
        writeFile(path, old);
        auto h = plainFileHandler(path);
        h->handle(record(c.message));
        const QByteArray line = (c.message + u'\n').toUtf8();
        // The check comes before the write: on rotation the old content moves untouched to copy 1
        // and the new line opens the fresh file. Otherwise the line is appended and no copy
        // appears.
        if (c.rotated) {
            EXPECT_EQ(readFile(RotatingFileHandler::copyName(path, 1)), old) << c.name;
            EXPECT_EQ(readFile(path), line) << c.name;
        } else {
            EXPECT_FALSE(QFile::exists(RotatingFileHandler::copyName(path, 1))) << c.name;
            EXPECT_EQ(readFile(path), old + line) << c.name;
        }
    }
}

// A record is never split or cut to fit the limit. 2 + 200001 is over it, so the small file is
// moved away first and the long line then goes whole into an empty file.
TEST(KsRotatingFileHandler, RecordLongerThanTheLimitGoesWholeIntoAFreshFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ScmKestrum.log"));
    writeFile(path, "x\n");
    auto h = plainFileHandler(path);
    const QString big(200000, u'b');
    h->handle(record(big));
    EXPECT_EQ(readFile(RotatingFileHandler::copyName(path, 1)), QByteArray("x\n"));
    EXPECT_EQ(readFile(path), (big + u'\n').toUtf8());
    // The file now holds 200001 characters, far over the limit, so even this two-character line
    // rotates again and pushes the earlier copy from 1 to 2.
    h->handle(record(QStringLiteral("y")));
    EXPECT_EQ(readFile(RotatingFileHandler::copyName(path, 2)), QByteArray("x\n"));
    EXPECT_EQ(readFile(RotatingFileHandler::copyName(path, 1)), (big + u'\n').toUtf8());
    EXPECT_EQ(readFile(path), QByteArray("y\n"));
}

TEST(KsRotatingFileHandler, RolloverMovesCopiesUp) {
    // Each copy moves up by one and the live file becomes copy 1. Gaps move along instead of
    // closing: 1, 2 and 5 become 2, 3 and 6. With all ten present, the content of copy 10 is
    // dropped and no copy 11 is made.
    struct Case {
        std::vector<int> present;
        std::map<int, QByteArray> expected;  // copy number -> content; others absent
    } cases[] = {
        {{1, 2, 5}, {{1, "L"}, {2, "c1"}, {3, "c2"}, {6, "c5"}}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {{1, "L"},
          {2, "c1"},
          {3, "c2"},
          {4, "c3"},
          {5, "c4"},
          {6, "c5"},
          {7, "c6"},
          {8, "c7"},
          {9, "c8"},
          {10, "c9"}}},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ScmKestrum.log"));
        writeFile(path, "L");
        for (int n : c.present)
            writeFile(RotatingFileHandler::copyName(path, n), "c" + QByteArray::number(n));
        auto h = plainFileHandler(path);
        h->doRollover();
        // Existence is asked for separately, because readFile() would return the same empty bytes
        // for a missing file. A rollover has to leave a new, empty log in place.
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(readFile(path), QByteArray());
        // Goes one past the highest copy number, to catch a tenth copy being moved to 11 instead
        // of dropped.
        for (int n = 1; n <= 11; ++n) {
            const QString copy = RotatingFileHandler::copyName(path, n);
            auto it = c.expected.find(n);
            if (it == c.expected.end())
                EXPECT_FALSE(QFile::exists(copy)) << n;
            else
                EXPECT_EQ(readFile(copy), it->second) << n;
        }
    }
    // The number goes in front of the file's extension. A dot in a folder's name is not an
    // extension, so a file without one gets the number at its end.
    EXPECT_EQ(RotatingFileHandler::copyName(QStringLiteral("/p/ScmKestrum.log"), 7),
              QStringLiteral("/p/ScmKestrum.7.log"));
    EXPECT_EQ(RotatingFileHandler::copyName(QStringLiteral("/p.d/log"), 2), QStringLiteral("/p.d/log.2"));
}

TEST(KsRotatingFileHandler, UnopenableFileIsReportedOnceAndRecovers) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("missing"));
    const QString path = folder + QStringLiteral("/ScmKestrum.log");
    const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
    {
        // Declared ahead of the handler, so it is destroyed after it: whatever the handler
        // reports, up to its own end, lands in the file. The reads below wait until the descriptor
        // is restored.
        FdToFile redirect(ksOriginalStderrFd(), errors);
        auto h = plainFileHandler(path);
        h->handle(record(QStringLiteral("one")));
        h->handle(record(QStringLiteral("two")));
        // The handler has to try again at each record. Once the folder exists the third record
        // opens the file and is written, while the first two are lost; they are not kept for
        // later.
        ASSERT_TRUE(QDir().mkpath(folder));
        h->handle(record(QStringLiteral("three")));
    }
    // Splitting empty bytes still gives one empty element, so a size of 1 alone does not prove
    // that something was reported; the check of the line's start does.
    const QList<QByteArray> lines = readFile(errors).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << readFile(errors).constData();
    EXPECT_TRUE(lines[0].startsWith("Cannot open log file ")) << lines[0].constData();
    EXPECT_EQ(readFile(path), QByteArray("three\n"));
}

TEST(KsRotatingFileHandler, RotationThatCannotRenameIsReportedOnceAndKeepsRecords) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ScmKestrum.log"));
    const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
    // Copies that are folders with content can be neither removed nor replaced.
    for (int n = 1; n <= 10; ++n) {
        // Each of the ten copy names is taken by a folder that is not empty, so neither dropping
        // the oldest copy nor moving the live file to copy 1 can succeed.
        const QString copy = RotatingFileHandler::copyName(path, n);
        ASSERT_TRUE(QDir().mkpath(copy));
        writeFile(copy + QStringLiteral("/keep"), "k");
    }
    // Exactly 102400 bytes, so the file is at the limit before the first record and both records
    // ask for a rotation.
    const QByteArray old = QByteArray(102399, 'a') + '\n';
    writeFile(path, old);
    {
        FdToFile redirect(ksOriginalStderrFd(), errors);
        auto h = plainFileHandler(path);
        h->handle(record(QStringLiteral("first")));
        h->handle(record(QStringLiteral("second")));
    }
    // When the rotation fails, the lines are appended to the oversized file rather than lost. The
    // second failure stays silent, as the single report below shows.
    EXPECT_EQ(readFile(path), old + "first\nsecond\n");
    const QList<QByteArray> lines = readFile(errors).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << readFile(errors).constData();
    EXPECT_TRUE(lines[0].startsWith("Cannot rotate log file ")) << lines[0].constData();
    for (int n = 1; n <= 10; ++n)
        EXPECT_TRUE(QFile::exists(RotatingFileHandler::copyName(path, n) + QStringLiteral("/keep"))) << n;
}

TEST(KsStdoutLogHandler, ClosedReaderIsReportedOnceAndDoesNotEndTheProgram) {
    QTemporaryDir dir;
    const QString errors = dir.filePath(QStringLiteral("stderr.txt"));
    // With the reading end closed before the first write, writing to the pipe fails with EPIPE and
    // also raises SIGPIPE, whose default action ends the process. Reaching the checks at the end
    // shows that the signal did not get that far.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    {
        FdToFile redirect(ksOriginalStderrFd(), errors);
        StdoutLogHandler handler(fds[1]);
        handler.handle(record(QStringLiteral("one")));
        handler.handle(record(QStringLiteral("two")));
    }
    ::close(fds[1]);
    const QList<QByteArray> lines = readFile(errors).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << readFile(errors).constData();
    EXPECT_TRUE(lines[0].startsWith("Logging error: ")) << lines[0].constData();
}

// ---------------------------------------------------------------------------

TEST(KsLogger, HierarchyLevelsAndPropagation) {
    // The child is made first, while no logger of a dotted prefix exists, so it hangs on the root.
    // Making "kstest.tree.a" afterwards has to move it under the new logger, without changing the
    // pointer already handed out.
    KsLogger *child = ksGetLogger(QStringLiteral("kstest.tree.a.b"));
    EXPECT_EQ(child->parent(), ksRootLogger());
    KsLogger *parent = ksGetLogger(QStringLiteral("kstest.tree.a"));
    EXPECT_EQ(child->parent(), parent);
    EXPECT_EQ(ksGetLogger(QStringLiteral("kstest.tree.a.b")), child);
    // Neither logger has a level of its own yet, so the root's Warning applies. Once the parent is
    // set to Debug, the child takes that instead, as the nearest level above it.
    EXPECT_EQ(child->effectiveLevel(), KsLevel::Warning);
    parent->setLevel(KsLevel::Debug);
    EXPECT_EQ(child->effectiveLevel(), KsLevel::Debug);

    auto up = std::make_shared<CaptureHandler>();
    auto down = std::make_shared<CaptureHandler>();
    parent->addHandler(up);
    // If the second call attached it again, each message would show up twice in the list compared
    // below.
    parent->addHandler(up);  // attached once
    child->addHandler(down);
    // A handler's level filters on top of the logger's: "d" passes the logger and reaches the
    // parent's handler, but this handler drops it.
    down->setLevel(KsLevel::Info);
    child->debug(QStringLiteral("d"));
    child->info(QStringLiteral("i"));
    // From here on the child's records stay with its own handlers, so the next message is missing
    // from the parent's list.
    child->setPropagate(false);
    child->info(QStringLiteral("kept below"));
    EXPECT_EQ(up->messages(), (QStringList{QStringLiteral("d"), QStringLiteral("i")}));
    EXPECT_EQ(down->messages(), (QStringList{QStringLiteral("i"), QStringLiteral("kept below")}));
    EXPECT_EQ(ksLevelName(KsLevel::Warning), QStringLiteral("WARNING"));
    // A number without a name of its own is still given a readable form.
    EXPECT_EQ(ksLevelName(17), QStringLiteral("Level 17"));
}

// The first two fields are the settings that go in. The others are what must come out: the levels
// of the two loggers, and which announcement lines appear in the log file.
struct SetupCase {
    bool debug;
    bool trace;
    int main_level;
    int trace_level;
    bool debug_line;
    bool trace_line;
};

TEST(AppLogging, SetupLoggingBuildsLoggersAndHandlers) {
    const SetupCase cases[] = {
        {true, false, KsLevel::Debug, KsLevel::Critical, true, false},
        {false, true, KsLevel::Info, KsLevel::Info, false, true},
    };
    // Date, time and milliseconds after a comma. The stamp is checked on each line and then cut
    // off, so the rest can be compared exactly.
    const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} "));
    for (const auto &c : cases) {
        QTemporaryDir dir;
        FakeHost host(dir.path());
        host.debug = c.debug;
        host.trace = c.trace;
        host.log_stdout = true;
        host.extra_debug = true;
        const QString out = dir.filePath(QStringLiteral("stdout.txt"));
        {
            // Opened before AppLogging and closed after it, so both the lines from set-up and
            // anything written while it is torn down go to the file and not to the test's own
            // output.
            FdToFile redirect(ksOriginalStdoutFd(), out);
            AppLogging logging(&host);
            logging.setupLogging({QStringLiteral("kstest.extra")});
            ASSERT_EQ(logging.mainLogger()->name(), QStringLiteral("ScmKestrum"));
            EXPECT_EQ(logging.traceLogger()->name(), QStringLiteral("ScmKestrum.Trace"));
            EXPECT_EQ(logging.traceLogger()->parent(), logging.mainLogger());
            EXPECT_EQ(logging.mainLogger()->level(), c.main_level);
            EXPECT_EQ(logging.traceLogger()->level(), c.trace_level);
            ASSERT_EQ(logging.extraLoggers().size(), 1u);
            // The extra logger is at Debug in both cases, even where the main logger is at Info,
            // so its debug line is expected in the file either way.
            EXPECT_EQ(logging.extraLoggers()[0]->level(), KsLevel::Debug);
            EXPECT_EQ(ksLog().logger(), logging.mainLogger());

            ksLog().infoheader(QStringLiteral("Header"));
            ksGetLogger(QStringLiteral("kstest.extra"))->debug(QStringLiteral("extra line"));
            // Critical is the one level that passes in both cases: without tracing, the trace
            // logger is set to Critical, and with it to Info.
            logging.trace()->critical(QStringLiteral("traced"));
        }
        // The global facade must let go of the logger when AppLogging ends, or later calls would
        // still write through it.
        EXPECT_EQ(ksLog().logger(), nullptr);
        const QStringList file = QString::fromUtf8(readFile(host.logFilePath())).split(u'\n', Qt::SkipEmptyParts);
        QStringList bare;
        for (const QString &line : file) {
            EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
            bare << QString(line).remove(stamp);
        }
        // The file holds the announcements from set-up first, then the three lines in the order
        // they were logged. The traced line is there once, though standard output gets it twice.
        QStringList expected;
        if (c.debug_line)
            expected << QStringLiteral("DEBUG Debug is enabled");
        if (c.trace_line)
            expected << QStringLiteral("INFO Trace enabled");
        expected << QStringLiteral("INFOHEADER Header") << QStringLiteral("DEBUG extra line")
                 << QStringLiteral("CRITICAL traced");
        EXPECT_EQ(bare, expected);
        // The trace logger's own copy and the main logger's, each a record.
        const QString copies = QString::fromUtf8(readFile(out));
        EXPECT_EQ(copies.count(QStringLiteral(" CRITICAL traced\n")), 2) << copies.toStdString();
        EXPECT_EQ(copies.count(QStringLiteral(" DEBUG extra line\n")), 1);
        EXPECT_EQ(copies.count(QStringLiteral(" INFOHEADER Header\n")), 1);
    }
}

// ---------------------------------------------------------------------------

class KsLogFacadeTest : public ::testing::Test {
protected:
    // Debug lets through each of the levels the facade tests use. The logger is found by name and
    // outlives the fixture, while the capture is new and empty for each test.
    void SetUp() override {
        sharedWork();
        m_logger = ksGetLogger(QStringLiteral("kstest.facade"));
        m_logger->setLevel(KsLevel::Debug);
        m_logger->addHandler(m_capture);
    }
    // Without this the logger would keep the old capture, and handlers would pile up from test to
    // test.
    void TearDown() override { m_logger->removeHandler(m_capture.get()); }
    KsLogger *m_logger = nullptr;
    std::shared_ptr<CaptureHandler> m_capture = std::make_shared<CaptureHandler>();
};

// A latch that lets go by itself after a while, and tells which it was: a
// thread that should never have waited for it does not hang the test.
class TimedGate {
public:
    // The flag is set under the mutex, so a waiter cannot miss the change between testing it and
    // going to sleep. A gate is used once: nothing sets the flag back.
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // Returns at once if the gate is already open. Otherwise it sleeps until open() or for ten
    // seconds, and the predicate keeps a stray wake-up from counting as either. Giving up is only
    // noted, and the caller goes on.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_waiting = true;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_open; }))
            m_timed_out = true;
    }
    // Stays true after the gate has let go: it tells that some thread has reached wait(), not that
    // one is held there now.
    bool waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    bool timedOut() {
        std::lock_guard lock(m_mutex);
        return m_timed_out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false, m_waiting = false, m_timed_out = false;
};

// A failure whose text is read where its report is made: reading it holds
// that thread on the gate.
class HeldFailure : public std::exception {
public:
    // The gate is shared because make_exception_ptr stores its own copy of the exception; all
    // copies then wait on the same gate and keep it alive.
    explicit HeldFailure(std::shared_ptr<TimedGate> gate) : m_gate(std::move(gate)) {}
    const char *what() const noexcept override {
        m_gate->wait();
        return "held";
    }

private:
    std::shared_ptr<TimedGate> m_gate;
};

TEST_F(KsLogFacadeTest, LoggingAFailureOnTheGuiThreadDoesNotWaitForItsTraceback) {
    ThreadSafeLogFacade facade(m_logger);
    // The thread that makes reports is held by the one before.
    auto gate = std::make_shared<TimedGate>();
    auto ahead = ksFailureReportLater(std::make_exception_ptr(HeldFailure(gate)));
    // The report thread has to be inside what() before the next failure is logged. Otherwise that
    // failure might be reported first and the test would prove nothing.
    ASSERT_TRUE(ksWaitFor([&] { return gate->waiting(); }));
    try {
        throw KsError(QStringLiteral("not seen before"));
    } catch (...) {
        // Called inside the catch block because it takes no exception as an argument: what it
        // reports is the one being handled.
        facade.exception(QStringLiteral("failed here"));
    }
    // Only this thread opens the gate, a few lines down. Had the call above waited for the held
    // report thread, it could have gone on only after the ten seconds ran out, and the gate would
    // say so.
    EXPECT_FALSE(gate->timedOut()) << "the GUI thread waited for the report";
    // The message comes with its report, once that is made.
    EXPECT_FALSE(m_capture->messages().contains(QStringLiteral("failed here")));
    gate->open();
    // Waits for the report's last line. With that delivered, the rest of the report is there too
    // and the list no longer changes.
    ASSERT_TRUE(ksWaitFor([&] { return m_capture->messages().contains(QStringLiteral("KsError: not seen before")); }));
    // The report follows its message whole, symbolised.
    const QStringList got = m_capture->messages();
    const auto at = got.indexOf(QStringLiteral("failed here"));
    ASSERT_GE(at, 0);
    EXPECT_EQ(got.value(at + 1), QStringLiteral("Traceback (most recent call last):"));
    // A frame of the test runner, far out from the throw, shows that the stack goes beyond the
    // function that failed and that its frames carry names.
    EXPECT_TRUE(got.mid(at).join(u'\n').contains(QStringLiteral("testing::Test::Run()")))
        << got.join(u'\n').toStdString();
    EXPECT_EQ(got.last(), QStringLiteral("KsError: not seen before"));
    for (const auto &r : m_capture->records())
        EXPECT_TRUE(r.on_gui) << r.message.toStdString();
}

TEST_F(KsLogFacadeTest, WorkerRecordsArriveOnTheGuiThreadInOrder) {
    ThreadSafeLogFacade facade(m_logger);
    // On the GUI thread the facade delivers before it returns, so the result is checked at once,
    // without waiting.
    facade.info(QStringLiteral("gui direct"));
    ASSERT_EQ(m_capture->messages(), QStringList{QStringLiteral("gui direct")});

    std::atomic<bool> done{false};
    // The job uses this test's locals by reference, so the function has to stay until the job is
    // through with them; that is what done is for.
    sharedWork()->runInBackground([&] {
        facade.warning(QStringLiteral("w1"));
        facade.debug(QStringLiteral("w2"));
        try {
            throw KsError(QStringLiteral("first\nsecond"));
        } catch (...) {
            facade.exception(QStringLiteral("failed"));
        }
        done = true;
    });
    // Two conditions are needed: done says the worker has finished with the locals, and "second"
    // is the last line of the report, which may arrive later than that.
    ASSERT_TRUE(ksWaitFor([&] { return done && m_capture->messages().contains(QStringLiteral("second")); }))
        << m_capture->messages().join(u'\n').toStdString();
    const auto records = m_capture->records();
    for (const auto &r : records)
        EXPECT_TRUE(r.on_gui) << r.message.toStdString();
    const QStringList got = m_capture->messages();
    // Five lines at the start and two at the end are fixed; the frames between them depend on the
    // build and are not counted.
    ASSERT_GE(got.size(), 7);
    EXPECT_EQ(got.mid(0, 5),
              (QStringList{QStringLiteral("gui direct"), QStringLiteral("w1"), QStringLiteral("w2"),
                           QStringLiteral("failed"), QStringLiteral("Traceback (most recent call last):")}));
    // The error's text has a line break, and each of its lines becomes a record of its own, so
    // "second" stands without the "KsError: " in front.
    EXPECT_EQ(got.mid(got.size() - 2), (QStringList{QStringLiteral("KsError: first"), QStringLiteral("second")}));
    // The message passed to exception() and each line of its report are at Error, whatever the
    // levels of the records around them.
    for (const auto &r : records) {
        if (r.message != QStringLiteral("gui direct") && r.message != QStringLiteral("w1") &&
            r.message != QStringLiteral("w2")) {
            EXPECT_EQ(r.level, KsLevel::Error) << r.message.toStdString();
        }
    }
}

TEST_F(KsLogFacadeTest, StackLeavesOutItsOwnCall) {
    ThreadSafeLogFacade facade(m_logger);
    facade.stack(QStringLiteral("here"));
    const QStringList got = m_capture->messages();
    ASSERT_GE(got.size(), 2);
    EXPECT_EQ(got[0], QStringLiteral("here"));
    EXPECT_FALSE(got.join(u'\n').contains(QStringLiteral("ThreadSafeLogFacade::stack")));
    // The newest call comes last, so the last line has to name this test. The facade's own frame,
    // which would be newer still, is left out.
    EXPECT_TRUE(got.last().contains(QStringLiteral("StackLeavesOutItsOwnCall"))) << got.join(u'\n').toStdString();
    for (const auto &r : m_capture->records())
        EXPECT_EQ(r.level, KsLevel::Info);
}

// A line end closes a line and does not start another, so "a\n" is one line and "a\n\n" is two,
// the second empty. A carriage return before the line end goes with it, and an empty entry still
// gives one empty line.
TEST(KsLogLines, EntriesSplitAtLineEnds) {
    const std::pair<QString, QStringList> cases[] = {
        {QStringLiteral("a\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\nb\n"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\n\n"), {QStringLiteral("a"), QString()}},
        {QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QString(), {QString()}},
    };
    for (const auto &[entry, lines] : cases)
        EXPECT_EQ(ksLogLinesOfEntries({entry}), lines) << entry.toStdString();
}

// ---------------------------------------------------------------------------

QColor fgAt(QTextEdit &edit, int position) {
    QTextCursor c(edit.document());
    // charFormat() describes the character before the cursor, so the cursor has to stand one place
    // after the character that is asked about.
    c.setPosition(position + 1);
    return c.charFormat().foreground().color();
}

// Base and AlternateBase differ on purpose: the first lies behind ordinary lines, the second is
// the band expected behind debug lines in a dark pane.
QPalette darkPalette() {
    QPalette pal;
    pal.setColor(QPalette::Base, QColor(25, 25, 25));
    pal.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    pal.setColor(QPalette::Text, Qt::white);
    return pal;
}

// A pane whose palette is the mode's: the styles read the pane's palette.
struct StyledPane {
    // The mode and the palette both have to be in place before initStyles(), which picks the
    // colours from them. The pane is built while the host still says light, so without that call
    // it would keep what it chose then.
    explicit StyledPane(bool dark) : host(QDir::tempPath()), pane(&host) {
        host.dark = dark;
        if (dark)
            pane.setPalette(darkPalette());
        pane.initStyles();
    }
    // Declared before the pane, which is given its address: the host is then built first and
    // destroyed last.
    FakeHost host;
    KsLogTextWidget pane;
};

TEST(KsLogTextWidget, LevelsPickTheirStyles) {
    // The table's colours where they read well on their background; those
    // that do not are darkened (light) or lightened (dark) just enough.
    const std::optional<QColor> none;
    // Two rows use bare numbers in place of named levels: 60 only has to be readable, while 5 is
    // expected in the colour of an error line.
    struct Case {
        bool dark;
        int level;
        std::optional<QColor> fg;  // none: readable, whatever the exact colour
        std::optional<QColor> bg;  // none: no band, the pane's own base
    } cases[] = {
        {false, KsLevel::Error, QColor(0xDC, 0x14, 0x3C), none},
        {true, KsLevel::Error, none, none},
        {false, KsLevel::Critical, none, none},
        {false, 60, none, none},
        {false, KsLevel::Warning, QColor(0x00, 0x80, 0x00), none},
        {true, KsLevel::Warning, QColor(0x00, 0xd0, 0x00), none},
        {false, KsLevel::Info, QColor(0x80, 0x30, 0x80), none},
        {true, KsLevel::Info, QColor(0xf0, 0x60, 0xf0), none},
        {false, KsLevel::Debug, QColor(0x19, 0x19, 0x70), QColor(0xcc, 0xcc, 0xcc)},
        // A dark pane's debug band is its alternate shade, not light grey.
        {true, KsLevel::Debug, none, QColor(53, 53, 53)},
        {false, 5, QColor(0xDC, 0x14, 0x3C), none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << (c.dark ? " dark" : " light"));
        StyledPane styled(c.dark);
        KsLogTextWidget &pane = styled.pane;
        WidgetLogHandler handler(&styled.host, &pane);
        handler.handle(record(QStringLiteral("text"), c.level));
        EXPECT_EQ(pane.toPlainText(), QStringLiteral("text\n"));
        QTextCursor at(pane.document());
        // Position 1 looks at the line's first character, as a cursor reports the format of the
        // character before it.
        at.setPosition(1);
        const QTextCharFormat format = at.charFormat();
        const QColor base = pane.palette().color(QPalette::Base);
        // A level without a band must have no background property at all. A brush that merely
        // equals the base would pass by eye, but stay behind when the palette changes.
        EXPECT_EQ(format.hasProperty(QTextFormat::BackgroundBrush), c.bg.has_value());
        const QColor bg = c.bg ? format.background().color() : base;
        if (c.bg) {
            EXPECT_EQ(bg, *c.bg);
        }
        const QColor fg = format.foreground().color();
        if (c.fg) {
            EXPECT_EQ(fg, *c.fg);
        }
        // Holds for each row, also for those that name an exact colour, so a new colour in the
        // table has to keep 4.5 to 1 on its background.
        EXPECT_GE(ksContrastRatio(fg, bg), 4.5) << fg.name().toStdString() << " on " << bg.name().toStdString();
    }
}

// Lines written before the dark palette came in (start-up with a forced
// dark mode) take the dark styles with it: no white bars, no light band.
TEST(KsLogTextWidget, LinesFromBeforeThePaletteChangeFollowIt) {
    FakeHost host(QDir::tempPath());
    KsLogTextWidget pane(&host);
    pane.resize(600, 300);
    WidgetLogHandler handler(&host, &pane);
    handler.handle(record(QStringLiteral("Starting Scm Kestrum"), KsLevel::InfoHeader));
    handler.handle(record(QStringLiteral("an information line"), KsLevel::Info));
    handler.handle(record(QStringLiteral("a debug line"), KsLevel::Debug));
    // The three lines are already in the document, written in light colours. Since nothing is
    // written after this, only a change to the existing text can make the checks below pass.
    host.dark = true;
    pane.setPalette(darkPalette());
    pane.initStyles();
    const QColor base = pane.palette().color(QPalette::Base);
    // Goes through each character, the divider's included. The last position is left out because
    // characterCount() also counts the closing paragraph mark that Qt keeps in the document.
    for (int position = 0; position < pane.document()->characterCount() - 1; ++position) {
        QTextCursor at(pane.document());
        at.setPosition(position + 1);
        const QTextCharFormat format = at.charFormat();
        // A character without a band lies on the pane's base, so that is the colour it is measured
        // against. In the same way, one without a colour of its own is drawn in the palette's text
        // colour, white here.
        const QColor bg = format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color() : base;
        EXPECT_LT(ksRelativeLuminance(bg), 0.1) << position << " of " << pane.toPlainText().toStdString();
        const QColor fg =
            format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor(Qt::white);
        EXPECT_GE(ksContrastRatio(fg, bg), 4.5) << position;
    }
    // And so it is drawn: nothing in the pane is near white (the lines'
    // own colours are all darker), so no line sits on a white bar.
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // The formats checked above do not show how the pane is painted, so the pixels are counted as
    // well. A single one above 0.9 fails the test.
    const QImage image = pane.viewport()->grab().toImage();
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (ksRelativeLuminance(image.pixelColor(x, y)) > 0.9)
                ++light;
    EXPECT_EQ(light, 0);
}

TEST(KsLogTextWidget, InfoHeaderShowsDividerThenText) {
    for (bool dark : {false, true}) {
        StyledPane styled(dark);
        FakeHost &host = styled.host;
        KsLogTextWidget &pane = styled.pane;
        pane.writeInfo(QStringLiteral("before\n"));
        // A selection at the start does not move where text goes.
        QTextCursor sel(pane.document());
        // Selects "bef", as a user might. New text has to go to the end of the document, without
        // replacing the selection or landing at the cursor.
        sel.setPosition(0);
        sel.setPosition(3, QTextCursor::KeepAnchor);
        pane.setTextCursor(sel);
        WidgetLogHandler(&host, &pane).handle(record(QStringLiteral("Starting Scm Kestrum"), KsLevel::InfoHeader));
        const QString divider(60, QChar(0x2500));
        EXPECT_EQ(pane.toPlainText(),
                  QStringLiteral("before\n") + divider + QStringLiteral("\nStarting Scm Kestrum\n"));
        // "before" and its line end take positions 0 to 6, so the divider starts at 7. Its 60
        // characters and line end make 61, which puts the header's text at 68.
        const int at_divider = 7;
        const int at_text = 7 + 61;
        // The divider reads on its background too: light grey on white does
        // not, so it is darkened there.
        EXPECT_EQ(fgAt(pane, at_divider) == QColor(0xcc, 0xcc, 0xcc), dark);
        EXPECT_EQ(fgAt(pane, at_text), dark ? QColor(0x80, 0x80, 0xff) : QColor(0x19, 0x19, 0x70));
    }
}

// Only the program writes to the pane: what the user types, pastes, cuts or
// undoes leaves the messages as they are.
TEST(KsLogTextWidget, TheUserCannotEditOrUndoTheMessages) {
    // The pane is shown and focused because the steps below send it real key events, as a user at
    // the keyboard would.
    FakeHost host(QDir::tempPath());
    KsLogTextWidget pane(&host);
    pane.show();
    pane.setFocus();
    pane.writeInfo(QStringLiteral("first\n"));
    WidgetLogHandler(&host, &pane).handle(record(QStringLiteral("second"), KsLevel::Error));
    // Puts something on the clipboard, so that a paste that got through would leave a trace in the
    // text.
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    const QString shown = QStringLiteral("first\nsecond\n");
    // The steps run in this order on the same pane without a reset. Undo comes last, once by key
    // and once by direct call, and must not take back what the program wrote either.
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"typing", [&] { QTest::keyClicks(&pane, QStringLiteral("typed")); }},
        {"return and backspace",
         [&] {
             QTest::keyClick(&pane, Qt::Key_Return);
             QTest::keyClick(&pane, Qt::Key_Backspace);
         }},
        {"paste", [&] { QTest::keyClick(&pane, Qt::Key_V, Qt::ControlModifier); }},
        {"select all and delete",
         [&] {
             pane.selectAll();
             QTest::keyClick(&pane, Qt::Key_Delete);
         }},
        {"select all and cut",
         [&] {
             pane.selectAll();
             QTest::keyClick(&pane, Qt::Key_X, Qt::ControlModifier);
         }},
        {"undo", [&] { QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier); }},
        {"undo by the edit", [&] { pane.undo(); }},
    };
    for (const auto &[what, step] : steps) {
        step();
        EXPECT_EQ(pane.toPlainText(), shown) << what;
    }
    // The program still appends, and clearing still empties the pane.
    pane.writeInfo(QStringLiteral("third\n"));
    EXPECT_EQ(pane.toPlainText(), shown + QStringLiteral("third\n"));
    pane.clear();
    EXPECT_EQ(pane.toPlainText(), QString());
}

// ---------------------------------------------------------------------------

class KsLogCaptureTest : public ::testing::Test {
protected:
    // Sets up the loggers but no KsLog: each test makes its own, so that it can change the host or
    // put files in place first. Redirection is on unless a test turns it off.
    void SetUp() override {
        sharedWork();
        host.redirected = true;
        logging = std::make_unique<AppLogging>(&host);
        logging->setupLogging();
        logging->mainLogger()->addHandler(capture);
    }
    // The path is read first, because the KsLog that knows it goes next. Ending the KsLog before
    // printing gives standard error back, so the dump is not captured itself. AppLogging goes
    // last, as the KsLog was built on it.
    void TearDown() override {
        const QString path = log ? log->sessionLogPath() : QString();
        log.reset();
        // Failures reported while the output was captured are in the session log.
        if (HasFailure() && !path.isEmpty())
            std::fprintf(stderr, "session log:\n%s\n", readFile(path).constData());
        logging->mainLogger()->removeHandler(capture.get());
        logging.reset();
    }
    // Read from the disk again at each call, so polling sees what has been written so far. It
    // needs a live KsLog.
    QString session() const { return QString::fromLocal8Bit(readFile(log->sessionLogPath())); }
    QString pane() const { return log->logWidget()->toPlainText(); }

    QTemporaryDir dir;
    FakeHost host{dir.path()};
    std::unique_ptr<AppLogging> logging;
    std::unique_ptr<KsLog> log;
    std::shared_ptr<CaptureHandler> capture = std::make_shared<CaptureHandler>();
};

// The stamp of the session log: whole seconds followed by a colon, unlike the one in the main log
// file, which has milliseconds and no colon.
const QString kSessionStamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: ");

TEST_F(KsLogCaptureTest, ChunkWithoutLineEndStaysPending) {
    // Something from an earlier run, to show that a new KsLog starts the session log empty instead
    // of adding to it.
    writeFile(host.logFilePath() + QStringLiteral(".session.log"), "previous run\n");
    log = std::make_unique<KsLog>(&host, logging.get());
    EXPECT_TRUE(log->capturing());
    EXPECT_EQ(session(), QString());
    // Goes straight to the descriptor, so no stream buffer decides when the seven bytes arrive.
    ASSERT_EQ(::write(1, "partial", 7), 7);
    ASSERT_TRUE(ksWaitFor([&] { return session().contains(QStringLiteral("partial")); })) << session().toStdString();
    // The session log takes the piece at once, stamped and with a line end added, though none was
    // written. The pane and the loggers wait for the real one.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kSessionStamp + QStringLiteral("partial\n$"))
                    .match(session())
                    .hasMatch())
        << session().toStdString();
    // Absence cannot be waited for, so this leaves time in which a piece passed on too early would
    // show up.
    QTest::qWait(200);
    EXPECT_EQ(pane(), QString());
    EXPECT_TRUE(capture->messages().isEmpty());

    // The rest arrives through the other descriptor and still completes the same line, so both
    // share one pending text. "next" has no line end and stays pending, which is why the pane
    // shows a single line.
    ASSERT_EQ(::write(2, " end\nnext", 9), 9);
    ASSERT_TRUE(ksWaitFor([&] { return pane() == QStringLiteral("partial end\n"); })) << pane().toStdString();
    EXPECT_TRUE(capture->has(QStringLiteral("partial end"), KsLevel::Error));
    EXPECT_TRUE(QString::fromUtf8(readFile(host.logFilePath())).contains(QStringLiteral(" ERROR partial end\n")));
}

TEST_F(KsLogCaptureTest, CWritesCppStreamsAndChildrenAreCaptured) {
    log = std::make_unique<KsLog>(&host, logging.get());
    std::printf("from printf\n");
    std::cout << "from cout" << std::endl;
    std::fprintf(stderr, "from stderr\n");
    // The child process inherits the descriptors but not this program's streams, so its line is
    // caught only because the capture works at the level of descriptors.
    const int rc = std::system("echo from child");
    const QStringList expected{QStringLiteral("from printf"), QStringLiteral("from cout"),
                               QStringLiteral("from stderr"), QStringLiteral("from child")};
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(ksWaitFor([&] { return capture->messages().size() >= expected.size(); }))
        << capture->messages().join(u'\n').toStdString();
    EXPECT_EQ(capture->messages(), expected);
    // Writes that follow each other closely may share one stamped chunk.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + kSessionStamp).match(session()).hasMatch());
    for (const QString &line : expected)
        EXPECT_EQ(session().count(line + u'\n'), 1) << line.toStdString();
}

TEST_F(KsLogCaptureTest, WorkerChunkReachesSessionLogThenPane) {
    log = std::make_unique<KsLog>(&host, logging.get());
    sharedWork()->runInBackground([] {
        std::printf("from worker\n");
        // Pushes the line out of the C library's buffer now; the job ends here and nothing else
        // would do it.
        std::fflush(stdout);
    });
    ASSERT_TRUE(ksWaitFor([&] { return pane().contains(QStringLiteral("from worker\n")); })) << pane().toStdString();
    // Stamped once, written before the GUI thread saw it.
    EXPECT_EQ(session().count(QStringLiteral("from worker")), 1);
    EXPECT_TRUE(QRegularExpression(kSessionStamp + QStringLiteral("from worker\n")).match(session()).hasMatch());
}

TEST_F(KsLogCaptureTest, ExcepthookKeepsTheReportOutOfThePane) {
    log = std::make_unique<KsLog>(&host, logging.get());
    ksLog().info(QStringLiteral("before"));
    // True means that the hook has taken the failure over. Without redirection the same call
    // returns false.
    ASSERT_TRUE(KsLog::callExcepthook(std::make_exception_ptr(KsError(QStringLiteral("boom")))));

    // Written once its frames are named.
    ASSERT_TRUE(ksWaitFor([&] { return session().contains(QStringLiteral("KsError: boom\n")); })) << session().toStdString();
    const QString s = session();
    // The session log starts with the hook's own line, without a stamp. So the report is written
    // there directly, and the "before" logged earlier is not in it.
    EXPECT_TRUE(s.startsWith(QStringLiteral("excepthook called\nTraceback (most recent call last):\n")))
        << s.toStdString();
    EXPECT_TRUE(s.endsWith(QStringLiteral("KsError: boom\n"))) << s.toStdString();
    // Entry 0 is "before"; the hook's line and the report follow. The capture hangs on the main
    // logger and gets the whole report, which only the pane is spared.
    const QStringList got = capture->messages();
    ASSERT_GE(got.size(), 4);
    EXPECT_EQ(got[1], QStringLiteral("excepthook called"));
    EXPECT_EQ(got[2], QStringLiteral("Traceback (most recent call last):"));
    // The pane's line may have followed already.
    const qsizetype end = got.indexOf(QStringLiteral("KsError: boom"));
    ASSERT_GE(end, 3) << got.join(u'\n').toStdString();
    EXPECT_TRUE(got.mid(end + 1).isEmpty() ||
                got.mid(end + 1) == QStringList{QStringLiteral("Check log for traceback details")})
        << got.join(u'\n').toStdString();
    EXPECT_TRUE(QString::fromUtf8(readFile(host.logFilePath())).contains(QStringLiteral(" ERROR KsError: boom\n")));

    ASSERT_TRUE(ksWaitFor([&] { return pane().contains(QStringLiteral("Check log")); })) << pane().toStdString();
    // The pane gets one pointer to the log in place of the report, so its text can be compared
    // whole.
    EXPECT_EQ(pane(), QStringLiteral("before\nCheck log for traceback details\n"));
    // The pane's handler is back, once.
    ksLog().info(QStringLiteral("after"));
    EXPECT_EQ(pane(), QStringLiteral("before\nCheck log for traceback details\nafter\n"));
}

// An event handler's failure, caught where every event is delivered.
class FailingReceiver : public QObject {
public:
    // Throws for whatever event it gets. notify() is called on it directly, so the exception has
    // to be caught there and must not reach the test.
    bool event(QEvent *) override { throw KsError(QStringLiteral("failed in an event handler")); }
};

TEST_F(KsLogCaptureTest, AnEventHandlersFailureDoesNotHoldTheGuiThreadForItsTraceback) {
    for (const bool redirected : {true, false}) {
        SCOPED_TRACE(redirected ? "captured" : "to standard error");
        host.redirected = redirected;
        // The old KsLog has to end first. Assigning the new one alone would build it while the old
        // one still held the descriptors.
        log.reset();
        log = std::make_unique<KsLog>(&host, logging.get());
        ASSERT_EQ(log->capturing(), redirected);
        // The thread that makes reports is held by the one before.
        auto gate = std::make_shared<TimedGate>();
        // Holds the report thread inside this failure's text until the gate opens, so the report
        // of the next failure cannot be made while notify() runs.
        auto ahead = ksFailureReportLater(std::make_exception_ptr(HeldFailure(gate)));
        ASSERT_TRUE(ksWaitFor([&] { return gate->waiting(); }));
        FailingReceiver receiver;
        QEvent event(QEvent::User);
        // False tells that the event was not handled; the exception has been turned into a report
        // by then.
        EXPECT_FALSE(QCoreApplication::instance()->notify(&receiver, &event));
        EXPECT_FALSE(gate->timedOut()) << "the GUI thread waited for the report";
        gate->open();
        // Without capture there is no session log to look at; this pass only shows that the GUI
        // thread did not wait.
        if (!redirected)
            continue;
        ASSERT_TRUE(ksWaitFor([&] { return session().contains(QStringLiteral("KsError: failed in an event handler\n")); }))
            << session().toStdString();
        EXPECT_TRUE(session().startsWith(QStringLiteral("excepthook called\nTraceback (most recent call last):\n")))
            << session().toStdString();
        EXPECT_TRUE(QString::fromUtf8(readFile(host.logFilePath()))
                        .contains(QStringLiteral(" ERROR KsError: failed in an event handler\n")));
        ASSERT_TRUE(ksWaitFor([&] { return pane().contains(QStringLiteral("Check log")); })) << pane().toStdString();
    }
}

TEST_F(KsLogCaptureTest, WithoutRedirectionNothingIsCaptured) {
    // Overrides what SetUp() chose, and has to come before the KsLog is made.
    host.redirected = false;
    log = std::make_unique<KsLog>(&host, logging.get());
    EXPECT_FALSE(log->capturing());
    // The hook declines when nothing is captured, leaving the failure to its caller, while
    // ordinary messages still reach the pane.
    EXPECT_FALSE(KsLog::callExcepthook(std::make_exception_ptr(KsError(QStringLiteral("boom")))));
    ksLog().warning(QStringLiteral("shown"));
    EXPECT_EQ(pane(), QStringLiteral("shown\n"));
}

TEST(KsLogDeathTest, TerminateRunsExcepthookThenAborts) {
    // In this style the child starts the program anew and runs this test from the top, instead of
    // going on from a fork. That keeps threads of the parent out of the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process runs this body again and must use the same folder.
    static QTemporaryDir own_dir;
    // Only the parent finds the variable unset and fills it in. The child inherits it and skips
    // this, so both use the parent's folder although the child makes a temporary one too.
    if (!std::getenv("KS_TEST_TERMINATE_DIR"))
        ::setenv("KS_TEST_TERMINATE_DIR", QFile::encodeName(own_dir.path()).constData(), 1);
    const QString folder = QString::fromLocal8Bit(std::getenv("KS_TEST_TERMINATE_DIR"));
    FakeHost host(folder);
    host.redirected = true;
    // The block runs in the child alone. An exception that leaves a thread's function calls
    // std::terminate, so the KsLog is never destroyed and the report has to be complete on disk
    // before the process aborts.
    EXPECT_DEATH(
        {
            AppLogging logging(&host);
            logging.setupLogging();
            KsLog log(&host, &logging);
            std::thread([] { throw KsError(QStringLiteral("fatal in thread")); }).join();
        },
        "");
    // Standard error was captured in the child, so the proof is read from its files, once it has
    // ended. The last line being there shows that the report was not cut off.
    const QString session = QString::fromLocal8Bit(readFile(host.logFilePath() + QStringLiteral(".session.log")));
    EXPECT_TRUE(session.startsWith(QStringLiteral("excepthook called\n"))) << session.toStdString();
    EXPECT_TRUE(session.endsWith(QStringLiteral("KsError: fatal in thread\n"))) << session.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(readFile(host.logFilePath())).contains(QStringLiteral(" ERROR KsError: fatal in thread\n")));
}

}  // namespace
