// A pull whose update takes the selected folder away: once the window
// is activated again, the nearest folder above it that is left is selected,
// and the table and the Path field show it.
#include "tests/hg/ks_hg_window_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using ks_test::ksWaitFor;

struct GoneFolder {
    const char *name;
    const char *selected;
    const char *now;
};

class HgGoneFolder : public HgWindowBase, public testing::WithParamInterface<GoneFolder> {};

TEST_P(HgGoneFolder, AfterAPullLeavesTheNearestFolderAboveItSelected) {
    const GoneFolder &c = GetParam();
    const QString source = hgfx.newRepo(QStringLiteral("source"));
    for (const char *path : {"lib/core/x.c", "lib/extra/deep/y.c", "lib/zz/z.c", "top.txt"})
        hgfx.write(source, QString::fromUtf8(path), "1\n");
    hgfx.commitAll(source, QStringLiteral("all"));
    const QString wc = hgfx.root() + QStringLiteral("/wc");
    hgfx.hg(hgfx.root(), {QStringLiteral("clone"), QStringLiteral("-q"), source, wc});
    hgfx.hg(source, {QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("lib/extra")});
    hgfx.commitAll(source, QStringLiteral("without extra"));
    addHg(QStringLiteral("wc"), wc);
    open();
    select(QStringLiteral("wc"));
    select(QStringLiteral("wc"), QString::fromUtf8(c.selected));

    HgMainWindowActions *act = actions();
    ASSERT_NE(act, nullptr);
    ASSERT_TRUE(ksRunRoutine([act] { return act->treeActionHgPull_Bg(); }));
    ASSERT_TRUE(ksWaitFor([&] { return !QFileInfo::exists(wc + QStringLiteral("/lib/extra")); })) << logText();
    idle();
    window->appActiveHandler();
    idle();

    EXPECT_FALSE(rowOf(QStringLiteral("wc"), QString::fromUtf8(c.selected)).isValid());
    expectShows(QStringLiteral("wc"), QString::fromUtf8(c.now));
}

INSTANTIATE_TEST_SUITE_P(Ways, HgGoneFolder,
                         testing::Values(GoneFolder{"TheFolder", "lib/extra", "lib"},
                                         GoneFolder{"BelowTheFolderThatWent", "lib/extra/deep", "lib"}),
                         [](const testing::TestParamInfo<GoneFolder> &info) { return std::string(info.param.name); });

}  // namespace
