// The status scan of a Mercurial working copy: file states, the trees, the
// walk's edge cases and the project's counts and reports.
#include "hg/ks_hg_project.h"
#include "hg/ks_hg_scan.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_file_name.h"
#include "foundation/ks_logging.h"

#include "tests/support/ks_hg_fixture.h"
#include "tests/support/ks_test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <utility>

using ks_test::L;

namespace {

const QString kSpaced = QStringLiteral("with blank \u00e9t\u00e9.txt");

// One commit of clean.txt, mod.txt, removed.txt, missing.txt, the spaced
// name, sub/deep.txt and .hgignore; then every kind of change.
QString workingCopy(KsHgFixture &fx) {
    const QString repo = fx.newRepo();
    for (const char *name : {"clean.txt", "mod.txt", "removed.txt", "missing.txt", "sub/deep.txt"})
        fx.write(repo, QString::fromUtf8(name), "x\n");
    fx.write(repo, kSpaced, "x\n");
    fx.write(repo, QStringLiteral(".hgignore"), "syntax: glob\n*.log\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("mod.txt"), "changed\n");
    fx.write(repo, QStringLiteral("added.txt"), "new\n");
    fx.hg(repo, L({"add", "added.txt"}));
    fx.hg(repo, L({"remove", "-q", "removed.txt"}));
    QFile::remove(repo + QStringLiteral("/missing.txt"));
    fx.write(repo, QStringLiteral("added-missing.txt"), "gone\n");
    fx.hg(repo, L({"add", "added-missing.txt"}));
    QFile::remove(repo + QStringLiteral("/added-missing.txt"));
    fx.write(repo, QStringLiteral("untracked.txt"), "u\n");
    fx.write(repo, QStringLiteral("build.log"), "i\n");
    return repo;
}

}  // namespace

TEST(HgScan, FileStatesOfEveryKind) {
    KsHgFixture fx;
    const QString repo = workingCopy(fx);
    auto project = fx.scanned(repo);
    struct Case {
        QString path;
        const char *letter;
        const char *shown;
        bool controlled, uncontrolled, ignored, can_commit, can_add, can_revert, can_diff;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("clean.txt"), "C", "", true, false, false, false, false, false, false},
        {kSpaced, "C", "", true, false, false, false, false, false, false},
        {QStringLiteral("mod.txt"), "M", "M", true, false, false, true, false, true, true},
        {QStringLiteral("added.txt"), "A", "A", false, false, false, true, true, true, false},
        {QStringLiteral("removed.txt"), "R", "R", true, false, false, true, false, true, false},
        {QStringLiteral("missing.txt"), "!", "!", true, false, false, false, false, false, false},
        // Added, then deleted from disk: missing, but the parent never held it.
        {QStringLiteral("added-missing.txt"), "!", "!", false, false, false, false, true, false, false},
        {QStringLiteral("untracked.txt"), "?", "", false, true, false, false, true, false, false},
        {QStringLiteral("build.log"), "I", "I", false, false, true, false, true, false, false},
        {QStringLiteral("sub"), "", "", false, false, false, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_TRUE(project->hasFileState(c.path));
        auto s = project->getHgFileState(c.path);
        EXPECT_EQ(s->letter(), QString::fromUtf8(c.letter));
        EXPECT_EQ(s->getUnstagedAbbreviatedStatus(), QString::fromUtf8(c.shown));
        EXPECT_EQ(s->getStagedAbbreviatedStatus(), QString());
        EXPECT_EQ(s->isControlled(), c.controlled);
        EXPECT_EQ(s->isUncontrolled(), c.uncontrolled);
        EXPECT_EQ(s->isIgnored(), c.ignored);
        EXPECT_EQ(s->canCommit(), c.can_commit);
        EXPECT_EQ(s->canAdd(), c.can_add);
        EXPECT_EQ(s->canRevert(), c.can_revert);
        EXPECT_EQ(s->canDiffHeadVsWorking(), c.can_diff);
    }
    EXPECT_EQ(project->numModifiedFiles(), 3);
    EXPECT_FALSE(project->hasFileState(QStringLiteral(".hg")));

    auto modified = project->getReportModifiedFiles();
    std::sort(modified.begin(), modified.end());
    const std::vector<std::pair<QString, QString>> expected_modified{
        {QStringLiteral("Deleted"), QStringLiteral("removed.txt")},
        {QStringLiteral("Modified"), QStringLiteral("mod.txt")},
        {QStringLiteral("New file"), QStringLiteral("added.txt")}};
    EXPECT_EQ(modified, expected_modified);
    const std::vector<std::pair<QString, QString>> expected_untracked{
        {QStringLiteral("New file"), QStringLiteral("untracked.txt")}};
    EXPECT_EQ(project->getReportUntrackedFiles(), expected_untracked);
}

TEST(HgScan, TreesHoldEveryPathOnce) {
    KsHgFixture fx;
    const QString repo = workingCopy(fx);
    QDir().mkpath(repo + QStringLiteral("/empty"));
    auto project = fx.scanned(repo);
    auto tree = project->hgTree();
    EXPECT_EQ(tree->name(), QStringLiteral("test"));
    EXPECT_EQ(tree->relativePath(), QStringLiteral("."));
    // An empty folder is a file of its parent and has no node of its own.
    EXPECT_TRUE(tree->getAllFileNames().contains(QStringLiteral("empty")));
    EXPECT_FALSE(tree->hasFolder(QStringLiteral("empty")));
    ASSERT_TRUE(tree->hasFolder(QStringLiteral("sub")));
    auto sub = tree->getHgFolder(QStringLiteral("sub"));
    EXPECT_EQ(sub->relativePath(), QStringLiteral("sub"));
    EXPECT_EQ(sub->getAllFileNames(), QStringList{QStringLiteral("deep.txt")});
    EXPECT_EQ(sub->getStatusEntry(QStringLiteral("deep.txt")), project->getFileState(QStringLiteral("sub/deep.txt")));
    // A file missing from disk comes from the manifest and is in the tree.
    EXPECT_TRUE(tree->getAllFileNames().contains(QStringLiteral("missing.txt")));
    // A name the scan does not know (the table reads folders from disk).
    auto blank = tree->getStatusEntry(QStringLiteral("made-after-the-scan.txt"));
    EXPECT_FALSE(blank->isControlled() || blank->isUncontrolled() || blank->isIgnored() || blank->canCommit());

    auto flat = project->hgFlatTree();
    EXPECT_TRUE(flat->isByPath());
    EXPECT_FALSE(tree->isByPath());
    QStringList flat_names = flat->getAllFileNames();
    EXPECT_TRUE(flat_names.contains(QStringLiteral("sub/deep.txt")));
    // Every path of the scan, folders included.
    EXPECT_TRUE(flat_names.contains(QStringLiteral("sub")));
    EXPECT_TRUE(flat_names.contains(QStringLiteral("empty")));
    EXPECT_EQ(qsizetype(project->hgScan()->states->size()), flat_names.size());
    EXPECT_FALSE(tree->isNotEqual(*project->hgTree()));
    EXPECT_TRUE(tree->isNotEqual(*sub));
}

TEST(HgScan, WalkEdgeCases) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("top.txt"), "t\n");
    fx.commitAll(repo, QStringLiteral("base"));
    // A nested repository is walked like any folder, its .hg included.
    const QString nested = fx.newRepo(QStringLiteral("repo/nested"));
    fx.write(nested, QStringLiteral("n.txt"), "n\n");
    // Links back up, to a sibling inside and out of the working copy.
    const QString outside = fx.root() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    fx.write(outside, QStringLiteral("secret.txt"), "s\n");
    ASSERT_TRUE(QFile::link(QStringLiteral("."), repo + QStringLiteral("/loop")));
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), repo + QStringLiteral("/nested/up")));
    ASSERT_TRUE(QFile::link(outside, repo + QStringLiteral("/out")));
    ASSERT_TRUE(QFile::link(QStringLiteral("nested"), repo + QStringLiteral("/inner")));
    auto project = fx.scanned(repo);
    for (const char *present : {"nested", "nested/.hg", "nested/n.txt", "loop", "out", "nested/up", "inner"})
        EXPECT_TRUE(project->hasFileState(QString::fromUtf8(present))) << present;
    // Every link is a file, as Mercurial tracks it, even one to a folder
    // inside the working copy.
    for (const char *absent : {".hg", "loop/top.txt", "out/secret.txt", "nested/up/top.txt", "inner/n.txt"})
        EXPECT_FALSE(project->hasFileState(QString::fromUtf8(absent))) << absent;
    EXPECT_FALSE(project->hgTree()->hasFolder(QStringLiteral("inner")));
    EXPECT_TRUE(project->hgTree()->getAllFileNames().contains(QStringLiteral("inner")));
    EXPECT_EQ(project->getHgFileState(QStringLiteral("inner"))->letter(), QStringLiteral("?"));
    EXPECT_EQ(project->getHgFileState(QStringLiteral("top.txt"))->letter(), QStringLiteral("C"));
}

namespace {

// Every node of a tree with its files, one line each.
QStringList treeLines(const HgProjectTreeNode &node) {
    QStringList lines{node.relativePath() + QStringLiteral(": ") + node.getAllFileNames().join(u' ')};
    for (const QString &name : node.getAllFolderNames())
        lines += treeLines(*node.getHgFolder(name));
    return lines;
}

}  // namespace

// With HG TREE on (the tree is then made along its debug lines) the tree is
// the same.
TEST(HgScan, TheTreeDebugLinesLeaveTheTreeAsItIs) {
    KsHgFixture fx;
    const QString repo = workingCopy(fx);
    QDir().mkpath(repo + QStringLiteral("/empty"));
    fx.write(repo, QStringLiteral("a/b/c/d.txt"), "d\n");
    const QStringList plain = treeLines(*fx.scanned(repo)->hgTree());
    KsDebugOption tree_debug(&ksLog(), QStringLiteral("HG TREE"));
    tree_debug.enable();
    KsHgProjectSetup setup = fx.setup();
    setup.debug_tree = &tree_debug;
    auto traced = ksMakeScmProject<HgProject>(nullptr, QStringLiteral("test"), repo, setup);
    traced->updateState(QStringLiteral("."));
    EXPECT_EQ(treeLines(*traced->hgTree()), plain);
    EXPECT_TRUE(traced->hgTree()
                    ->getHgFolder(QStringLiteral("a"))
                    ->getHgFolder(QStringLiteral("b"))
                    ->hasFolder(QStringLiteral("c")));
}

TEST(HgScan, CopiesAndMerges) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("other.txt"), "o\n");
    fx.commitAll(repo, QStringLiteral("other line"));
    fx.hg(repo, L({"update", "-q", "0"}));
    fx.write(repo, QStringLiteral("mine.txt"), "m\n");
    fx.commitAll(repo, QStringLiteral("this line"));
    // A copy whose source is changed too: the source stays modified.
    fx.hg(repo, L({"copy", "-q", "a.txt", "copy.txt"}));
    fx.write(repo, QStringLiteral("a.txt"), "changed\n");
    auto project = fx.scanned(repo);
    EXPECT_EQ(project->getHgFileState(QStringLiteral("a.txt"))->letter(), QStringLiteral("M"));
    EXPECT_EQ(project->getHgFileState(QStringLiteral("copy.txt"))->letter(), QStringLiteral("A"));
    EXPECT_EQ(project->numModifiedFiles(), 2);

    fx.hg(repo, L({"revert", "-q", "--all", "--no-backup"}));
    QFile::remove(repo + QStringLiteral("/copy.txt"));
    fx.hg(repo, L({"merge", "-q", "1"}));
    project->updateState(QStringLiteral("."));
    // In a merge a file of the other line alone is modified as well, but
    // only what the first parent holds is controlled.
    struct Case {
        const char *path;
        const char *letter;
        bool controlled;
    };
    for (const Case &c : {Case{"other.txt", "M", false}, Case{"mine.txt", "C", true}, Case{"a.txt", "C", true}}) {
        SCOPED_TRACE(c.path);
        auto state = project->getHgFileState(QString::fromUtf8(c.path));
        EXPECT_EQ(state->letter(), QString::fromUtf8(c.letter));
        EXPECT_EQ(state->isControlled(), c.controlled);
    }
}

namespace {

// A list of status items as Python's pickle writes it in the protocol
// given, the way hg's formatter builds them: shared letter objects, bytes
// keys, the extra fields hg adds.
QByteArray pickled(int protocol, const char *items) {
    QProcess p;
    p.start(QStringLiteral(KS_SYSTEM_PYTHON),
            {QStringLiteral("-c"), QStringLiteral("import pickle, sys\nM, A = b'M', b'A'\nitems = %1\n"
                                                  "sys.stdout.buffer.write(pickle.dumps(items, protocol=%2))")
                                       .arg(QString::fromUtf8(items))
                                       .arg(protocol)});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

}  // namespace

TEST(HgScan, StatusAnswersRead) {
    const char *items =
        "[{b'itemtype': b'file', b'path': b'a.txt', b'status': M},"
        " {b'itemtype': b'file', b'path': b'sub/b.txt', b'status': A, b'source': b'a.txt'},"
        " {'path': b'x' * 300, 'status': M}]"
        " + [{b'path': b'f%d' % i, b'status': b'?'} for i in range(1500)]";
    for (int protocol : {3, 4, 5}) {
        SCOPED_TRACE(protocol);
        const QByteArray answer = pickled(protocol, items);
        ASSERT_FALSE(answer.isEmpty());
        std::vector<KsHgStatusRow> rows;
        ASSERT_TRUE(ksHgReadStatusPickle(answer, rows));
        ASSERT_EQ(rows.size(), 1503u);
        EXPECT_EQ(rows[0].letter, 'M');
        EXPECT_EQ(rows[0].path, "a.txt");
        EXPECT_EQ(rows[1].letter, 'A');
        EXPECT_EQ(rows[1].path, "sub/b.txt");
        EXPECT_EQ(rows[2].path, QByteArray(300, 'x'));
        EXPECT_EQ(rows[1502].letter, '?');
        EXPECT_EQ(rows[1502].path, "f1499");
        // Cut short anywhere, it is no answer, and nothing is read past it.
        for (qsizetype cut = 0; cut < answer.size(); cut += cut < 200 ? 1 : 97) {
            const QByteArray part = answer.left(cut);
            EXPECT_FALSE(ksHgReadStatusPickle(part, rows)) << cut;
        }
    }
    // What a Mercurial without the pickle form prints, and items that are
    // not status rows.
    std::vector<KsHgStatusRow> rows;
    for (const QByteArray &answer : {QByteArray("picklepickle"), pickled(4, "[{b'path': b'a'}]"),
                                     pickled(4, "[{b'path': b'a', b'status': b'MM'}]"), pickled(4, "[[b'M', b'a']]"),
                                     pickled(4, "{b'path': b'a', b'status': M}")})
        EXPECT_FALSE(ksHgReadStatusPickle(answer, rows)) << answer.toStdString();

    // A protocol the reader does not know, and frames longer than what is
    // left, as Python's own reader refuses them.
    const QByteArray good = pickled(4, "[{b'path': b'a', b'status': M}]");
    ASSERT_TRUE(good.startsWith("\x80\x04\x95"));
    ASSERT_TRUE(ksHgReadStatusPickle(good, rows));
    const qsizetype framed = good.size() - 11;
    auto withFrame = [&good](quint64 length) {
        QByteArray bytes = good;
        for (int i = 0; i < 8; ++i)
            bytes[3 + i] = char((length >> (8 * i)) & 0xff);
        return bytes;
    };
    const QByteArray exact = withFrame(quint64(framed));
    ASSERT_TRUE(ksHgReadStatusPickle(exact, rows));
    for (const QByteArray &answer :
         {withFrame(quint64(1) << 62), withFrame(quint64(framed) + 1), QByteArray(good).replace(1, 1, "\x63"),
          QByteArray(good).replace(1, 1, "\x02"), QByteArray(good).replace(1, 1, "\x06")}) {
        EXPECT_FALSE(ksHgReadStatusPickle(answer, rows)) << answer.toHex().toStdString();
        EXPECT_TRUE(rows.empty());
    }

    // The plain form: a copy's source, indented, is no row of its own.
    const QByteArray plain("M a.txt\0A copy.txt\0  a.txt\0? new file\0", 37);
    ksHgReadStatusPrint0(plain, rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].path, "copy.txt");
    EXPECT_EQ(rows[2].letter, '?');
    EXPECT_EQ(rows[2].path, "new file");
}

// Two names that print alike, one of them not UTF-8, stay two states, and
// each reaches hg as its own bytes.
TEST(HgScan, NamesThatAreNotUtf8StayDistinct) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("base.txt"), "b\n");
    fx.commitAll(repo, QStringLiteral("base"));
    const QByteArray raw("bad\xff.txt"), lookalike("bad\xef\xbf\xbd.txt");
    for (const auto &[name, text] : {std::pair{raw, "raw\n"}, std::pair{lookalike, "look-alike\n"}}) {
        const QByteArray path = QFile::encodeName(repo) + '/' + name;
        FILE *f = std::fopen(path.constData(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    }
    auto project = fx.scanned(repo);
    const QString raw_name = ksDecodeFileName(raw), lookalike_name = ksDecodeFileName(lookalike);
    ASSERT_NE(raw_name, lookalike_name);
    for (const QString &name : {raw_name, lookalike_name}) {
        ASSERT_TRUE(project->hasFileState(name));
        EXPECT_EQ(project->getHgFileState(name)->letter(), QStringLiteral("?"));
    }
    EXPECT_EQ(project->pathForHg(raw_name), QFile::encodeName(repo) + '/' + raw);
    EXPECT_EQ(project->pathForHg(lookalike_name), QFile::encodeName(repo) + '/' + lookalike);
    EXPECT_EQ(project->pathForKs(raw), raw_name);
    // Added by its own bytes, the look-alike stays as it was.
    project->cmdAdd(raw_name);
    project->updateState(QStringLiteral("."));
    EXPECT_EQ(project->getHgFileState(raw_name)->letter(), QStringLiteral("A"));
    EXPECT_EQ(project->getHgFileState(lookalike_name)->letter(), QStringLiteral("?"));
    EXPECT_EQ(project->getHgFileState(raw_name)->getTextLinesWorking(), QStringList{QStringLiteral("raw")});
    EXPECT_EQ(project->getHgFileState(lookalike_name)->getTextLinesWorking(),
              QStringList{QStringLiteral("look-alike")});
}

TEST(HgScan, CountsAcrossScansAndCommits) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("a.txt"), "b\n");
    auto project = fx.project(repo);
    EXPECT_EQ(project->numModifiedFiles(), 0);
    auto before = project->hgTree();
    for (int i = 0; i < 2; ++i) {
        project->updateState(QStringLiteral("."));
        EXPECT_EQ(project->numModifiedFiles(), 1);
    }
    // Each scan publishes new objects; the old ones still answer for theirs.
    EXPECT_NE(before, project->hgTree());
    auto state = project->getHgFileState(QStringLiteral("a.txt"));
    fx.hg(repo, L({"commit", "-q", "-m", "second"}));
    project->updateState(QStringLiteral("."));
    EXPECT_EQ(project->numModifiedFiles(), 0);
    EXPECT_EQ(state->letter(), QStringLiteral("M"));
    EXPECT_EQ(project->getHgFileState(QStringLiteral("a.txt"))->letter(), QStringLiteral("C"));
}

TEST(HgScan, AProjectWhoseFolderIsGone) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("a.txt"), "b\n");
    auto project = fx.scanned(repo);
    ASSERT_EQ(project->numModifiedFiles(), 1);
    ASSERT_TRUE(QDir(repo).removeRecursively());
    project->updateState(QStringLiteral("."));
    EXPECT_FALSE(project->hasFileState(QStringLiteral("a.txt")));
    EXPECT_TRUE(project->hgTree()->getAllFileNames().isEmpty());
    EXPECT_EQ(project->numModifiedFiles(), 1);
}

TEST(HgScan, AFolderThatIsNoRepositoryKeepsThePreviousScan) {
    KsHgFixture fx;
    const QString folder = fx.root() + QStringLiteral("/plain");
    QDir().mkpath(folder);
    auto project = fx.project(folder);
    auto before = project->scan();
    EXPECT_THROW(project->updateState(QStringLiteral(".")), KsHgServerError);
    EXPECT_EQ(project->scan(), before);
    // The next use tries again.
    fx.hg(folder, L({"init"}));
    EXPECT_NO_THROW(project->updateState(QStringLiteral(".")));
}

TEST(HgScan, TextsOfAFile) {
    KsHgFixture fx;
    const QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("t.txt"), "one\r\ntwo\r\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("t.txt"), "one\r\ntwo\nthree\n\n");
    auto project = fx.scanned(repo);
    auto state = project->getHgFileState(QStringLiteral("t.txt"));
    EXPECT_EQ(state->getTextLinesWorking(), L({"one", "two", "three", ""}));
    // A revision's lines keep their carriage returns.
    EXPECT_EQ(state->getTextLinesHead(), L({"one\r", "two\r"}));
    // HEAD is the working copy's parent, not tip: after an update to an
    // older revision the texts still match what the working file is based on.
    fx.write(repo, QStringLiteral("t.txt"), "newer\n");
    fx.commitAll(repo, QStringLiteral("newer"));
    fx.hg(repo, L({"update", "-q", "0"}));
    project->updateState(QStringLiteral("."));
    EXPECT_EQ(project->getHgFileState(QStringLiteral("t.txt"))->getTextLinesHead(), L({"one\r", "two\r"}));
    EXPECT_EQ(project->getTextLinesForRevision(QStringLiteral("t.txt"), QStringLiteral("1")), L({"newer"}));
}
