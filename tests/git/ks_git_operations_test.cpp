// Working-copy operations of a git project against real repositories.
#include "git/ks_git_project.h"
#include "tests/support/ks_test_util.h"

#include "tests/support/ks_git_fixture.h"
#include "tests/support/ks_log_capture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Splits the NUL-separated output of git's -z options into names. The terminating NUL leaves an
// empty last part, which is dropped: "b\0a\0" splits into "b", "a" and "", and the result is {"a",
// "b"}. With -z git doesn't quote unusual names, so they can be compared as they are.
QStringList nulList(const QByteArray &out) {
    QStringList list;
    for (const QByteArray &part : out.split('\0'))
        if (!part.isEmpty())
            list.append(QString::fromUtf8(part));
    // Sorted so that the expected lists don't depend on the order git prints in. A name sorts
    // before the same name with a suffix, which the rename checks rely on.
    list.sort();
    return list;
}

// googletest builds a new fixture object for each test, so no repository state is carried from one
// test to the next. The helpers ask git itself rather than the project, so a wrong state kept in
// the project can't confirm itself.
class GitOperations : public ::testing::Test {
protected:
    KsGitFixture fx;
    // Members are initialised in declaration order and this one calls into fx, so it has to stay
    // below it.
    QString repo = fx.newRepo();

    // Compares the index with HEAD. --no-renames makes a staged rename show up as two paths, the
    // deleted old one and the added new one, instead of the new one alone.
    QStringList staged() const {
        return nulList(fx.git(repo, ks_test::L({"diff", "--cached", "--no-renames", "--name-only", "-z"})));
    }
    // Compares the working tree with the index, so untracked files don't appear here.
    QStringList unstaged() const { return nulList(fx.git(repo, ks_test::L({"diff", "--name-only", "-z"}))); }
    QStringList untracked() const {
        return nulList(fx.git(repo, ks_test::L({"ls-files", "--others", "--exclude-standard", "-z"})));
    }
};

// Names that git would read as patterns or options if they reached it as
// anything but literal paths after "--".
const QStringList kHostile{QStringLiteral("a?"),    QStringLiteral("*"),    QStringLiteral("-n"),
                           QStringLiteral("--all"), QStringLiteral("[ab]"), QStringLiteral(":(glob)x")};
// Plain names that the hostile ones would hit if read as patterns: "a?" matches "ab", "[ab]"
// matches "a" and "b", and "*" matches them all. A command that expands its argument therefore
// changes a decoy and is noticed.
const QStringList kDecoys{QStringLiteral("ab"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("zz")};

// Takes each hostile name through stage, unstage, revert, rename and delete. The order matters:
// each step starts from what the one before left, and the hard resets bring index and tree back to
// the base commit.
TEST_F(GitOperations, HostileNamesAreStagedUnstagedRevertedRenamedAndDeletedAlone) {
    for (const QString &name : kHostile)
        fx.write(repo, name, "base\n");
    for (const QString &name : kDecoys)
        fx.write(repo, name, "base\n");
    fx.commitAll(repo, QStringLiteral("base"));
    for (const QString &name : kHostile) {
        SCOPED_TRACE(name.toStdString());
        // All ten files are modified, not only the one under test, so a command that reaches
        // beyond its path shows up in the staged or unstaged list.
        for (const QString &n : kHostile + kDecoys)
            fx.write(repo, n, "changed\n");
        auto p = fx.scanned(repo);

        p->cmdStage(name);
        EXPECT_TRUE(p->isIndexStale());
        EXPECT_EQ(staged(), QStringList{name});

        // No ref called "ignored" is created here, so the check below passes only if the first
        // argument has no influence on the unstage.
        p->cmdUnstage(QStringLiteral("ignored"), name);
        EXPECT_TRUE(staged().isEmpty());

        // Rescans so that the state handed to cmdRevert describes the file after the unstage, when
        // its change is in the working tree only.
        p->updateState(QStringLiteral("."));
        p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(name));
        EXPECT_EQ(fx.read(repo, name), QByteArray("base\n"));
        // Six hostile names and four decoys make ten changed files; with one reverted, nine must
        // still be modified.
        EXPECT_EQ(unstaged().size(), kHostile.size() + kDecoys.size() - 1);

        p->updateState(QStringLiteral("."));
        p->cmdRename(name, name + QStringLiteral(".moved"));
        // Only the rename may be staged. The other nine files still have unstaged changes, and
        // they would be listed here if the command had added them too.
        EXPECT_EQ(staged(), (QStringList{name, name + QStringLiteral(".moved")}));
        fx.git(repo, ks_test::L({"reset", "-q", "--hard"}));
        // A leftover .moved file would be untracked and stay on disk for the later rounds, so it
        // is removed whatever the reset did.
        QFile::remove(repo + u'/' + name + QStringLiteral(".moved"));

        p->updateState(QStringLiteral("."));
        p->cmdDelete(name);
        EXPECT_FALSE(fx.exists(repo, name));
        // For "*" read as a pattern the deletion would take the decoys along.
        for (const QString &other : kDecoys)
            EXPECT_TRUE(fx.exists(repo, other));
        fx.git(repo, ks_test::L({"reset", "-q", "--hard"}));
    }
}

// git mv refuses a source it doesn't track, so these renames have to be done on the file system.
// The empty staged list afterwards shows that none of the files was added to the index on the way.
TEST_F(GitOperations, HostileUntrackedNamesAreRenamedOnDisk) {
    fx.write(repo, QStringLiteral("keep"), "k\n");
    fx.commitAll(repo, QStringLiteral("base"));
    for (const QString &name : kHostile)
        fx.write(repo, name, "new\n");
    // One scan serves all six renames; the test asks for no rescan between them.
    auto p = fx.scanned(repo);
    for (const QString &name : kHostile)
        p->cmdRename(name, name + QStringLiteral("-2"));
    for (const QString &name : kHostile) {
        EXPECT_FALSE(fx.exists(repo, name)) << name.toStdString();
        EXPECT_EQ(fx.read(repo, name + QStringLiteral("-2")), QByteArray("new\n"));
    }
    EXPECT_TRUE(staged().isEmpty());
    // Renaming onto an existing file is refused rather than overwriting it.
    fx.write(repo, QStringLiteral("loose"), "loose\n");
    // "loose" was written after the scan, so the project needs another one before it is asked to
    // rename it.
    p->updateState(QStringLiteral("."));
    p->cmdRename(QStringLiteral("loose"), QStringLiteral("a?-2"));
    EXPECT_EQ(fx.read(repo, QStringLiteral("a?-2")), QByteArray("new\n"));
    EXPECT_TRUE(fx.exists(repo, QStringLiteral("loose")));
    // A tracked file onto a folder's name: git would move it into the folder.
    fx.write(repo, QStringLiteral("folder/inside"), "i\n");
    p->updateState(QStringLiteral("."));
    // "keep" is the only committed file in this test. A move into the folder would show as
    // folder/keep on disk and as a staged change, so both are checked besides the unchanged
    // content.
    p->cmdRename(QStringLiteral("keep"), QStringLiteral("folder"));
    EXPECT_EQ(fx.read(repo, QStringLiteral("keep")), QByteArray("k\n"));
    EXPECT_FALSE(fx.exists(repo, QStringLiteral("folder/keep")));
    EXPECT_TRUE(staged().isEmpty());
}

// The file has three different contents: "head" in HEAD, "staged" in the index and "working" on
// disk. The first revert drops only the staged one, the second brings the file back to HEAD, so it
// takes two calls to lose the working copy's text.
TEST_F(GitOperations, RevertOfAStagedAndModifiedFileTwice) {
    fx.write(repo, QStringLiteral("f.txt"), "head\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("f.txt"), "staged\n");
    fx.git(repo, ks_test::L({"add", "f.txt"}));
    fx.write(repo, QStringLiteral("f.txt"), "working\n");
    auto p = fx.scanned(repo);
    // What the actions pass for a staged file also changed in the tree.
    p->cmdRevert(QStringLiteral("--"), *p->getGitFileState(QStringLiteral("f.txt")));
    EXPECT_EQ(fx.read(repo, QStringLiteral("f.txt")), QByteArray("working\n"));
    EXPECT_TRUE(staged().isEmpty());
    // The state must be fetched again after saveChanges, since the next revert is decided on what
    // the first one left: nothing staged, still modified on disk.
    p->saveChanges();
    auto s = p->getGitFileState(QStringLiteral("f.txt"));
    // A null QString compares equal to an empty one, so either passes as "no staged status".
    EXPECT_EQ(s->getStagedAbbreviatedStatus(), QString());
    EXPECT_EQ(s->getUnstagedAbbreviatedStatus(), QStringLiteral("M"));
    p->cmdRevert(QStringLiteral("HEAD"), *s);
    EXPECT_EQ(fx.read(repo, QStringLiteral("f.txt")), QByteArray("head\n"));
    p->saveChanges();
    EXPECT_FALSE(p->getGitFileState(QStringLiteral("f.txt"))->canRevert());
}

// Covers files that are missing on one side. A staged new file has no version in HEAD to go back
// to, so its revert takes it out of the index and leaves the content on disk as untracked.
TEST_F(GitOperations, RevertOfStagedNewDeletedAndFailedReverts) {
    fx.write(repo, QStringLiteral("old.txt"), "old\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.write(repo, QStringLiteral("new.txt"), "new\n");
    fx.git(repo, ks_test::L({"add", "new.txt"}));
    auto p = fx.scanned(repo);
    p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(QStringLiteral("new.txt")));
    EXPECT_EQ(untracked(), QStringList{QStringLiteral("new.txt")});

    // Delete only removes the file; a revert brings it back.
    p->cmdDelete(QStringLiteral("old.txt"));
    EXPECT_FALSE(fx.exists(repo, QStringLiteral("old.txt")));
    p->saveChanges();
    auto gone = p->getGitFileState(QStringLiteral("old.txt"));
    // The deletion is in the working tree only; the index still has the file, hence an unstaged
    // "D".
    EXPECT_EQ(gone->getUnstagedAbbreviatedStatus(), QStringLiteral("D"));
    p->cmdRevert(QStringLiteral("HEAD"), *gone);
    EXPECT_EQ(fx.read(repo, QStringLiteral("old.txt")), QByteArray("old\n"));

    // A failing revert is logged, not raised, and still marks the index.
    fx.git(repo, ks_test::L({"rm", "-q", "old.txt"}));
    p->saveChanges();
    auto staged_deleted = p->getGitFileState(QStringLiteral("old.txt"));
    // git rm removed the file from the index as well as from disk, so this time the deletion is a
    // staged one.
    EXPECT_TRUE(staged_deleted->isStagedDeleted());
    EXPECT_NO_THROW(p->cmdRevert(QStringLiteral("--"), *staged_deleted));
    EXPECT_TRUE(p->isIndexStale());
    // "-x" has the shape of an option and names no revision. The call must still return normally,
    // unlike cmdDelete below, which raises KsError for a path that doesn't exist.
    EXPECT_NO_THROW(p->cmdRevert(QStringLiteral("-x"), *staged_deleted));
    EXPECT_THROW(p->cmdDelete(QStringLiteral("no-such")), KsError);
}

// The rule under test: reverting a rename restores the old path, and the file at the new path is
// deleted only when its content isn't lost by that. Otherwise it stays on disk as an untracked
// file.
TEST_F(GitOperations, RevertOfARenameRemovesOnlyTheRenamedContent) {
    // The shared lines let git's similarity detection pair c.txt with d.txt: 49 common bytes out
    // of d.txt's 65 are about 75%, above git's default threshold of 50%. Shortening this text
    // could drop the pair below it.
    const QByteArray text = "line one\nline two\nline three\nline four\nline five\n";
    fx.write(repo, QStringLiteral("a.txt"), text);
    fx.write(repo, QStringLiteral("c.txt"), text + "c\n");
    fx.write(repo, QStringLiteral("e.txt"), text + "e\n");
    fx.commitAll(repo, QStringLiteral("base"));
    // A pure rename; a new file that git pairs with a deleted one; a rename
    // changed after it was staged.
    fx.git(repo, ks_test::L({"mv", "a.txt", "b.txt"}));
    fx.git(repo, ks_test::L({"rm", "-q", "c.txt"}));
    fx.write(repo, QStringLiteral("d.txt"), text + "my own new work\n");
    fx.git(repo, ks_test::L({"add", "d.txt"}));
    fx.git(repo, ks_test::L({"mv", "e.txt", "f.txt"}));
    // This edit isn't staged, so the index still has the moved content unchanged while the tree
    // has text that exists nowhere else.
    fx.write(repo, QStringLiteral("f.txt"), text + "e\nedited after the move\n");
    auto p = fx.scanned(repo);
    // Stops the test early if git didn't pair the files, because the reverts below would then not
    // be reverts of renames.
    for (const char *path : {"b.txt", "d.txt", "f.txt"})
        ASSERT_TRUE(p->getGitFileState(QString::fromUtf8(path))->isStagedRenamed()) << path;

    // b.txt is identical to the a.txt that comes back, so it can go.
    p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(QStringLiteral("b.txt")));
    EXPECT_EQ(fx.read(repo, QStringLiteral("a.txt")), text);
    EXPECT_FALSE(fx.exists(repo, QStringLiteral("b.txt")));

    // c.txt comes back from HEAD, but d.txt has a line c.txt never had, so it has to survive.
    p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(QStringLiteral("d.txt")));
    EXPECT_EQ(fx.read(repo, QStringLiteral("c.txt")), text + "c\n");
    EXPECT_EQ(fx.read(repo, QStringLiteral("d.txt")), text + "my own new work\n");

    p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(QStringLiteral("f.txt")));
    EXPECT_EQ(fx.read(repo, QStringLiteral("e.txt")), text + "e\n");
    EXPECT_EQ(fx.read(repo, QStringLiteral("f.txt")), text + "e\nedited after the move\n");

    EXPECT_TRUE(staged().isEmpty());
    // b.txt is missing from this list because it was deleted; the two files with content of their
    // own are out of the index but still on disk.
    EXPECT_EQ(untracked(), (QStringList{QStringLiteral("d.txt"), QStringLiteral("f.txt")}));
}

// Undoing this rename would mean writing the committed b.txt over an uncommitted file of the same
// name. The whole revert is refused instead, so neither file nor the index changes.
TEST_F(GitOperations, RevertOfARenameLeavesANewFileAtTheOldPathAlone) {
    fx.write(repo, QStringLiteral("b.txt"), "renamed content\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.git(repo, ks_test::L({"mv", "b.txt", "r.txt"}));
    // The user's own new work where the rename came from.
    fx.write(repo, QStringLiteral("b.txt"), "my own new b\n");
    auto p = fx.scanned(repo);
    ASSERT_TRUE(p->getGitFileState(QStringLiteral("r.txt"))->isStagedRenamed());
    // Taken before the revert and compared afterwards, which also catches a revert that stops
    // halfway with only the index changed.
    const QByteArray status_before = fx.git(repo, ks_test::L({"status", "--porcelain"}));

    // The capture has to exist before the revert, as the refusal is reported through the log and
    // not by an exception.
    KsLogCapture log;
    p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(QStringLiteral("r.txt")));
    EXPECT_EQ(fx.read(repo, QStringLiteral("b.txt")), "my own new b\n");
    EXPECT_EQ(fx.read(repo, QStringLiteral("r.txt")), "renamed content\n");
    EXPECT_EQ(fx.git(repo, ks_test::L({"status", "--porcelain"})), status_before);
    EXPECT_TRUE(log.contains(QStringLiteral("The rename of b.txt to r.txt is not reverted: b.txt is a file of its own "
                                            "now; move it away first")))
        << log.all().join(u'\n').toStdString();
}

// Before the first commit HEAD doesn't resolve, so there is nothing to reset the index to. Unstage
// and revert must both still take the file out of the index and keep it on disk.
TEST_F(GitOperations, UnstageInARepositoryWithoutCommits) {
    fx.write(repo, QStringLiteral("first.txt"), "1\n");
    fx.git(repo, ks_test::L({"add", "first.txt"}));
    auto p = fx.scanned(repo);
    p->cmdUnstage(QStringLiteral("HEAD"), QStringLiteral("first.txt"));
    EXPECT_EQ(untracked(), QStringList{QStringLiteral("first.txt")});
    fx.git(repo, ks_test::L({"add", "first.txt"}));
    // The second add went straight to git, so the project is refreshed before its state for the
    // file is looked up.
    p->saveChanges();
    p->updateState(QStringLiteral("."));
    p->cmdRevert(QStringLiteral("HEAD"), *p->getGitFileState(QStringLiteral("first.txt")));
    EXPECT_EQ(untracked(), QStringList{QStringLiteral("first.txt")});
}

// dir/f.txt grows by one line per stage: "head" in HEAD, "staged" added in the index, "working"
// added on disk. Which added lines a diff shows therefore tells which two versions it compared.
TEST_F(GitOperations, DiffsShowAndTags) {
    fx.write(repo, QStringLiteral("dir/f.txt"), "head\n");
    fx.write(repo, QStringLiteral("other.txt"), "other\n");
    fx.commitAll(repo, QStringLiteral("base"));
    const QString first = fx.gitText(repo, ks_test::L({"rev-parse", "HEAD"}));
    fx.write(repo, QStringLiteral("dir/f.txt"), "head\nstaged\n");
    fx.git(repo, ks_test::L({"add", "dir/f.txt"}));
    fx.write(repo, QStringLiteral("dir/f.txt"), "head\nstaged\nworking\n");
    fx.write(repo, QStringLiteral("other.txt"), "other changed\n");
    // The user's colour settings never reach the text we parse and show.
    fx.git(repo, ks_test::L({"config", "color.diff", "always"}));
    fx.git(repo, ks_test::L({"config", "color.ui", "always"}));
    auto p = fx.scanned(repo);

    // The first flag selects HEAD as the base and the second the index as the target. Once the
    // target is the index the first flag makes no difference, which is why the first two results
    // must be equal.
    QString staged_head = p->cmdDiffFolder(QStringLiteral("dir"), true, true);
    QString staged_only = p->cmdDiffFolder(QStringLiteral("dir"), false, true);
    QString head_working = p->cmdDiffFolder(QStringLiteral("dir"), true, false);
    QString index_working = p->cmdDiffFolder(QStringLiteral("dir"), false, false);
    EXPECT_TRUE(staged_head.contains(QStringLiteral("+staged")));
    EXPECT_FALSE(staged_head.contains(QStringLiteral("+working")));
    EXPECT_EQ(staged_only, staged_head);
    EXPECT_TRUE(head_working.contains(QStringLiteral("+staged")));
    EXPECT_TRUE(head_working.contains(QStringLiteral("+working")));
    // "staged" is in both the index and the working copy, so it may appear as a context line but
    // not with a plus.
    EXPECT_FALSE(index_working.contains(QStringLiteral("+staged")));
    EXPECT_TRUE(index_working.contains(QStringLiteral("+working")));
    for (const QString &d : {staged_head, head_working, index_working}) {
        // 0x1b is the escape character that starts terminal colour sequences, which the settings
        // above would otherwise put into the output.
        EXPECT_FALSE(d.contains(QChar(0x1b)));
        EXPECT_FALSE(d.contains(QStringLiteral("other.txt")));
    }
    // The path "." covers the whole repository, so the changed file outside dir is included here.
    EXPECT_TRUE(p->cmdDiffWorkingVsCommit(QStringLiteral("."), first).contains(QStringLiteral("other.txt")));

    fx.commitAll(repo, QStringLiteral("second"));
    const QString second = fx.gitText(repo, ks_test::L({"rev-parse", "HEAD"}));
    QString between = p->cmdDiffCommitVsCommit(QStringLiteral("dir/f.txt"), first, second);
    EXPECT_TRUE(between.contains(QStringLiteral("+working")));
    EXPECT_FALSE(between.contains(QStringLiteral("other.txt")));
    // The form commit:path names the file's content in that commit, so the later staged and
    // working lines must be absent.
    EXPECT_EQ(p->cmdShow(first + QStringLiteral(":dir/f.txt")), QStringLiteral("head\n"));
    // The final newline ends the last line and adds no empty one after it.
    EXPECT_EQ(p->getTextLinesForCommit(QStringLiteral("dir/f.txt"), first), QStringList{QStringLiteral("head")});
    // git show would take this as an option and write its output to that file, so it must be
    // rejected.
    EXPECT_THROW(p->cmdShow(QStringLiteral("--output=/tmp/x")), KsError);

    p->cmdCreateTag(QStringLiteral("v1"), first);
    EXPECT_EQ(fx.gitText(repo, ks_test::L({"rev-parse", "v1"})), first);
    // A lightweight tag points straight at the commit. An annotated one would give "tag" here and
    // the tag object's own id in the check above.
    EXPECT_EQ(fx.gitText(repo, ks_test::L({"cat-file", "-t", "v1"})), QStringLiteral("commit"));
    // git tag -d deletes tags, so a name like this must end in an error and not be run as that
    // option.
    EXPECT_THROW(p->cmdCreateTag(QStringLiteral("-d"), first), KsGitCommandError);
    EXPECT_FALSE(p->isIndexStale());
}

// With no HEAD to compare with, the two diffs based on it must show the content as added instead
// of failing. The index has "one" and the disk "one" and "two", so "+two" appears only when the
// target is the working tree.
TEST_F(GitOperations, DiffsInARepositoryWithoutCommits) {
    fx.write(repo, QStringLiteral("f.txt"), "one\n");
    fx.git(repo, ks_test::L({"add", "f.txt"}));
    fx.write(repo, QStringLiteral("f.txt"), "one\ntwo\n");
    auto p = fx.scanned(repo);
    EXPECT_TRUE(p->cmdDiffFolder(QStringLiteral("."), true, true).contains(QStringLiteral("+one")));
    EXPECT_TRUE(p->cmdDiffFolder(QStringLiteral("."), false, true).contains(QStringLiteral("+one")));
    EXPECT_TRUE(p->cmdDiffFolder(QStringLiteral("."), true, false).contains(QStringLiteral("+two")));
    EXPECT_TRUE(p->cmdDiffFolder(QStringLiteral("."), false, false).contains(QStringLiteral("+two")));
}

TEST_F(GitOperations, CheckoutOfLocalBranches) {
    fx.write(repo, QStringLiteral("f.txt"), "f\n");
    fx.commitAll(repo, QStringLiteral("base"));
    fx.git(repo, ks_test::L({"branch", "feature"}));
    fx.git(repo, ks_test::L({"tag", "not-a-branch"}));
    auto p = fx.scanned(repo);
    // Only branches are listed; the tag created above must not be among them.
    EXPECT_EQ(p->getAllBranchNames(), (QStringList{QStringLiteral("feature"), QStringLiteral("main")}));
    p->switchToBranch(QStringLiteral("feature"));
    EXPECT_EQ(p->getBranchName(), QStringLiteral("feature"));
    // Failures are logged, never raised, and leave the branch as it was.
    for (const char *bad : {"no-such", "not-a-branch", "-f", "f.txt"}) {
        // Each name fails for its own reason: one doesn't exist, one is a tag git would check out
        // detached, one is an option, and one is a tracked file git would restore instead of
        // switching.
        EXPECT_NO_THROW(p->cmdCheckout(QString::fromUtf8(bad))) << bad;
        EXPECT_EQ(p->getBranchName(), QStringLiteral("feature")) << bad;
    }
    EXPECT_FALSE(p->isIndexStale());
    // Detached: the current name is still among the listed ones.
    fx.git(repo, ks_test::L({"checkout", "-q", "--detach"}));
    // With a detached HEAD no branch is current and the name reported is "HEAD", which the list
    // has to include as well.
    EXPECT_EQ(p->getBranchName(), QStringLiteral("HEAD"));
    EXPECT_TRUE(p->getAllBranchNames().contains(p->getBranchName()));
}

TEST_F(GitOperations, CommitGoesThroughTheGitProgram) {
    fx.write(repo, QStringLiteral("f.txt"), "f\n");
    fx.commitAll(repo, QStringLiteral("base"));
    // The user's hooks run: one records that it ran, one edits the message.
    fx.write(repo, QStringLiteral(".git/hooks/pre-commit"),
             "#!/bin/sh\necho ran > \"$(git rev-parse --git-dir)/pre-commit-ran\"\n");
    // git passes the path of the message file as the first argument, so the line appended there
    // ends up in the commit.
    fx.write(repo, QStringLiteral(".git/hooks/commit-msg"), "#!/bin/sh\necho 'Signed-off-by: hook' >> \"$1\"\n");
    // git runs a hook only if it is executable, so without this step neither would leave a trace.
    for (const char *hook : {"pre-commit", "commit-msg"})
        QFile::setPermissions(repo + QStringLiteral("/.git/hooks/") + QString::fromUtf8(hook),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fx.write(repo, QStringLiteral("f.txt"), "g\n");
    fx.git(repo, ks_test::L({"add", "f.txt"}));
    fx.write(repo, QStringLiteral("loose.txt"), "not staged\n");
    auto p = fx.scanned(repo);
    // For git commit, -n means --no-verify, which skips both of these hooks. Their traces below
    // therefore also show that the message was taken as text.
    KsGitCommit c = p->cmdCommit(QStringLiteral("-n looks like an option\n\nbody"));
    EXPECT_EQ(c.id, fx.gitText(repo, ks_test::L({"rev-parse", "HEAD"})));
    EXPECT_TRUE(fx.exists(repo, QStringLiteral(".git/pre-commit-ran")));
    QString message = fx.gitText(repo, ks_test::L({"log", "-1", "--format=%B"}));
    // Only the start is compared, because the commit-msg hook adds its line after the body.
    EXPECT_TRUE(message.startsWith(QStringLiteral("-n looks like an option\n\nbody")));
    EXPECT_TRUE(message.contains(QStringLiteral("Signed-off-by: hook")));
    EXPECT_EQ(fx.gitText(repo, ks_test::L({"log", "-1", "--format=%an <%ae>"})),
              QStringLiteral("Test User <test@example.com>"));
    EXPECT_EQ(untracked(), QStringList{QStringLiteral("loose.txt")});

    // A hook that refuses the commit makes it fail.
    fx.write(repo, QStringLiteral(".git/hooks/pre-commit"), "#!/bin/sh\necho refused >&2\nexit 1\n");
    fx.write(repo, QStringLiteral("f.txt"), "h\n");
    fx.git(repo, ks_test::L({"add", "f.txt"}));
    p->updateState(QStringLiteral("."));
    // A try block instead of EXPECT_THROW, because the exception's text is examined: what the hook
    // wrote to stderr must reach the caller.
    try {
        p->cmdCommit(QStringLiteral("refused"));
        FAIL() << "the hook's refusal was not reported";
    } catch (const KsGitCommandError &e) {
        EXPECT_TRUE(e.stdErrText().contains(QStringLiteral("refused")));
    }
    // The refused commit must leave HEAD at the earlier one.
    EXPECT_EQ(fx.gitText(repo, ks_test::L({"rev-parse", "HEAD"})), c.id);
}

// One thread rescans without pause while the other stages and commits through the same project
// object, so both work on one index at the same time. Neither side may fail because of the other.
TEST_F(GitOperations, CommitsDoNotRaceScans) {
    fx.write(repo, QStringLiteral("f.txt"), "0\n");
    // Spreads 200 files over ten folders, d0/f0.txt to d9/f199.txt, so a scan has more to go
    // through than a single file.
    for (int i = 0; i < 200; ++i)
        fx.write(repo, QStringLiteral("d%1/f%2.txt").arg(i % 10).arg(i), "x\n");
    fx.commitAll(repo, QStringLiteral("base"));
    auto p = fx.scanned(repo);
    // Both threads use these two, so they are atomic; commit_failures is touched by the main
    // thread alone and can be a plain int.
    std::atomic<bool> done{false};
    std::atomic<int> scan_failures{0};
    std::thread worker([&] {
        while (!done) {
            // An exception leaving a thread's function ends the program, so it is counted here and
            // checked after the join.
            try {
                p->updateState(QStringLiteral("."));
            } catch (...) {
                ++scan_failures;
            }
        }
    });
    int commit_failures = 0;
    for (int i = 1; i <= 8; ++i) {
        // The content differs in each round, as a commit without a staged change would be refused
        // by git.
        fx.write(repo, QStringLiteral("f.txt"), QByteArray::number(i) + "\n");
        p->cmdStage(QStringLiteral("f.txt"));
        // Counted rather than let through: unwinding past a std::thread that hasn't been joined
        // ends the program.
        try {
            p->cmdCommit(QStringLiteral("commit %1").arg(i));
        } catch (...) {
            ++commit_failures;
        }
    }
    // Has to be set before the join, or the worker would never leave its loop.
    done = true;
    worker.join();
    EXPECT_EQ(commit_failures, 0);
    EXPECT_EQ(scan_failures.load(), 0);
    // The base commit and eight from the loop make nine.
    EXPECT_EQ(fx.gitText(repo, ks_test::L({"rev-list", "--count", "HEAD"})), QStringLiteral("9"));
}

TEST_F(GitOperations, StashPushListAndPop) {
    fx.write(repo, QStringLiteral("f.txt"), "base\n");
    fx.commitAll(repo, QStringLiteral("base"));
    auto p = fx.scanned(repo);
    EXPECT_TRUE(p->cmdStashList().empty());
    fx.write(repo, QStringLiteral("f.txt"), "stashed\n");
    // The leading dashes and the colon are deliberate: the message must reach git as text and come
    // back whole from the parsed list.
    EXPECT_TRUE(p->cmdStashSave(QStringLiteral("--my: work")));
    EXPECT_EQ(fx.read(repo, QStringLiteral("f.txt")), QByteArray("base\n"));
    fx.write(repo, QStringLiteral("f.txt"), "second\n");
    EXPECT_TRUE(p->cmdStashSave());
    auto list = p->cmdStashList();
    ASSERT_EQ(list.size(), 2u);
    // git numbers stashes from the newest, so the second save moved the first one from 0 to 1.
    EXPECT_EQ(list[1].stash_id, QStringLiteral("stash@{1}"));
    EXPECT_EQ(list[1].stash_branch, QStringLiteral("main"));
    EXPECT_EQ(list[1].stash_message, QStringLiteral("--my: work"));
    EXPECT_EQ(list[0].stash_branch, QStringLiteral("main"));
    // Without a message git writes its own, made of the commit's short id and subject, so only the
    // subject "base" at the end can be compared.
    EXPECT_TRUE(list[0].stash_message.endsWith(QStringLiteral("base")));
    EXPECT_TRUE(p->cmdStashPop(list[1].stash_id));
    EXPECT_EQ(fx.read(repo, QStringLiteral("f.txt")), QByteArray("stashed\n"));
    // --index is a real option of git stash pop and would pop the newest stash. The call must
    // report failure and leave the remaining one in place.
    EXPECT_FALSE(p->cmdStashPop(QStringLiteral("--index")));
    EXPECT_EQ(p->cmdStashList().size(), 1u);
}

// The stash changes "base" to "mine" while the new commit changes the same line to "theirs", so
// popping it can't merge. This must come back as false, not as success with conflict markers in
// the file.
TEST_F(GitOperations, AStashPopThatConflictsReportsFailure) {
    fx.write(repo, QStringLiteral("f.txt"), "base\n");
    fx.commitAll(repo, QStringLiteral("base"));
    auto p = fx.scanned(repo);
    fx.write(repo, QStringLiteral("f.txt"), "mine\n");
    ASSERT_TRUE(p->cmdStashSave(QStringLiteral("mine")));
    fx.write(repo, QStringLiteral("f.txt"), "theirs\n");
    fx.commitAll(repo, QStringLiteral("theirs"));
    EXPECT_FALSE(p->cmdStashPop(QStringLiteral("stash@{0}")));
    // The stash is kept when it could not be applied cleanly.
    EXPECT_EQ(p->cmdStashList().size(), 1u);
    p->updateState(QStringLiteral("."));
    // The file is in conflict now, and a scan must still see it as one that git tracks.
    EXPECT_TRUE(p->getGitFileState(QStringLiteral("f.txt"))->isControlled());
}

// Needs no repository, as the parser works on text alone.
TEST(GitStashList, LinesGiveIdBranchAndMessage) {
    struct Case {
        const char *line;
        const char *id, *branch, *message;
    };
    // The branch ends at the first colon after "WIP on" or "On", so later colons belong to the
    // message. Only one such prefix is removed, which leaves "On x" as a branch name, and outer
    // spaces are trimmed. Without a prefix the branch is empty and the rest is the message; a bare
    // id leaves both empty.
    const Case cases[] = {
        {"stash@{0}: WIP on main: 1234567 fix it", "stash@{0}", "main", "1234567 fix it"},
        {"stash@{1}: On feature: message: with a colon", "stash@{1}", "feature", "message: with a colon"},
        {"  stash@{2}: WIP on On x: m  ", "stash@{2}", "On x", "m"},
        {"stash@{3}: only a message", "stash@{3}", "", "only a message"},
        {"stash@{4}", "stash@{4}", "", ""},
    };
    for (const Case &c : cases) {
        // The extra newline adds a blank line, which must not become an entry of its own.
        auto list = ksGitParseStashList(QString::fromUtf8(c.line) + QStringLiteral("\n\n"));
        ASSERT_EQ(list.size(), 1u) << c.line;
        EXPECT_EQ(list[0], (KsGitStashInfo{
                               QString::fromUtf8(c.id), QString::fromUtf8(c.branch), QString::fromUtf8(c.message), {}}))
            << c.line;
    }
}

}  // namespace
