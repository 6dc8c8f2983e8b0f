/*
 * Follows the debug switches from their words to their output. setDebug turns a comma-separated
 * list into enabled switches and prints what it does not know, while an enabled switch sends its
 * labelled message through the log facade to a handler that keeps it. The fixture attaches that
 * handler before a test and takes it off afterwards. Printed text is caught separately, by
 * pointing descriptor 1 at a file while the call runs.
 */
#include "foundation/ks_debug.h"
#include "foundation/ks_error.h"
#include "foundation/ks_logging.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Both readers return copies taken under the lock that emitRecord also takes, so records may be
// read while another thread logs.
class Records : public KsLogHandler {
public:
    QStringList messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    bool allDebug() const {
        std::lock_guard lock(m_mutex);
        return m_all_debug;
    }

protected:
    void emitRecord(const KsLogRecord &r) override {
        std::lock_guard lock(m_mutex);
        m_messages << r.message;
        // One record of another level turns this false for good. It is also true when nothing was
        // logged.
        m_all_debug = m_all_debug && r.level == KsLevel::Debug;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_messages;
    bool m_all_debug = true;
};

// Switches of a subclass, one whose --debug word differs from its label.
class TestDebug : public KsDebug {
public:
    using KsDebug::KsDebug;
    KS_DEBUG_SWITCH(debugLogGitProject, "GIT PROJECT");
    // The word is hg-command-server, made from the member's name. The label's form, hg-cmdsrv, is
    // unknown to setDebug.
    KS_DEBUG_SWITCH(debugLogHgCommandServer, "HG CMDSRV");
};

// Standard output of what fn prints.
template <typename F>
QString stdoutOf(F fn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    // Text buffered earlier must go out to the real output first, or it would land in the file.
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, 1);
    ::close(file);
    fn();
    // Must come before descriptor 1 is switched back, otherwise text still in the stdio buffer
    // would be missing from the result.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

class KsDebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_logger = ksGetLogger(QStringLiteral("kstest.debug"));
        m_logger->setLevel(KsLevel::Debug);
        m_logger->addHandler(records);
    }
    void TearDown() override { m_logger->removeHandler(records.get()); }
    std::shared_ptr<Records> records = std::make_shared<Records>();
    ThreadSafeLogFacade facade{ksGetLogger(QStringLiteral("kstest.debug"))};

private:
    KsLogger *m_logger = nullptr;
};

QString unknown(const char *name) {
    // The line break belongs to the message, so the output for several unknown words is these
    // strings joined in their order.
    return QStringLiteral("Unknown debug option %1 - see ks_debug for available options\n")
        .arg(QString::fromUtf8(name));
}

// Case and surrounding blanks do not count, but hyphens do: main-window finds debugLogMainWindow,
// mainwindow finds nothing. An unknown word is printed in lower case and does not stop those after
// it, and an empty one between or after commas is reported too.
TEST_F(KsDebugTest, SetDebugFollowsTheAttributeNames) {
    struct Case {
        const char *words;
        std::set<QString> enabled;
        QString printed;
    } cases[] = {
        {"Main-Window", {QStringLiteral("debugLogMainWindow")}, {}},
        {"MAIN-WINDOW", {QStringLiteral("debugLogMainWindow")}, {}},
        {"main-window", {QStringLiteral("debugLogMainWindow")}, {}},
        {"mainwindow", {}, unknown("mainwindow")},
        {"app,,threading", {QStringLiteral("debugLogApp"), QStringLiteral("debugLogThreading")}, unknown("")},
        {"diff,", {QStringLiteral("debugLogDiff")}, unknown("")},
        {" tree-model-node ,\tTable-Model ",
         {QStringLiteral("debugLogTreeModelNode"), QStringLiteral("debugLogTableModel")},
         {}},
        {"app,app", {QStringLiteral("debugLogApp")}, {}},
        {"Bogus,speed,tree-", {QStringLiteral("debugLogSpeed")}, unknown("bogus") + unknown("tree-")},
        {"git-project,hg-command-server",
         {QStringLiteral("debugLogGitProject"), QStringLiteral("debugLogHgCommandServer")},
         {}},
        {"hg-cmdsrv", {}, unknown("hg-cmdsrv")},
    };
    for (const auto &c : cases) {
        // A new object for each case, so that no switch stays enabled from the one before.
        TestDebug debug(&facade);
        const QString printed = stdoutOf([&] { debug.setDebug(QString::fromUtf8(c.words)); });
        EXPECT_EQ(printed, c.printed) << c.words;
        // Goes through all the switches, so one enabled by mistake fails as well as one left off.
        for (const QString &name : debug.attributeNames())
            EXPECT_EQ(debug.option(name)->isEnabled(), c.enabled.count(name) == 1)
                << c.words << " " << name.toStdString();
    }
    // setDebug prints; it never logs.
    EXPECT_TRUE(records->messages().isEmpty());
}

TEST_F(KsDebugTest, BaseSetInOrder) {
    KsDebug debug(&facade);
    EXPECT_EQ(debug.attributeNames(),
              (QStringList{QStringLiteral("debugLogSpeed"), QStringLiteral("debugLogApp"),
                           QStringLiteral("debugLogThreading"), QStringLiteral("debugLogMainWindow"),
                           QStringLiteral("debugLogTreeModel"), QStringLiteral("debugLogTreeModelNode"),
                           QStringLiteral("debugLogTableModel"), QStringLiteral("debugLogDiff")}));
    EXPECT_EQ(debug.debugLogTreeModelNode.label(), QStringLiteral("TREE MODEL NODE"));
    // Compares addresses: the look-up by name must give the member itself, so that enabling it
    // there acts on the member.
    EXPECT_EQ(&debug.debugLogMainWindow, debug.option(QStringLiteral("debugLogMainWindow")));
}

TEST_F(KsDebugTest, SwitchLogsItsLabelOnlyWhenEnabled) {
    KsDebug debug(&facade);
    KsDebugOption &option = debug.debugLogMainWindow;
    EXPECT_FALSE(option);
    option(QStringLiteral("hidden"));
    EXPECT_EQ(option.description(), QStringLiteral("<KsDebugOption: MAIN WINDOW enabled=False>"));
    option.enable();
    EXPECT_TRUE(option);
    option(QStringLiteral("shown"));
    EXPECT_EQ(ksRepr(option), QStringLiteral("<KsDebugOption: MAIN WINDOW enabled=True>"));
    option.enable(false);
    option(QStringLiteral("hidden again"));
    EXPECT_EQ(records->messages(), QStringList{QStringLiteral("MAIN WINDOW shown")});
    EXPECT_TRUE(records->allDebug());
    // A switch without a facade is refused when it is made, not at its first message.
    EXPECT_THROW(KsDebugOption(nullptr, QStringLiteral("X")), KsError);
}

TEST_F(KsDebugTest, SpeedSwitchMeasuresFromItsMakingAndItsLastEvent) {
    KsDebug debug(&facade);
    KsDebugSpeedOption &speed = debug.debugLogSpeed;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    speed(QStringLiteral("ignored"));  // disabled: its times do not move
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    speed.enable();
    speed(QStringLiteral("first"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    speed(QStringLiteral("second"));
    speed(QStringLiteral("restarted"), true);

    const QStringList got = records->messages();
    ASSERT_EQ(got.size(), 3);
    const QRegularExpression re(QStringLiteral("^SPEED (\\d+\\.\\d{6}) (\\d+\\.\\d{6}) (\\w+)$"));
    double since_start[3];
    double since_last[3];
    for (int i = 0; i < 3; ++i) {
        const auto m = re.match(got[i]);
        ASSERT_TRUE(m.hasMatch()) << got[i].toStdString();
        since_start[i] = m.captured(1).toDouble();
        since_last[i] = m.captured(2).toDouble();
    }
    // Two sleeps of 30 ms lie before the first event. The bounds are lower ones because a sleep
    // may last longer than asked.
    EXPECT_GE(since_start[0], 0.06);
    // With no earlier event, both times run from the making.
    EXPECT_EQ(since_start[0], since_last[0]);
    EXPECT_GE(since_start[1], since_start[0] + 0.02);
    EXPECT_GE(since_last[1], 0.02);
    EXPECT_LT(since_last[1], since_start[1]);
    // The restart acts before the message is formed, so both times read zero.
    EXPECT_EQ(got[2], QStringLiteral("SPEED 0.000000 0.000000 restarted"));
}

}  // namespace
