// The update a Pull owes when its own update did not end: each case beside a
// twin clone that takes the same steps with hg's own pull --update, and
// must end with the same parent and the same files.
#include "tests/hg/ks_hg_window_fixture.h"

#include "shell/ks_scm_operation.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

using ks_test::ksWaitFor;

struct OwedCase {
    const char *name;
    bool fresh;  // wc and twin have no commit before the first pull
    enum Start {
        Cut,      // hg ends in the update of our Pull (a crash; a quit ends it too)
        Refused,  // a hook refuses the update, in words that are no UTF-8
        OldNote,  // hg pulled, and an earlier version's note (no content) is there
        Unnoted,  // the note cannot be written (its name leads into a folder that is not there)
    } start;
    bool user_moves;  // then: hg update -r 0 and an uncommitted change
};

class HgOwedUpdate : public HgWindowBase, public testing::WithParamInterface<OwedCase> {
protected:
    QString field(const QString &repo, const QString &templ) const {
        return hgfx.hgText(
            repo, {QStringLiteral("log"), QStringLiteral("-r"), QStringLiteral("."), QStringLiteral("-T"), templ});
    }

    QByteArray file(const QString &repo, const char *name) const {
        QFile f(repo + u'/' + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    }

    void expectTwins(const char *when) const {
        SCOPED_TRACE(when);
        EXPECT_EQ(field(wc, QStringLiteral("{rev}")), field(twin, QStringLiteral("{rev}"))) << logText();
        for (const char *name : {"a.txt", "c.txt"})
            EXPECT_EQ(file(wc, name), file(twin, name)) << name;
        EXPECT_EQ(hgfx.hgText(wc, {QStringLiteral("status")}), hgfx.hgText(twin, {QStringLiteral("status")}));
    }

    void pullHere() {
        trigger(QStringLiteral("&Hg Actions"), QStringLiteral("Pull"));
        ASSERT_TRUE(ksWaitFor([&] { return !ksScmOperationRuns(wc); })) << logText();
        idle();
    }

    void pullTwin(const QStringList &options) const {
        int ignored = 0;
        hgfx.hg(twin, QStringList{QStringLiteral("pull"), QStringLiteral("-q")} + options, &ignored);
    }

    QString source, wc, twin;
};

TEST_P(HgOwedUpdate, APullMovesTheWorkingCopyOnlyAsPullUpdateDoes) {
    const OwedCase &c = GetParam();
    source = newPullSource();
    wc = hgfx.root() + QStringLiteral("/wc");
    twin = hgfx.root() + QStringLiteral("/twin");
    const QByteArray cut = (hgfx.root() + QStringLiteral("/cut")).toUtf8();
    QByteArray hooks;
    if (c.start == OwedCase::Cut)
        hooks = "[hooks]\npreupdate.cut = if [ -e '" + cut + "' ]; then rm '" + cut + "'; kill -9 $PPID; fi\n";
    if (c.start == OwedCase::Refused)
        hooks = "[hooks]\npreupdate.refuse = printf 'no \\377\\n'; exit 1\n";
    for (const QString &clone : {wc, twin}) {
        if (c.fresh)
            hgfx.newRepo(QDir(hgfx.root()).relativeFilePath(clone));
        else
            hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, clone});
        hgfx.write(clone, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n" + hooks);
    }
    if (c.start == OwedCase::Unnoted) {
        ASSERT_TRUE(
            QFile::link(hgfx.root() + QStringLiteral("/gone/note"), wc + QStringLiteral("/.hg/ks-pull-update")));
    }
    addHg(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    hgfx.write(source, QStringLiteral("a.txt"), "one\ntwo\nthree\n");
    hgfx.commitAll(source, QStringLiteral("third"));

    // The first pull brings a changeset.
    switch (c.start) {
    case OwedCase::Cut:
        hgfx.write(hgfx.root(), QStringLiteral("cut"), "once\n");
        pullHere();
        ASSERT_FALSE(QFile::exists(QString::fromUtf8(cut))) << "the update never began";
        // Left alone, the working copy is owed the update the twin had.
        pullTwin(c.user_moves ? QStringList() : QStringList{QStringLiteral("-u")});
        break;
    case OwedCase::Refused:
        pullHere();
        pullTwin({QStringLiteral("-u")});
        break;
    case OwedCase::OldNote:
        hgfx.hg(wc, {QStringLiteral("pull"), QStringLiteral("-q")});
        hgfx.write(wc, QStringLiteral(".hg/ks-pull-update"), "");
        pullTwin({});
        break;
    case OwedCase::Unnoted:
        pullHere();
        pullTwin({QStringLiteral("-u")});
        EXPECT_TRUE(std::any_of(logged->records.begin(), logged->records.end(), [&](const auto &record) {
            return record.first == int(KsLogLevel::Warning) &&
                   record.second.startsWith(QStringLiteral("cannot write %1/.hg/ks-pull-update: ").arg(wc));
        })) << logText();
        break;
    }
    if (c.start != OwedCase::Cut || c.user_moves) {
        ASSERT_EQ(field(wc, QStringLiteral("{rev}")), field(twin, QStringLiteral("{rev}"))) << logText();
        expectTwins("after the pull that brought a changeset");
    }

    // What the user does before the next pull, which brings nothing.
    for (const QString &clone : {wc, twin}) {
        hgfx.write(clone, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = " + source.toUtf8() + "\n");
        if (c.user_moves) {
            hgfx.hg(clone, {QStringLiteral("update"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("0")});
            hgfx.write(clone, QStringLiteral("c.txt"), "my change\n");
        }
    }
    pullHere();
    pullTwin({QStringLiteral("-u")});
    expectTwins("after a pull that brought nothing");
    EXPECT_EQ(field(wc, QStringLiteral("{node}")), field(twin, QStringLiteral("{node}")));
}

INSTANTIATE_TEST_SUITE_P(Starts, HgOwedUpdate,
                         testing::Values(OwedCase{"cut_then_moved", false, OwedCase::Cut, true},
                                         OwedCase{"cut_then_moved_new_repository", true, OwedCase::Cut, true},
                                         OwedCase{"cut_then_left_new_repository", true, OwedCase::Cut, false},
                                         OwedCase{"refused_in_words_that_are_no_utf8", false, OwedCase::Refused, false},
                                         OwedCase{"an_earlier_versions_note", false, OwedCase::OldNote, false},
                                         OwedCase{"no_note_written", false, OwedCase::Unnoted, false},
                                         OwedCase{"no_note_written_new_repository", true, OwedCase::Unnoted, false}),
                         [](const testing::TestParamInfo<OwedCase> &info) { return std::string(info.param.name); });

}  // namespace
