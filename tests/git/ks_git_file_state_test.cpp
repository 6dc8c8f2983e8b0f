// File states and trees of the status scan against real repositories.
#include "git/ks_git_project.h"
#include "tests/support/ks_test_util.h"

#include "shell/ks_scm_table_model.h"
#include "tests/support/ks_git_fixture.h"

#include "foundation/ks_read_file.h"

#include <QAbstractItemModelTester>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Setup = std::function<void(KsGitFixture &, const QString &)>;

// One row of the table below: `setup` changes a fresh base repository, then the state of `path` is
// compared with the rest. `staged` and `unstaged` are the status letters of the two sides, empty
// for no change there. The flags are filled by position, so keep their order: three for the kind,
// four for the actions, three for the diffs.
struct StateCase {
    const char *what;
    Setup setup;
    const char *path;
    const char *staged;
    const char *unstaged;
    bool controlled, uncontrolled, ignored;
    bool can_commit, can_stage, can_unstage, can_revert;
    bool diff_head_staged, diff_staged_working, diff_head_working;
};

// A working copy with one commit: tracked.txt, sub/deep.txt and an ignore file.
QString baseRepo(KsGitFixture &fx) {
    // The rows rely on these files: tracked.txt is the one they change, sub stands for a folder,
    // and the *.log rule makes build.log ignored.
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("tracked.txt"), "one\ntwo\n");
    fx.write(repo, QStringLiteral("sub/deep.txt"), "deep\n");
    fx.write(repo, QStringLiteral(".gitignore"), "*.log\n");
    fx.commitAll(repo, QStringLiteral("base"));
    return repo;
}

TEST(GitFileState, EdgeCasesAgainstRealRepositories) {
    // A flag left out at the end of a row silently becomes false, so a new field needs a value in
    // every row where it should be true.
    const std::vector<StateCase> cases = {
        {"unchanged", [](KsGitFixture &, const QString &) {}, "tracked.txt", "", "", true, false, false, false, false,
         false, false, false, false, false},
        {"staged new, then modified",
         [](KsGitFixture &fx, const QString &r) {
             fx.write(r, QStringLiteral("new.txt"), "first\n");
             fx.git(r, ks_test::L({"add", "new.txt"}));
             // The index keeps "first" while the disk has two lines, hence A on one side and M on
             // the other. HEAD has no such file, and of the diffs only HEAD against working is
             // offered; its old side is checked in
             // StagedNewThenModifiedDiffsAgainstTheIndexContent.
             fx.write(r, QStringLiteral("new.txt"), "first\nsecond\n");
         },
         "new.txt", "A", "M", true, false, false, true, true, true, true, false, false, true},
        {"staged modified and modified again",
         [](KsGitFixture &fx, const QString &r) {
             fx.write(r, QStringLiteral("tracked.txt"), "one\ntwo\nthree\n");
             fx.git(r, ks_test::L({"add", "tracked.txt"}));
             // HEAD, index and disk now hold two, three and four lines. All three pairs differ, so
             // this row expects all three diffs.
             fx.write(r, QStringLiteral("tracked.txt"), "one\ntwo\nthree\nfour\n");
         },
         "tracked.txt", "M", "M", true, false, false, true, true, true, true, true, true, true},
        {"staged modified",
         [](KsGitFixture &fx, const QString &r) {
             fx.write(r, QStringLiteral("tracked.txt"), "one\n");
             // Nothing is written after the add, so index and disk agree. Only HEAD against staged
             // is offered, and there is nothing left to stage.
             fx.git(r, ks_test::L({"add", "tracked.txt"}));
         },
         "tracked.txt", "M", "", true, false, false, true, false, true, true, true, false, false},
        {"modified in the working tree",
         [](KsGitFixture &fx, const QString &r) { fx.write(r, QStringLiteral("tracked.txt"), "changed\n"); },
         "tracked.txt", "", "M", true, false, false, false, true, false, true, false, false, true},
        {"deleted in the working tree",
         [](KsGitFixture &, const QString &r) { QFile::remove(r + QStringLiteral("/tracked.txt")); }, "tracked.txt", "",
         "D", true, false, false, false, true, false, true, false, false, false},
        {"deleted and staged",
         [](KsGitFixture &fx, const QString &r) {
             // git rm takes the file out of the index and off the disk together, so the D is on
             // the staged side. The row above, which only removes the file from disk, has it on
             // the unstaged side.
             fx.git(r, ks_test::L({"rm", "-q", "tracked.txt"}));
         },
         "tracked.txt", "D", "", true, false, false, true, false, true, true, false, false, false},
        {"untracked", [](KsGitFixture &fx, const QString &r) { fx.write(r, QStringLiteral("loose.txt"), "x\n"); },
         "loose.txt", "", "", false, true, false, false, true, false, false, false, false, false},
        {"ignored", [](KsGitFixture &fx, const QString &r) { fx.write(r, QStringLiteral("build.log"), "x\n"); },
         "build.log", "", "", false, false, true, false, false, false, false, false, false, false},
        {"a folder", [](KsGitFixture &, const QString &) {}, "sub", "", "", false, false, true, false, false, false,
         false, false, false, false},
        {"renamed: the new path",
         [](KsGitFixture &fx, const QString &r) {
             // git mv stages the move with the content unchanged, so the new path gets R and none
             // of the diffs.
             fx.git(r, ks_test::L({"mv", "tracked.txt", "moved.txt"}));
         },
         "moved.txt", "R", "", true, false, false, true, false, true, true, false, false, false},
        {"renamed, then a new file at the old path",
         [](KsGitFixture &fx, const QString &r) {
             fx.git(r, ks_test::L({"mv", "tracked.txt", "moved.txt"}));
             // The old path is now both the source of the staged rename and a file git does not
             // track. Its state must describe the file on disk: uncontrolled, and open to staging
             // only.
             fx.write(r, QStringLiteral("tracked.txt"), "new\n");
         },
         "tracked.txt", "", "", false, true, false, false, true, false, false, false, false, false},
        {"a name with blanks, a line end and accents",
         [](KsGitFixture &fx, const QString &r) {
             // Git quotes such names in its ordinary line output, and reading that output line by
             // line would split this one in two. The path has to come back exactly as it was
             // written.
             fx.write(r, QStringLiteral("sp ace\nnl \u00e9t\u00e9.txt"), "x\n");
             fx.git(r, ks_test::L({"add", "-A"}));
         },
         "sp ace\nnl \u00e9t\u00e9.txt", "A", "", true, false, false, true, false, true, true, false, false, false},
    };
    for (const StateCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has its own fixture and repository, so no setup sees what another left behind.
        KsGitFixture fx;
        QString repo = baseRepo(fx);
        c.setup(fx, repo);
        auto project = fx.scanned(repo);
        const QString path = QString::fromUtf8(c.path);
        // A tree node answers for an unknown name with a blank state that is ignored and not
        // controlled, much like the ignored and folder rows. This check makes sure the scan really
        // listed the path.
        ASSERT_TRUE(project->hasFileState(path));
        auto s = project->getGitFileState(path);
        // Answers that do not depend on which question came first.
        EXPECT_EQ(s->canCommit(), c.can_commit);
        EXPECT_EQ(s->canStage(), c.can_stage);
        EXPECT_EQ(s->canUnstage(), c.can_unstage);
        EXPECT_EQ(s->getStagedAbbreviatedStatus(), QString::fromUtf8(c.staged));
        EXPECT_EQ(s->getUnstagedAbbreviatedStatus(), QString::fromUtf8(c.unstaged));
        EXPECT_EQ(s->isControlled(), c.controlled);
        EXPECT_EQ(s->isUncontrolled(), c.uncontrolled);
        EXPECT_EQ(s->isIgnored(), c.ignored);
        EXPECT_EQ(s->canRevert(), c.can_revert);
        EXPECT_EQ(s->canDiffHeadVsStaged(), c.diff_head_staged);
        EXPECT_EQ(s->canDiffStagedVsWorking(), c.diff_staged_working);
        EXPECT_EQ(s->canDiffHeadVsWorking(), c.diff_head_working);
    }
}

// Covers how content becomes lines in the working, staged and HEAD versions. Every file is written
// before the single scan, and only crlf.txt and staged.txt are in the commit.
TEST(GitFileState, TextLinesOfEachVersion) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("crlf.txt"), "a\r\nb\r\n");
    fx.write(repo, QStringLiteral("staged.txt"), "s1\ns2\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("crlf.txt"), "a\r\nb\r\nc\r\n");
    fx.write(repo, QStringLiteral("staged.txt"), "s1\ns2\ns3\n");
    fx.git(repo, ks_test::L({"add", "staged.txt"}));
    // This leaves three versions: two lines in HEAD, three in the index and four on disk. The last
    // line has no line end, so the count of 4 below also shows that an unfinished line is kept.
    fx.write(repo, QStringLiteral("staged.txt"), "s1\ns2\ns3\ns4");
    fx.write(repo, QStringLiteral("lf.txt"), "a\nb\nc\n");
    // Only CR separates these lines, and the last one has no line end at all.
    fx.write(repo, QStringLiteral("cr.txt"), "a\rb\rc");
    fx.write(repo, QStringLiteral("empty.txt"), "");
    fx.write(repo, QStringLiteral("one.txt"), "only");
    fx.write(repo, QStringLiteral("latin1.txt"), "caf\xe9\n");
    // The explicit length keeps the bytes after the NUL; without it the array would hold just "a".
    fx.write(repo, QStringLiteral("nul.dat"), QByteArray("a\0b\n", 4));
    auto p = fx.scanned(repo);

    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // CRLF, LF and CR endings all give the same three lines for a file on disk, and a line end at
    // the close of the file adds no empty fourth line.
    EXPECT_EQ(p->getGitFileState(QStringLiteral("crlf.txt"))->getTextLinesWorking(), abc);
    EXPECT_EQ(p->getGitFileState(QStringLiteral("lf.txt"))->getTextLinesWorking(), abc);
    EXPECT_EQ(p->getGitFileState(QStringLiteral("cr.txt"))->getTextLinesWorking(), abc);
    // A blob splits at LF only.
    EXPECT_EQ(p->getGitFileState(QStringLiteral("crlf.txt"))->getTextLinesHead(),
              (QStringList{QStringLiteral("a\r"), QStringLiteral("b\r")}));
    // Empty content gives no lines at all, not one empty line.
    EXPECT_TRUE(p->getGitFileState(QStringLiteral("empty.txt"))->getTextLinesWorking().isEmpty());
    EXPECT_EQ(p->getGitFileState(QStringLiteral("one.txt"))->getTextLinesWorking(),
              QStringList{QStringLiteral("only")});
    // Another encoding is text, read byte for byte; a NUL byte makes none.
    EXPECT_EQ(p->getGitFileState(QStringLiteral("latin1.txt"))->getTextLinesWorking(),
              QStringList{QString::fromLatin1("caf\xe9")});
    // The NUL is the second byte, so it falls within the first bytes that decide what is text. The
    // error has its own type, which lets a caller tell such content from a failed read.
    EXPECT_THROW(p->getGitFileState(QStringLiteral("nul.dat"))->getTextLinesWorking(), KsNotTextError);

    auto staged = p->getGitFileState(QStringLiteral("staged.txt"));
    EXPECT_EQ(staged->getTextLinesHead(), (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_EQ(staged->getTextLinesStaged(),
              (QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("s3")}));
    EXPECT_EQ(staged->getTextLinesWorking().size(), 4);
    // Asking by the name HEAD gives the same two lines as getTextLinesHead, untouched by the
    // staged or working changes.
    EXPECT_EQ(staged->getTextLinesForCommit(QStringLiteral("HEAD")),
              (QStringList{QStringLiteral("s1"), QStringLiteral("s2")}));
    // No blob, no lines: a programming error, not a crash.
    EXPECT_THROW(p->getGitFileState(QStringLiteral("lf.txt"))->getTextLinesHead(), KsError);
}

// For a file that HEAD does not have, the head lines come from the index. Here they are "first"
// alone, so the diff against the working file shows just "second" as added.
TEST(GitFileState, StagedNewThenModifiedDiffsAgainstTheIndexContent) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("base.txt"), "b\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("new.txt"), "first\n");
    fx.git(repo, ks_test::L({"add", "new.txt"}));
    fx.write(repo, QStringLiteral("new.txt"), "first\nsecond\n");
    auto p = fx.scanned(repo);
    auto s = p->getGitFileState(QStringLiteral("new.txt"));
    ASSERT_TRUE(s->canDiffHeadVsWorking());
    EXPECT_EQ(s->getTextLinesHead(), QStringList{QStringLiteral("first")});
    // A state outlives its project safely: its blobs can no longer be read.
    p.reset();
    // The same call returned lines before the reset, so the state does not keep them: reading them
    // depends on the project still being there.
    EXPECT_THROW(s->getTextLinesHead(), KsError);
}

// Builds one repository with plain, empty, nested and looping folders, then checks the nested
// tree, the flat tree and what a rescan does to a tree already handed out.
TEST(GitProjectScan, TreesOfFoldersAndFiles) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("top.txt"), "t\n");
    fx.write(repo, QStringLiteral("one/file.txt"), "f\n");
    fx.write(repo, QStringLiteral("one/two/deeper.txt"), "d\n");
    // Git does not record empty folders, so this entry can only come from walking the disk.
    QDir().mkpath(repo + QStringLiteral("/empty"));
    fx.commitAll(repo, QStringLiteral("base"));
    // A nested repository is walked like any folder.
    QString nested = repo + QStringLiteral("/nested");
    QDir().mkpath(nested);
    fx.git(nested, ks_test::L({"init", "-q"}));
    fx.write(nested, QStringLiteral("inner.txt"), "i\n");
    // A link back up must not make the walk endless.
    ASSERT_TRUE(QFile::link(repo, repo + QStringLiteral("/one/loop")));
    ASSERT_TRUE(QFile::link(repo + QStringLiteral("/one"), repo + QStringLiteral("/one/two/up")));
    auto p = fx.scanned(repo);
    auto tree = p->gitTree();
    EXPECT_EQ(tree->name(), QStringLiteral("test"));
    EXPECT_EQ(tree->relativePath(), QStringLiteral("."));
    EXPECT_FALSE(tree->isByPath());
    QStringList top = tree->getAllFileNames();
    for (const char *name : {"top.txt", "one", "empty", "nested"})
        EXPECT_TRUE(top.contains(QString::fromUtf8(name))) << name;
    // The root's own .git folder is left out, while the one inside "nested" is listed further
    // down.
    EXPECT_FALSE(top.contains(QStringLiteral(".git")));
    // An empty folder is a file entry only; a folder with entries is both.
    EXPECT_FALSE(tree->hasFolder(QStringLiteral("empty")));
    ASSERT_TRUE(tree->hasFolder(QStringLiteral("one")));
    auto one = tree->getGitFolder(QStringLiteral("one"));
    EXPECT_EQ(one->relativePath(), QStringLiteral("one"));
    EXPECT_EQ(one->absolutePath(), repo + QStringLiteral("/one"));
    auto two = one->getGitFolder(QStringLiteral("two"));
    EXPECT_TRUE(two->getAllFileNames().contains(QStringLiteral("deeper.txt")));
    // A folder node is asked by bare name, yet the state it returns carries the path from the root
    // of the repository.
    EXPECT_EQ(two->getGitStatusEntry(QStringLiteral("deeper.txt"))->relativePath(),
              QStringLiteral("one/two/deeper.txt"));
    ASSERT_TRUE(tree->hasFolder(QStringLiteral("nested")));
    EXPECT_TRUE(tree->getGitFolder(QStringLiteral("nested"))->getAllFileNames().contains(QStringLiteral(".git")));
    // The loop links are listed; what is below them is walked only as far as
    // it does not lead back up.
    EXPECT_TRUE(p->hasFileState(QStringLiteral("one/loop")));
    // The link leads to the root, where top.txt exists, so a walk that followed it would list this
    // path. The same holds for file.txt below "up".
    EXPECT_FALSE(p->hasFileState(QStringLiteral("one/loop/top.txt")));
    EXPECT_TRUE(p->hasFileState(QStringLiteral("one/two/up")));
    EXPECT_FALSE(p->hasFileState(QStringLiteral("one/two/up/file.txt")));

    auto flat = p->gitFlatTree();
    // The flat tree has one level, and its names are whole relative paths.
    EXPECT_TRUE(flat->isByPath());
    EXPECT_TRUE(flat->getAllFileNames().contains(QStringLiteral("one/two/deeper.txt")));
    EXPECT_EQ(flat->getGitStatusEntry(QStringLiteral("one/two/deeper.txt"))->relativePath(),
              QStringLiteral("one/two/deeper.txt"));

    // Nodes answer for their own scan; a name the scan does not know gets a
    // blank state.
    auto blank = tree->getGitStatusEntry(QStringLiteral("no-such.txt"));
    EXPECT_TRUE(blank->isIgnored());
    EXPECT_FALSE(blank->isControlled());
    EXPECT_TRUE(blank->getStagedAbbreviatedStatus().isEmpty());
    QFile::remove(repo + QStringLiteral("/top.txt"));
    p->updateState(QStringLiteral("."));
    EXPECT_TRUE(tree->getGitStatusEntry(QStringLiteral("top.txt"))->isControlled());
    // The D appears after the rescan because the file was removed after the first scan; the tree
    // taken earlier stays as it was.
    EXPECT_EQ(p->getGitFileState(QStringLiteral("top.txt"))->getUnstagedAbbreviatedStatus(), QStringLiteral("D"));
    // A rescan makes a new tree object, so a node fetched before it is not the current one.
    EXPECT_NE(p->gitTree(), tree);
    // The two trees count as equal although top.txt has since been deleted from disk, so a changed
    // file state alone does not make them differ.
    EXPECT_FALSE(p->gitTree()->isNotEqual(*tree));
}

// With a separate git directory, .git in the working copy is a small file that points to the
// store. Unlike a .git folder in the root, it is listed.
TEST(GitProjectScan, AGitFileInTheRootIsListed) {
    KsGitFixture fx;
    QString repo = fx.root() + QStringLiteral("/wt");
    QDir().mkpath(repo);
    // The relative path puts the store beside "wt", outside the folder that is scanned.
    fx.git(repo, ks_test::L({"init", "-q", "--separate-git-dir", "../store.git"}));
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    auto p = fx.scanned(repo);
    EXPECT_TRUE(p->hasFileState(QStringLiteral(".git")));
    EXPECT_TRUE(p->getGitFileState(QStringLiteral("a.txt"))->isUncontrolled());
}

TEST(GitProjectScan, RenameReportAndCounts) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("dir/a.txt"), "same content of some length\n");
    fx.write(repo, QStringLiteral("m.txt"), "m\n");
    fx.write(repo, QStringLiteral("d.txt"), "d\n");
    fx.commitAll(repo, QStringLiteral("base"));
    // From here on the repository collects one change of each sort: a rename, a modification and a
    // new file staged, then a deletion and an untracked file left unstaged.
    fx.git(repo, ks_test::L({"mv", "dir/a.txt", "dir/b.txt"}));
    fx.write(repo, QStringLiteral("m.txt"), "m2\n");
    fx.git(repo, ks_test::L({"add", "m.txt"}));
    fx.write(repo, QStringLiteral("n.txt"), "n\n");
    fx.git(repo, ks_test::L({"add", "n.txt"}));
    QFile::remove(repo + QStringLiteral("/d.txt"));
    fx.write(repo, QStringLiteral("u.txt"), "u\n");
    auto p = fx.scanned(repo);
    using Staged = std::tuple<QString, QString, std::optional<QString>>;
    // The third value is the new path and is set for the rename alone. The rename is reported
    // under its old path, dir/a.txt.
    EXPECT_EQ(
        p->getReportStagedFiles(),
        (std::vector<Staged>{{QStringLiteral("Renamed"), QStringLiteral("dir/a.txt"), QStringLiteral("dir/b.txt")},
                             {QStringLiteral("Modified"), QStringLiteral("m.txt"), std::nullopt},
                             {QStringLiteral("New file"), QStringLiteral("n.txt"), std::nullopt}}));
    // Despite its name, this report also holds unstaged changes to tracked files, here the
    // deletion of d.txt.
    EXPECT_EQ(p->getReportUntrackedFiles(),
              (std::vector<std::pair<QString, QString>>{{QStringLiteral("Deleted"), QStringLiteral("d.txt")},
                                                        {QStringLiteral("New file"), QStringLiteral("u.txt")}}));
    // The rename counts once, not as a deletion plus an addition, so with m.txt and n.txt the
    // total is 3.
    EXPECT_EQ(p->numStagedFiles(), 3);
    // Only d.txt counts here: the staged files have no further change and the untracked u.txt is
    // left out.
    EXPECT_EQ(p->numModifiedFiles(), 1);
    auto b = p->getGitFileState(QStringLiteral("dir/b.txt"));
    EXPECT_EQ(b->renamedFromFilename(), QStringLiteral("dir/a.txt"));
    EXPECT_EQ(b->renamedToFilename(), QStringLiteral("dir/b.txt"));
    // m.txt is modified but not renamed, and asking it for a source is an error, not an empty
    // answer.
    EXPECT_THROW(p->getGitFileState(QStringLiteral("m.txt"))->renamedFromFilename(), KsError);
    // The old path is only the rename's source: no state, no file of its folder.
    EXPECT_FALSE(p->gitTree()->getGitFolder(QStringLiteral("dir"))->getAllFileNames().contains(QStringLiteral("a.txt")));
    EXPECT_FALSE(p->hasFileState(QStringLiteral("dir/a.txt")));
}

// Before the first commit HEAD names a branch that has no commit yet. The status, counts and
// branch names must still work, and after the commit the same project must catch up.
TEST(GitProjectScan, ARepositoryWithoutCommits) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("first.txt"), "1\n");
    fx.write(repo, QStringLiteral("loose.txt"), "l\n");
    fx.git(repo, ks_test::L({"add", "first.txt"}));
    auto p = fx.scanned(repo);
    EXPECT_FALSE(p->hasCommits());
    // The index against the empty tree: the first commit can be made.
    auto first = p->getGitFileState(QStringLiteral("first.txt"));
    EXPECT_EQ(first->getStagedAbbreviatedStatus(), QStringLiteral("A"));
    EXPECT_TRUE(first->canCommit());
    EXPECT_EQ(p->numStagedFiles(), 1);
    // loose.txt is untracked, so it does not count as modified.
    EXPECT_EQ(p->numModifiedFiles(), 0);
    EXPECT_FALSE(p->canPush());
    EXPECT_FALSE(p->canPull());
    EXPECT_TRUE(p->getUnpushedCommits().empty());
    EXPECT_EQ(p->getBranchName(), QStringLiteral("main"));
    // The branch is listed although git has no ref for it until a commit exists.
    EXPECT_EQ(p->getAllBranchNames(), QStringList{QStringLiteral("main")});
    // There is nothing for HEAD to resolve to, so the git command fails; hasCommits is the
    // question to ask first.
    EXPECT_THROW(p->getHeadCommit(), KsGitCommandError);

    KsGitCommit c = p->cmdCommit(QStringLiteral("first"));
    EXPECT_EQ(c.toString(), fx.gitText(repo, ks_test::L({"rev-parse", "HEAD"})));
    // Git ends a commit message with a line end, hence the trim.
    EXPECT_EQ(c.message.trimmed(), QStringLiteral("first"));
    // A commit changes the index, so the scan made before it is out of date. cmdCommit only marks
    // this; the states are current again after saveChanges.
    EXPECT_TRUE(p->isIndexStale());
    p->saveChanges();
    EXPECT_FALSE(p->isIndexStale());
    EXPECT_TRUE(p->getGitFileState(QStringLiteral("first.txt"))->getStagedAbbreviatedStatus().isEmpty());
    EXPECT_TRUE(p->getGitFileState(QStringLiteral("loose.txt"))->isUncontrolled());
}

// Two ways of having no repository are kept apart: a folder that vanished empties the project
// quietly, while a folder that exists but is no repository makes the scan throw.
TEST(GitProjectScan, FolderGoneOrNotARepository) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, QStringLiteral("a.txt"), "a\n");
    fx.commitAll(repo, QStringLiteral("base"));
    auto p = fx.scanned(repo);
    EXPECT_TRUE(p->hasFileState(QStringLiteral("a.txt")));
    ASSERT_TRUE(QDir(repo).removeRecursively());
    // The file was known before the folder went, so the two checks after this show that the rescan
    // drops the old entries.
    EXPECT_NO_THROW(p->updateState(QStringLiteral(".")));
    EXPECT_FALSE(p->hasFileState(QStringLiteral("a.txt")));
    EXPECT_TRUE(p->gitTree()->getAllFileNames().isEmpty());

    QString plain = fx.root() + QStringLiteral("/plain");
    QDir().mkpath(plain);
    auto q = fx.project(plain);
    EXPECT_THROW(q->updateState(QStringLiteral(".")), KsGitRepositoryError);
    // A project with no file at all has a flat tree that is not by path.
    EXPECT_FALSE(q->gitFlatTree()->isByPath());
    EXPECT_EQ(q->gitTree()->name(), QStringLiteral("test"));
}

}  // namespace

namespace {

// A rescan makes a new state object for every path; the file table still
// marks only the row whose state changed.
TEST(GitProjectScan, RescanMarksOnlyChangedRowsInTheFileTable) {
    // Three equal files are committed and one is then changed, so an update that covers too many
    // rows shows up by name.
    KsGitFixture fx;
    QString repo = fx.newRepo();
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        fx.write(repo, QString::fromUtf8(name), "x\n");
    fx.commitAll(repo, QStringLiteral("base"));
    auto project = fx.scanned(repo);
    KsScmTableModel model(nullptr);
    // The tester watches the model's signals throughout and stops the test program at the first
    // inconsistent one.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The table is filled before the signal is connected, so `changed` holds only what a refresh
    // announces.
    model.setScmProjectTreeNode(project->gitTree());
    QStringList changed;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&](const QModelIndex &top, const QModelIndex &bottom) {
        // A signal covers a range of rows, and each row in it is recorded. One signal from a.txt
        // to c.txt would therefore fail the check even though b.txt is within it.
        for (int r = top.row(); r <= bottom.row(); ++r)
            changed << model.entryAt(r).name;
    });

    fx.write(repo, QStringLiteral("b.txt"), "changed\n");
    project->updateState(QStringLiteral("."));
    // The scan alone does not reach the table: it has to be given the new tree, which it compares
    // with the rows it already shows.
    model.refreshTable(project->gitTree());
    EXPECT_EQ(changed, QStringList{QStringLiteral("b.txt")});

    // The same scan again: nothing to announce.
    changed.clear();
    project->updateState(QStringLiteral("."));
    model.refreshTable(project->gitTree());
    EXPECT_TRUE(changed.isEmpty()) << changed.join(u' ').toStdString();
}

}  // namespace
