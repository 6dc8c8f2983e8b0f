// Every operation of a Subversion project against a real repository over
// file://.
#include "tests/svn/ks_svn_test_support.h"

#include "shell/ks_scm_file_actions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

using namespace ks_svn_test;

// Fixture for tests that each prepare the repository first and create the project after that,
// usually with makeProject(). Setup goes through repo, either by its own helpers or by the svn
// command, so the code under test runs only in the calls on project.
class SvnOps : public SvnProjectTest {
protected:
    // Rescans from the root of the working copy before reading the code, so it sees changes made
    // on disk or by the svn command. Tests call it for the first path and then use code() alone
    // for further paths of the same scan. After another change, code() alone is not enough.
    QString status(const QString &path) {
        project->updateState(S("."));
        return code(*project, path);
    }
    // Null until the test assigns it. status() dereferences it unchecked, so the assignment has to
    // come first.
    std::shared_ptr<SvnProject> project;
};

TEST_F(SvnOps, CheckoutOnARecordlessProject) {
    repo.commitFile(S("a.txt"), "a\n");
    // The first nullptr stands where the Tags test passes its Project record, so this project has
    // no working copy path of its own and takes URL and target from the call.
    auto checkout =
        ksMakeScmProject<SvnProject>(app, nullptr, nullptr, KsSvnProjectSetup{repo.configDir(), nullptr, nullptr});
    // The trailing slash lets a file name be appended below. The URL passed to cmdCheckout ends in
    // a slash too, a form the Subversion library does not count as canonical, so the call also
    // covers bringing both into shape.
    const QString target = repo.root() + S("/fresh/");
    top.progress.start(S("Checkout %(count)d"));
    long revision = -1;
    // The checkout runs on a worker while the progress events are handled in the foreground. The
    // event count is therefore read only after drainForeground(); the single file gives a count of
    // 1.
    ASSERT_TRUE(onWorker([&] { revision = checkout->cmdCheckout(repo.repoUrl() + S("/"), target); }));
    ASSERT_TRUE(drainForeground());
    EXPECT_EQ(revision, 1);
    EXPECT_TRUE(QFileInfo::exists(target + S("a.txt")));
    EXPECT_EQ(top.progress.getEventCount(), 1);
    project = makeProject();
    // The refusal is expected as KsError, whereas failures of Subversion calls in the other tests
    // are expected as KsSvnError.
    EXPECT_THROW(project->cmdCheckout(repo.repoUrl(), target), KsError);
}

TEST_F(SvnOps, AddMkdirDeleteRevert) {
    repo.commitFile(S("kept.txt"), "k\n");
    project = makeProject();
    repo.write(S("new.txt"), "n\n");
    project->cmdAdd(S("new.txt"));
    EXPECT_EQ(status(S("new.txt")), S("A"));

    repo.write(S("folder/inside.txt"), "i\n");
    // Depth empty adds the folder entry alone, so inside.txt stays unversioned although its parent
    // is now scheduled for addition.
    project->cmdAdd(S("folder"), SvnProject::svn_depth_empty, false);
    EXPECT_EQ(status(S("folder")), S("A"));
    // An empty code does not prove that a file is unversioned, since a clean versioned file gives
    // the same. That is why isUncontrolled() is checked as well.
    EXPECT_EQ(code(*project, S("folder/inside.txt")), S(""));
    EXPECT_TRUE(project->getSvnFileState(S("folder/inside.txt"))->isUncontrolled());

    project->cmdMkdir(S("made"));
    EXPECT_TRUE(QFileInfo(repo.wcPath() + S("/made")).isDir());
    EXPECT_EQ(status(S("made")), S("A"));

    // Deleting removes the file from disk at once and schedules the deletion for the next commit.
    // Until then a revert can bring the text back from the copy that Subversion keeps.
    project->cmdDelete(S("kept.txt"));
    EXPECT_FALSE(QFileInfo::exists(repo.wcPath() + S("/kept.txt")));
    EXPECT_EQ(status(S("kept.txt")), S("D"));
    project->cmdRevert(S("kept.txt"));
    EXPECT_EQ(repo.read(S("kept.txt")), QByteArray("k\n"));
    EXPECT_EQ(status(S("kept.txt")), S(""));

    // Reverting an added file takes it out of version control and keeps it.
    project->cmdRevert(S("new.txt"));
    EXPECT_EQ(repo.read(S("new.txt")), QByteArray("n\n"));
    EXPECT_TRUE(project->getSvnFileState(S("new.txt")));
    EXPECT_EQ(status(S("new.txt")), S(""));
    EXPECT_TRUE(project->getSvnFileState(S("new.txt"))->isUncontrolled());
    // So does an added folder, with what is inside.
    project->cmdRevert(S("folder"), SvnProject::svn_depth_infinity);
    EXPECT_EQ(repo.read(S("folder/inside.txt")), QByteArray("i\n"));
    EXPECT_TRUE(QFileInfo(repo.wcPath() + S("/made")).isDir());

    // A path that does not exist must surface as an exception and not pass as an add that did
    // nothing.
    EXPECT_THROW(project->cmdAdd(S("no-such-file")), KsSvnError);
}

TEST_F(SvnOps, RevertModifiedFile) {
    repo.commitFile(S("m.txt"), "one\n");
    project = makeProject();
    // Both texts are four bytes long, so the size of the file alone cannot give the change away.
    repo.write(S("m.txt"), "two\n");
    EXPECT_EQ(status(S("m.txt")), S("M"));
    project->cmdRevert(S("m.txt"));
    EXPECT_EQ(repo.read(S("m.txt")), QByteArray("one\n"));
    EXPECT_EQ(status(S("m.txt")), S(""));
}

// With no depth a present folder reverts alone, its files keep their
// changes; a missing file comes back as before.
TEST_F(SvnOps, RevertWithNoDepthOfAPresentFolderAndAMissingFile) {
    repo.commitFile(S("folder/in.txt"), "one\n");
    repo.commitFile(S("lost.txt"), "l\n");
    project = makeProject();
    // A property change gives the folder a modification of its own, separate from that of the file
    // inside. Without it there would be nothing on the folder for a depthless revert to undo.
    repo.svn({S("propset"), S("colour"), S("blue"), S("folder")});
    repo.write(S("folder/in.txt"), "two\n");
    // Removed from disk without telling Subversion, so the scan reports it as missing (!) and not
    // as scheduled for deletion (D).
    ASSERT_TRUE(QFile::remove(repo.wcPath() + S("/lost.txt")));
    // The first column is the item itself and the second its properties. An underscore fills an
    // unchanged first column, so _M means that only properties changed.
    EXPECT_EQ(status(S("folder")), S("_M"));
    EXPECT_EQ(code(*project, S("lost.txt")), S("!"));

    project->cmdRevert(S("folder"));
    project->cmdRevert(S("lost.txt"));
    EXPECT_EQ(status(S("folder")), S(""));
    EXPECT_EQ(code(*project, S("folder/in.txt")), S("M"));
    EXPECT_EQ(repo.read(S("folder/in.txt")), QByteArray("two\n"));
    EXPECT_EQ(code(*project, S("lost.txt")), S(""));
    EXPECT_EQ(repo.read(S("lost.txt")), QByteArray("l\n"));
}

TEST_F(SvnOps, RenameControlledUncontrolledAndRefused) {
    repo.commitFile(S("old.txt"), "o\n");
    repo.write(S("loose.txt"), "l\n");
    project = makeProject();
    project->updateState(S("."));
    project->cmdRename(S("old.txt"), S("new.txt"));
    // Read by column: A for added, _ for unchanged properties, a blank for no lock, and + for
    // history carried over from the source. A plain add would show just A, so the + proves that
    // the rename kept the file's history.
    EXPECT_EQ(status(S("new.txt")), S("A_ +"));
    EXPECT_EQ(code(*project, S("old.txt")), S("D"));

    // An unversioned file has no history to carry, so what counts is that the content arrives
    // under the new name and the old name is gone.
    project->cmdRename(S("loose.txt"), S("moved.txt"));
    EXPECT_EQ(repo.read(S("moved.txt")), QByteArray("l\n"));
    EXPECT_FALSE(QFileInfo::exists(repo.wcPath() + S("/loose.txt")));

    project->updateState(S("."));
    // Emptied so that the single error expected below can only come from the next rename.
    log->records.clear();
    // A failed rename is reported through the log and does not throw. The source must still be
    // there afterwards, as the last check shows.
    project->cmdRename(S("moved.txt"), S("no-such-folder/x.txt"));
    const QStringList errors = log->messages(KsLevel::Error);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(S("Renamed failed - "))) << errors[0].toStdString();
    EXPECT_EQ(repo.read(S("moved.txt")), QByteArray("l\n"));
}

TEST_F(SvnOps, RenameNeverOverwritesAnExistingName) {
    repo.commitFile(S("kept.txt"), "kept\n");
    repo.commitFile(S("tracked.txt"), "t\n");
    // A local modification exists nowhere but on disk, so overwriting it would lose it for good.
    // It also makes the later M status meaningful: the file is still the same modified one.
    repo.write(S("kept.txt"), "kept, modified\n");
    repo.write(S("loose.txt"), "l\n");
    QDir().mkpath(repo.wcPath() + S("/folder"));
    project = makeProject();
    project->updateState(S("."));
    // Onto a file, a folder (the library would move into it) or a dangling link.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(repo.wcPath() + S("/dangling")).constData()), 0);
    // Six cases: an unversioned and a versioned source, each onto three kinds of target. The
    // dangling link matters because QFileInfo::exists() follows links and answers false for a
    // broken one, so that test alone would take the name as free.
    const struct Case {
        const char *from, *to;
    } cases[] = {
        {"loose.txt", "kept.txt"},   {"loose.txt", "folder"},   {"loose.txt", "dangling"},
        {"tracked.txt", "kept.txt"}, {"tracked.txt", "folder"}, {"tracked.txt", "dangling"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        log->records.clear();
        project->cmdRename(S(c.from), S(c.to));
        const QStringList errors = log->messages(KsLevel::Error);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0], S("Renamed failed - %1/%2 already exists").arg(repo.wcPath(), S(c.to)));
    }
    // Checked once after all six cases, which can share their files because a refused rename
    // changes nothing. The empty folder shows that neither source was moved into it.
    EXPECT_EQ(repo.read(S("kept.txt")), QByteArray("kept, modified\n"));
    EXPECT_EQ(repo.read(S("loose.txt")), QByteArray("l\n"));
    EXPECT_EQ(repo.read(S("tracked.txt")), QByteArray("t\n"));
    EXPECT_TRUE(QDir(repo.wcPath() + S("/folder")).isEmpty());
    EXPECT_EQ(status(S("kept.txt")), S("M"));
    EXPECT_EQ(code(*project, S("tracked.txt")), S(""));
}

// Deleting an unversioned folder from disk: what keeps it, and what goes.
TEST_F(SvnOps, AnUnversionedFolderHoldingAWorkingCopyOrVersionedPathsStays) {
    repo.commitFile(S("top.txt"), "t\n");
    // A working copy of its own two levels down, with an added and a modified file.
    const QString nest = repo.wcPath() + S("/loose/deeper/nest");
    QDir().mkpath(repo.wcPath() + S("/loose/deeper"));
    // The nested checkout has its own administrative folder, so to the outer working copy
    // everything under loose is simply unversioned. Its local changes would be lost if loose were
    // deleted by that status alone.
    repo.svn({S("checkout"), S("-q"), repo.repoUrl(), nest});
    repo.write(S("loose/deeper/nest/top.txt"), "mine\n");
    repo.write(S("loose/deeper/nest/new.txt"), "new\n");
    repo.svn({S("add"), S("-q"), S("new.txt")}, nest);
    // A folder added after the last scan, and one of the other tools.
    repo.write(S("late/x.txt"), "x\n");
    repo.write(S("gitty/sub/.git/HEAD"), "ref\n");
    repo.write(S("plain/sub/y.txt"), "y\n");
    project = makeProject();
    project->updateState(S("."));
    // Added behind the project's back: its last scan still has late as unversioned. The answer in
    // the third case must therefore come from a fresh look and not from that scan.
    repo.svn({S("add"), S("-q"), S("late")});

    const struct Case {
        const char *folder;
        const char *reason;  // none: deleted
    } cases[] = {
        {"loose", "loose/deeper/nest is a working copy of its own"},
        {"gitty", "gitty/sub is a working copy of its own"},
        {"late", "late is under version control"},
        {"plain", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        log->records.clear();
        // The callback supplies the reason for keeping the folder, and the deletion goes ahead
        // only when there is none. For loose, gitty and late the result is false and the folder
        // stays; for plain it is true and the folder is gone.
        const bool gone = ksScmDeleteFromDisk(project->projectPath(), S(c.folder),
                                              [&](const QString &) { return project->whyFolderMustStay(S(c.folder)); });
        EXPECT_EQ(gone, !c.reason);
        EXPECT_EQ(QFileInfo::exists(repo.wcPath() + u'/' + S(c.folder)), bool(c.reason));
        if (c.reason) {
            // Two entries in this order: which folder could not be deleted, then why. The reason
            // names the path that blocks the deletion relative to the project, which may lie well
            // below the folder asked for.
            EXPECT_EQ(log->messages(KsLevel::Error),
                      (QStringList{S("Error deleting %1").arg(S(c.folder)), S(c.reason)}));
        }
    }
    EXPECT_EQ(repo.read(S("loose/deeper/nest/top.txt")), QByteArray("mine\n"));
    EXPECT_EQ(repo.read(S("loose/deeper/nest/new.txt")), QByteArray("new\n"));
    EXPECT_EQ(repo.read(S("late/x.txt")), QByteArray("x\n"));
}

TEST_F(SvnOps, ResolveAndCleanup) {
    repo.commitFile(S("c.txt"), "base\n");
    // A second working copy commits revision 2 while this one is still at revision 1 with its own
    // edit of the same line. The update cannot merge the two, which produces the conflict.
    const QString other = repo.checkoutAnother(S("other"));
    QFile f(other + S("/c.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("theirs\n");
    f.close();
    repo.svn({S("commit"), S("-m"), S("theirs"), other});
    repo.write(S("c.txt"), "mine\n");
    project = makeProject();
    top.progress.start(S("%(count)d"));
    ASSERT_TRUE(onWorker([&] { project->cmdUpdate(S("."), SvnProject::svn_rev_head); }));
    ASSERT_TRUE(drainForeground());
    EXPECT_EQ(top.progress.getInConflictCount(), 1);
    EXPECT_EQ(status(S("c.txt")), S("C"));
    // Replaces the file with its conflict markers by a merged text. Marking it resolved only
    // clears the conflict state; the text still differs from the updated base "theirs", so the
    // status becomes M and not clean.
    repo.write(S("c.txt"), "merged\n");
    project->cmdResolved(S("c.txt"));
    EXPECT_EQ(status(S("c.txt")), S("M"));
    project->cmdCleanup();
    EXPECT_EQ(status(S("c.txt")), S("M"));
}

TEST_F(SvnOps, Properties) {
    repo.commitFile(S("p.txt"), "p\n");
    project = makeProject();
    EXPECT_TRUE(project->cmdPropList(S("p.txt")).isEmpty());
    project->cmdPropSet(S("colour"), "blue", S("p.txt"));
    // The line break checks that a value of several lines comes back byte for byte.
    project->cmdPropSet(S("shape"), "round\nsoft", S("p.txt"));
    auto props = project->cmdPropList(S("p.txt"));
    EXPECT_EQ(props.value(S("colour")), QByteArray("blue"));
    EXPECT_EQ(props.value(S("shape")), QByteArray("round\nsoft"));
    EXPECT_EQ(status(S("p.txt")), S("_M"));
    project->cmdPropDel(S("colour"), S("p.txt"));
    props = project->cmdPropList(S("p.txt"));
    EXPECT_FALSE(props.contains(S("colour")));
    EXPECT_TRUE(props.contains(S("shape")));
    // Subversion validates the values of its own svn: properties, and svn:eol-style takes only a
    // fixed set of words. Free names such as colour accept anything.
    EXPECT_THROW(project->cmdPropSet(S("svn:eol-style"), "sideways", S("p.txt")), KsSvnError);
}

TEST_F(SvnOps, Info) {
    repo.commitFile(S("sub/i.txt"), "i\n");
    project = makeProject();
    KsSvnInfo info = project->cmdInfo(S("sub/i.txt"));
    EXPECT_EQ(info.URL, repo.repoUrl() + S("/sub/i.txt"));
    EXPECT_EQ(info.repos_root_URL, repo.repoUrl());
    EXPECT_EQ(info.kind, KsSvnNodeKind::File);
    EXPECT_EQ(info.last_changed_rev, 1);
    // Filled here because the request names a path in the working copy. Asserted, not just
    // expected, so the test stops at this point if it is absent.
    ASSERT_TRUE(info.wc_info);
    EXPECT_EQ(project->cmdInfo(S(".")).URL, repo.repoUrl());
    EXPECT_THROW(project->cmdInfo(S("not-versioned")), KsSvnError);
}

TEST_F(SvnOps, LockUnlockAndALockHeldElsewhere) {
    repo.commitFile(S("l.txt"), "l\n");
    project = makeProject();
    project->cmdLock(S("l.txt"), S("mine now"), false);
    EXPECT_EQ(status(S("l.txt")), S("K"));
    // With no lock present, value_or supplies an empty one, so the comparison fails cleanly
    // instead of reading a missing value.
    EXPECT_EQ(project->cmdInfo(S("l.txt")).lock.value_or(KsSvnLock{}).comment, S("mine now"));
    project->cmdUnlock(S("l.txt"), false);
    EXPECT_EQ(status(S("l.txt")), S(""));

    const QString other = repo.checkoutAnother(S("other"));
    // A lock token is kept in the working copy that took the lock, so one taken from the second
    // checkout counts as held elsewhere for this project.
    repo.svn({S("lock"), S("-m"), S("theirs"), S("l.txt")}, other);
    log->records.clear();
    try {
        project->cmdLock(S("l.txt"), S("try"), false);
        FAIL() << "a lock held elsewhere was taken";
    } catch (const KsSvnError &e) {
        EXPECT_FALSE(e.message().isEmpty());
        EXPECT_TRUE(e.message().contains(S("lock"), Qt::CaseInsensitive)) << e.message().toStdString();
    }
    // The failure shows twice: as the exception caught above and as an entry in the log.
    EXPECT_TRUE(log->messages(KsLevel::Error).contains(S("Failed to lock")));
    // The last argument forces the lock, taking it over from the other working copy. The same call
    // with false failed just before.
    project->cmdLock(S("l.txt"), S("stolen"), true);
    EXPECT_EQ(status(S("l.txt")), S("K"));
}

TEST_F(SvnOps, DiffsAndUrlTexts) {
    repo.commitFile(S("my file.txt"), "a\nb\n");
    // One name with a space and one with letters outside ASCII, both of which need escaping in a
    // URL. They check the path from a name in the log to a URL that can be fetched.
    repo.commitFile(S("gr\u00fc\u00dfe.txt"), "x\n");
    repo.write(S("my file.txt"), "a\nc\n");
    project = makeProject();
    const QString folder = project->cmdDiffFolder(S("."));
    EXPECT_TRUE(folder.contains(S("diff --git a/my file.txt b/my file.txt"))) << folder.toStdString();
    EXPECT_TRUE(folder.contains(S("-b\n+c\n")));
    // Paths in the diff are relative to the project, so the location of the working copy must not
    // appear.
    EXPECT_FALSE(folder.contains(repo.wcPath()));
    EXPECT_EQ(project->cmdDiffFolder(S("."), true), folder);

    const QString revs =
        project->cmdDiffRevisionVsRevision(S("my file.txt"), KsSvnRevision::ofNumber(1), SvnProject::svn_rev_working);
    EXPECT_TRUE(revs.contains(S("+c")));

    // A changed path of the history, as a URL built by the library.
    KsSvnInfo info = project->cmdInfo(S("."));
    KsSvnPath root = ksSvnCanonical(info.repos_root_URL);
    auto entries = project->cmdCommitLogForFile(S("."));
    // Two commits, yet three entries: the log of the repository root also includes revision 0,
    // which has no changed paths and so adds nothing in the loop below.
    ASSERT_EQ(entries.size(), 3u);
    int found = 0;
    for (const KsSvnLogEntry &entry : entries) {
        for (const KsSvnChangedPath &changed : entry.changed_paths) {
            const QString url = ksSvnUrlJoin(root, changed.path).text();
            const QStringList lines = project->getTextLinesForRevisionFromUrl(url, entry.revision);
            if (changed.path == S("/my file.txt")) {
                // The text "a\nb\n" is split at each line break, so the final one leaves an empty
                // last element.
                EXPECT_EQ(lines, (QStringList{S("a"), S("b"), S("")}));
                ++found;
            } else if (changed.path == S("/gr\u00fc\u00dfe.txt")) {
                EXPECT_EQ(lines, (QStringList{S("x"), S("")}));
                ++found;
            }
        }
    }
    EXPECT_EQ(found, 2);
    // The same with the URL as a person writes it.
    EXPECT_EQ(project->getTextLinesForRevisionFromUrl(repo.repoUrl() + S("/gr\u00fc\u00dfe.txt"), 2),
              (QStringList{S("x"), S("")}));
    // The file arrived in revision 1, so at revision 0 the URL leads nowhere.
    EXPECT_THROW(project->getTextLinesForRevisionFromUrl(repo.repoUrl() + S("/my file.txt"), 0), KsSvnError);
}

TEST_F(SvnOps, CommitWholeListedAndNothing) {
    repo.commitFile(S("a/in.txt"), "1\n");
    repo.commitFile(S("b.txt"), "1\n");
    repo.commitFile(S("c.txt"), "1\n");
    project = makeProject();
    repo.write(S("a/in.txt"), "2\n");
    repo.write(S("b.txt"), "2\n");
    repo.write(S("c.txt"), "2\n");
    std::optional<QString> rev;
    top.progress.start(S("%(count)d"));
    // A folder in the list is not recursed into.
    ASSERT_TRUE(onWorker([&] { rev = project->cmdCommit(S("two"), QStringList{S("a"), S("b.txt")}); }));
    // The three setup commits are revisions 1 to 3. The result is text with a leading r, unlike
    // the plain numbers in log entries.
    EXPECT_EQ(rev.value_or(S("none")), S("r4"));
    ASSERT_TRUE(drainForeground());
    EXPECT_GE(top.progress.getEventCount(), 1);
    // Folder a was listed but had no change of its own, and its file was not listed, so only b.txt
    // went into r4.
    EXPECT_EQ(status(S("a/in.txt")), S("M"));
    EXPECT_EQ(code(*project, S("b.txt")), S(""));
    EXPECT_EQ(code(*project, S("c.txt")), S("M"));

    // Without a list the whole working copy is committed, which picks up a/in.txt and c.txt, left
    // over from the first commit.
    ASSERT_TRUE(onWorker([&] { rev = project->cmdCommit(S("rest")); }));
    EXPECT_EQ(rev.value_or(S("none")), S("r5"));
    EXPECT_EQ(status(S("a/in.txt")), S(""));

    // Nothing to send: no revision, no failure.
    ASSERT_TRUE(onWorker([&] { rev = project->cmdCommit(S("empty")); }));
    EXPECT_FALSE(rev.has_value());
    ASSERT_TRUE(onWorker([&] { rev = project->cmdCommit(S("empty"), QStringList{S("c.txt")}); }));
    EXPECT_FALSE(rev.has_value());
}

TEST_F(SvnOps, HistoryRanges) {
    // Each pass is one commit, so revision, content and message number all agree: revision 7 holds
    // "7" and the message "change 7".
    for (int i = 1; i <= 7; ++i)
        repo.commitFile(S("h.txt"), QByteArray::number(i) + "\n", S("change %1").arg(i));
    project = makeProject();
    auto all = project->cmdCommitLogForFile(S("h.txt"));
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all.front().revision, 7);
    EXPECT_EQ(all.back().revision, 1);
    EXPECT_EQ(all.front().message, S("change 7"));
    EXPECT_FALSE(all.front().author.isEmpty());
    EXPECT_GT(all.front().date, 1e9);
    ASSERT_EQ(all.front().changed_paths.size(), 1u);
    EXPECT_EQ(all.front().changed_paths[0].path, S("/h.txt"));
    EXPECT_EQ(all.front().changed_paths[0].action, QChar(u'M'));

    // The limit counts from the newest entry: 7, 6, 5, 4, 3.
    auto five = project->cmdCommitLogForFile(S("h.txt"), 5);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_EQ(five.front().revision, 7);
    EXPECT_EQ(five.back().revision, 3);

    // The revision given last is the lower end of the range and is itself included: 7, 6 and 5
    // make three entries.
    auto from_tag =
        project->cmdCommitLogForFile(S("h.txt"), std::nullopt, std::nullopt, std::nullopt, KsSvnRevision::ofNumber(5));
    ASSERT_EQ(from_tag.size(), 3u);
    EXPECT_EQ(from_tag.back().revision, 5);

    // A date after every commit ends the range at the newest one; since wins over a tag.
    const double later = all.front().date + 3600;
    // Revision 1 as the lower end would give all seven entries, so a single one shows that the
    // date was used.
    auto since_later =
        project->cmdCommitLogForFile(S("h.txt"), std::nullopt, later, std::nullopt, KsSvnRevision::ofNumber(1));
    EXPECT_EQ(since_later.size(), 1u);
    // Before the file existed the library has no such path.
    EXPECT_THROW(project->cmdCommitLogForFile(S("h.txt"), std::nullopt, std::nullopt, 1.0), KsSvnError);
}

TEST_F(SvnOps, Tags) {
    // The commits that follow number 1 to 8: two files, the tag folders together as 3, v1 as 4, v2
    // as 5, not-a-tag as 6, the removal of v1 as 7 and its new copy as 8.
    repo.commitFile(S("trunk/libA/x.c"), "x\n");
    repo.commitFile(S("trunk/top.c"), "t\n");
    repo.svn({S("mkdir"), S("-m"), S("tags"), repo.repoUrl() + S("/tags"), repo.repoUrl() + S("/tags/libA")});
    repo.svn({S("copy"), S("-m"), S("tag"), repo.repoUrl() + S("/trunk/libA"), repo.repoUrl() + S("/tags/libA/v1")});
    repo.svn({S("copy"), S("-m"), S("tag"), repo.repoUrl() + S("/trunk/libA"), repo.repoUrl() + S("/tags/libA/v2")});
    // Created by mkdir and not by copy, so it must not be listed as a tag although it sits among
    // them.
    repo.svn({S("mkdir"), S("-m"), S("plain"), repo.repoUrl() + S("/tags/libA/not-a-tag")});
    repo.svn({S("rm"), S("-m"), S("gone"), repo.repoUrl() + S("/tags/libA/v1")});
    repo.svn({S("copy"), S("-m"), S("again"), repo.repoUrl() + S("/trunk/libA"), repo.repoUrl() + S("/tags/libA/v1")});
    // The working copy is of trunk, not of the repository root. Wildcards in the tags URL are
    // filled from the path below trunk, so /trunk/libA/x.c supplies the parts libA and x.c.
    const QString wc = repo.root() + S("/trunk-wc");
    repo.svn({S("checkout"), repo.repoUrl() + S("/trunk"), wc}, repo.root());
    record = std::make_shared<Project>(S("tags"), S("svn"), wc, repo.repoUrl() + S("/tags/*"));
    project = ksMakeScmProject<SvnProject>(app, record, nullptr, KsSvnProjectSetup{repo.configDir(), nullptr, nullptr});

    // One wildcard takes only the first part, libA, and the rest of the file path is dropped. With
    // two wildcards, as in the next check, x.c is used as well.
    EXPECT_EQ(project->expandTagsUrl(record->tags_url, repo.repoUrl() + S("/trunk/libA/x.c")).value_or(S("none")),
              repo.repoUrl() + S("/tags/libA"));
    EXPECT_EQ(project->expandTagsUrl(repo.repoUrl() + S("/tags/*/*"), repo.repoUrl() + S("/trunk/libA/x.c"))
                  .value_or(S("none")),
              repo.repoUrl() + S("/tags/libA/x.c"));
    // The project folder itself and paths with fewer parts than wildcards
    // take the parts they have.
    const struct {
        const char *tags_url;
        const char *file;
        const char *expected;
    } short_paths[] = {
        {"/tags/*", "/trunk", "/tags"},
        {"/tags/*/*", "/trunk", "/tags"},
        {"/tags/*/*", "/trunk/top.c", "/tags/top.c"},
        {"/tags/*/*/*", "/trunk/libA/x.c", "/tags/libA/x.c"},
    };
    for (const auto &c : short_paths)
        EXPECT_EQ(
            project->expandTagsUrl(repo.repoUrl() + S(c.tags_url), repo.repoUrl() + S(c.file)).value_or(S("none")),
            repo.repoUrl() + S(c.expected))
            << c.tags_url << ' ' << c.file;
    // Without a wildcard the URL comes back unchanged, even for a file that does not lie under the
    // project's URL.
    EXPECT_EQ(project->expandTagsUrl(S("file:///plain/tags"), S("file:///anything")).value_or(S("none")),
              S("file:///plain/tags"));
    EXPECT_FALSE(project->expandTagsUrl(std::nullopt, S("file:///x")));
    EXPECT_FALSE(project->expandTagsUrl(S(""), S("file:///x")));
    // A URL that does not lie under the project's (a switched folder, an external).
    EXPECT_FALSE(project->expandTagsUrl(record->tags_url, repo.repoUrl() + S("/trunkish/libA/x.c")));
    // The /trunkish URL just above starts with the same letters as /trunk, so a plain text prefix
    // test would wrongly accept it. The match has to end at a whole path part.
    EXPECT_FALSE(project->expandTagsUrl(record->tags_url, repo.repoUrl() + S("/branches/libA/x.c")));

    std::vector<KsSvnLogEntry> tags;
    ASSERT_TRUE(onWorker([&] { tags = project->cmdTagsForFile(S("libA/x.c")); }));
    QStringList names;
    for (const KsSvnLogEntry &t : tags) {
        EXPECT_TRUE(t.is_tag);
        names << t.tag_name;
    }
    // Newest first; v1 once, with its newest creation.
    EXPECT_EQ(names, (QStringList{S("v1"), S("v2")}));
    // Both copies to v1 have a log entry. The message "again" belongs to revision 8, which shows
    // that the later copy was kept and not revision 4 with "tag".
    EXPECT_EQ(tags.front().message, S("again"));

    // The project shares this record, so clearing the field takes effect on the existing project
    // without creating it again.
    record->tags_url = std::nullopt;
    ASSERT_TRUE(onWorker([&] { tags = project->cmdTagsForFile(S("libA/x.c")); }));
    EXPECT_TRUE(tags.empty());
    // The information request is still made, and fails for a file outside version control.
    QFile f(wc + S("/loose.c"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(project->cmdTagsForFile(S("loose.c")), KsSvnError);
}

TEST_F(SvnOps, AnnotateWithItsLog) {
    // Revision 2 changes the second line and appends a third, so the lines belong to revisions 1,
    // 2 and 2.
    repo.commitFile(S("a.txt"), "one\ntwo\n", S("first"));
    repo.commitFile(S("a.txt"), "one\nTWO\nthree\n", S("second"));
    repo.commitFile(S("empty.txt"), "", S("empty"));
    project = makeProject();
    std::vector<AnnotateNode> nodes;
    top.progress.start(S("%(count)d"));
    ASSERT_TRUE(onWorker([&] { nodes = project->cmdAnnotationForFile(S("a.txt")); }));
    ASSERT_EQ(nodes.size(), 3u);
    // Line numbers start at 1. log_id is the bare revision number as text, the same form that
    // commitIdString() gives below.
    EXPECT_EQ(nodes[0].line_num, 1);
    EXPECT_EQ(nodes[0].line_text, S("one"));
    EXPECT_EQ(nodes[0].log_id, S("1"));
    EXPECT_EQ(nodes[1].line_text, S("TWO"));
    EXPECT_EQ(nodes[1].log_id, S("2"));
    EXPECT_EQ(nodes[2].line_num, 3);
    EXPECT_EQ(nodes[2].log_id, S("2"));
    ASSERT_TRUE(drainForeground());
    EXPECT_GE(top.progress.getEventCount(), 2);

    std::map<long, std::shared_ptr<const SvnCommitLogNode>> logs;
    // The range is given newest first, and the result is keyed by revision number, so each
    // annotated line can find its log entry.
    ASSERT_TRUE(onWorker([&] { logs = project->cmdCommitLogForAnnotateFile(S("a.txt"), 2, 1); }));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs.at(1)->commitMessage(), S("first"));
    EXPECT_EQ(logs.at(2)->commitIdString(), S("2"));

    // An empty file has no lines, and no revisions to look up.
    ASSERT_TRUE(onWorker([&] { nodes = project->cmdAnnotationForFile(S("empty.txt")); }));
    // nodes still held three lines from the call before, so this also shows that the result
    // replaced them.
    EXPECT_TRUE(nodes.empty());
}

}  // namespace
