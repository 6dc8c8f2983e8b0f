// The Subversion library module is loaded on the worker, never on the GUI
// thread: at a start-up with a Subversion project, and at the first About
// box of a start-up without one. Each case needs a process in which nothing
// has loaded the library yet (ctest runs each in its own).
#include "tests/svn/ks_svn_window_support.h"

#include "svn/ks_svn_client.h"

#include "foundation/ks_format.h"

#include <QMessageBox>

namespace {

using namespace ks_svn_window_test;

struct LibraryLoadCase {
    const char *name;
    bool with_project;
};

class SvnLibraryLoad : public SvnMainWindow, public ::testing::WithParamInterface<LibraryLoadCase> {
protected:
    // The text of the About box, as the window's own entry shows it.
    QString aboutBox() {
        QString shown;
        answer = [&shown](QDialog &dialog) {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog))
                shown = box->text();
            return int(QMessageBox::Close);
        };
        window->appActionAbout();
        answer = nullptr;
        return shown;
    }
};

TEST_P(SvnLibraryLoad, IsDoneOnTheWorkerAndTheAboutBoxShowsTheVersionOnceItIsLoaded) {
    const LibraryLoadCase &c = GetParam();
    if (ksSvnLibraryLoadDone())
        GTEST_SKIP() << "an earlier test of this process loaded the library";
    if (c.with_project) {
        openOn();
        EXPECT_TRUE(ksSvnLibraryLoadDone());
        ASSERT_NE(project(), nullptr) << s(errors().join(u'\n'));
    } else {
        open();
        EXPECT_FALSE(ksSvnLibraryLoadDone()) << "a start-up without a Subversion project loaded the library";
        EXPECT_TRUE(aboutBox().contains(S("Subversion library not loaded yet")));
        ASSERT_TRUE(ksWaitFor([] { return ksSvnLibraryLoadDone(); })) << "the About box did not have it loaded";
    }
    EXPECT_EQ(ksSvnLibraryLoadsOnGuiThread(), 0);
    const auto [major, minor, patch, tag] = ksSvnLibraryVersion();
    const QString box = aboutBox();
    EXPECT_TRUE(box.contains(ksFormat("SVN %d.%d.%d %s", major, minor, patch, tag))) << s(box);
    EXPECT_TRUE(box.contains(ksFormat("Kestrum Subversion client layer %d.%d.%d-0", major, minor, patch))) << s(box);
    EXPECT_FALSE(box.contains(S("not loaded yet"))) << s(box);
    EXPECT_EQ(ksSvnLibraryLoadsOnGuiThread(), 0);
    EXPECT_TRUE(errors().isEmpty()) << s(errors().join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(StartUps, SvnLibraryLoad,
                         ::testing::Values(LibraryLoadCase{"WithASubversionProject", true},
                                           LibraryLoadCase{"WithoutOne", false}),
                         [](const ::testing::TestParamInfo<LibraryLoadCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
