// The file table over a folder of 50,000 files: the first merge (a reset)
// and the re-merge after a rescan in which 1% of the files changed, with the
// sort-filter proxy and a shown view attached.

#include "shell/ks_scm_host.h"
#include "shell/ks_scm_project.h"
#include "shell/ks_scm_table_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Names, rows and states all grow with this count. At 50,000, one file in a hundred makes 500
// modified files in a scan.
constexpr int file_count = 50000;

// The status of one benchmark file. An empty text means unmodified, and canCommit() follows from
// that alone, so "M" makes a file that can be committed.
class State : public KsScmFileState {
public:
    explicit State(QString unstaged) : m_unstaged(std::move(unstaged)) {}
    bool isControlled() const override { return true; }
    bool isUncontrolled() const override { return false; }
    bool isIgnored() const override { return false; }
    bool canCommit() const override { return !m_unstaged.isEmpty(); }
    QString getStagedAbbreviatedStatus() const override { return {}; }
    QString getUnstagedAbbreviatedStatus() const override { return m_unstaged; }
    // Values, as the git backend's states are.
    bool sameAs(const KsScmFileState &other) const override {
        // Compares the texts, not the objects: a scan makes a new object for each file, so
        // comparing pointers would make unchanged rows look changed. The cast gives null for a
        // state of another class, which then counts as different.
        const auto *o = dynamic_cast<const State *>(&other);
        return o && o->m_unstaged == m_unstaged;
    }

private:
    QString m_unstaged;
};

using States = QHash<QString, KsScmFileStatePtr>;

// A single flat folder over one scan's file list and shared state map. The project is held weakly,
// so a tree cannot keep its project alive, and project() gives null once the project is gone.
class Node : public ScmProjectTreeNode {
public:
    Node(std::weak_ptr<ScmProject> project, QString path, QStringList files, std::shared_ptr<const States> states)
        : m_project(std::move(project)),
          m_path(std::move(path)),
          m_files(std::move(files)),
          m_states(std::move(states)) {}
    QString name() const override { return QStringLiteral("bench"); }
    std::shared_ptr<ScmProject> project() const override { return m_project.lock(); }
    QString relativePath() const override { return QStringLiteral("."); }
    QString absolutePath() const override { return m_path; }
    std::vector<ScmProjectTreeNodePtr> getAllFolderNodes() const override { return {}; }
    QStringList getAllFolderNames() const override { return {}; }
    bool hasFolder(const QString &) const override { return false; }
    ScmProjectTreeNodePtr getFolder(const QString &) const override { return {}; }
    QStringList getAllFileNames() const override { return m_files; }
    KsScmFileStatePtr getStatusEntry(const QString &name) const override {
        // A name the map lacks yields a null pointer from value(). The blank state stands in for
        // it, so callers get an object either way.
        if (auto s = m_states->value(name))
            return s;
        return std::make_shared<KsScmBlankFileState>();
    }
    bool isByPath() const override { return false; }

private:
    std::weak_ptr<ScmProject> m_project;
    QString m_path;
    QStringList m_files;
    std::shared_ptr<const States> m_states;
};

// A project whose states change through scan() alone. updateState() does nothing, so no work of a
// real backend gets into the timings.
class BenchProject : public ScmProject {
public:
    explicit BenchProject(QString path) : ScmProject(nullptr), m_path(std::move(path)) {}
    QString scmType() const override { return QStringLiteral("bench"); }
    QString projectName() const override { return QStringLiteral("bench"); }
    QString projectPath() const override { return m_path; }
    void updateState(const QString &) override {}
    QStringList getAllBranchNames() override { return {}; }
    QString getBranchName() override { return {}; }
    void switchToBranch(const QString &) override {}
    std::shared_ptr<ScmProject> newInstance() override { return {}; }

    // A scan in which every `changed_every`-th file shows as modified.
    void scan(const QStringList &files, int changed_every, int offset) {
        // A new map and new state objects for each scan. With changed_every 100 and offset 50,
        // files 50, 150, up to 49,950 get "M", which is 500 of 50,000. The offset must lie below
        // changed_every, or no file matches, and changed_every must not be 0.
        auto states = std::make_shared<States>();
        for (int i = 0; i < files.size(); ++i)
            states->insert(files[i],
                           std::make_shared<State>(i % changed_every == offset ? QStringLiteral("M") : QString()));
        auto scan = std::make_shared<ScmProjectScan>();
        scan->tree = std::make_shared<Node>(weak_from_this(), m_path, files, states);
        scan->all_file_states = *states;
        publishScan(scan);
    }

protected:
    ScmProjectScanPtr initialScan() override {
        auto scan = std::make_shared<ScmProjectScan>();
        // The tree before any scan has no files. weak_from_this() is empty until a shared_ptr owns
        // the project, so this must not run from the constructor.
        scan->tree = std::make_shared<Node>(weak_from_this(), m_path, QStringList{}, std::make_shared<States>());
        return scan;
    }

private:
    QString m_path;
};

class Host : public KsScmTableHost {
public:
    void setFocusIsIn(const QString &) override {}
    void updateActionEnabledStates() override {}
    void tableContextMenu(const QPoint &) override {}
    KsDebugOption *hostDebugLog() const override { return nullptr; }
};

struct Timing {
    double wall_ms;
    double cpu_ms;  // of this thread: what the figure is on an idle machine
};

double threadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs fn and then the events it left pending, so that queued layout and painting count as part of
// its cost. Both clocks stop after the events are done.
Timing timeIt(const std::function<void()> &fn) {
    QElapsedTimer timer;
    const double cpu = threadCpuMs();
    timer.start();
    fn();
    QCoreApplication::processEvents();
    return {double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

}  // namespace

int main(int argc, char **argv) {
    // Must come before the QApplication, which picks its platform plugin when constructed. A
    // platform set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);

    QTemporaryDir dir;
    QStringList files;
    files.reserve(file_count);
    for (int i = 0; i < file_count; ++i) {
        // The number is padded to six digits, so 42 gives file-000042.txt and the order by name is
        // the order by number.
        QString name = QStringLiteral("file-%1.txt").arg(i, 6, 10, QChar(u'0'));
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(f.fileName()));
            return 1;
        }
        files.append(name);
    }

    auto project = ksMakeScmProject<BenchProject>(dir.path());
    // Declared before the view, which holds a pointer to it, so that it is destroyed after the
    // view.
    Host host;
    KsScmTableView view(nullptr, &host);
    view.resize(1000, 800);
    view.show();
    // Deals with the events of showing the window now, so that they do not fall into the first
    // timed run.
    QCoreApplication::processEvents();

    // 1% of the files modified before the first merge; each rescan then
    // moves the modification to another 1%, with every state a new object
    // and the folder listed anew. The machine is shared: the best of a few
    // runs is the figure, the median shows the spread.
    constexpr int runs = 7;
    auto other = ksMakeScmProject<BenchProject>(QDir::tempPath());
    // Takes its own copy of the timings, since it sorts them by wall time; they must not be empty.
    // With 7 runs the median is the fourth. The CPU figure belongs to the run with the best wall
    // time and need not be the lowest.
    auto report = [](const char *what, std::vector<Timing> timings) {
        std::sort(timings.begin(), timings.end(),
                  [](const Timing &a, const Timing &b) { return a.wall_ms < b.wall_ms; });
        std::printf("  %s: best %.1f ms, median %.1f ms (cpu %.1f ms)\n", what, timings.front().wall_ms,
                    timings[timings.size() / 2].wall_ms, timings.front().cpu_ms);
        return timings.front();
    };
    // Sorted by status (as the table starts), the changed rows move; sorted
    // by name, none does.
    for (const auto &[column, title] : {std::pair{int(KsScmTableModel::col_status), "sorted by status"},
                                        std::pair{int(KsScmTableModel::col_name), "sorted by name"}}) {
        view.sortByColumn(column, Qt::AscendingOrder);
        std::vector<Timing> firsts;
        std::vector<Timing> agains;
        for (int run = 0; run < runs; ++run) {
            view.setScmProjectTreeNode(other->tree());  // another project: the next merge resets
            // The scan is made outside the timed call, so building 50,000 states is not part of
            // the figure.
            project->scan(files, 100, 0);
            firsts.push_back(timeIt([&] { view.setScmProjectTreeNode(project->tree()); }));
            view.selectRow(10);
            // The 500 files from offset 0 become unmodified and 500 others become modified, so the
            // re-merge meets 1,000 rows whose state differs. The row selected above means that it
            // runs with a selection in place.
            project->scan(files, 100, 50);
            agains.push_back(timeIt([&] { view.table_model->refreshTable(project->tree()); }));
        }
        std::printf("%s, files: %d (%d shown)\n", title, view.table_model->rowCount(),
                    view.table_sortfilter->rowCount());
        const Timing first = report("first merge (every row inserted)", firsts);
        const Timing again = report("re-merge after 1% changed", agains);
        // Divides the best runs: 30 ms against 100 ms prints 0.30. The goal is printed for the
        // reader and does not affect the exit code.
        std::printf("  re-merge against the first merge: %.2f by wall, %.2f by cpu (goal at most 0.3)\n",
                    again.wall_ms / first.wall_ms, again.cpu_ms / first.cpu_ms);
    }
    return 0;
}
