// git's progress output and ref records, parsed.
#include "git/ks_git_progress.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Feeds samples of git's output to the parsers that read it and compares the results with tables.
// The parse helper gives a sample, whole or in pieces, to a Progress object, which reports
// progress through a callback and keeps other lines as dropped or error lines; finish has to come
// before those lists are read, since it delivers a last line that has no end. Later tests use the
// line splitter on its own, the stage names, the hook that may take a line before it is dropped,
// and the functions that turn one fetch or push line into a record.
struct Call {
    bool is_begin;
    bool is_end;
    QString stage;
    std::optional<double> cur;
    std::optional<double> max;
    QString message;
    bool operator==(const Call &) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to print a call when a
// comparison fails, in place of raw bytes.
void PrintTo(const Call &c, std::ostream *os) {
    auto num = [](const std::optional<double> &v) { return v ? std::to_string(*v) : std::string("none"); };
    *os << "{" << c.is_begin << "," << c.is_end << "," << c.stage.toStdString() << "," << num(c.cur) << ","
        << num(c.max) << ",'" << c.message.toStdString() << "'}";
}

struct Parsed {
    std::vector<Call> calls;
    QStringList dropped;
    QStringList errors;
};

Parsed parse(const QByteArray &output, int chunk = 0) {
    Parsed out;
    Progress progress([&](bool b, bool e, const QString &stage, std::optional<double> cur, std::optional<double> max,
                          const QString &message) {
        out.calls.push_back({b, e, stage, cur, max, message});
    });
    if (chunk <= 0) {
        progress.feed(output);
    } else {
        for (qsizetype i = 0; i < output.size(); i += chunk)
            progress.feed(output.mid(i, chunk));
    }
    progress.finish();
    out.dropped = progress.allDroppedLines();
    out.errors = progress.errorLines();
    // Error lines come first in the joined list, whatever order they arrived in: a hint dropped
    // before a fatal line follows it here.
    EXPECT_EQ(progress.allErrorLines(), out.errors + out.dropped);
    return out;
}

const std::nullopt_t none = std::nullopt;

}  // namespace

// The end flag comes from ", done." and not from 100%: "Receiving objects: 100% (1/1)" gives a
// begin without an end. The done text is cut from the message. "Checking out files" and "Updating
// files" share one stage name, yet each has its own begin.
TEST(GitProgress, GitsOutputGivesProgressCallsDroppedAndErrorLines) {
    const QString q = QStringLiteral("");
    const struct {
        const char *what;
        QByteArray output;
        // In the first sample the text up to the CR gives a begin with 2 of 4, and the text up to
        // the line feed gives an end with 4 of 4. The percentage itself is not passed on.
        std::vector<Call> calls;
        // Trailing blanks and the ESC[K sequence are cut. The user part of a URL is masked here
        // and in the error lines, so token123@ becomes ********@. The POST git-upload-pack line is
        // expected in neither list.
        QStringList dropped;
        // Collecting starts with an "error:" or "fatal:" line; a hint after it joins it, one
        // before it stays among the dropped.
        QStringList errors;
    } cases[] = {
        {"percentage and counts, rewritten in place with CR",
         "Receiving objects:  50% (2/4), 1.00 KiB | 1.00 MiB/s\rReceiving objects: 100% (4/4), 2.00 KiB | 1.00 MiB/s, "
         "done.\n",
         {{true, false, QStringLiteral("Receiving"), 2, 4, QStringLiteral("1.00 KiB | 1.00 MiB/s")},
          {false, true, QStringLiteral("Receiving"), 4, 4, QStringLiteral("2.00 KiB | 1.00 MiB/s")}},
         {},
         {}},
        {"counts only",
         "Counting objects: 7\rCounting objects: 12\n",
         {{true, false, QStringLiteral("Counting"), 7, none, q},
          {false, false, QStringLiteral("Counting"), 12, none, q}},
         {},
         {}},
        {"begin and end on one line",
         "Resolving deltas: 100% (1/1), done.\n",
         {{true, true, QStringLiteral("Resolving"), 1, 1, q}},
         {},
         {}},
        {"\", done.\" after a message",
         "Writing objects: 100% (3/3), 177 bytes | 177.00 KiB/s, done.\n",
         {{true, true, QStringLiteral("Writing"), 3, 3, QStringLiteral("177 bytes | 177.00 KiB/s")}},
         {},
         {}},
        {"every stage of the table",
         "Compressing objects: 100% (1/1)\nFinding sources: 100% (2/2)\nChecking out files: 100% (3/3)\nUpdating "
         "files:  50% (1/2)\n",
         {{true, false, QStringLiteral("Compressing"), 1, 1, q},
          {true, false, QStringLiteral("Finding Sources"), 2, 2, q},
          {true, false, QStringLiteral("Checking Out"), 3, 3, q},
          {true, false, QStringLiteral("Checking Out"), 1, 2, q}},
         {},
         {}},
        {"an unknown stage",
         "Enumerating objects: 5, done.\nChecking connectivity: 12, done.\n",
         {{true, true, QStringLiteral("Unknown"), 5, none, q}, {true, true, QStringLiteral("Unknown"), 12, none, q}},
         {},
         {}},
        {"remote lines: progress padded with blanks, and text",
         "remote: Counting objects:  25% (1/4)        \rremote: Counting objects: 100% (4/4), done.        \n"
         "remote: Total 3 (delta 0), reused 0 (delta 0)        \nremote: hook says hello\x1b[K\n",
         {{true, false, QStringLiteral("Counting"), 1, 4, q}, {false, true, QStringLiteral("Counting"), 4, 4, q}},
         {QStringLiteral("remote: Total 3 (delta 0), reused 0 (delta 0)"), QStringLiteral("remote: hook says hello")},
         {}},
        {"the remote's and the local stage of one name begin apart",
         "remote: Counting objects: 100% (2/2), done.\nCounting objects: 100% (2/2), done.\n",
         {{true, true, QStringLiteral("Counting"), 2, 2, q}, {true, true, QStringLiteral("Counting"), 2, 2, q}},
         {},
         {}},
        {"POST git-upload-pack is ignored",
         "POST git-upload-pack (gzip 1361 to 709 bytes)\nFrom http://127.0.0.1:8/r\n",
         {},
         {QStringLiteral("From http://127.0.0.1:8/r")},
         {}},
        {"error lines, with the hints after them",
         "Total 3 (delta 0)\nerror: failed to push some refs to 'http://me:pw@h/r.git'\nhint: Updates were rejected\n",
         {},
         {QStringLiteral("Total 3 (delta 0)")},
         {QStringLiteral("error: failed to push some refs to 'http://********@h/r.git'"),
          QStringLiteral("hint: Updates were rejected")}},
        {"fatal lines, and hints before them stay dropped",
         "hint: set pull.rebase\nfatal: Need to specify how to reconcile divergent branches.\n",
         {},
         {QStringLiteral("hint: set pull.rebase")},
         {QStringLiteral("fatal: Need to specify how to reconcile divergent branches.")}},
        {"a user and password in a dropped line",
         "warning: redirecting to https://token123@example.com/r.git/\n",
         {},
         {QStringLiteral("warning: redirecting to https://********@example.com/r.git/")},
         {}},
        {"a last line without line end",
         "Receiving objects: 100% (1/1)",
         {{true, false, QStringLiteral("Receiving"), 1, 1, q}},
         {},
         {}},
        {"fractions",
         "Receiving objects:  5% (0.5/10.25)\n",
         {{true, false, QStringLiteral("Receiving"), 0.5, 10.25, q}},
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Whole, byte by byte and in sevens: cuts fall inside words, numbers and escape sequences,
        // so the parser has to hold an unfinished line between feeds and give the same result.
        for (int chunk : {0, 1, 7}) {
            SCOPED_TRACE(chunk);
            Parsed p = parse(c.output, chunk);
            EXPECT_EQ(p.calls, c.calls);
            EXPECT_EQ(p.dropped, c.dropped);
            EXPECT_EQ(p.errors, c.errors);
        }
    }
}

// Counts come from git and from the server ("remote:" lines): one that a
// double cannot carry back to an integer makes the line a dropped line,
// never progress; the stage's first good line still begins it.
TEST(GitProgress, CountsOutOfBoundsAreNoProgress) {
    const struct {
        const char *what;
        QByteArray line;
        // None marks a line to be refused. 9007199254740992 is 2^53, up to which a double holds
        // every whole number; 9007199254740993 would come back as 9007199254740992. One bad number
        // refuses the whole line: (1/77777777777777777777777) gives no call, though its first
        // count is fine.
        std::optional<double> cur;
        std::optional<double> max;
    } cases[] = {
        {"largest count", "Receiving objects:  50% (9007199254740992/9007199254740992)", 9007199254740992.0,
         9007199254740992.0},
        {"fraction", "Receiving objects: 1.5", 1.5, none},
        {"one more", "Receiving objects:  50% (9007199254740993/9007199254740994)", none, none},
        {"past qint64", "Receiving objects: 9223372036854775808", none, none},
        {"remote line", "remote: ss: 7777777777777777777771", none, none},
        {"long fraction", "Receiving objects: 1.77777777777777777777777", none, none},
        {"max only", "Receiving objects:  50% (1/77777777777777777777777)", none, none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed got = parse(c.line + "\nReceiving objects: 3, done.\n");
        const bool good = c.cur.has_value();
        ASSERT_EQ(got.calls.size(), good ? 2u : 1u);
        if (good) {
            EXPECT_EQ(got.calls[0].cur, c.cur);
            EXPECT_EQ(got.calls[0].max, c.max);
            EXPECT_TRUE(got.dropped.isEmpty());
        } else {
            EXPECT_EQ(got.dropped, QStringList{QString::fromUtf8(c.line)});
        }
        // A refused line does not begin its stage: the next good one does.
        EXPECT_TRUE(got.calls[0].is_begin);
        EXPECT_EQ(got.calls.back().cur, std::optional<double>(3));
    }
}

// A long line that arrives in small pieces is split once, not scanned
// again with every piece.
TEST(GitProgress, ALongLineInSmallPiecesIsSplitInOnePass) {
    // 2,097,152 bytes in pieces of 64 make 32,768 feeds; searching all held bytes each time would
    // come to about 34 thousand million byte reads.
    const QByteArray line(2 << 20, 'x');
    KsGitLineSplitter splitter;
    QElapsedTimer timer;
    timer.start();
    QStringList lines;
    for (qsizetype at = 0; at < line.size(); at += 64)
        lines += splitter.feed(line.mid(at, 64));
    // The CR ends the long line held so far, and the same piece brings a second, complete line.
    lines += splitter.feed("\rnext\n");
    // Rescanning what is held takes half a minute here; one pass, milliseconds.
    EXPECT_LT(timer.elapsed(), 5000);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), line.size());
    EXPECT_EQ(lines[1], QStringLiteral("next"));
    EXPECT_TRUE(splitter.finish().isEmpty());
}

TEST(GitProgress, OperationCodesNameTheirStages) {
    // BEGIN and END are combined with the stage in one code and must not affect which name is
    // found.
    EXPECT_EQ(Progress::stageName(Progress::WRITING | Progress::BEGIN | Progress::END), QStringLiteral("Writing"));
    EXPECT_EQ(Progress::stageName(0), QStringLiteral("Unknown"));
    EXPECT_EQ(Progress::stageName(1 << 20), QStringLiteral("Unknown"));
    EXPECT_EQ(Progress::all_update_stages().size(), 7);
}

TEST(GitProgress, RecordLinesAreTakenBeforeTheyCountAsDropped) {
    QStringList taken;
    // The progress callback is left empty, as the lines fed here hold no progress. The second
    // function sees a line first: true takes it, false leaves it to be dropped.
    Progress progress({}, [&](const QString &line) {
        if (!line.startsWith(u' '))
            return false;
        taken << line;
        return true;
    });
    progress.feed("From /r\n   1234567..89abcde  main       -> origin/main\nrest\n");
    progress.finish();
    EXPECT_EQ(taken, QStringList{QStringLiteral("   1234567..89abcde  main       -> origin/main")});
    EXPECT_EQ(progress.allDroppedLines(), (QStringList{QStringLiteral("From /r"), QStringLiteral("rest")}));
}

// A fetch line is a blank, a flag character, a summary, the ref names around the arrow and perhaps
// a note. The flag alone does not settle the result: * is NEW_TAG or NEW_HEAD and ! is REJECTED or
// ERROR, by the words in brackets.
TEST(GitProgress, FetchLinesGiveTheirRefFlagsAndNote) {
    using F = KsGitFetchInfo;
    const struct {
        const char *line;
        int flags;
        const char *name;
        // The text in parentheses after the ref, without the parentheses. The (none) left of the
        // arrow in the deleted line is no note.
        const char *note;
        // A bracketed summary may hold blanks, so [unable to update local ref] has to be read up
        // to its closing bracket, not to the first blank.
        const char *summary;
    } cases[] = {
        {"   1234567..89abcde  main       -> origin/main", F::FAST_FORWARD, "origin/main", "", "1234567..89abcde"},
        {" + 1234567...89abcde wip        -> origin/wip  (forced update)", F::FORCED_UPDATE, "origin/wip",
         "forced update", "1234567...89abcde"},
        {" * [new tag]         v1.0       -> v1.0", F::NEW_TAG, "v1.0", "", "[new tag]"},
        {" * [new branch]      feature    -> origin/feature", F::NEW_HEAD, "origin/feature", "", "[new branch]"},
        {" = [up to date]      main       -> origin/main", F::HEAD_UPTODATE, "origin/main", "", "[up to date]"},
        {" t [tag update]      v2         -> v2", F::TAG_UPDATE, "v2", "", "[tag update]"},
        {" ! [rejected]        v3         -> v3  (would clobber existing tag)", F::REJECTED, "v3",
         "would clobber existing tag", "[rejected]"},
        {" ! [unable to update local ref] x -> origin/x", F::ERROR, "origin/x", "", "[unable to update local ref]"},
        {" - [deleted]         (none)     -> origin/gone", 0, "origin/gone", "", "[deleted]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<KsGitFetchInfo> info = ksGitParseFetchLine(QString::fromUtf8(c.line));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->flags, c.flags);
        EXPECT_EQ(info->name, QString::fromUtf8(c.name));
        EXPECT_EQ(info->note, QString::fromUtf8(c.note));
        EXPECT_EQ(info->summary, QString::fromUtf8(c.summary));
    }
    // The last one has an arrow but no flag or summary, so an arrow alone does not make a fetch
    // line.
    for (const char *line : {"From http://h/r", "Already up to date.", "remote: Total 3", " main -> origin/main"})
        EXPECT_FALSE(ksGitParseFetchLine(QString::fromUtf8(line)).has_value()) << line;
}

// A push line has three fields parted by tabs: flag, local:remote and summary. The flag ! is
// sorted by the words in brackets into REJECTED, REMOTE_REJECTED, REMOTE_FAILURE or, for others
// such as [no match], ERROR.
TEST(GitProgress, PushLinesGiveTheirRefsSummaryAndFlags) {
    using P = KsGitPushInfo;
    const struct {
        const char *line;
        int flags;
        bool failed;
        // What follows the colon; a deletion has nothing before it, so :refs/heads/gone still
        // gives refs/heads/gone.
        const char *remote_ref;
        // The whole third field with its reason in parentheses, where a fetch line has that split
        // off as the note.
        const char *summary;
    } cases[] = {
        {"*\trefs/heads/feature:refs/heads/feature\t[new branch]", P::NEW_HEAD, false, "refs/heads/feature",
         "[new branch]"},
        {"*\trefs/tags/v1:refs/tags/v1\t[new tag]", P::NEW_TAG, false, "refs/tags/v1", "[new tag]"},
        {" \trefs/heads/main:refs/heads/main\t1234567..89abcde", P::FAST_FORWARD, false, "refs/heads/main",
         "1234567..89abcde"},
        {"+\trefs/heads/wip:refs/heads/wip\t1234567...89abcde (forced update)", P::FORCED_UPDATE, false,
         "refs/heads/wip", "1234567...89abcde (forced update)"},
        {"=\trefs/heads/main:refs/heads/main\t[up to date]", P::UP_TO_DATE, false, "refs/heads/main", "[up to date]"},
        {"-\t:refs/heads/gone\t[deleted]", P::DELETED, false, "refs/heads/gone", "[deleted]"},
        {"!\trefs/heads/main:refs/heads/main\t[rejected] (fetch first)", P::REJECTED, true, "refs/heads/main",
         "[rejected] (fetch first)"},
        {"!\trefs/heads/main:refs/heads/main\t[remote rejected] (pre-receive hook declined)", P::REMOTE_REJECTED, true,
         "refs/heads/main", "[remote rejected] (pre-receive hook declined)"},
        {"!\trefs/heads/main:refs/heads/main\t[remote failure] (timeout)", P::REMOTE_FAILURE, true, "refs/heads/main",
         "[remote failure] (timeout)"},
        {"!\trefs/heads/x:refs/heads/x\t[no match]", P::ERROR, true, "refs/heads/x", "[no match]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<KsGitPushInfo> info = ksGitParsePushLine(QString::fromUtf8(c.line));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->flags, c.flags);
        EXPECT_EQ(info->failed(), c.failed);
        EXPECT_EQ(info->remote_ref, QString::fromUtf8(c.remote_ref));
        EXPECT_EQ(info->summary, QString::fromUtf8(c.summary));
    }
    // The last one has three tabbed fields but a flag that none of the cases above has, so the
    // shape alone is not enough.
    for (const char *line : {"To http://h/r.git", "Done", "?\ta:b\tc"})
        EXPECT_FALSE(ksGitParsePushLine(QString::fromUtf8(line)).has_value()) << line;
}
