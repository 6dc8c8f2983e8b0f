// The git runner against real repositories.
#include "git/ks_git_runner.h"
#include "git/ks_git_scan.h"

#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

using ks_test::L;

class GitRunnerTest : public ::testing::Test {
protected:
    KsGitFixture fx;
    QString repo = fx.newRepo();
    KsGitRunner runner{QString(), repo, fx.environment()};
};

TEST_F(GitRunnerTest, PathsFollowTheEndOfOptionsAndAreLiteral) {
    QStringList argv = runner.argv(KsGitArgs({QStringLiteral("add")}, {QStringLiteral("-n")}));
    EXPECT_EQ(argv, (QStringList{QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("-c"),
                                 QStringLiteral("color.ui=false"), QStringLiteral("--literal-pathspecs"),
                                 QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("-n")}));
    // A path that is a pattern names only itself.
    fx.write(repo, QStringLiteral("a?"), "q\n");
    fx.write(repo, QStringLiteral("ab"), "b\n");
    runner.runOrThrow(KsGitArgs({QStringLiteral("add")}, {QStringLiteral("a?")}));
    EXPECT_EQ(fx.gitText(repo, {QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only")}),
              QStringLiteral("a?"));
}

TEST_F(GitRunnerTest, InheritedRepositoryVariablesAreRemoved) {
    // An environment that points git at another repository and index, and
    // that would make every path a glob.
    QString other = fx.newRepo(QStringLiteral("other"));
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("GIT_DIR"), other + QStringLiteral("/.git"));
    base.insert(QStringLiteral("GIT_WORK_TREE"), other);
    base.insert(QStringLiteral("GIT_INDEX_FILE"), other + QStringLiteral("/.git/index"));
    base.insert(QStringLiteral("GIT_GLOB_PATHSPECS"), QStringLiteral("1"));
    base.insert(QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("'status.showuntrackedfiles'='no'"));
    runner.setBaseEnvironment(base);
    fx.write(repo, QStringLiteral("mine.txt"), "x\n");
    KsGitResult r = runner.runOrThrow(KsGitArgs(ksGitStatusArgs()), {.scan = true, .parsed = true, .input = {}});
    EXPECT_EQ(ksGitParseStatusV2(r.output).size(), 1u);
    QProcessEnvironment env = runner.environment({.scan = true, .parsed = true, .input = {}});
    EXPECT_FALSE(env.contains(QStringLiteral("GIT_DIR")));
    EXPECT_FALSE(env.contains(QStringLiteral("GIT_INDEX_FILE")));
    EXPECT_EQ(env.value(QStringLiteral("GIT_OPTIONAL_LOCKS")), QStringLiteral("0"));
    EXPECT_EQ(env.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));
    EXPECT_EQ(env.value(QStringLiteral("LC_ALL")), QStringLiteral("C.UTF-8"));
    EXPECT_FALSE(runner.environment({}).contains(QStringLiteral("GIT_OPTIONAL_LOCKS")));
}

TEST_F(GitRunnerTest, RunOrThrowCarriesTheFailedCommand) {
    try {
        runner.runOrThrow(
            KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("no-such")}),
            {.scan = false, .parsed = true, .input = {}});
        FAIL() << "no failure";
    } catch (const KsGitCommandError &e) {
        EXPECT_EQ(e.exitCode(), 128);
        EXPECT_TRUE(e.commandLine().contains(QStringLiteral("no-such")));
        EXPECT_TRUE(e.stdErrText().contains(QStringLiteral("fatal")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("rev-parse")));
    }
    KsGitResult r =
        runner.run(KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("no-such")}));
    EXPECT_FALSE(r.ok());
    KsGitRunner missing(QStringLiteral("/no/such/git"), repo);
    EXPECT_THROW(missing.run(KsGitArgs({QStringLiteral("version")})), KsGitStartError);
}

TEST_F(GitRunnerTest, AUrlsUserInformationNeverReachesTheCommandLineOrTheErrorText) {
    const QString url = QStringLiteral("https://me:s3cret@example.com/r.git");
    QStringList line = runner.commandLine(KsGitArgs(
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("origin"), url}));
    EXPECT_FALSE(line.join(u' ').contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(line.contains(QStringLiteral("https://********@example.com/r.git")));
    // The real command still gets the real URL.
    EXPECT_TRUE(runner.argv(KsGitArgs({QStringLiteral("remote"), url})).contains(url));
    try {
        runner.runOrThrow(KsGitArgs(
            {QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("--"), QStringLiteral("nope"), url}));
        FAIL() << "no failure";
    } catch (const KsGitCommandError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("s3cret")));
    }
    // git repeats the URL it was given in its error output.
    try {
        runner.runOrThrow(KsGitArgs({QStringLiteral("ls-remote"), QStringLiteral("--"),
                                     QStringLiteral("http://me:s3cret@127.0.0.1:1/none.git")}));
        FAIL() << "no failure";
    } catch (const KsGitCommandError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("s3cret"))) << e.message().toStdString();
        EXPECT_FALSE(e.stdErrText().contains(QStringLiteral("me:"))) << e.stdErrText().toStdString();
        EXPECT_FALSE(QString::fromUtf8(e.errorOutput()).contains(QStringLiteral("s3cret")));
    }
}

TEST_F(GitRunnerTest, StreamedRunDeliversOutputAndInput) {
    QByteArray out, err;
    int code = runner.runStreamed(
        KsGitArgs({QStringLiteral("hash-object"), QStringLiteral("--stdin")}),
        {.scan = false, .parsed = true, .input = "hello\n"}, [&](const QByteArray &b) { out += b; },
        [&](const QByteArray &b) { err += b; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.trimmed(), QByteArray("ce013625030ba8dba906f756967f9e9ca394464a"));
    code = runner.runStreamed(
        KsGitArgs({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("nope")}), {},
        [&](const QByteArray &) {}, [&](const QByteArray &b) { err += b; });
    EXPECT_EQ(code, 128);
    EXPECT_FALSE(err.isEmpty());
}

// Started from a terminal's environment, git still writes no terminal
// codes: a rebase's progress clears its line with one otherwise, and those
// lines go to the log.
TEST_F(GitRunnerTest, GitWritesNoTerminalCodesWhateverTermThePrograms) {
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    runner.setBaseEnvironment(base);
    fx.write(repo, QStringLiteral("base.txt"), "base\n");
    fx.commitAll(repo, QStringLiteral("base"));
    for (const char *branch : {"plain", "streamed"}) {
        fx.git(repo, L({"checkout", "-q", "-b", branch, "main"}));
        for (const char *file : {"one.txt", "two.txt"}) {
            fx.write(repo, QString::fromUtf8(file), QByteArray(branch) + '\n');
            fx.commitAll(repo, QString::fromUtf8(file));
        }
    }
    fx.git(repo, L({"checkout", "-q", "main"}));
    fx.write(repo, QStringLiteral("main.txt"), "main\n");
    fx.commitAll(repo, QStringLiteral("main"));

    const struct {
        const char *branch;
        std::function<QByteArray(const KsGitArgs &)> run;
    } cases[] = {
        {"plain", [&](const KsGitArgs &args) { return runner.run(args).error_output; }},
        {"streamed",
         [&](const KsGitArgs &args) {
             QByteArray err;
             runner.runStreamed(args, {}, {}, [&](const QByteArray &b) { err += b; });
             return err;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.branch);
        const QByteArray err =
            c.run(KsGitArgs({QStringLiteral("rebase"), QStringLiteral("main"), QString::fromUtf8(c.branch)}));
        EXPECT_TRUE(err.contains("Successfully rebased")) << err.toStdString();
        EXPECT_FALSE(err.contains('\x1b')) << err.toPercentEncoding().toStdString();
        EXPECT_EQ(fx.gitText(repo, L({"rev-parse", "main"})),
                  fx.gitText(repo, {QStringLiteral("rev-parse"), QString::fromUtf8(c.branch) + QStringLiteral("~2")}));
    }
}

TEST_F(GitRunnerTest, OnlyTheTopFolderIsAWorkingCopy) {
    EXPECT_NO_THROW(runner.checkWorkingCopy());
    QDir().mkpath(repo + QStringLiteral("/sub"));
    EXPECT_THROW(KsGitRunner(QString(), repo + QStringLiteral("/sub"), fx.environment()).checkWorkingCopy(),
                 KsGitRepositoryError);
    QString plain = fx.root() + QStringLiteral("/plain");
    QDir().mkpath(plain);
    EXPECT_THROW(KsGitRunner(QString(), plain, fx.environment()).checkWorkingCopy(), KsGitRepositoryError);
}

}  // namespace

namespace {

// The scan's path table: numbers stay with their keys while the table
// grows, keys that share a prefix or a hash slot stay apart, and the empty
// path and non-ASCII bytes are keys like any other.
TEST(GitPathTable, NumbersAndKeysSurviveGrowth) {
    KsGitPathTable table;
    std::vector<QByteArray> keys{QByteArray(), "a", "ab", "a/b", "a/b/", QByteArray("n\0ul", 4), "\xc3\xa9t\xc3\xa9"};
    for (int i = 0; i < 5000; ++i)
        keys.push_back("d" + QByteArray::number(i % 97) + "/f" + QByteArray::number(i));
    for (size_t reserved : {size_t(0), size_t(10), keys.size()}) {
        SCOPED_TRACE(reserved);
        KsGitPathTable t;
        t.reserve(reserved);
        for (size_t i = 0; i < keys.size(); ++i) {
            bool inserted = false;
            EXPECT_EQ(t.insert(keys[i], &inserted), quint32(i));
            EXPECT_TRUE(inserted);
        }
        ASSERT_EQ(t.size(), keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(t.key(quint32(i)), QByteArrayView(keys[i])) << i;
            EXPECT_EQ(t.find(keys[i]), std::optional<quint32>(quint32(i))) << i;
            bool inserted = true;
            EXPECT_EQ(t.insert(keys[i], &inserted), quint32(i));
            EXPECT_FALSE(inserted);
        }
        EXPECT_EQ(t.size(), keys.size());
        for (const char *absent : {"b", "a/", "d1/f2", "d0/f0/", "\xc3\xa9"})
            EXPECT_FALSE(t.contains(absent)) << absent;
    }
    EXPECT_FALSE(table.find("a").has_value());
}

}  // namespace

// The index file read without git lists the same paths as git's own listing,
// whatever the names and whichever version git wrote the file in; forms it
// does not take are left to git.
TEST(GitIndexFile, PathsAsGitListsThem) {
    using Setup = std::function<void(KsGitFixture &, const QString &)>;
    struct Case {
        const char *what;
        Setup setup;
    };
    auto L = [](std::initializer_list<const char *> words) { return ks_test::L(words); };
    const std::vector<Case> cases = {
        {"odd names",
         [&](KsGitFixture &fx, const QString &r) {
             fx.write(r, QString::fromUtf8("caf\xc3\xa9/na\xc3\xafve \xe2\x82\xac.txt"), "x\n");
             fx.write(r, QStringLiteral("with\nnewline"), "x\n");
             fx.write(r, QStringLiteral(" leading and trailing "), "x\n");
             fx.write(r, QStringLiteral("a.b"), "x\n");
             fx.write(r, QStringLiteral("a/b"), "x\n");
             fx.write(r, QStringLiteral("a-b"), "x\n");
             fx.commitAll(r, QStringLiteral("names"));
         }},
        {"deep folders",
         [&](KsGitFixture &fx, const QString &r) {
             QString deep;
             for (int i = 0; i < 30; ++i)
                 deep += QStringLiteral("level%1-with-a-longer-name/").arg(i);
             fx.write(r, deep + QStringLiteral("leaf.txt"), "x\n");
             fx.write(r, deep.left(deep.size() / 2) + QStringLiteral("middle.txt"), "x\n");
             fx.write(r, QStringLiteral("top.txt"), "x\n");
             fx.commitAll(r, QStringLiteral("deep"));
         }},
        {"staged rename, deletion and intent to add",
         [&](KsGitFixture &fx, const QString &r) {
             fx.write(r, QStringLiteral("old name.txt"), "content\n");
             fx.write(r, QStringLiteral("gone.txt"), "gone\n");
             fx.commitAll(r, QStringLiteral("base"));
             fx.git(r, L({"mv", "old name.txt", "new name.txt"}));
             fx.git(r, L({"rm", "-q", "gone.txt"}));
             fx.write(r, QStringLiteral("later.txt"), "later\n");
             fx.git(r, L({"add", "-N", "later.txt"}));
         }},
        {"conflict stages",
         [&](KsGitFixture &fx, const QString &r) {
             fx.write(r, QStringLiteral("both.txt"), "base\n");
             fx.write(r, QStringLiteral("zz.txt"), "z\n");
             fx.commitAll(r, QStringLiteral("base"));
             fx.git(r, L({"checkout", "-q", "-b", "side"}));
             fx.write(r, QStringLiteral("both.txt"), "side\n");
             fx.commitAll(r, QStringLiteral("side"));
             fx.git(r, L({"checkout", "-q", "main"}));
             fx.write(r, QStringLiteral("both.txt"), "main\n");
             fx.commitAll(r, QStringLiteral("main"));
             int code = 0;
             fx.git(r, L({"merge", "-q", "side"}), &code);
         }},
        {"empty index",
         [&](KsGitFixture &fx, const QString &r) {
             fx.write(r, QStringLiteral("a.txt"), "a\n");
             fx.git(r, L({"add", "a.txt"}));
             fx.git(r, L({"rm", "-q", "--cached", "a.txt"}));
         }},
    };
    for (const Case &c : cases) {
        for (const char *version : {"2", "3", "4"}) {
            SCOPED_TRACE(std::string(c.what) + ", version " + version);
            KsGitFixture fx;
            const QString repo = fx.newRepo();
            c.setup(fx, repo);
            fx.git(repo, L({"update-index", "--index-version", version}));
            const QByteArray listed = fx.git(repo, L({"ls-files", "-z", "--cached"}));
            const auto read = ksGitReadIndexPathsFile(repo + QStringLiteral("/.git/index"));
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, listed);
            // The scan sees every listed path as in the index.
            auto project = fx.scanned(repo);
            for (const QByteArray &path : listed.split('\0')) {
                if (!path.isEmpty()) {
                    EXPECT_TRUE(project->hasFileState(QString::fromUtf8(path))) << path.constData();
                }
            }
        }
    }
}

TEST(GitIndexFile, FormsLeftToGit) {
    KsGitFixture fx;
    const QString repo = fx.newRepo();
    for (int i = 0; i < 5; ++i)
        fx.write(repo, QStringLiteral("f%1.txt").arg(i), "x\n");
    fx.commitAll(repo, QStringLiteral("base"));
    const QString index = repo + QStringLiteral("/.git/index");
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ASSERT_TRUE(ksGitReadIndexPaths(bytes).has_value());
    // Damaged: cut short, a wrong signature, a version git never wrote, a
    // name whose length disagrees with its entry.
    EXPECT_FALSE(ksGitReadIndexPaths(bytes.left(bytes.size() - 40)).has_value());
    EXPECT_FALSE(ksGitReadIndexPaths(QByteArray("DIRX") + bytes.mid(4)).has_value());
    QByteArray bad_version = bytes;
    bad_version[7] = 9;
    EXPECT_FALSE(ksGitReadIndexPaths(bad_version).has_value());
    QByteArray bad_length = bytes;
    bad_length[12 + 61] = char(bad_length[12 + 61] + 1);
    EXPECT_FALSE(ksGitReadIndexPaths(bad_length).has_value());
    EXPECT_FALSE(ksGitReadIndexPathsFile(repo + QStringLiteral("/no-such-index")).has_value());

    // A split index keeps most paths in a file of its own: git lists them,
    // and the scan still knows every one.
    fx.git(repo, ks_test::L({"update-index", "--split-index"}));
    fx.write(repo, QStringLiteral("g.txt"), "x\n");
    fx.git(repo, ks_test::L({"add", "g.txt"}));
    EXPECT_FALSE(ksGitReadIndexPathsFile(index).has_value());
    auto project = fx.scanned(repo);
    for (const char *path : {"f0.txt", "f4.txt", "g.txt"}) {
        auto state = project->findFileState(QString::fromUtf8(path));
        ASSERT_TRUE(state) << path;
        EXPECT_TRUE(state->isControlled()) << path;
    }

    // A sparse index keeps a folder outside the cone as one entry.
    const QString sparse = fx.newRepo(QStringLiteral("sparse"));
    fx.write(sparse, QStringLiteral("in/a.txt"), "x\n");
    fx.write(sparse, QStringLiteral("out/b.txt"), "x\n");
    fx.commitAll(sparse, QStringLiteral("base"));
    fx.git(sparse, ks_test::L({"sparse-checkout", "set", "--cone", "--sparse-index", "in"}));
    EXPECT_FALSE(ksGitReadIndexPathsFile(sparse + QStringLiteral("/.git/index")).has_value());
    auto sparse_project = fx.scanned(sparse);
    EXPECT_TRUE(sparse_project->hasFileState(QStringLiteral("in/a.txt")));
    EXPECT_TRUE(sparse_project->hasFileState(QStringLiteral("out/b.txt")));
}

// The first scan makes room by the index's header, never by its size: a
// sparse file of zeros, or a count the file cannot hold, gives no guess,
// and even a count that reads well is capped.
TEST(GitIndexFile, TheFirstScanIsSizedByACheckedHeader) {
    KsGitFixture fx;
    const QString repo = fx.newRepo();
    for (int i = 0; i < 5; ++i)
        fx.write(repo, QStringLiteral("f%1.txt").arg(i), "x\n");
    fx.commitAll(repo, QStringLiteral("base"));
    const QString index = repo + QStringLiteral("/.git/index");
    EXPECT_EQ(ksGitFirstScanSize(index).paths, 5u);

    auto header = [](const char *signature, quint32 version, quint32 count) {
        QByteArray out(signature, 4);
        for (quint32 word : {version, count})
            for (int shift = 24; shift >= 0; shift -= 8)
                out.append(char((word >> shift) & 0xff));
        return out;
    };
    constexpr qint64 kFourGiB = qint64(4) << 30;
    const struct {
        const char *name;
        QByteArray head;
        qint64 size;
        size_t paths;
    } cases[] = {
        {"zeros", QByteArray(12, '\0'), kFourGiB, 0},
        {"count past the file", header("DIRC", 2, 1000), 1000 * 63 + 31, 0},
        {"count the file holds", header("DIRC", 2, 1000), 1000 * 63 + 32, 1000},
        {"unknown version", header("DIRC", 5, 10), 4096, 0},
        {"version 4", header("DIRC", 4, 10), 4096, 10},
        {"largest count, capped", header("DIRC", 3, 0xffffffffu), qint64(0xffffffffu) * 63 + 32, size_t(1) << 22},
        {"cut short", header("DIRC", 2, 0).left(11), 11, 0},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("index"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.head);
        ASSERT_TRUE(file.resize(c.size));  // sparse: no blocks are written
        file.close();
        const KsGitScanSize size = ksGitFirstScanSize(path);
        EXPECT_EQ(size.paths, c.paths);
        EXPECT_LE(size.text_bytes, size_t(256) << 20);
    }
    EXPECT_EQ(ksGitFirstScanSize(dir.filePath(QStringLiteral("missing"))).paths, 0u);

    // A scan with such an index leaves it to git, which refuses it.
    QFile zeros(index);
    ASSERT_TRUE(zeros.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(zeros.resize(kFourGiB));
    zeros.close();
    EXPECT_ANY_THROW(fx.scanned(repo));
}

// Keys added in a batch and indexed afterwards are found as inserted ones,
// growth included, and later insertions still see them.
TEST(GitPathTable, BatchOfKeysIndexedAtOnce) {
    for (size_t reserved : {size_t(0), size_t(4000)}) {
        SCOPED_TRACE(reserved);
        KsGitPathTable t;
        t.reserve(reserved);
        EXPECT_EQ(t.insert("first"), 0u);
        std::vector<QByteArray> keys;
        for (int i = 0; i < 3000; ++i)
            keys.push_back("dir" + QByteArray::number(i % 31) + "/name " + QByteArray::number(i));
        for (size_t i = 0; i < keys.size(); ++i)
            EXPECT_EQ(t.append(keys[i]), quint32(i + 1));
        t.index();
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(t.find(keys[i]), std::optional<quint32>(quint32(i + 1))) << i;
            EXPECT_EQ(t.find(keys[i], KsGitPathTable::hashOf(keys[i])), std::optional<quint32>(quint32(i + 1)));
        }
        EXPECT_EQ(t.find("first"), std::optional<quint32>(0u));
        bool inserted = true;
        EXPECT_EQ(t.insert(keys[7], &inserted), 8u);
        EXPECT_FALSE(inserted);
        // Appended and not yet indexed: an insertion indexes them first.
        t.append("late");
        EXPECT_EQ(t.insert("late", &inserted), quint32(keys.size() + 1));
        EXPECT_FALSE(inserted);
        EXPECT_EQ(t.insert("later", &inserted), quint32(keys.size() + 2));
        EXPECT_TRUE(inserted);
        EXPECT_FALSE(t.contains("dir0/name 1"));
    }
}
