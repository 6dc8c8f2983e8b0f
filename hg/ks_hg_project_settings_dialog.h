#pragma once
// The project settings dialog of a Mercurial project, with the default
// remote.

#include "hg/ks_hg_project.h"

#include "shell/ks_project_settings_dialog.h"

#include <memory>

class HgProjectSettingsDialog : public ProjectSettingsDialog {
    Q_OBJECT
public:
    HgProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                            std::shared_ptr<ScmProject> scm_project);

    std::shared_ptr<HgProject> hg_project;
    KsLineEdit *url = nullptr;

protected:
    void scmSpecificAddRows() override;
};
