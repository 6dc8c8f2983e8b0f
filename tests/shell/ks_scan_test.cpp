// The working-copy scan over real folder trees: what it finds, what it
// counts, how it survives links, refused folders and failures, and how it
// stops.
#include "shell/ks_scm_wizard_scan.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The order is part of the data: where a folder holds several of these names, the earlier pair
// decides, so .git beats .hg. Two names lead to svn.
const KsScmFolderDetection all_detection{{QStringLiteral(".git"), QStringLiteral("git")},
                                         {QStringLiteral(".hg"), QStringLiteral("hg")},
                                         {QStringLiteral(".svn"), QStringLiteral("svn")},
                                         {QStringLiteral("_svn"), QStringLiteral("svn")}};

// Names in a fixed order, and failures where the test wants them.
class ScriptedFileSystem : public KsScanFileSystem {
public:
    // Runs on the scan thread. The hook comes before the error lookup, so it can hold the thread
    // or throw in place of a listing. Only the last part of the path is compared: an entry for "b"
    // hits a folder called b at whatever depth.
    QStringList listFolder(const QString &folder) const override {
        if (on_list)
            on_list(folder);
        if (auto it = list_errors.find(QFileInfo(folder).fileName()); it != list_errors.end())
            throw std::system_error(it->second, std::generic_category(), "listing refused");
        // The real listing is still used, so links and hidden folders come from the disk. Sorting
        // it lets a test say what is seen before a failure, for instance a before b.
        QStringList names = KsScanFileSystem::listFolder(folder);
        names.sort();
        return names;
    }
    std::optional<KsFolderIdentity> folderIdentity(const QString &path) const override {
        // The detector in runScan shares this object, so an entry here reaches both the scan's own
        // look at a folder and the search for special folders such as .git.
        if (auto it = identity_errors.find(QFileInfo(path).fileName()); it != identity_errors.end())
            throw std::system_error(it->second, std::generic_category(), "stat refused");
        return KsScanFileSystem::folderIdentity(path);
    }
    // By the folder's last name.
    std::map<QString, int> list_errors;
    // The values are errno numbers. They are thrown in the generic category, so a catcher can tell
    // EACCES from EIO.
    std::map<QString, int> identity_errors;
    // Must be set before the scan starts, because the scan thread reads it without a lock.
    std::function<void(const QString &)> on_list;
};

class RecordingLog : public ThreadSafeLogFacade {
public:
    // The scan thread calls this, hence the lock. runScan reads the lines without it, but only
    // after waiting for the thread.
    void log(KsLogLevel level, const QString &msg) override {
        std::lock_guard lock(mutex);
        lines.push_back({level, msg});
    }
    std::mutex mutex;
    std::vector<std::pair<KsLogLevel, QString>> lines;
};

// What one scan left behind. A set drops duplicates, so the signal count is kept beside it: six
// entries with six signals show that no copy was reported twice.
struct ScanResult {
    std::set<std::pair<std::string, std::string>> found;  // (scm type, path relative to the start)
    int found_signals = 0;
    int scanned_signals = 0;
    bool completed = false;
    std::vector<std::pair<KsLogLevel, QString>> log;
    // The thread's own counters, read after it ended and compared with the numbers of delivered
    // signals.
    int num_found = 0;
    int num_scanned = 0;
};

class ScanTest : public ::testing::Test {
protected:
    // Only the path is formed here. Each test creates the folder itself, through makeTree or
    // mkdir.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        start = root.filePath(QStringLiteral("start"));
    }

    void mkdir(const QString &rel) { ASSERT_TRUE(QDir(root.path()).mkpath(rel)) << rel.toStdString(); }
    // The target is stored as written. A relative one is resolved from the folder holding the
    // link, not from root, and it need not exist; that is how the dangling and looping links can
    // be made.
    void link(const QString &target, const QString &rel) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(root.filePath(rel)).constData()),
                  0)
            << rel.toStdString();
    }
    // The parent folder must already exist. Opening for writing creates the empty file, and the
    // destructor closes it.
    void touch(const QString &rel) {
        QFile f(root.filePath(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    // The standard tree: working copies at three depths, one inside a hidden
    // folder, one only reachable through a link out of the tree, one nested
    // in another, and links that lead back into the tree.
    void makeTree() {
        for (const char *rel :
             {"start/.git", "start/a/.git", "start/a/inner/.git", "start/b/c/.hg", "start/b/d/e/.svn",
              "start/b/d/f/_svn", "start/.hidden/g/.git", "start/locked/h/.git", "start/plain", "outside/x/.hg"})
            mkdir(QString::fromUtf8(rel));
        // A plain file called .git does not make a working copy, so plain is expected among the
        // scanned folders and not among the found ones.
        touch(QStringLiteral("start/plain/.git"));
        // Resolved from start/b, this leads back to start: a cycle for a scan that does not
        // remember where it has been.
        link(QStringLiteral(".."), QStringLiteral("start/b/up"));
        // A second way to start/a, which must not give a second report of it.
        link(QStringLiteral("../a"), QStringLiteral("start/b/linkwc"));
        link(root.filePath(QStringLiteral("outside")), QStringLiteral("start/out"));
        // The links in outside are met only after the scan has followed start/out. One points to
        // outside itself, one back to start, and loop1 names itself and cannot be resolved at all.
        link(QStringLiteral("."), QStringLiteral("outside/self"));
        link(QStringLiteral("../start"), QStringLiteral("outside/back"));
        link(QStringLiteral("loop1"), QStringLiteral("outside/loop1"));
        link(QStringLiteral("nowhere"), QStringLiteral("start/dangling"));
    }

    // Runs one scan from start to end and gathers its signals, log and counters. The hook
    // while_running is called on the test's thread while the scan works, which lets a test step in
    // at a chosen moment.
    ScanResult runScan(std::shared_ptr<const KsScanFileSystem> fs = std::make_shared<ScriptedFileSystem>(),
                       std::function<void(ScanForScmRepositoriesThread &)> while_running = {}) {
        ScanResult result;
        // Declared before the thread so that it is destroyed after it; the thread holds a bare
        // pointer to it.
        RecordingLog log;
        ScanForScmRepositoriesThread thread(
            start, [fs](const QString &folder) { return ksDetectScmTypeForFolder(all_detection, folder, *fs); }, fs,
            nullptr, &log);
        // Lives on the test's thread. With queued connections the handlers run there and not on
        // the scan thread, so they can fill result without a lock.
        QObject receiver;
        const QString prefix = start + u'/';
        QObject::connect(
            &thread, &ScanForScmRepositoriesThread::foundRepository, &receiver,
            [&](const QString &scm, const QString &path) {
                ++result.found_signals;
                // Paths below the start lose its prefix: start/b/c becomes b/c. Another path would
                // stay whole and so show up in a comparison.
                result.found.insert(
                    {scm.toStdString(), (path.startsWith(prefix) ? path.mid(prefix.size()) : path).toStdString()});
            },
            Qt::QueuedConnection);
        QObject::connect(
            &thread, &ScanForScmRepositoriesThread::scannedOneMoreFolder, &receiver, [&] { ++result.scanned_signals; },
            Qt::QueuedConnection);
        QObject::connect(
            &thread, &ScanForScmRepositoriesThread::scanComplete, &receiver, [&] { result.completed = true; },
            Qt::QueuedConnection);
        thread.start();
        if (while_running)
            while_running(thread);
        // No event loop runs here, so the signals pile up as posted events until the next step.
        EXPECT_TRUE(thread.wait(20000)) << "the scan did not end";
        // Must follow the wait: only then has the thread posted all its signals, and this one call
        // delivers them.
        QCoreApplication::sendPostedEvents(&receiver);
        result.log = log.lines;
        result.num_found = thread.num_scm_repos_found;
        result.num_scanned = thread.num_folders_scanned;
        return result;
    }

    QTemporaryDir root;
    QString start;
};

using Found = std::set<std::pair<std::string, std::string>>;

TEST_F(ScanTest, FindsWorkingCopiesBreadthFirstAndEndsDespiteLinks) {
    makeTree();
    auto fs = std::make_shared<ScriptedFileSystem>();
    // A refused listing is passed over: the scan completes, and locked still counts as scanned
    // although h below it stays unknown.
    fs->list_errors[QStringLiteral("locked")] = EACCES;
    const ScanResult r = runScan(fs);

    EXPECT_TRUE(r.completed);
    // Not the start folder itself, not the copy nested in a, not what lies
    // behind the refused folder; the one behind the outward link once.
    EXPECT_EQ(
        r.found,
        (Found{
            {"git", "a"}, {"hg", "b/c"}, {"svn", "b/d/e"}, {"svn", "b/d/f"}, {"git", ".hidden/g"}, {"hg", "out/x"}}));
    // One signal for each copy, although a can also be reached through b/linkwc and the start
    // again through outside/back.
    EXPECT_EQ(r.found_signals, 6);
    EXPECT_EQ(r.num_found, 6);
    // start, start/.git, b, b/d, .hidden, locked, plain, out.
    EXPECT_EQ(r.num_scanned, 8);
    EXPECT_EQ(r.scanned_signals, 8);
}

TEST_F(ScanTest, RefusedEntryEndsTheListingOfItsFolderOnly) {
    makeTree();
    auto fs = std::make_shared<ScriptedFileSystem>();
    // In b the names come sorted: c, d, linkwc, up. A refusal at d leaves
    // d and the names after it unseen; other folders carry on.
    fs->identity_errors[QStringLiteral("d")] = EACCES;
    // Here c was handled before the refusal and stays found, while e and f below d are lost.
    // locked can be listed in this test, so its h appears.
    const ScanResult r = runScan(fs);
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(r.found,
              (Found{{"git", "a"}, {"hg", "b/c"}, {"git", ".hidden/g"}, {"git", "locked/h"}, {"hg", "out/x"}}));
}

TEST_F(ScanTest, EmptyStartFolderCompletesWithOneFolderScanned) {
    mkdir(QStringLiteral("start"));
    const ScanResult r = runScan();
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.found.empty());
    // The start folder counts itself.
    EXPECT_EQ(r.num_scanned, 1);
}

// Permission errors are skipped, as the tests above show. An input/output error or a foreign
// exception instead ends the whole scan, without scanComplete but with a log entry.
TEST_F(ScanTest, OtherFailuresEndTheScanWithoutCompletionAndAreLogged) {
    makeTree();
    struct Case {
        const char *name;
        std::function<void(ScriptedFileSystem &)> inject;
        const char *failure;
    };
    const std::vector<Case> cases{
        {"input/output error listing b", [](ScriptedFileSystem &fs) { fs.list_errors[QStringLiteral("b")] = EIO; },
         "listing refused"},
        {"failure that is no system error",
         [](ScriptedFileSystem &fs) {
             // Thrown as a runtime_error, so it carries no error code by which the scan could take
             // it for a refused folder.
             fs.on_list = [](const QString &folder) {
                 if (folder.endsWith(u"/b"))
                     throw std::runtime_error("broken lister");
             };
         },
         "broken lister"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that one case's injected failure does not reach the next.
        auto fs = std::make_shared<ScriptedFileSystem>();
        c.inject(*fs);
        const ScanResult r = runScan(fs);
        EXPECT_FALSE(r.completed);
        // The list keeps what came before: a is found in the first level
        // before b is listed.
        EXPECT_TRUE(r.found.count({"git", "a"}));
        // The message, the traceback, and the failure last.
        ASSERT_GE(r.log.size(), 3u);
        EXPECT_EQ(r.log.front().first, KsLogLevel::Error);
        EXPECT_EQ(r.log.front().second, u"Scan for projects in "_s + start + u" failed"_s);
        EXPECT_EQ(r.log[1].second, u"Traceback (most recent call last):"_s);
        EXPECT_TRUE(r.log.back().second.contains(QString::fromUtf8(c.failure))) << r.log.back().second.toStdString();
    }
}

TEST_F(ScanTest, StopEndsTheScanAndNothingIsSentAfterwards) {
    makeTree();
    auto fs = std::make_shared<ScriptedFileSystem>();
    // The two flags form a handshake: in_b tells the test that the scan has arrived at b, and
    // release lets the scan go on.
    std::atomic<bool> in_b{false};
    std::atomic<bool> release{false};
    fs->on_list = [&](const QString &folder) {
        if (folder.endsWith(u"/b")) {
            in_b = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const ScanResult r = runScan(fs, [&](ScanForScmRepositoriesThread &thread) {
        while (!in_b)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Stop has to be set before the release. The other way round, the scan could list b and
        // report b/c before it saw the request.
        thread.stop_scan = true;
        release = true;
    });
    EXPECT_FALSE(r.completed);
    // Nothing from b onwards: c lies in b.
    EXPECT_FALSE(r.found.count({"hg", "b/c"}));
    // What the thread counted and what arrived agree, so no find was dropped or sent beyond the
    // count.
    EXPECT_EQ(r.found_signals, r.num_found);
}

TEST(ScanDetection, SpecialFoldersInRegistryOrder) {
    QTemporaryDir root;
    struct Case {
        const char *name;
        std::vector<const char *> folders;
        std::vector<const char *> files;
        // No value means that the folder is not a working copy.
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"git and hg: git wins", {".git", ".hg"}, {}, QStringLiteral("git")},
        {"only _svn", {"_svn"}, {}, QStringLiteral("svn")},
        {".git as a plain file", {}, {".git"}, std::nullopt},
        {"nothing special", {"src"}, {}, std::nullopt},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, numbered from 1, so leftovers of one cannot affect
        // the next.
        const QString folder = root.filePath(QString::number(++n));
        for (const char *f : c.folders)
            ASSERT_TRUE(QDir().mkpath(folder + u'/' + QString::fromUtf8(f)));
        // Needed by the case without folders, whose file could not be created otherwise. Where the
        // folder exists already, mkpath simply succeeds.
        QDir().mkpath(folder);
        for (const char *f : c.files) {
            QFile file(folder + u'/' + QString::fromUtf8(f));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(ksDetectScmTypeForFolder(all_detection, folder), c.expected);
    }

    // A link to a special folder counts; a refusal skips only its pair.
    const QString linked = root.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("real.hg"))));
    ASSERT_TRUE(QDir().mkpath(linked + QStringLiteral("/.git")));
    ASSERT_EQ(::symlink(QFile::encodeName(root.filePath(QStringLiteral("real.hg"))).constData(),
                        QFile::encodeName(linked + QStringLiteral("/.hg")).constData()),
              0);
    ScriptedFileSystem fs;
    EXPECT_EQ(ksDetectScmTypeForFolder(all_detection, linked, fs), QStringLiteral("git"));
    // With .git refused, the search goes on to the next pair and finds the linked .hg.
    fs.identity_errors[QStringLiteral(".git")] = EACCES;
    EXPECT_EQ(ksDetectScmTypeForFolder(all_detection, linked, fs), QStringLiteral("hg"));
    // Even EIO is skipped here, unlike in a folder listing during a scan. With both pairs refused
    // nothing is left to match.
    fs.identity_errors[QStringLiteral(".hg")] = EIO;
    EXPECT_EQ(ksDetectScmTypeForFolder(all_detection, linked, fs), std::nullopt);
}

// Only 1 takes the singular; 0 takes the plural. The "Not listed" sentence appears only when the
// number already added is not 0, and found counts the listed projects alone.
TEST(ScanProgress, SentencesWithTheirPluralForms) {
    struct Case {
        bool completed;
        int listed;
        int already_added;
        int scanned;
        const char *expected;
    };
    const std::vector<Case> cases{
        {false, 0, 0, 1, "Scanning. Found 0 projects. Scanned 1 folder."},
        {false, 1, 0, 0, "Scanning. Found 1 project. Scanned 0 folders."},
        {true, 2, 0, 17, "Scan completed. Found 2 projects. Scanned 17 folders."},
        {true, 2, 1, 3, "Scan completed. Found 2 projects. Not listed: 1 project already added. Scanned 3 folders."},
        {false, 0, 4, 9, "Scanning. Found 0 projects. Not listed: 4 projects already added. Scanned 9 folders."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ksScanProgressText(c.completed, c.listed, c.already_added, c.scanned), QString::fromUtf8(c.expected));
}

}  // namespace
