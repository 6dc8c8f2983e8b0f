#pragma once
// The project settings dialog of a git project: the remotes and the
// configuration.

#include "shell/ks_project_settings_dialog.h"

#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class GitProject;

class GitProjectSettingsDialog : public KsScmProjectSettingsDialog<GitProject> {
    Q_OBJECT
public:
    GitProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                             std::shared_ptr<ScmProject> scm_project);

    KsLineEdit *origin_url = nullptr;
    KsCheckBox *master_branch_box = nullptr;
    KsLineEdit *master_branch_name = nullptr;
    KsCheckBox *upstream_box = nullptr;
    KsLineEdit *upstream_url = nullptr;
    KsCheckBoxLineEdit *config_local_user_name = nullptr;
    KsCheckBoxLineEdit *config_local_user_email = nullptr;
    KsCheckBox *config_local_pull_rebase = nullptr;
    KsLineEdit *config_global_user_name = nullptr;
    KsLineEdit *config_global_user_email = nullptr;

    // The remotes and the configuration, from git: run it on the worker
    // before the rows are made (completeConstruction()).
    void readSettings_Bg() override;

protected:
    void scmSpecificAddRows() override;
    bool scmSpecificHasChanged() const override;
    void scmSpecificUpdateProject() override;
    QStringList scmSpecificRecordChanges() const override;
    void scmSpecificWrites(KsSettingsWrites &writes) override;

private:
    // What git answered; empty rows until it did.
    struct Read {
        std::optional<QString> origin_url;
        std::optional<QString> upstream_url;
        QString local_name;
        QString local_email;
        QString local_pull_rebase;
        QString global_name;
        QString global_email;
        QSet<QString> remote_helpers;
    };
    Read m_read;
    bool m_had_origin = false;
};
