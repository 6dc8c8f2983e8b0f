// Opening the Subversion log-history window on the trunk of a repository of
// 20,000 revisions over file://, offscreen: the tags and the log with its
// changed paths fetched on the worker, the window made, filled and drawn
// with every revision in its table; against `svn log -q` of the same path.
//
// usage: ks_bench_svn_log_history_window [REVISIONS]
// The repository is made here by `svnadmin load` of a generated dump: a
// trunk of 100 files, one file changed per revision, and a tag copied from
// the trunk every 1,000 revisions; in memory (/dev/shm) where there is one.

#include "svn/ks_svn_client.h"
#include "svn/ks_svn_log_history_view.h"
#include "svn/ks_svn_project.h"

#include "bench/ks_bench_window.h"

#include "foundation/ks_error.h"
#include "foundation/ks_preferences.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Qt::Literals::StringLiterals;

constexpr int kFiles = 100;
// Revisions divisible by this make a tag instead of changing a file, so main() raises smaller
// requests to kTagEvery + 1 to have at least one tag.
constexpr int kTagEvery = 1000;
constexpr int kRuns = 3;

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

using ks_bench::median;

// One property in the dump format, where each length counts the bytes of the text below it without
// its newline: "svn:author" with "bench" becomes K 10, the name, V 5, the value.
std::string prop(const std::string &name, const std::string &value) {
    return "K " + std::to_string(name.size()) + "\n" + name + "\nV " + std::to_string(value.size()) + "\n" + value +
           "\n";
}

// Dates are one minute apart, so they rise with the revision number. The time is made in UTC
// because the text ends in a literal Z.
std::string svnDate(int revision) {
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1577836800LL + 60LL * revision, Qt::UTC);
    return when.toString(u"yyyy-MM-ddThh:mm:ss.000000Z"_s).toStdString();
}

// Starts a revision; the nodes appended after it belong to it until the next header. The property
// block is built first because both lengths must count it, PROPS-END line included, but not the
// blank line that follows.
void revisionHeader(std::string &out, int revision, const std::string &message) {
    std::string props;
    // Revision 0 is the empty root of the repository and gets a date only, so its message is
    // ignored.
    if (revision > 0)
        props += prop("svn:log", message) + prop("svn:author", "bench");
    props += prop("svn:date", svnDate(revision)) + "PROPS-END\n";
    out += "Revision-number: " + std::to_string(revision) + "\nProp-content-length: " + std::to_string(props.size()) +
           "\nContent-length: " + std::to_string(props.size()) + "\n\n" + props + "\n";
}

// Appends a file with its full text. An added file carries an empty property block of 10 bytes:
// "trunk/f001.txt version 1\n" has 25 bytes, so its Content-length is 35. A changed file has no
// property block and must leave out that header, which makes both remaining lengths equal.
void fileNode(std::string &out, const std::string &path, const std::string &text, bool add) {
    out += "Node-path: " + path + "\nNode-kind: file\nNode-action: " + (add ? "add" : "change") + "\n";
    const std::string props = add ? "PROPS-END\n" : "";
    if (add)
        out += "Prop-content-length: " + std::to_string(props.size()) + "\n";
    out += "Text-content-length: " + std::to_string(text.size()) +
           "\nContent-length: " + std::to_string(props.size() + text.size()) + "\n\n" + props + text + "\n\n";
}

// The fixed 10 is the size of "PROPS-END\n", the empty property block; a folder has no text to
// count.
void dirNode(std::string &out, const std::string &path) {
    out += "Node-path: " + path +
           "\nNode-kind: dir\nNode-action: add\nProp-content-length: 10\nContent-length: 10\n\n"
           "PROPS-END\n\n\n";
}

// Wraps at kFiles, so a revision number picks its file directly: revision 205 changes
// trunk/f005.txt.
std::string fileName(int n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "trunk/f%03d.txt", n % kFiles);
    return buf;
}

// Builds the whole dump in memory, in the order the load needs: revisions ascending, and the
// folders before the files in them. Revision 1 makes the complete layout, so later revisions only
// change files or copy the trunk.
std::string dumpStream(int revisions) {
    std::string out = "SVN-fs-dump-format-version: 2\n\n";
    revisionHeader(out, 0, {});
    revisionHeader(out, 1, "layout\n");
    dirNode(out, "trunk");
    dirNode(out, "tags");
    for (int f = 0; f < kFiles; ++f)
        fileNode(out, fileName(f), fileName(f) + " version 1\n", true);
    for (int r = 2; r <= revisions; ++r) {
        if (r % kTagEvery == 0) {
            revisionHeader(out, r, "tag v" + std::to_string(r / kTagEvery) + "\n");
            // A plain copy has no properties or text, hence no length headers. It copies the
            // revision before it: revision 2000 makes tags/v2 from trunk at 1999.
            out += "Node-path: tags/v" + std::to_string(r / kTagEvery) +
                   "\nNode-kind: dir\nNode-action: add\nNode-copyfrom-rev: " + std::to_string(r - 1) +
                   "\nNode-copyfrom-path: trunk\n\n\n";
            continue;
        }
        revisionHeader(out, r, "change " + std::to_string(r) + "\n\nwhat this revision does, at more length\n");
        // The revision number in the text makes the content differ from the file's previous one,
        // so there is a real change in every such revision.
        fileNode(out, fileName(r), fileName(r) + " version " + std::to_string(r) + "\n", false);
    }
    return out;
}

// Waits without a time limit, as loading can take minutes. A program that can't start, crashes or
// returns nonzero gives false; its errors still reach the terminal.
bool run(const QString &program, const QStringList &args, const QString &input_file = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    if (!input_file.isEmpty())
        p.setStandardInputFile(input_file);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Times in milliseconds. The parts add up to less than total, which also holds the switch back to
// the GUI thread; a nonempty error means the later parts were not measured.
struct Split {
    double tags = 0, log = 0, merge = 0, window = 0, shown = 0, total = 0;
    int rows = 0;
    QString error;
};

// The steps of the history entry: tags and log on the worker, the sorted
// merge, then the window on the GUI thread.
KsTask<void> openHistory(KsScmApp *app, std::shared_ptr<SvnProject> project, Split *split, bool *done,
                         KsSvnLogHistoryView **made) {
    // Started before the switch, so the tags figure includes the wait for the worker to take over.
    QElapsedTimer timer;
    timer.start();
    co_await KsApp::switchToBackground();
    std::vector<KsSvnLogEntry> tags, entries;
    try {
        tags = project->cmdTagsForFile(u"."_s);
        split->tags = msSince(timer);
        entries = project->cmdCommitLogForFile(u"."_s);
        split->log = msSince(timer) - split->tags;
    } catch (const KsError &e) {
        // The message is kept rather than handled here, because a coroutine can't co_await inside
        // a catch block; both outcomes then go through the same switch to the foreground.
        split->error = e.message();
    }
    co_await KsApp::switchToForeground();
    if (!split->error.isEmpty()) {
        *done = true;
        co_return;
    }
    const double before_merge = msSince(timer);
    entries.insert(entries.end(), tags.begin(), tags.end());
    // Newest first. The tags were appended behind the commits and the sort is stable, so a commit
    // stays ahead of a tag with the same revision.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const KsSvnLogEntry &a, const KsSvnLogEntry &b) { return a.revision > b.revision; });
    split->merge = msSince(timer) - before_merge;
    const double before_window = msSince(timer);
    auto *view = new KsSvnLogHistoryView(app, u"Commit Log for bench:."_s);
    view->showCommitLogForFile(project, u"."_s, std::move(entries));
    split->window = msSince(timer) - before_window;
    const double before_show = msSince(timer);
    view->show();
    // The native window exists only some time after show(), and is drawn only once exposed. The
    // limit of 100 passes keeps a window that is never exposed from hanging the run.
    for (int k = 0; k < 100 && !(view->windowHandle() && view->windowHandle()->isExposed()); ++k)
        QApplication::processEvents();
    QApplication::processEvents();
    // The oldest revision drawn too.
    view->log_table->scrollToBottom();
    // Scrolling only schedules a repaint; handling the events here brings that drawing into the
    // shown time.
    QApplication::processEvents();
    split->shown = msSince(timer) - before_show;
    split->total = msSince(timer);
    split->rows = view->log_model->rowCount();
    *made = view;
    *done = true;
}

}  // namespace

int main(int argc, char **argv) {
    QTemporaryDir &home = ks_bench::offscreenHome();
    const int revisions = argc > 1 ? std::max(kTagEvery + 1, std::atoi(argv[1])) : 20000;
    auto *app = ks_bench::headlessApp(argv[0]);
    ksSvnInitialise();

    // Loading 20,000 commits on a busy disk takes minutes; memory takes seconds.
    const QString base = QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm"_s : QDir::tempPath();
    QTemporaryDir temp(base + u"/ks-bench-svn-XXXXXX"_s);
    const QString repo = temp.path() + u"/repo"_s;
    const QString config = temp.path() + u"/config"_s;
    const QString wc = temp.path() + u"/wc"_s;
    QDir().mkpath(config);
    {
        // The inner block closes the file, and so writes it out, before svn reads it. The empty
        // password-stores entry keeps svn from using a password store.
        QFile f(config + u"/config"_s);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write("[auth]\npassword-stores =\n");
    }
    std::printf("making a repository of %d revisions in %s ...\n", revisions, qPrintable(repo));
    std::fflush(stdout);
    QElapsedTimer made;
    made.start();
    const QString dump = temp.path() + u"/bench.dump"_s;
    {
        // Closed at the end of this block, so the dump is complete on disk before svnadmin load
        // reads it.
        QFile f(dump);
        const std::string stream = dumpStream(revisions);
        if (!f.open(QIODevice::WriteOnly) || f.write(stream.data(), qint64(stream.size())) != qint64(stream.size()))
            return 1;
    }
    const QString url = QUrl::fromLocalFile(repo).toString(QUrl::FullyEncoded);
    const QStringList svn_args{u"--config-dir"_s, config, u"--non-interactive"_s};
    // Each step needs the one before, and the first failure skips the rest. The working copy is of
    // trunk itself, so "." in openHistory is the trunk.
    if (!run(u"svnadmin"_s, {u"create"_s, repo}) ||
        !run(u"svnadmin"_s, {u"load"_s, u"-q"_s, u"--no-flush-to-disk"_s, repo}, dump) ||
        !run(u"svn"_s, svn_args + QStringList{u"checkout"_s, u"-q"_s, url + u"/trunk"_s, wc})) {
        std::fprintf(stderr, "making the repository failed\n");
        return 1;
    }
    std::printf("made in %.1f s\n", msSince(made) / 1000);

    auto record = std::make_shared<Project>(u"bench"_s, u"svn"_s, wc, url + u"/tags"_s);
    auto project = ksMakeScmProject<SvnProject>(app, record, nullptr, KsSvnProjectSetup{config, nullptr, nullptr});

    std::vector<double> ours, plain;
    Split last;
    // Both sides are timed in turn on the same working copy, so a change in the machine's load
    // tends to affect both.
    for (int r = 1; r <= kRuns; ++r) {
        QElapsedTimer timer;
        timer.start();
        if (!run(u"svn"_s, svn_args + QStringList{u"log"_s, u"-q"_s, wc}))
            return 1;
        plain.push_back(msSince(timer));

        Split split;
        bool done = false;
        KsSvnLogHistoryView *view = nullptr;
        // The lambda only passes its arguments on; openHistory keeps them in its own coroutine
        // frame. Its pointers lead to this round's locals, which must live until done is set, so
        // the loop below may not be left earlier.
        app->wrapWithThreadSwitcher(
            KsHandler<>([&]() -> KsTask<void> { return openHistory(app, project, &split, &done, &view); }),
            u"bench"_s)();
        while (!done)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (!split.error.isEmpty()) {
            std::fprintf(stderr, "the history failed: %s\n", qPrintable(split.error));
            return 1;
        }
        ours.push_back(split.total);
        std::printf(
            "run %d: svn log -q %7.1f ms; window %7.1f ms (tags %.1f, log %.1f, merge %.1f, window made and "
            "filled %.1f, shown and drawn %.1f; %d rows)\n",
            r, plain.back(), split.total, split.tags, split.log, split.merge, split.window, split.shown, split.rows);
        std::fflush(stdout);
        last = split;
        view->close();
        // Each round makes and fills a new window, so the old one and its rows go first.
        delete view;
    }
    // The ratio printed is that of the two medians, not the median of each round's ratio.
    const double ours_ms = median(ours), plain_ms = median(plain);
    std::printf(
        "log-history window on %d revisions over file:// (%d rows): %.1f ms until every revision shows;\n"
        "svn log -q of the same path %.1f ms; ratio %.2f (goal at most 2)\n",
        revisions, last.rows, ours_ms, plain_ms, ours_ms / plain_ms);
    // _Exit doesn't flush stdio buffers, so the results are written out here.
    std::fflush(nullptr);
    home.remove();
    std::_Exit(0);
}
