// Reads and writes a preferences file of 2,000 projects and 2,000
// favourites; prints the times. Each must stay well under 100 ms.
#include "foundation/ks_preferences.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Fills one preferences manager with generated entries, then in each run times its write of the
// file and a second manager's read of that same file. The log passed to both managers drops its
// messages, so no log output mixes with the figures. The medians and the number of projects read
// back decide the exit status.
class QuietLog : public ThreadSafeLogFacade {
public:
    void log(KsLogLevel, const QString &) override {}
};

// Takes a copy, so sorting leaves the caller's run order alone. The list must not be empty; with 7
// runs it returns v[3], the fourth smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    constexpr int kCount = 2000;
    constexpr int kRuns = 7;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ScmKestrum.xml"));
    QuietLog log;

    PreferencesManager writer(log, file, Scheme{ksCommonSchemeNodes()});
    // The temporary folder is new, so no file exists yet at this read.
    writer.readPreferences();
    Preferences &prefs = *writer.getPreferences();
    static const char *const kinds[] = {"git", "hg", "svn"};
    // For example, i = 33 gives a git project in project-0033 and the favourite "group
    // 13;sub;favourite 33" on src/module5.
    for (int i = 0; i < kCount; ++i) {
        const QString folder = QStringLiteral("/home/user/work/project-%1").arg(i, 4, 10, QChar(u'0'));
        prefs.addProject(
            std::make_shared<Project>(QStringLiteral("project %1").arg(i), QString::fromLatin1(kinds[i % 3]), folder));
        prefs.addFavorite(std::make_shared<Favorite>(QStringLiteral("group %1;sub;favourite %2").arg(i % 20).arg(i),
                                                     folder, QStringLiteral("src/module%1").arg(i % 7)));
    }

    std::vector<double> writes;
    std::vector<double> reads;
    size_t projects_read = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        writer.writePreferences();
        writes.push_back(double(timer.nsecsElapsed()) / 1e6);

        PreferencesManager reader(log, file, Scheme{ksCommonSchemeNodes()});
        // Restarted after the reader is constructed, so only readPreferences is timed.
        timer.restart();
        reader.readPreferences();
        reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        projects_read = reader.getPreferences()->getAllProjects().size();
    }

    const double write_ms = median(writes);
    const double read_ms = median(reads);
    std::printf("preferences file: %d projects, %d favourites, %lld bytes\n", kCount, kCount,
                static_cast<long long>(QFileInfo(file).size()));
    std::printf("write: median %.2f ms, best %.2f ms (%d runs)\n", write_ms,
                *std::min_element(writes.begin(), writes.end()), kRuns);
    std::printf("read:  median %.2f ms, best %.2f ms (%d runs)\n", read_ms,
                *std::min_element(reads.begin(), reads.end()), kRuns);
    // Uses the last run's project count; a slow single run does not fail the benchmark unless the
    // median reaches 100 ms.
    const bool ok = projects_read == size_t(kCount) && write_ms < 100.0 && read_ms < 100.0;
    std::printf("%s\n", ok ? "within 100 ms" : "OVER 100 ms or incomplete");
    return ok ? 0 : 1;
}
