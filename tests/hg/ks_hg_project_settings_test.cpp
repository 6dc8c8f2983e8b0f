// The Mercurial project's settings dialog, made by the factory over a real
// repository and over a placeholder.
#include "tests/hg/ks_hg_window_fixture.h"

#include "hg/ks_hg_project_settings_dialog.h"

#include "shell/ks_project_settings_dialog.h"
#include "shell/ks_scm_on_worker.h"

#include "foundation/ks_preferences.h"

#include <QPushButton>

namespace {

using HgProjectSettings = HgWindowBase;

TEST_F(HgProjectSettings, ShowTheDefaultRemoteWithoutItsPasswordAndReadOnly) {
    const QString repo = hgfx.newRepo(QStringLiteral("settings"));
    hgfx.write(repo, QStringLiteral(".hg/hgrc"), "[paths]\ndefault = https://alice:s3cret-pw@host.example/r\n");
    auto record = std::make_shared<Project>(QStringLiteral("settings"), QStringLiteral("hg"), repo);

    struct Case {
        const char *what;
        std::shared_ptr<ScmProject> project;
        bool shows_remote;
    };
    const Case cases[] = {
        {"repository", hgfx.project(repo, record->name), true},
        // A folder that has gone: no remote to ask for.
        {"placeholder", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const quint64 gui_uses = ksHgConnectionUsesOnGuiThread();
        std::unique_ptr<ProjectSettingsDialog> dialog =
            hg_factory->projectSettingsDialog(app, nullptr, record, c.project);
        auto *hg = dynamic_cast<HgProjectSettingsDialog *>(dialog.get());
        ASSERT_TRUE(hg);
        // hg is asked on the worker, before the rows are made.
        ASSERT_TRUE(ksRunRoutine([&] { return ksScmOnWorker([&] { hg->readSettings_Bg(); }); }));
        hg->completeConstruction();
        ASSERT_TRUE(hg->url);
        EXPECT_TRUE(hg->url->isReadOnly());
        idle();
        EXPECT_EQ(ksHgConnectionUsesOnGuiThread(), gui_uses);
        EXPECT_FALSE(hg->url->text().contains(QStringLiteral("s3cret")));
        EXPECT_EQ(hg->url->text().contains(QStringLiteral("@host.example/r")), c.shows_remote)
            << hg->url->text().toStdString();
        EXPECT_FALSE(hg->ok_button->isEnabled());
        hg->name->setText(QStringLiteral("renamed"));
        EXPECT_TRUE(hg->ok_button->isEnabled());
    }
}

}  // namespace
