// The Subversion project's settings dialog, made by the factory over a real
// working copy and over a placeholder.
#include "tests/svn/ks_svn_window_support.h"

#include "svn/ks_svn_project_settings_dialog.h"

#include "shell/ks_project_settings_dialog.h"

#include "foundation/ks_preferences.h"

#include <QPushButton>

namespace {

using namespace ks_svn_window_test;

using SvnProjectSettingsWindow = SvnMainWindow;

TEST_F(SvnProjectSettingsWindow, OfferTheTagsUrlOfTheRepositoryAndStoreTheChosenOne) {
    openOn();
    ASSERT_TRUE(project());

    struct Case {
        const char *what;
        std::shared_ptr<ScmProject> project;
        QString offered;
    };
    const Case cases[] = {
        {"working copy", project(), repo.repoUrl() + S("/tags")},
        // A folder that has gone: nothing to start from.
        {"placeholder", nullptr, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        record->tags_url.reset();
        // What the dialog shows was read with the scan, on the worker.
        const int requests = ksSvnClientCallsOnGuiThread();
        std::unique_ptr<ProjectSettingsDialog> dialog =
            svn_factory->projectSettingsDialog(app, window, record, c.project);
        EXPECT_EQ(ksSvnClientCallsOnGuiThread(), requests);
        auto *svn = dynamic_cast<SvnProjectSettingsDialog *>(dialog.get());
        ASSERT_TRUE(svn);
        EXPECT_FALSE(svn->check_tag_url->isChecked());
        EXPECT_FALSE(svn->tags_url->isEnabled());
        EXPECT_EQ(svn->tags_url->text(), c.offered);
        EXPECT_FALSE(svn->ok_button->isEnabled());
        svn->check_tag_url->setChecked(true);
        EXPECT_TRUE(svn->tags_url->isEnabled());
        EXPECT_TRUE(svn->ok_button->isEnabled());
        svn->updateProject();
        EXPECT_EQ(record->tags_url, std::optional<QString>(c.offered));
    }
}

}  // namespace
