#pragma once
// The project settings dialog of a Mercurial project, with the default
// remote.

#include "shell/ks_project_settings_dialog.h"

#include <memory>

class HgProject;

class HgProjectSettingsDialog : public KsScmProjectSettingsDialog<HgProject> {
    Q_OBJECT
public:
    HgProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                            std::shared_ptr<ScmProject> scm_project);

    KsLineEdit *url = nullptr;

protected:
    void scmSpecificAddRows() override;
};
