// History, tags and annotation of a git project against real repositories.
#include "git/ks_git_commit_log_node.h"
#include "tests/support/ks_test_util.h"
#include "git/ks_git_history.h"
#include "git/ks_git_project.h"

#include "tests/support/ks_git_fixture.h"

#include "foundation/ks_file_name.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// For the failure messages of change lists.
void PrintTo(const KsGitFileChange &c, std::ostream *os) { *os << ksRepr(c).toStdString(); }

namespace {

// The text is read as UTF-8, so the byte escapes in these tests stand for characters: "\xc3\xa9"
// becomes one é, while a lone "\xe9" becomes U+FFFD.
QString S(const char *text) { return QString::fromUtf8(text); }

using Changes = std::vector<KsGitFileChange>;

// The change list in a comparable order; the order of the kinds is checked
// on the way.
Changes sortedChanges(const GitCommitLogNode &node) {
    Changes changes = node.commitFileChanges();
    // The place in this string is the rank of a kind: A is 0, D is 1, R is 2, M is 3. Several
    // changes of one kind in a row pass, and a kind not in the string would get -1 and have to
    // come first. The check must run before the sort below, which destroys the node's own order.
    static const QString order = S("ADRM");
    EXPECT_TRUE(std::is_sorted(changes.begin(), changes.end(), [](const auto &a, const auto &b) {
        return order.indexOf(a.action) < order.indexOf(b.action);
    })) << "kinds out of order";
    // Plain text order of the action, then the path, then the old path. The kinds therefore end up
    // as A, D, M, R, not in the rank order checked above, and expected lists must be written that
    // way because they are compared element by element.
    std::sort(changes.begin(), changes.end(), [](const auto &a, const auto &b) {
        return std::tie(a.action, a.path, a.old_path) < std::tie(b.action, b.path, b.old_path);
    });
    return changes;
}

// Keeps the order of the nodes, so a comparison with a list of texts also checks that the log
// comes newest first.
QStringList headlines(const std::vector<GitCommitLogNodePtr> &nodes) {
    QStringList out;
    for (const auto &n : nodes)
        out.append(n->commitMessageHeadline());
    return out;
}

class GitHistory : public ::testing::Test {
protected:
    // Must stay declared before repo: members are initialised in the order of their declaration,
    // and repo's initialiser already calls the fixture.
    KsGitFixture fx;
    QString repo = fx.newRepo();

    std::shared_ptr<GitProject> project() { return fx.project(repo); }
    void commit(const char *message) { fx.commitAll(repo, S(message)); }
    void write(const char *path, const char *content) { fx.write(repo, S(path), content); }
    void git(std::initializer_list<const char *> words) { fx.git(repo, ks_test::L(words)); }

    // A commit whose author and committer dates are the given time.
    void commitAt(qint64 secs, const char *message, const char *tz = "+0000") {
        // The content holds the message and the time, so it differs from call to call and there is
        // something to commit. Twenty "filler" commits work because their seconds differ. The same
        // message at the same time twice in a row would leave nothing staged, and git commit would
        // exit with an error.
        fx.write(repo, S("dated.txt"), QByteArray(message) + QByteArray::number(secs));
        // Stages the whole working copy, so files a test wrote beforehand go into the dated commit
        // too.
        git({"add", "-A"});
        QProcess p;
        // The fixture's variables replace the system's where both exist, and the two dates are set
        // last so that nothing overrides them.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto extra = fx.environment();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            env.insert(it.key(), it.value());
        // Git's raw date form, for example "@1800000000 -0330". The @ makes git take the number as
        // seconds since 1970, however few digits it has; the zone is kept as an offset and doesn't
        // shift the instant.
        const QString date = QStringLiteral("@%1 %2").arg(secs).arg(S(tz));
        env.insert(S("GIT_AUTHOR_DATE"), date);
        // Git limits a log by the committer date, which is separate from the author date. With
        // both equal, a test doesn't depend on which of them is read.
        env.insert(S("GIT_COMMITTER_DATE"), date);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(repo);
        p.start(S("git"), {S("commit"), S("-q"), S("-m"), S(message)});
        // Waits without a time limit. A fatal assertion in here leaves only this helper; the test
        // that called it goes on, and its later checks then fail on the missing commit.
        ASSERT_TRUE(p.waitForFinished(-1));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    QString head() { return fx.gitText(repo, ks_test::L({"rev-parse", "HEAD"})); }
};

// The change list of the newest commit, for each kind of change that the
// pairing of added and deleted paths must get right.
TEST(GitChangeList, EachKindOfCommit) {
    // Each case changes a repository of a base commit, on a fixture of its own.
    struct Repo {
        // A reference, so the fixture must outlive the Repo; the loop below declares it first.
        KsGitFixture &fx;
        QString path;
        void git(std::initializer_list<const char *> words) const { fx.git(path, ks_test::L(words)); }
        void write(const char *name, const char *content) const { fx.write(path, S(name), content); }
        // Deletes only the file on disk. Git learns of it when the loop commits the whole working
        // copy.
        void remove(const char *name) const { QFile::remove(path + u'/' + S(name)); }
    };
    struct Case {
        const char *name;
        std::function<void(const Repo &)> make;
        // Written in the order sortedChanges gives: A, D, M, R, then by path. In a rename the new
        // path comes before the old one.
        Changes expected;
    };
    const std::vector<Case> cases{
        {"pure move",
         [](const Repo &r) {
             // The blob stays the same, which is what lets the added and the deleted path be
             // joined into one R. The folder sub is already there from sub/deep/x.txt, as git mv
             // needs.
             r.git({"mv", "a.txt", "sub/a.txt"});
         },
         {{S("R"), S("sub/a.txt"), S("a.txt")}}},
        {"move with an edit",
         [](const Repo &r) {
             // The edit gives b.txt another blob than a.txt had, so the two paths aren't paired
             // and stay an A and a D, even though git mv was used.
             r.git({"mv", "a.txt", "b.txt"});
             r.write("b.txt", "alpha changed\n");
         },
         {{S("A"), S("b.txt"), {}}, {S("D"), S("a.txt"), {}}}},
        // Of two deleted copies the last one met is paired.
        {"two deleted copies and one added",
         [](const Repo &r) {
             // Both copies and z.txt hold "same\n" and so share one blob. Git lists copy1.txt
             // before copy2.txt, so z.txt is paired with copy2.txt and copy1.txt remains a plain
             // deletion.
             r.remove("copy1.txt");
             r.remove("copy2.txt");
             r.write("z.txt", "same\n");
         },
         {{S("D"), S("copy1.txt"), {}}, {S("R"), S("z.txt"), S("copy2.txt")}}},
        {"one deleted and two added copies",
         [](const Repo &r) {
             // The new files both have the blob of the deleted a.txt, but a deleted path is used
             // up by one rename: n1.txt comes first and takes it, n2.txt stays an addition.
             r.remove("a.txt");
             r.write("n1.txt", "alpha\n");
             r.write("n2.txt", "alpha\n");
         },
         {{S("A"), S("n2.txt"), {}}, {S("R"), S("n1.txt"), S("a.txt")}}},
        {"an edit", [](const Repo &r) { r.write("a.txt", "alpha 2\n"); }, {{S("M"), S("a.txt"), {}}}},
        {"a change of mode only",
         [](const Repo &r) {
             // The blob doesn't change, only git's mode, from 100644 to 100755. It must still
             // count as M.
             QFile f(r.path + S("/a.txt"));
             f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
         },
         {{S("M"), S("a.txt"), {}}}},
        {"a deleted folder",
         [](const Repo &r) {
             // Git tracks no folders, so the deletion shows up as the full path of the file
             // inside.
             r.git({"rm", "-q", "-r", "sub"});
         },
         {{S("D"), S("sub/deep/x.txt"), {}}}},
        {"odd names",
         [](const Repo &r) {
             // A leading dash, a space, a letter beyond ASCII, quotes and a tab: characters that
             // git would quote in its line-based output, or a command could take for an option. In
             // the expected list "*" precedes "-" because its code is lower.
             r.write("-n \xc3\xa9 \"q\"\t.txt", "odd\n");
             r.write("*", "star\n");
         },
         {{S("A"), S("*"), {}}, {S("A"), S("-n \xc3\xa9 \"q\"\t.txt"), {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that no case sees the files or commits of another.
        KsGitFixture fx;
        const Repo r{fx, fx.newRepo()};
        // The contents decide the pairing: a.txt and x.txt are each unique, the two copies share
        // one blob. Changing a text here can turn an expected rename into an addition and a
        // deletion.
        r.write("a.txt", "alpha\n");
        r.write("copy1.txt", "same\n");
        r.write("copy2.txt", "same\n");
        r.write("sub/deep/x.txt", "x\n");
        fx.commitAll(r.path, S("base"));
        c.make(r);
        fx.commitAll(r.path, S("change"));
        // The limit of 1 leaves the base commit out, so the single node is the "change" commit.
        auto nodes = fx.project(r.path)->cmdCommitLogForRepository(nullptr, 1);
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(sortedChanges(*nodes[0]), c.expected);
    }
}

TEST_F(GitHistory, FirstCommitAddsEverythingAndMergeListsItsFirstParentChanges) {
    write("a.txt", "a\n");
    write("sub/b.txt", "b\n");
    commit("first");
    git({"checkout", "-q", "-b", "side"});
    write("side.txt", "s\n");
    commit("side");
    git({"checkout", "-q", "main"});
    // Main needs a commit of its own after the branch. Without it the merge would be a
    // fast-forward, there would be no merge commit, and the count of 4 below would fail.
    write("main.txt", "m\n");
    commit("main");
    git({"merge", "-q", "--no-edit", "side"});

    auto nodes = project()->cmdCommitLogForRepository(nullptr);
    ASSERT_EQ(nodes.size(), 4u);
    const GitCommitLogNode &merge = *nodes.front();
    EXPECT_EQ(merge.commitParents().size(), 2);
    // main.txt isn't listed: the first parent, the tip of main, already has it. Only what the side
    // branch brought in is new against that parent.
    EXPECT_EQ(sortedChanges(merge), (Changes{{S("A"), S("side.txt"), {}}}));
    // The root commit has no parent to compare with, so its whole tree counts as added, with files
    // in folders given by their full path.
    const GitCommitLogNode &first = *nodes.back();
    EXPECT_TRUE(first.commitParents().isEmpty());
    EXPECT_EQ(sortedChanges(first), (Changes{{S("A"), S("a.txt"), {}}, {S("A"), S("sub/b.txt"), {}}}));
}

TEST_F(GitHistory, NodeCarriesTheCommitAndProgressIsReportedFirstAndLast) {
    write("a.txt", "a\n");
    commit("first");
    // Enough commits to make throttling visible: 1 first, 20 fillers, 1 with the long message and
    // 1 "west" make the 23 expected below.
    for (int i = 0; i < 20; ++i)
        commitAt(1700000000 + i, "filler");
    write("a.txt", "b\n");
    git({"add", "-A"});
    // Offsets east and west of UTC, a message with more than one line and
    // text beyond ASCII.
    git({"-c", "user.name=J\xc3\xbcrgen", "-c", "user.email=j@example.org", "commit", "-q", "-m",
         "Head \xe2\x9c\x93 line\n\nbody line"});
    // Becomes nodes[0], so the commit with the two-paragraph message is nodes[1], or HEAD~1 for
    // git.
    commitAt(1800000000, "west", "-0330");

    std::vector<std::pair<int, int>> calls;
    auto nodes = project()->cmdCommitLogForRepository([&](int done, int total) { calls.emplace_back(done, total); });
    ASSERT_EQ(nodes.size(), 23u);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(0, 23));
    EXPECT_EQ(calls.back(), std::make_pair(23, 23));
    // Pairs compare by the count done first, so this shows that progress never steps back.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    // Throttled: a fast run of 23 commits reports little more than that.
    EXPECT_LE(calls.size(), 4u);

    // Three and a half hours west is -12600 seconds. The offset is kept next to the instant, which
    // the next line checks on its own.
    EXPECT_EQ(nodes[0]->commitDate().offsetFromUtc(), -(3 * 3600 + 30 * 60));
    EXPECT_EQ(nodes[0]->commitDate().toSecsSinceEpoch(), 1800000000);
    const GitCommitLogNode &n = *nodes[1];
    EXPECT_EQ(n.commitIdString(), fx.gitText(repo, ks_test::L({"rev-parse", "HEAD~1"})));
    EXPECT_EQ(n.commitAuthor(), S("J\xc3\xbcrgen"));
    EXPECT_EQ(n.commitAuthorEmail(), S("j@example.org"));
    EXPECT_EQ(n.commitMessageHeadline(), S("Head \xe2\x9c\x93 line"));
    // Trimmed because git ends a commit message with a newline.
    EXPECT_EQ(n.commitMessage().trimmed(), S("Head \xe2\x9c\x93 line\n\nbody line"));
    EXPECT_EQ(n.commitTree(), fx.gitText(repo, ks_test::L({"rev-parse", "HEAD~1^{tree}"})));
    EXPECT_EQ(n.commitParents(), QStringList{fx.gitText(repo, ks_test::L({"rev-parse", "HEAD~2"}))});
    // That commit changed a.txt alone, and the file existed before, hence one entry of kind M.
    ASSERT_EQ(n.commitStats().size(), 1u);
    EXPECT_EQ(n.commitStats()[0].status, 'M');
}

TEST_F(GitHistory, DatesLimitRevAndPathSelectCommits) {
    const qint64 day = 86400, t0 = 1600000000;
    commitAt(t0 + 1 * day, "day 1");
    commitAt(t0 + 2 * day, "day 2");
    // Both files are left uncommitted here and go into "day 3" through the add in commitAt. The
    // file history at the end relies on this.
    write("f.txt", "f\n");
    write("g.txt", "g\n");
    commitAt(t0 + 3 * day, "day 3");
    commitAt(t0 + 4 * day, "day 4");
    // Set after day 4, so HEAD~2 is "day 2".
    git({"tag", "t2", "HEAD~2"});
    auto p = project();
    using D = std::optional<double>;
    struct Case {
        const char *name;
        std::optional<int> limit;
        D since, until;
        std::optional<QString> rev;
        QStringList expected;
    };
    // Bounds lie half a day after a commit, so no commit sits on a bound and it doesn't matter
    // whether bounds are inclusive. For example t0 + 2.5 days falls between "day 2" and "day 3".
    const double half = double(day) / 2;
    const std::vector<Case> cases{
        {"since only", {}, t0 + 2 * day + half, {}, {}, {S("day 4"), S("day 3")}},
        {"until only", {}, {}, t0 + 2 * day + half, {}, {S("day 2"), S("day 1")}},
        {"since and until", {}, t0 + day + half, t0 + 3 * day + half, {}, {S("day 3"), S("day 2")}},
        {"limit alone", 2, {}, {}, {}, {S("day 4"), S("day 3")}},
        {"limit with since", 1, t0 + day + half, {}, {}, {S("day 4")}},
        {"a range from a tag", {}, {}, {}, S("t2^..HEAD"), {S("day 4"), S("day 3"), S("day 2")}},
        {"nothing in range", {}, t0 + 9 * day, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The order counts as well as the choice. With a limit of 1 and a start at day 1.5, three
        // commits qualify and the newest, "day 4", is the one kept. The range t2^..HEAD starts
        // after the tag's parent "day 1", so it includes the tagged "day 2".
        EXPECT_EQ(headlines(p->cmdCommitLogForRepository(nullptr, c.limit, c.since, c.until, c.rev)), c.expected);
    }

    // A file's history lists only the commits that touch it, each with the
    // whole commit's change list.
    auto file_log = p->cmdCommitLogForFile(nullptr, S("f.txt"));
    ASSERT_EQ(headlines(file_log), QStringList{S("day 3")});
    EXPECT_EQ(sortedChanges(*file_log[0]),
              (Changes{{S("A"), S("f.txt"), {}}, {S("A"), S("g.txt"), {}}, {S("M"), S("dated.txt"), {}}}));
    // The only commit that touches f.txt lies before the start, and the result is an empty list,
    // not an error.
    EXPECT_EQ(headlines(p->cmdCommitLogForFile(nullptr, S("f.txt"), {}, t0 + 3 * day + half)), QStringList{});
}

TEST_F(GitHistory, FailuresAndTheEmptyRepository) {
    // No commit yet: empty, and progress is not reported.
    int calls = 0;
    EXPECT_TRUE(project()->cmdCommitLogForRepository([&](int, int) { ++calls; }).empty());
    // Without a commit even an unknown revision gives an empty list. Once there is one, the same
    // kind of request throws, as checked below.
    EXPECT_TRUE(project()->cmdCommitLogForRepository(nullptr, {}, {}, {}, S("no-such")).empty());
    EXPECT_TRUE(project()->cmdCommitLogAfterCommitId(QString(40, u'a')).empty());
    EXPECT_EQ(calls, 0);

    write("a.txt", "a\n");
    commit("one");
    auto p = project();
    // Caught by hand because EXPECT_THROW would not let the test look at the exit code and git's
    // error text.
    try {
        p->cmdCommitLogForRepository(nullptr, {}, {}, {}, S("no-such-rev"));
        FAIL() << "an unknown revision was accepted";
    } catch (const KsGitCommandError &e) {
        EXPECT_NE(e.exitCode(), 0);
        EXPECT_TRUE(e.stdErrText().contains(S("no-such-rev"))) << e.stdErrText().toStdString();
    }
    // A revision never becomes an option.
    EXPECT_THROW(p->cmdCommitLogForRepository(nullptr, {}, {}, {}, S("--all")), KsError);
    // --reverse is a real option of git blame, as --all is of git log, so git itself could accept
    // such a word instead of reporting an unknown revision.
    EXPECT_THROW(p->cmdAnnotationForFile(S("a.txt"), S("--reverse")), KsError);
    EXPECT_THROW(p->cmdCommitLogForAnnotateFile({}, {S("--all")}), KsError);
}

TEST_F(GitHistory, CommitsAfterACommitId) {
    write("a.txt", "1\n");
    commit("one");
    const QString one = head();
    write("a.txt", "2\n");
    commit("two");
    write("a.txt", "3\n");
    commit("three");
    auto p = project();
    EXPECT_TRUE(p->cmdCommitLogAfterCommitId(head()).empty());
    // The given commit itself is left out, and the rest comes newest first.
    EXPECT_EQ(headlines(p->cmdCommitLogAfterCommitId(one)), (QStringList{S("three"), S("two")}));
    // Never met: all of HEAD's history, without change lists.
    auto all = p->cmdCommitLogAfterCommitId(QString(40, u'0'));
    EXPECT_EQ(headlines(all), (QStringList{S("three"), S("two"), S("one")}));
    // Commit "three" did change a.txt, so an empty list here means that changes were not read, not
    // that there were none.
    EXPECT_TRUE(all[0]->commitFileChanges().empty());
}

TEST_F(GitHistory, TagsByCommit) {
    write("a.txt", "1\n");
    commit("one");
    const QString one = head();
    write("a.txt", "2\n");
    commit("two");
    const QString two = head();
    fx.git(repo, {S("tag"), S("light"), one});
    // An annotated tag is an object with an id of its own, so it has to be followed to its commit.
    // The nested tag on the next line needs two such steps to reach the same commit.
    fx.git(repo, {S("tag"), S("-a"), S("-m"), S("annotated"), S("v1/annotated"), two});
    git({"tag", "-a", "-m", "of a tag", "z-nested", "v1/annotated"});
    // Two names on one commit: the last listed wins.
    fx.git(repo, {S("tag"), S("b-second"), one});
    // Not leading to a commit.
    git({"tag", "tree-tag", "HEAD^{tree}"});
    const QString blob = fx.gitText(repo, ks_test::L({"rev-parse", "HEAD:a.txt"}));
    fx.git(repo, {S("tag"), S("-a"), S("-m"), S("blob"), S("blob-tag"), blob});

    auto p = project();
    QHash<QString, QString> tags = p->cmdTagsForRepository();
    // Two keys for six tags: tags on one commit share a key, and those of a tree and a blob have
    // none.
    EXPECT_EQ(tags.size(), 2);
    EXPECT_EQ(tags.value(one), S("light"));
    EXPECT_EQ(tags.value(two), S("z-nested"));

    EXPECT_TRUE(p->doesTagExist(S("v1/annotated")));
    // Existence is a question of the name alone, so a tag that leads to no commit still counts.
    EXPECT_TRUE(p->doesTagExist(S("tree-tag")));
    // "v1" is only the leading part of v1/annotated, and "main" below is a branch; neither may
    // pass for a tag.
    EXPECT_FALSE(p->doesTagExist(S("v1")));
    EXPECT_FALSE(p->doesTagExist(S("main")));
    EXPECT_FALSE(p->doesTagExist(QString()));
}

TEST_F(GitHistory, AnnotationNumbersLinesAcrossBlocksAndFetchesEachCommitOnce) {
    write("f.txt", "one\ntwo\nthree\n");
    commit("first");
    const QString first = head();
    // The second line ends in CR LF. The CR must be gone from the annotated text, which is
    // expected to be "TWO".
    write("f.txt", "one\nTWO\r\nthree\nfour\n");
    commit("second");
    const QString second = head();

    auto p = project();
    std::vector<AnnotateNode> lines = p->cmdAnnotationForFile(S("f.txt"));
    ASSERT_EQ(lines.size(), 4u);
    const QStringList texts{S("one"), S("TWO"), S("three"), S("four")};
    // The commits alternate from line to line, so no two neighbouring lines form one block and
    // each commit comes up again after the other.
    const QStringList ids{first, second, first, second};
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].line_num, int(i) + 1);
        EXPECT_EQ(lines[i].line_text, texts[qsizetype(i)]);
        EXPECT_EQ(lines[i].log_id, ids[qsizetype(i)]);
    }
    // At an older revision.
    EXPECT_EQ(p->cmdAnnotationForFile(S("f.txt"), first).size(), 3u);

    QSet<QString> wanted;
    // Four lines shrink to two ids, since a set holds each id once.
    for (const AnnotateNode &line : lines)
        wanted.insert(line.log_id);
    auto logs = p->cmdCommitLogForAnnotateFile(S("f.txt"), wanted);
    ASSERT_EQ(logs.size(), 2);
    EXPECT_EQ(logs.value(first)->commitMessageHeadline(), S("first"));
    EXPECT_EQ(logs.value(second)->commitMessageHeadline(), S("second"));
    EXPECT_EQ(logs.value(second)->commitAuthor(), S("Test User"));

    EXPECT_THROW(p->cmdAnnotationForFile(S("missing.txt")), KsGitCommandError);
    // A well-formed id that names no commit, so it is git that fails, unlike "--all" in the test
    // of failures.
    EXPECT_THROW(p->cmdCommitLogForAnnotateFile(S("f.txt"), {QString(40, u'1')}), KsGitCommandError);
}

// The parser takes git's output in any chunks.
TEST(GitLogParser, ChunkBoundariesDoNotMatter) {
    KsGitFixture fx;
    QString repo = fx.newRepo();
    fx.write(repo, S("a b.txt"), "a\n");
    fx.commitAll(repo, S("one"));
    fx.write(repo, S("a b.txt"), "b\n");
    fx.write(repo, S("c.txt"), "c\n");
    fx.commitAll(repo, S("two\n\nbody"));
    // Being newest, this commit comes first in the output. It has no file entries, so the parser
    // must go straight from its message to the next commit's id.
    fx.git(repo, ks_test::L({"commit", "-q", "--allow-empty", "-m", "empty"}));
    QByteArray out = fx.git(repo, QStringList{S("log")} + ksGitLogFormatArgs(true));

    // Puts id, message and each raw change into one text per commit, so that a mismatch prints
    // readably.
    auto describe = [](const std::vector<std::shared_ptr<GitCommitLogNode>> &nodes) {
        QStringList out;
        for (const auto &n : nodes) {
            QString line = n->commitIdString() + u' ' + n->commitMessage();
            for (const KsGitRawChange &c : n->commitStats())
                line += u' ' + QString(QChar::fromLatin1(c.status)) + c.path + c.new_id.toString();
            out.append(line);
        }
        return out;
    };
    KsGitLogParser whole;
    whole.feed(out);
    whole.finish();
    const QStringList expected = describe(whole.take());
    // Guards the comparisons below, which would also pass if both parsers returned nothing.
    ASSERT_EQ(expected.size(), 3);
    // A step of 1 cuts at every possible place. Ids are 40 characters long, so the first chunk of
    // 40 ends right after an id and one of 41 right after the NUL behind it.
    for (qsizetype step : {1, 2, 7, 40, 41}) {
        SCOPED_TRACE(step);
        KsGitLogParser parser;
        for (qsizetype i = 0; i < out.size(); i += step)
            parser.feed(QByteArrayView(out).sliced(i, std::min(step, out.size() - i)));
        parser.finish();
        EXPECT_EQ(describe(parser.take()), expected);
    }
}

// Dates and file modes come from git's bytes: a value that does not fit, a
// sign where none belongs or a time that QDateTime cannot hold fails the
// commit with a message naming the field.
TEST(GitLogParser, NumbersOutsideTheirBoundsFailTheCommit) {
    const QByteArray id(40, 'a');
    const QByteArray blob(40, 'b');
    // Builds one commit as git's log gives it: fields that each end in NUL, then the file entry
    // with two modes, two blobs, the kind and the path. Only the date and the modes vary.
    auto record = [&](const char *date, const char *modes) {
        QByteArray out =
            id + '\0' + QByteArray(40, 'c') + '\0' + '\0' + "Ann" + '\0' + "ann@x" + '\0' + date + '\0' + "msg" + '\0';
        out += QByteArray("\n:") + modes + ' ' + blob + ' ' + blob + " M" + '\0' + "f.txt" + '\0';
        return out;
    };
    struct Case {
        const char *name;
        const char *date;
        const char *modes;
        std::optional<qint64> seconds;  // none: the commit fails
        int offset;
        const char *field;
    };
    // The largest qint64 parses as a number but fails because QDateTime counts in milliseconds, a
    // thousand times more. The mode 77777777777 has eleven octal digits, which is 33 bits, one too
    // many for a 32-bit unsigned. An offset of +0130 is 5400 seconds.
    const Case cases[] = {
        {"plain", "1700000000 +0130", "100644 100755", 1700000000, 5400, nullptr},
        {"west", "0 -0800", "100644 100644", 0, -8 * 3600, nullptr},
        {"widest offsets", "1700000000 +1400", "0 177777", 1700000000, 14 * 3600, nullptr},
        {"last second of year 9999", "253402300799 -1400", "100644 100644", 253402300799, -14 * 3600, nullptr},
        {"largest qint64", "9223372036854775807 +0000", "100644 100644", std::nullopt, 0, "commit date"},
        {"one more", "9223372036854775808 +0000", "100644 100644", std::nullopt, 0, "commit date"},
        {"many digits", "7777777777777777777771 +0000", "100644 100644", std::nullopt, 0, "commit date"},
        {"signed seconds", "-5 +0000", "100644 100644", std::nullopt, 0, "commit date"},
        // Offsets that no zone has keep the instant, in UTC.
        {"offset past Qt", "1700000000 +1401", "100644 100644", 1700000000, 0, nullptr},
        {"offset git allows", "1700000000 -5180", "100644 100644", 1700000000, 0, nullptr},
        {"sixty minutes", "1700000000 +0060", "100644 100644", 1700000000, 0, nullptr},
        {"unsigned offset", "1700000000 00100", "100644 100644", std::nullopt, 0, "commit date"},
        {"long offset", "1700000000 +01000", "100644 100644", std::nullopt, 0, "commit date"},
        {"no offset", "1700000000", "100644 100644", std::nullopt, 0, "commit date"},
        {"empty date", "", "100644 100644", std::nullopt, 0, "commit date"},
        {"mode past unsigned", "1 +0000", "100644 77777777777", std::nullopt, 0, "file modes"},
        {"mode not octal", "1 +0000", "100648 100644", std::nullopt, 0, "file modes"},
        {"empty mode", "1 +0000", " 100644", std::nullopt, 0, "file modes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KsGitLogParser parser;
        if (!c.seconds) {
            // Both calls are inside the try, so the test doesn't fix which of them notices the bad
            // value. ADD_FAILURE, unlike FAIL, lets the remaining cases run.
            try {
                parser.feed(record(c.date, c.modes));
                parser.finish();
                ADD_FAILURE() << "no failure";
            } catch (const KsError &e) {
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.field))) << e.message().toStdString();
                // The message must also carry the commit's id, so that a bad commit can be found
                // in a long history.
                EXPECT_TRUE(e.message().contains(QString::fromLatin1(id))) << e.message().toStdString();
            }
            continue;
        }
        parser.feed(record(c.date, c.modes));
        parser.finish();
        const auto nodes = parser.take();
        ASSERT_EQ(nodes.size(), 1u);
        const QDateTime date = nodes[0]->commitDate();
        ASSERT_TRUE(date.isValid());
        EXPECT_EQ(date.toSecsSinceEpoch(), *c.seconds);
        EXPECT_EQ(date.offsetFromUtc(), c.offset);
        ASSERT_EQ(nodes[0]->commitStats().size(), 1u);
        EXPECT_EQ(nodes[0]->commitStats()[0].path, S("f.txt"));
    }
}

// Records whose texts look like what surrounds them, or are not UTF-8, keep
// them as they are, in any chunks: names are read once per distinct bytes,
// and each change list is made as its commit's entries end.
TEST(GitLogParser, OddRecordsKeepTheirTexts) {
    const QByteArray blob(40, 'b');
    // Holds neither the newline before an entry nor the NULs around its path, so a message can
    // contain it. The parser has to tell the two apart by position, not by looks.
    const QByteArray raw_line = ":100644 100644 " + blob + ' ' + blob + " M";
    struct Case {
        const char *name;
        QByteArray author;
        QByteArray message;
        std::vector<QByteArray> added;  // paths the commit adds
        QString want_author;
        QString want_message;
    };
    // The order matters: "Ren\xe9" comes twice in a row to check that the second reading equals
    // the first, and then the same name in UTF-8, whose different bytes must give the real é and
    // not the earlier replacement character.
    const Case cases[] = {
        {"empty message", "Ann", "", {"a.txt"}, S("Ann"), S("")},
        {"message like a raw entry",
         "Ann",
         "subject\n" + raw_line + "\n",
         {},
         S("Ann"),
         S("subject\n") + QString::fromLatin1(raw_line) + u'\n'},
        {"message starting like an entry",
         "Bob",
         "\n" + raw_line,
         {"b.txt"},
         S("Bob"),
         u'\n' + QString::fromLatin1(raw_line)},
        {"author not UTF-8", "Ren\xe9", "latin-1 name", {}, S("Ren\xef\xbf\xbd"), S("latin-1 name")},
        {"same bytes again", "Ren\xe9", "again", {"c.txt", "a.txt"}, S("Ren\xef\xbf\xbd"), S("again")},
        {"same name in UTF-8", "Ren\xc3\xa9", "utf-8 name", {"d\xff.txt"}, S("Ren\xc3\xa9"), S("utf-8 name")},
    };
    QByteArray out;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        // 39 letters and one digit make an id of 40 characters, so the table can hold at most ten
        // cases.
        const QByteArray id = QByteArray(39, 'a') + QByteArray::number(qulonglong(i));
        out += id + '\0' + QByteArray(40, 'c') + '\0' + QByteArray(40, 'd') + '\0' + c.author + '\0' + "x@y" + '\0' +
               "1700000000 +0000" + '\0' + c.message + '\0';
        // An added file has mode 000000 and an id of zeros on its old side.
        for (const QByteArray &path : c.added)
            out += "\n:000000 100644 " + QByteArray(40, '0') + ' ' + blob + " A" + '\0' + path + '\0';
    }
    // The last step feeds everything at once, as the reference for the small chunks.
    for (qsizetype step : {qsizetype(1), qsizetype(3), out.size()}) {
        SCOPED_TRACE(step);
        KsGitLogParser parser({}, true);
        for (qsizetype i = 0; i < out.size(); i += step)
            parser.feed(QByteArrayView(out).sliced(i, std::min(step, out.size() - i)));
        parser.finish();
        const auto nodes = parser.take();
        ASSERT_EQ(nodes.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(c.name);
            EXPECT_EQ(nodes[i]->commitAuthor(), c.want_author);
            EXPECT_EQ(nodes[i]->commitAuthorEmail(), S("x@y"));
            EXPECT_EQ(nodes[i]->commitMessage(), c.want_message);
            Changes want;
            for (const QByteArray &path : c.added)
                want.push_back({S("A"), ksDecodeFileName(path), QString()});
            // Compared without sorting, so the entries must keep git's order: c.txt stays before
            // a.txt. The expected path goes through ksDecodeFileName, so for "d\xff.txt" the check
            // is that the parser decodes names the same way, whatever the result looks like.
            EXPECT_EQ(nodes[i]->commitFileChanges(), want);
        }
    }
}

}  // namespace
