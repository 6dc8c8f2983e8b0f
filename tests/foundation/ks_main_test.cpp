// The main routine's preparation of standard output, in a fresh process.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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

}  // namespace
