/*
 * Checks the Subversion dialogs and the default tags URL without a repository or a shown window.
 * Dialogs are built with null parents, their widgets are read or set directly, and the getters
 * must then answer with what the widgets hold. The tags URL is computed by a static method from
 * two strings, so it needs no dialog at all.
 */
#include "svn/ks_svn_factory.h"
#include "svn/ks_svn_folder_dialogs.h"
#include "svn/ks_svn_lock_dialogs.h"
#include "svn/ks_svn_project_settings_dialog.h"
#include "svn/ks_svn_ui_components.h"

#include <gtest/gtest.h>

namespace {

QString S(const char *t) { return QString::fromUtf8(t); }

TEST(SvnDepthWidget, OffersTheDepthsOfEachDialog) {
    KsAddFolderDialog add(nullptr, nullptr, S("src"));
    KsRevertFolderDialog revert(nullptr, nullptr, S("/wc/src"));
    EXPECT_EQ(add.depth->count(), 4);
    EXPECT_EQ(add.getDepth(), KsSvnDepth::Empty);
    EXPECT_FALSE(add.getForce());
    EXPECT_EQ(revert.depth->count(), 3);
    EXPECT_EQ(revert.getDepth(), KsSvnDepth::Infinity);
    // The first entry of the revert list is Files, so Empty is not on offer there, while the add
    // dialog starts with it.
    revert.depth->setCurrentIndex(0);
    EXPECT_EQ(revert.getDepth(), KsSvnDepth::Files);
    // A starting depth that the widget does not offer is an error and is not replaced by another
    // one.
    EXPECT_THROW(KsSvnDepthWidget(nullptr, false, KsSvnDepth::Empty), KsError);
}

TEST(SvnLockDialogs, ListIsReadOnlyAndMessageKeptAsTyped) {
    KsLockFileDialog lock(nullptr, nullptr);
    lock.setAllFilenames({S("a.txt"), S("b/c.txt")});
    EXPECT_TRUE(lock.file_list->isReadOnly());
    EXPECT_EQ(lock.file_list->toPlainText(), S("a.txt\nb/c.txt"));
    EXPECT_EQ(lock.getMessage(), QString());
    lock.message->setPlainText(S("  why \n"));
    EXPECT_EQ(lock.getMessage(), S("  why \n"));
    KsUnlockFileDialog unlock(nullptr, nullptr);
    EXPECT_EQ(unlock.windowTitle(), S("UnLock files"));
    EXPECT_TRUE(unlock.file_list->isReadOnly());
}

// The first "trunk" or "branches" component below the root becomes "tags" and the rest is kept: in
// /trunk/branches/x only "trunk" changes. Without such a component, or with a URL outside the
// root, the answer is the root plus "/tags".
TEST(SvnProjectSettings, DefaultTagsUrl) {
    struct Case {
        const char *url, *root, *expected;
    } cases[] = {
        {"https://h/r/proj/trunk/src", "https://h/r", "https://h/r/proj/tags/src"},
        {"https://h/r/proj/branches/fix-1/src", "https://h/r", "https://h/r/proj/tags/fix-1/src"},
        {"https://h/r/trunk/branches/x", "https://h/r", "https://h/r/tags/branches/x"},
        {"https://h/r/proj/src", "https://h/r", "https://h/r/tags"},
        {"trunk/x", "https://h/r", "https://h/r/tags"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SvnProjectSettingsDialog::defaultTagsUrl(S(c.url), S(c.root)), S(c.expected)) << c.url;
}

}  // namespace
