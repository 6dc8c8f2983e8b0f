// The project model over real working copies: the status scan, the trees,
// the check-in scan, the notifications and the file states' texts.
#include "tests/svn/ks_svn_test_support.h"

#include "svn/ks_svn_status_codes.h"

#include "foundation/ks_debug.h"
#include "foundation/ks_read_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using namespace ks_svn_test;

// Adds nothing to the base fixture; the subclass only gives these tests a suite name of their own,
// since TEST_F takes the suite name from the class.
class SvnScan : public SvnProjectTest {};

// One working copy with every case of the status table at once.
TEST_F(SvnScan, StatusCases) {
    // Every file that needs a stored version is committed first, while the working copy is still
    // unchanged. The local changes further down are measured against these commits.
    repo.commitFile(S("mod.txt"), "one\n");
    repo.commitFile(S("del.txt"), "one\n");
    repo.commitFile(S("miss.txt"), "one\n");
    repo.commitFile(S("conf.txt"), "one\n");
    repo.commitFile(S("lock.txt"), "one\n");
    repo.commitFile(S("prop.txt"), "one\n");
    repo.commitFile(S("base.txt"), "one\n");
    repo.commitFile(S("rep.txt"), "one\n");
    repo.commitFile(S("sw/in.txt"), "one\n");
    repo.commitFile(S("other/in.txt"), "two\n");
    // The ignore pattern is a property of the root folder, so setting it changes "." itself. It is
    // committed at once, or the root would stay modified for the rest of the test.
    repo.svn({S("propset"), S("svn:ignore"), S("*.log"), S(".")});
    repo.svn({S("commit"), S("-m"), S("ignore"), S(".")});
    // A change from elsewhere makes the conflict.
    const QString other = repo.checkoutAnother(S("other-wc"));
    // The other checkout changes the same single line that is changed here below. Its commit has
    // to come before the update, and the local edit too, or the update would bring in the new text
    // without a conflict.
    QFile f(other + S("/conf.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("theirs\n");
    f.close();
    repo.svn({S("commit"), S("-m"), S("theirs"), other});
    repo.write(S("conf.txt"), "mine\n");
    // With postpone the update neither asks nor picks a side, so conf.txt stays conflicted for the
    // scan.
    repo.svn({S("update"), S("--accept"), S("postpone")});

    // The remaining changes are made only after the update: an update puts back a versioned file
    // that is missing from disk, so miss.txt would return if it were removed earlier.
    repo.write(S("mod.txt"), "two\n");
    repo.svn({S("rm"), S("del.txt")});
    QFile::remove(repo.wcPath() + S("/miss.txt"));
    // The lock leaves the text as it was, so the file gets a status code of its own but has
    // nothing to commit.
    repo.svn({S("lock"), S("lock.txt")});
    // Only a property changes here. The expected code is "_M": an underscore stands for the
    // unchanged text, and the M after it is for the property.
    repo.svn({S("propset"), S("colour"), S("blue"), S("prop.txt")});
    repo.svn({S("copy"), S("base.txt"), S("copy.txt")});
    repo.write(S("add.txt"), "new\n");
    repo.svn({S("add"), S("add.txt")});
    // Removing a versioned file and adding a new one at the same path, in this order, gives one
    // replaced entry (R) rather than a deleted and an added one.
    repo.svn({S("rm"), S("rep.txt")});
    repo.write(S("rep.txt"), "another\n");
    repo.svn({S("add"), S("rep.txt")});
    // The folders sw and other were created separately and share no history, and svn refuses such
    // a switch unless told to ignore ancestry.
    repo.svn({S("switch"), S("--ignore-ancestry"), repo.repoUrl() + S("/other"), S("sw")});
    // Both files are unversioned, but build.log matches the committed *.log pattern. So both are
    // uncontrolled and only build.log is ignored.
    repo.write(S("new.txt"), "new\n");
    repo.write(S("build.log"), "log\n");

    auto project = scanned();
    // One row for each path, with the expected code and flags. A code does not imply that there is
    // something to commit: "!", "C", "K" and the switched folder's "_  S" all have can_commit
    // false.
    struct Case {
        const char *path;
        const char *code;
        bool controlled, uncontrolled, ignored, can_commit;
    } cases[] = {
        {"mod.txt", "M", true, false, false, true},     {"add.txt", "A", true, false, false, true},
        {"copy.txt", "A_ +", true, false, false, true}, {"del.txt", "D", true, false, false, true},
        {"miss.txt", "!", true, false, false, false},   {"conf.txt", "C", true, false, false, false},
        {"lock.txt", "K", true, false, false, false},   {"prop.txt", "_M", true, false, false, true},
        {"sw", "_  S", true, false, false, false},      {"new.txt", "", false, true, false, false},
        {"build.log", "", false, true, true, false},    {"base.txt", "", true, false, false, false},
        {"rep.txt", "R", true, false, false, true},
    };
    for (const Case &c : cases) {
        const QString path = S(c.path);
        // Asserted, so that a path the scan did not record ends the test here, before its state is
        // read.
        ASSERT_TRUE(project->hasFileState(path)) << c.path;
        auto state = project->getSvnFileState(path);
        EXPECT_EQ(state->getAbbreviatedStatus().toStdString(), c.code) << c.path;
        // Subversion has no staging area: the whole status counts as unstaged, and the staged one
        // stays empty.
        EXPECT_EQ(state->getUnstagedAbbreviatedStatus(), state->getAbbreviatedStatus());
        EXPECT_EQ(state->getStagedAbbreviatedStatus(), QString());
        EXPECT_EQ(state->isControlled(), c.controlled) << c.path;
        EXPECT_EQ(state->isUncontrolled(), c.uncontrolled) << c.path;
        EXPECT_EQ(state->isIgnored(), c.ignored) << c.path;
        EXPECT_EQ(state->canCommit(), c.can_commit) << c.path;
    }
    // A change of properties alone counts as modified, although the text is the same as the stored
    // one.
    EXPECT_TRUE(project->getSvnFileState(S("prop.txt"))->isModified());
    EXPECT_TRUE(project->getSvnFileState(S("conf.txt"))->isConflicted());
    // mod, add, copy, del, prop and rep; conflicted and missing do not count.
    EXPECT_EQ(project->numUncommittedFiles(), 6);
    // The missing file has its state from the status alone.
    EXPECT_TRUE(project->svnTree()->getAllFileNames().contains(S("miss.txt")));
    // The switched folder has a state like a file, but the tree holds it as a folder and does not
    // list it among the file names.
    EXPECT_TRUE(project->svnTree()->hasFolder(S("sw")));
    EXPECT_FALSE(project->svnTree()->getAllFileNames().contains(S("sw")));
}

TEST_F(SvnScan, TreeOfFoldersAndFiles) {
    repo.commitFile(S("a/b/c.txt"), "c\n");
    repo.commitFile(S("top.txt"), "t\n");
    QDir().mkpath(repo.wcPath() + S("/empty"));
    repo.write(S("unv/x.txt"), "x\n");
    // Only the working copy's own administrative folder is left out.
    repo.write(S("a/.svn/inner.txt"), "i\n");
    // A folder with a similar name, and the .svn folder made inside a, are both ordinary content.
    // Only the .svn at the root of the working copy must be skipped.
    repo.write(S("a/_svn/under.txt"), "u\n");
    // A link back to an ancestor is walked once.
    ASSERT_EQ(::symlink("..", QFile::encodeName(repo.wcPath() + S("/a/up")).constData()), 0);

    auto project = scanned();
    auto root = project->svnTree();
    // The root node's path is ".", while its name is the project's name and not that of a folder
    // on disk.
    EXPECT_EQ(root->relativePath(), S("."));
    EXPECT_EQ(root->name(), S("svn-test"));
    EXPECT_FALSE(root->isByPath());
    // The root folder has a state of its own, yet it must not appear as an entry of itself.
    EXPECT_TRUE(project->hasFileState(S(".")));
    EXPECT_TRUE(project->getSvnFileState(S("."))->isControlled());
    EXPECT_FALSE(root->getAllFileNames().contains(S(".")));
    EXPECT_FALSE(root->hasFolder(S(".svn")));
    EXPECT_FALSE(project->hasFileState(S(".svn")));
    for (const char *folder : {"a", "empty", "unv"})
        EXPECT_TRUE(root->hasFolder(S(folder))) << folder;
    // The exact list shows that folders, the root and files deeper down stay out of the root's
    // file names.
    EXPECT_EQ(root->getAllFileNames(), QStringList{S("top.txt")});

    auto a = std::static_pointer_cast<const SvnProjectTreeNode>(root->getFolder(S("a")));
    EXPECT_EQ(a->relativePath(), S("a"));
    EXPECT_TRUE(a->hasFolder(S(".svn")));
    EXPECT_TRUE(a->hasFolder(S("_svn")));
    EXPECT_TRUE(a->hasFolder(S("up")));
    // Despite the variable's name this is the node of folder b, reached through a. Its path is
    // built up from the root as "a/b", and filePath() puts that in front of a file name to give
    // "a/b/c.txt".
    auto c = std::static_pointer_cast<const SvnProjectTreeNode>(
        std::static_pointer_cast<const SvnProjectTreeNode>(a->getFolder(S("b"))));
    EXPECT_EQ(c->relativePath(), S("a/b"));
    EXPECT_EQ(c->getAllFileNames(), QStringList{S("c.txt")});
    EXPECT_EQ(c->filePath(S("c.txt")), S("a/b/c.txt"));
    EXPECT_TRUE(project->hasFileState(S("a/.svn/inner.txt")));
    // The file was found by walking the disk and the status says nothing of it, so it has a state
    // but no status entry.
    EXPECT_FALSE(project->getSvnFileState(S("a/.svn/inner.txt"))->entry());
    EXPECT_TRUE(project->hasFileState(S("a/_svn/under.txt")));

    auto unv = root->getFolder(S("unv"));
    // Asserted, because the state of x.txt is fetched by that name next.
    ASSERT_EQ(unv->getAllFileNames(), QStringList{S("x.txt")});
    auto x = std::static_pointer_cast<const KsSvnFileState>(unv->getStatusEntry(S("x.txt")));
    // Subversion reports an unversioned folder but not what is inside it, so x.txt has no status
    // entry of its own.
    EXPECT_FALSE(x->entry());
    EXPECT_TRUE(x->isUncontrolled());
    // A file without a status entry counts as ignored as well as uncontrolled. An unversioned file
    // that the status does report, such as new.txt in StatusCases, is uncontrolled but not
    // ignored.
    EXPECT_TRUE(x->isIgnored());
    EXPECT_FALSE(x->isControlled());
    EXPECT_FALSE(x->canCommit());
    EXPECT_FALSE(x->isModified());
    EXPECT_FALSE(x->isConflicted());
    EXPECT_EQ(x->getAbbreviatedStatus(), QString());
    // A folder is never a file entry.
    EXPECT_FALSE(a->getAllFileNames().contains(S("b")));
}

TEST_F(SvnScan, LinksToFoldersAreWalkedOnlyInsideTheWorkingCopy) {
    repo.commitFile(S("dir/in.txt"), "i\n");
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    QFile f(outside.path() + S("/secret.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The target is relative, so it is resolved from the folder that holds the link and leads to
    // dir inside the working copy.
    ASSERT_EQ(::symlink("dir", QFile::encodeName(repo.wcPath() + S("/link-to-dir")).constData()), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(repo.wcPath() + S("/link-out")).constData()),
              0);
    // Following this link would take the scan through the whole file system, and back into the
    // working copy by another path.
    ASSERT_EQ(::symlink("/", QFile::encodeName(repo.wcPath() + S("/link-to-root")).constData()), 0);

    auto project = scanned();
    auto root = project->svnTree();
    // Inside: a folder with the files of the folder it leads to.
    ASSERT_TRUE(root->hasFolder(S("link-to-dir")));
    EXPECT_EQ(root->getFolder(S("link-to-dir"))->getAllFileNames(), QStringList{S("in.txt")});
    // The one file on disk has two states, one for the path through the link and one for its real
    // path.
    EXPECT_TRUE(project->hasFileState(S("link-to-dir/in.txt")));
    EXPECT_TRUE(project->hasFileState(S("dir/in.txt")));
    // Out of the working copy: a folder that is not walked.
    for (const char *link : {"link-out", "link-to-root"}) {
        // The link still appears as a folder, but an empty one, so the user sees it although
        // nothing behind it was read.
        EXPECT_TRUE(root->hasFolder(S(link))) << link;
        EXPECT_TRUE(root->getFolder(S(link))->getAllFileNames().isEmpty()) << link;
    }
    EXPECT_FALSE(project->hasFileState(S("link-out/secret.txt")));
    // Goes through all recorded states, since a walk through the link could have left any path
    // there. The slash at the end of the prefix lets the state of the link itself pass.
    for (auto it = project->svnScan()->states.cbegin(); it != project->svnScan()->states.cend(); ++it)
        EXPECT_FALSE(it.key().startsWith(S("link-to-root/"))) << it.key().toStdString();
}

// The walk and the status disagree on what a path is: what the status
// calls a folder is one, wherever the walk put it first.
TEST_F(SvnScan, AFolderReplacedByAFileIsAFolder) {
    // The walk of the disk finds d as a file, while Subversion still has it recorded as a folder
    // with x.txt in it.
    repo.commitFile(S("d/x.txt"), "x\n");
    repo.commitFile(S("top.txt"), "t\n");
    ASSERT_TRUE(QDir(repo.wcPath() + S("/d")).removeRecursively());
    repo.write(S("d"), "now a file\n");
    repo.write(S("new.txt"), "n\n");

    auto project = scanned();
    auto root = project->svnTree();
    ASSERT_TRUE(project->hasFileState(S("d")));
    EXPECT_TRUE(project->getSvnFileState(S("d"))->isDir());
    EXPECT_TRUE(root->hasFolder(S("d")));
    // x.txt is no longer on disk, so its name can come only from the status. It must still land in
    // the node of d.
    EXPECT_TRUE(root->getFolder(S("d"))->getAllFileNames().contains(S("x.txt")));
    // Sorted before comparing, so that the test does not depend on the order in which the tree
    // gives the names.
    QStringList files = root->getAllFileNames();
    files.sort();
    EXPECT_EQ(files, (QStringList{S("new.txt"), S("top.txt")}));
    EXPECT_EQ(root->getAllFolderNames(), QStringList{S("d")});
}

// A versioned folder removed from disk without Subversion is no folder of
// the tree: its parent lists it as missing, as it lists a missing file, and
// the states of what was in it stay; so is one deleted once it was gone.
// The same with SVN TREE on, which builds the tree another way.
TEST_F(SvnScan, AFolderGoneFromDiskIsAMissingEntryOfItsParent) {
    // Three situations: a/b goes with a folder nested in it while its parent stays, gone is
    // removed at the top level, and deleted is removed and then scheduled for deletion too.
    repo.commitFile(S("a/b/c/f.txt"), "f\n");
    repo.commitFile(S("a/b/g.txt"), "g\n");
    repo.commitFile(S("a/h.txt"), "h\n");
    repo.commitFile(S("gone/x.txt"), "x\n");
    repo.commitFile(S("deleted/y.txt"), "y\n");
    ASSERT_TRUE(QDir(repo.wcPath() + S("/a/b")).removeRecursively());
    ASSERT_TRUE(QDir(repo.wcPath() + S("/gone")).removeRecursively());
    ASSERT_TRUE(QDir(repo.wcPath() + S("/deleted")).removeRecursively());
    // Run after the folder has left the disk, so its entries read D and not "!", while the folder
    // itself is just as absent as the others.
    repo.svn({S("delete"), S("deleted")});
    for (const bool tracing : {false, true}) {
        SCOPED_TRACE(tracing ? "traced" : "untraced");
        KsDebugOption tree_switch(&ksLog(), S("SVN TREE"));
        tree_switch.enable(tracing);
        // The project is made by hand here because the setup has to carry the tree switch. Each
        // round gets a new record and project, so that nothing from the untraced scan reaches the
        // traced one.
        record = std::make_shared<Project>(S("svn-test"), S("svn"), repo.wcPath());
        auto project = ksMakeScmProject<SvnProject>(app, record, nullptr,
                                                    KsSvnProjectSetup{repo.configDir(), nullptr, &tree_switch});
        project->updateState(S("."));
        auto root = project->svnTree();
        // Only a still exists on disk. The two folders that are gone move from the folder names to
        // the file names.
        EXPECT_EQ(root->getAllFolderNames(), QStringList{S("a")});
        EXPECT_TRUE(root->getAllFileNames().contains(S("gone")));
        EXPECT_TRUE(root->getAllFileNames().contains(S("deleted")));
        EXPECT_EQ(code(*project, S("deleted")), S("D"));
        EXPECT_EQ(code(*project, S("deleted/y.txt")), S("D"));
        auto a = std::static_pointer_cast<const SvnProjectTreeNode>(root->getFolder(S("a")));
        // The same rule holds below the root: b is no folder of a any more but an entry in its
        // list, next to h.txt.
        EXPECT_EQ(a->getAllFolderNames(), QStringList{});
        QStringList files = a->getAllFileNames();
        files.sort();
        EXPECT_EQ(files, (QStringList{S("b"), S("h.txt")}));
        EXPECT_EQ(a->filePath(S("b")), S("a/b"));
        auto b = std::static_pointer_cast<const KsSvnFileState>(a->getStatusEntry(S("b")));
        EXPECT_EQ(b->relativePath(), S("a/b"));
        EXPECT_EQ(b->getAbbreviatedStatus(), S("!"));
        // The entry stands among the files, but its state still knows that the path is a folder.
        // Code that takes names from the file list cannot assume that each one is a file.
        EXPECT_TRUE(b->isDir());
        for (const char *path : {"a/b/c", "a/b/c/f.txt", "a/b/g.txt", "gone/x.txt"})
            EXPECT_EQ(code(*project, S(path)), S("!")) << path;
    }
}

TEST_F(SvnScan, DeletedProjectFolder) {
    repo.commitFile(S("a.txt"), "a\n");
    auto project = scanned();
    ASSERT_TRUE(project->hasFileState(S("a.txt")));
    ASSERT_TRUE(QDir(repo.wcPath()).removeRecursively());
    // A missing project folder is not an exception: the rescan logs one error and leaves an empty
    // tree, no states and a count of zero. Compare FailedStatusReachesTheCaller, where the folder
    // is there but is no working copy.
    project->updateState(S("."));
    EXPECT_FALSE(project->hasFileState(S("a.txt")));
    EXPECT_TRUE(project->svnTree()->getAllFileNames().isEmpty());
    EXPECT_EQ(project->numUncommittedFiles(), 0);
    const QStringList errors = log->messages(KsLevel::Error);
    // Asserted, since the first message is read next; it also shows that the deletion is reported
    // only once.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(S("has been deleted"))) << errors[0].toStdString();
}

TEST_F(SvnScan, CheckinScanKeepsStatesAndTree) {
    repo.commitFile(S("s/c.txt"), "c\n");
    repo.commitFile(S("keep.txt"), "k\n");
    repo.write(S("s/c.txt"), "changed\n");
    auto project = scanned();
    auto tree_before = project->svnTree();
    auto state_before = project->getSvnFileState(S("s/c.txt"));
    ASSERT_EQ(project->numUncommittedFiles(), 1);
    // There is no flat tree until the first scan for a check-in has run.
    EXPECT_FALSE(project->svnFlatTree());

    repo.write(S("keep.txt"), "changed too\n");
    // Run twice on purpose. Two files are changed, so a counter that was not reset between scans
    // would reach at least 4 in place of 2.
    project->updateStateForCheckin();
    project->updateStateForCheckin();
    EXPECT_EQ(project->numUncommittedFiles(), 2);  // not a sum of the two scans
    EXPECT_EQ(project->svnTree(), tree_before);
    EXPECT_EQ(project->getSvnFileState(S("s/c.txt")), state_before);
    // This file was changed after the full scan, so the check-in scan has to refresh its status
    // even though the tree is kept.
    EXPECT_EQ(project->getSvnFileState(S("keep.txt"))->getAbbreviatedStatus(), S("M"));

    auto flat = project->svnFlatTree();
    ASSERT_TRUE(flat);
    EXPECT_TRUE(flat->isByPath());
    EXPECT_EQ(flat->relativePath(), S("."));
    // The flat tree is keyed by whole paths from the project root and lists folders as well,
    // unlike the file names of a normal node.
    const QStringList keys = flat->getAllFileNames();
    for (const char *key : {".", "s", "s/c.txt", "keep.txt"})
        EXPECT_TRUE(keys.contains(S(key))) << key;
    // The flat tree and the folder tree of one project do not count as different, although their
    // contents are arranged differently.
    EXPECT_FALSE(flat->isNotEqual(*project->svnTree()));
    EXPECT_EQ(project->flat_tree(), flat);
    // The folder node keeps the plain name.
    EXPECT_EQ(project->svnTree()->getFolder(S("s"))->getAllFileNames(), QStringList{S("c.txt")});
}

TEST_F(SvnScan, FailedStatusReachesTheCaller) {
    repo.commitFile(S("a.txt"), "a\n");
    repo.write(S("a.txt"), "b\n");
    auto project = scanned();
    ASSERT_EQ(project->numUncommittedFiles(), 1);
    // No longer a working copy.
    ASSERT_TRUE(QDir(repo.wcPath() + S("/.svn")).removeRecursively());
    // The folder still exists, so this is a failure of the status call and not a deleted project,
    // and the exception must reach the caller.
    EXPECT_THROW(project->updateStateForCheckin(), KsSvnError);
    // The failed scan leaves an empty flat tree and a count of 0, not the 1 from before, so old
    // results cannot pass for new ones.
    ASSERT_TRUE(project->svnFlatTree());
    EXPECT_TRUE(project->svnFlatTree()->getAllFileNames().isEmpty());
    EXPECT_EQ(project->numUncommittedFiles(), 0);
    EXPECT_THROW(project->updateState(S(".")), KsSvnError);
}

TEST_F(SvnScan, UnknownPathGivesANewBlankStateEachTime) {
    repo.commitFile(S("a.txt"), "a\n");
    auto project = scanned();
    // Keeps the old root node alive over the rescan below, to ask it later for a file that the
    // project no longer knows.
    auto tree = project->svnTree();
    auto first = tree->getStatusEntry(S("a.txt"));
    // The tree and the project give the same state object, not equal copies.
    EXPECT_EQ(first, project->getFileState(S("a.txt")));
    // A rescan drops the state, the old tree still names the file.
    QFile::remove(repo.wcPath() + S("/a.txt"));
    // The deletion is committed as well; before that the status would still report a.txt as
    // deleted and it would keep its state.
    repo.svn({S("rm"), S("a.txt")});
    repo.svn({S("commit"), S("-m"), S("gone")});
    project->updateState(S("."));
    auto blank1 = tree->getStatusEntry(S("a.txt"));
    auto blank2 = tree->getStatusEntry(S("a.txt"));
    // Two calls give two objects, so a blank state is made for each request and not stored under
    // the unknown path.
    EXPECT_NE(blank1, blank2);
    EXPECT_EQ(blank1->getUnstagedAbbreviatedStatus(), QString());
    EXPECT_FALSE(blank1->isControlled());
    // A name the table lists from disk finds its state by the folder's path.
    repo.commitFile(S("sub/b.txt"), "b\n");
    project->updateState(S("."));
    auto sub = project->svnTree()->getFolder(S("sub"));
    // The node of sub is asked for the plain name "b.txt" and looks up "sub/b.txt", its own path
    // put in front.
    EXPECT_EQ(sub->getStatusEntry(S("b.txt")), project->getFileState(S("sub/b.txt")));
    EXPECT_EQ(std::static_pointer_cast<const SvnProjectTreeNode>(sub)->filePath(S("b.txt")), S("sub/b.txt"));
    EXPECT_FALSE(std::static_pointer_cast<const KsSvnFileState>(sub->getStatusEntry(S("never-seen")))->entry());
}

TEST_F(SvnScan, ProjectsCompareByName) {
    auto p1 = makeProject(nullptr, S("one"));
    auto p2 = makeProject(nullptr, S("one"));
    auto p3 = makeProject(nullptr, S("two"));
    // p1 and p2 are separate objects over the same working copy. Their equal names make them
    // equal, and p3 differs only by its name.
    EXPECT_FALSE(p1->isNotEqual(*p2));
    EXPECT_TRUE(p1->isNotEqual(*p3));
    auto copy = p1->newInstance();
    EXPECT_NE(copy, p1);
    EXPECT_EQ(copy->projectName(), S("one"));
    // The list holds one empty name; it is not an empty list.
    EXPECT_EQ(p1->getAllBranchNames(), QStringList{QString()});
    EXPECT_EQ(p1->scmType(), S("svn"));
}

TEST_F(SvnScan, PathsForTheLibraryAndBack) {
    auto project = makeProject();
    // The expected paths are built from the canonical form, since that is the spelling
    // pathForSvn() returns.
    const QString wc = ksSvnCanonical(repo.wcPath()).text();
    struct Case {
        QString in, svn;
    } cases[] = {
        {S("."), wc},
        {S(""), wc},
        {S("sub/"), wc + S("/sub")},
        {S("sub/./f.txt"), wc + S("/sub/f.txt")},
        {repo.wcPath() + S("/"), wc},
        {S("my file.txt"), wc + S("/my file.txt")},
    };
    // A relative path is joined to the working copy and tidied: "sub/./f.txt" becomes the working
    // copy's path followed by "/sub/f.txt". Both "." and the empty path mean the working copy
    // itself, and an absolute path is not joined a second time.
    for (const Case &c : cases)
        EXPECT_EQ(project->pathForSvn(c.in).text(), c.svn) << c.in.toStdString();
    EXPECT_EQ(project->pathForKs(wc), S("."));
    EXPECT_EQ(project->pathForKs(wc + S("/a/b.txt")), S("a/b.txt"));
    // A path that is already relative comes back unchanged.
    EXPECT_EQ(project->pathForKs(S("rel/x")), S("rel/x"));
    EXPECT_THROW(project->pathForKs(S("/elsewhere/x")), KsError);
    // The text of this path starts with that of the working copy, yet it lies outside. The
    // comparison has to stop at a path separator and not just match the beginning.
    EXPECT_THROW(project->pathForKs(wc + S("-sibling/x")), KsError);
}

TEST_F(SvnScan, RescanOnTheWorkerUsesTheWorkersClient) {
    repo.commitFile(S("a.txt"), "a\n");
    auto project = makeProject();
    // client() depends on the calling thread. The address taken here is compared with the one the
    // same call gives on the worker.
    KsSvnClient *gui = &project->client();
    KsSvnClient *worker = nullptr;
    ASSERT_TRUE(onWorker([&] {
        worker = &project->client();
        project->updateState(S("."));
    }));
    EXPECT_NE(gui, worker);
    // The results of a scan made on the worker can be read through the same project on this
    // thread.
    EXPECT_TRUE(project->hasFileState(S("a.txt")));
}

// File texts.

TEST_F(SvnScan, WorkingAndStoredLines) {
    repo.commitFile(S("lf.txt"), "a\nb\n");
    repo.commitFile(S("crlf.txt"), "a\r\nb\r\n");
    repo.commitFile(S("latin1.txt"), "caf\xe9\n");
    auto project = scanned();
    auto lf = project->getSvnFileState(S("lf.txt"));
    // Lines of the working file have no empty last element, while stored text is split at every
    // newline: "a\nb\n" gives "a", "b" and "". Comparing the two needs ksSvnLinesAsWorking(), as
    // used below.
    EXPECT_EQ(lf->getTextLinesWorking(), (QStringList{S("a"), S("b")}));
    EXPECT_EQ(lf->getTextLinesBase(), (QStringList{S("a"), S("b"), S("")}));
    EXPECT_EQ(lf->getTextLinesHead(), (QStringList{S("a"), S("b"), S("")}));
    EXPECT_EQ(lf->getTextLinesForRevision(KsSvnRevision::ofNumber(1)), (QStringList{S("a"), S("b"), S("")}));
    auto crlf = project->getSvnFileState(S("crlf.txt"));
    EXPECT_EQ(crlf->getTextLinesWorking(), (QStringList{S("a"), S("b")}));
    // The stored text keeps the carriage returns, which reading the working file removes.
    EXPECT_EQ(crlf->getTextLinesBase(), (QStringList{S("a\r"), S("b\r"), S("")}));
    // Another encoding is text by the locale's rule, stored or working, and
    // reads alike; a NUL byte makes none.
    auto latin1 = project->getSvnFileState(S("latin1.txt"));
    EXPECT_EQ(latin1->getTextLinesBase().size(), 2);
    EXPECT_EQ(latin1->getTextLinesWorking(), ksSvnLinesAsWorking(latin1->getTextLinesBase()));
    // The length is given because the literal contains a NUL byte, at which the text would
    // otherwise end.
    repo.write(S("lf.txt"), QByteArray("a\0b\n", 4));
    // The state comes from the scan before this write, so the file is read at the time of the call
    // and not kept from the scan.
    EXPECT_THROW(lf->getTextLinesWorking(), KsNotTextError);
    // Only three revisions exist here, one for each committed file, so asking for revision 99 must
    // fail with the library's error.
    EXPECT_THROW(lf->getTextLinesForRevision(KsSvnRevision::ofNumber(99)), KsSvnError);
}

TEST_F(SvnScan, CommitLogNode) {
    KsSvnLogEntry e;
    e.revision = 1234;
    e.author = S("alice");
    // The date is in seconds with a fraction. The check below expects the whole seconds,
    // 1700000000, and a time in UTC.
    e.date = 1700000000.5;
    e.message = S("first line\nsecond");
    SvnCommitLogNode node(e);
    EXPECT_EQ(node.commitIdString(), S("1234"));
    EXPECT_EQ(node.commitId(), 1234);
    EXPECT_EQ(node.commitAuthor(), S("alice"));
    EXPECT_EQ(node.commitMessage(), S("first line\nsecond"));
    EXPECT_EQ(node.commitDate().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(node.commitDate().offsetFromUtc(), 0);
}

// Notifications.

class SvnNotify : public SvnProjectTest {};

TEST_F(SvnNotify, Table) {
    auto project = makeProject();
    // Kept as int because the notification carries its states as plain numbers.
    const int unknown = int(KsSvnNotifyState::Unknown);
    const int changed = int(KsSvnNotifyState::Changed);
    const int conflicted = int(KsSvnNotifyState::Conflicted);
    // Logging and counting are separate: the commit actions with a path count an event without a
    // line, and skip logs a line without an event. A conflict in either the content or the
    // properties gives a C line, one event and one conflict. An update without a known change, or
    // with an empty path, does neither.
    struct Case {
        const char *action;
        const char *path;
        int content, props;
        const char *line;  // nullptr: nothing logged
        int events, conflicts;
        int level;
    } cases[] = {
        {"update_update", "/wc/a", changed, unknown, "U   /wc/a", 1, 0, KsLevel::Info},
        {"update_update", "/wc/a", unknown, unknown, nullptr, 0, 0, 0},
        {"update_update", "/wc/a", conflicted, unknown, "C   /wc/a", 1, 1, KsLevel::Info},
        {"update_update", "/wc/a", unknown, conflicted, "C   /wc/a", 1, 1, KsLevel::Info},
        {"update_add", "/wc/n", unknown, unknown, "U   /wc/n", 1, 0, KsLevel::Info},
        {"update_replace", "/wc/r", unknown, unknown, "U   /wc/r", 1, 0, KsLevel::Info},
        {"update_broken_lock", "/wc/l", unknown, unknown, "U   /wc/l", 1, 0, KsLevel::Info},
        {"skip", "/wc/s", unknown, unknown, "?   /wc/s", 0, 0, KsLevel::Info},
        {"failed_obstruction", "/wc/o", unknown, unknown, "?   /wc/o", 0, 0, KsLevel::Info},
        {"revert", "/wc/r", unknown, unknown, "A   /wc/r", 0, 0, KsLevel::Info},
        {"property_modified", "/wc/p", unknown, unknown, "M   /wc/p", 0, 0, KsLevel::Info},
        {"commit_modified", "/wc/c", unknown, unknown, nullptr, 1, 0, 0},
        {"commit_postfix_txdelta", "/wc/c", unknown, unknown, nullptr, 1, 0, 0},
        {"annotate_revision", "/wc/c", unknown, unknown, nullptr, 1, 0, 0},
        {"commit_finalizing", "/wc/c", unknown, unknown, nullptr, 0, 0, 0},
        {"update_completed", "/wc", unknown, unknown, nullptr, 0, 0, 0},
        {"update_update", "", changed, unknown, nullptr, 0, 0, 0},
        {"commit_added", "", unknown, unknown, nullptr, 0, 0, 0},
        {"failed_lock", "/wc/k", unknown, unknown, "Failed to lock", 0, 0, KsLevel::Error},
        {"failed_unlock", "/wc/k", unknown, unknown, "Failed to unlock", 0, 0, KsLevel::Error},
    };
    for (const Case &c : cases) {
        // Starting the progress again sets its counters back, and the log is cleared too, so each
        // row is checked on its own.
        top.progress.start(S("%(count)d"));
        log->records.clear();
        KsSvnNotification n;
        n.action = wcNotifyActionValue(c.action);
        // Catches an action name that the lookup does not know, which would otherwise test some
        // other case.
        ASSERT_GE(n.action, 0) << c.action;
        n.path = S(c.path);
        n.content_state = c.content;
        n.prop_state = c.props;
        project->svnCallbackNotify(n);
        // The counters are brought up to date by work queued for the foreground, so it has to run
        // before they are read.
        ASSERT_TRUE(drainForeground());
        if (c.line) {
            ASSERT_EQ(log->records.size(), 1u) << c.action;
            // For the two failed lock actions the line is a fixed text without the path, logged as
            // an error.
            EXPECT_EQ(log->records[0].second.toStdString(), c.line);
            EXPECT_EQ(log->records[0].first, c.level);
        } else {
            EXPECT_TRUE(log->records.empty()) << c.action << ": " << log->all().join(S("|")).toStdString();
        }
        EXPECT_EQ(top.progress.getEventCount(), c.events) << c.action;
        EXPECT_EQ(top.progress.getInConflictCount(), c.conflicts) << c.action;
    }
}

TEST_F(SvnNotify, UnknownActionIsLoggedByName) {
    auto project = makeProject();
    KsSvnNotification n;
    n.action = 500;
    n.path = S("/wc/z");
    project->svnCallbackNotify(n);
    ASSERT_EQ(log->records.size(), 1u);
    EXPECT_TRUE(log->records[0].second.endsWith(S("   /wc/z")));
    // The number of an action that has no name must show in the line, or the log would not tell
    // which one came.
    EXPECT_TRUE(log->records[0].second.contains(S("500")));
}

TEST_F(SvnNotify, UpdateFromTheWorkerCountsEveryChange) {
    repo.commitFile(S("a.txt"), "a\n");
    repo.commitFile(S("b.txt"), "b\n");
    // Checked out after both commits, so it starts with the same files. What it commits is then
    // new to the first working copy.
    const QString other = repo.checkoutAnother(S("other"));
    QFile fa(other + S("/a.txt"));
    ASSERT_TRUE(fa.open(QIODevice::WriteOnly));
    fa.write("changed\n");
    fa.close();
    QFile fn(other + S("/n.txt"));
    ASSERT_TRUE(fn.open(QIODevice::WriteOnly));
    fn.write("new\n");
    fn.close();
    repo.svn({S("add"), S("n.txt")}, other);
    repo.svn({S("commit"), S("-m"), S("elsewhere")}, other);
    auto project = scanned();
    top.progress.start(S("Updated %(count)d"));
    std::vector<long> revisions;
    // The update runs on the worker, as its notifications then have to cross to the foreground
    // before they are counted.
    ASSERT_TRUE(onWorker(
        [&] { revisions = project->cmdUpdate(S("."), SvnProject::svn_rev_head, SvnProject::svn_depth_infinity); }));
    ASSERT_TRUE(drainForeground());
    ASSERT_EQ(revisions.size(), 1u);
    // Two commits by the fixture and one from the other checkout make revision 3.
    EXPECT_EQ(revisions[0], 3);
    // One event for the changed a.txt and one for the new n.txt. The untouched b.txt and the
    // notice that ends the update add nothing.
    EXPECT_EQ(top.progress.getEventCount(), 2);
    const QStringList lines = log->messages(KsLevel::Info);
    // The logged path is in the library's canonical spelling, so the expected one is converted the
    // same way.
    EXPECT_TRUE(lines.contains(S("U   ") + ksSvnCanonical(repo.wcPath() + S("/a.txt")).text()))
        << lines.join(S("|")).toStdString();
    EXPECT_TRUE(lines.contains(S("U   ") + ksSvnCanonical(repo.wcPath() + S("/n.txt")).text()));
}

}  // namespace
