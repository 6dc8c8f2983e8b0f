// The main routine's preparation of standard output, in a fresh process.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <QProcessEnvironment>

#include "tests/support/ks_test_util.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A process that ended and waits to be reaped counts as gone.
bool running(pid_t pid) {
    if (::kill(pid, 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

struct ProbeRun {
    QString out;     // the standard output the probe was started with
    QString target;  // the file it may reopen its output on
    bool target_exists;
};

ProbeRun runProbe(const QStringList &words) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("stdout.log"));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(KS_STDIO_PROBE), QStringList{words[0], target} + words.mid(1));
    EXPECT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0);
    ProbeRun run{QString::fromUtf8(probe.readAll()), {}, QFile::exists(target)};
    QFile f(target);
    if (f.open(QIODevice::ReadOnly))
        run.target = QString::fromUtf8(f.readAll());
    return run;
}

// The log's copies keep going to the output the process started with, while
// what the program itself prints goes to the reopened file.
TEST(KsMainStdio, LogCopiesKeepTheOriginalOutputWhenItIsReopened) {
    struct Case {
        QStringList words;  // reopen|keep, then the program's arguments
        bool reopened;
    } cases[] = {
        {{QStringLiteral("reopen")}, true},
        {{QStringLiteral("reopen"), QStringLiteral("--noredirect")}, false},
        // Anywhere in the list, even where the option loop never looks.
        {{QStringLiteral("reopen"), QStringLiteral("--"), QStringLiteral("--noredirect")}, false},
        {{QStringLiteral("keep")}, false},
    };
    for (const Case &c : cases) {
        const std::string what = c.words.join(u' ').toStdString();
        const ProbeRun run = runProbe(c.words);
        EXPECT_TRUE(run.out.contains(QStringLiteral("log copy\n"))) << what << ": " << run.out.toStdString();
        EXPECT_FALSE(run.target.contains(QStringLiteral("log copy"))) << what;
        EXPECT_EQ(run.target_exists, c.reopened) << what;
        const QString printed = c.reopened ? run.target : run.out;
        EXPECT_TRUE(printed.contains(QStringLiteral("printed\n"))) << what << ": " << printed.toStdString();
        EXPECT_TRUE(printed.contains(QStringLiteral("printed on stderr\n"))) << what << ": " << printed.toStdString();
        if (c.reopened) {
            EXPECT_FALSE(run.out.contains(QStringLiteral("printed"))) << what << ": " << run.out.toStdString();
        }
    }
}

// The termination probe in a home of its own under dir.
void startTermProbe(QProcess &probe, const QTemporaryDir &dir, const char *mode, const QString &ready) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(KS_TERM_PROBE), {QString::fromLatin1(mode), ready});
}

// Every log file the probe wrote under dir.
QString logText(const QTemporaryDir &dir) {
    QString text;
    QDirIterator logs(dir.path(), {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        const QString path = logs.next();
        if (path.endsWith(QStringLiteral(".session.log")))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

// SIGTERM ends the program whichever thread a call holds: with the GUI loop
// free the window closes as the user would close it; with the GUI thread in a
// call, the running tool is ended first, and a call that does not end
// leaves the program to end without it. What was logged before the end is
// in the log file, also what the GUI thread never got to (the worker's line
// and the program's own notice on standard error).
TEST(KsMainTermination, SigtermEndsTheProgramWhileACallBlocks) {
    struct Case {
        const char *mode;
        int exit_code;
        QStringList lines;
    } cases[] = {
        {"worker", 0, {}},
        {"gui", 0, {}},
        {"stuck", 128 + SIGTERM,
         {QStringLiteral(" INFO Probe: the worker's last line\n"),
          QStringLiteral(" ERROR Terminating: the window does not answer, the running tools are ended\n")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("ready"));
        QProcess probe;
        startTermProbe(probe, dir, c.mode, ready);
        ASSERT_TRUE(probe.waitForStarted(30000));
        ASSERT_TRUE(ks_test::ksWaitFor([&] { return QFile::exists(ready); })) << probe.readAll().toStdString();
        QFile f(ready);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const pid_t child = pid_t(f.readAll().toLongLong());
        ::kill(pid_t(probe.processId()), SIGTERM);
        ASSERT_TRUE(probe.waitForFinished(30000)) << "the program outlived SIGTERM";
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), c.exit_code) << probe.readAll().toStdString();
        if (child > 0) {
            EXPECT_TRUE(ks_test::ksWaitFor([&] { return !running(child); })) << "the tool outlived the program";
        }
        const QString text = logText(dir);
        for (const QString &line : c.lines)
            EXPECT_EQ(text.count(line), 1) << line.toStdString() << " in: " << text.toStdString();
    }
}

// SIGTERM while an operation runs on the worker: the program cancels it and
// lets the recovery after the cancel run to its end before it ends, and a
// recovery that never ends does not keep it from ending. The log file then
// holds where the work was and the step that was cut short.
TEST(KsMainTermination, SigtermLetsTheRecoveryOfACancelledOperationRun) {
    struct Case {
        const char *name;
        bool recovery_ends;
    } cases[] = {{"recovery ends", true}, {"recovery never ends", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("ready"));
        QProcess probe;
        startTermProbe(probe, dir, "recovery", ready);
        ASSERT_TRUE(probe.waitForStarted(30000));
        ASSERT_TRUE(ks_test::ksWaitFor([&] { return QFile::exists(ready); })) << probe.readAll().toStdString();
        ::kill(pid_t(probe.processId()), SIGTERM);
        ASSERT_TRUE(ks_test::ksWaitFor([&] { return QFile::exists(ready + QStringLiteral(".recovering")); }))
            << "the operation was not cancelled, or the program ended before its recovery began: "
            << probe.readAll().toStdString();
        if (c.recovery_ends)
            QFile(ready + QStringLiteral(".go")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(probe.waitForFinished(60000)) << "the program outlived SIGTERM";
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
        EXPECT_EQ(QFile::exists(ready + QStringLiteral(".recovered")), c.recovery_ends);

        const QString log_text = logText(dir);
        const qsizetype where = log_text.indexOf(QStringLiteral(" INFO Probe: the work is in the probe's stash\n"));
        EXPECT_GE(where, 0) << "no line says where the work is: " << log_text.toStdString();
        const QString cut = QStringLiteral(
            " WARNING The quit cut Probe short while it was giving the work back; \"probe pop\" finishes it\n");
        if (c.recovery_ends) {
            EXPECT_FALSE(log_text.contains(QStringLiteral("The quit cut"))) << log_text.toStdString();
        } else {
            EXPECT_GT(log_text.indexOf(cut), where) << log_text.toStdString();
            EXPECT_EQ(log_text.count(QStringLiteral("The quit cut")), 1) << log_text.toStdString();
        }
    }
}

// A line the worker logged just before the window closed and the loop ended
// is in the log file, though the GUI thread never got to it.
TEST(KsMainTermination, TheWorkersLastLineReachesTheLogFileWhenTheWindowClosesAtOnce) {
    QTemporaryDir dir;
    QProcess probe;
    startTermProbe(probe, dir, "close", dir.filePath(QStringLiteral("ready")));
    ASSERT_TRUE(probe.waitForFinished(60000)) << "the program did not end";
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAll().toStdString();
    const QString text = logText(dir);
    EXPECT_EQ(text.count(QStringLiteral(" INFO Probe: the worker's last line\n")), 1) << text.toStdString();
}

}  // namespace
