#pragma once
// The project settings dialog of a Mercurial project, with the default
// remote.

#include "shell/ks_project_settings_dialog.h"

#include <QString>

#include <memory>

class HgProject;

class HgProjectSettingsDialog : public KsScmProjectSettingsDialog<HgProject> {
    Q_OBJECT
public:
    HgProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                            std::shared_ptr<ScmProject> scm_project);

    KsLineEdit *url = nullptr;

    // The default remote, from hg: run it on the worker before the rows are
    // made (completeConstruction()).
    void readSettings_Bg() override;

protected:
    void scmSpecificAddRows() override;

private:
    QString m_remote;
};
