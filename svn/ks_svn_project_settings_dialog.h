#pragma once
// The project settings dialog of a Subversion project, with the tags URL.

#include "shell/ks_project_settings_dialog.h"

#include <QCheckBox>
#include <QLineEdit>

#include <optional>

class SvnProject;

class SvnProjectSettingsDialog : public KsScmProjectSettingsDialog<SvnProject> {
    Q_OBJECT
public:
    SvnProjectSettingsDialog(KsScmApp *app, QWidget *parent, std::shared_ptr<Project> prefs_project,
                             std::shared_ptr<ScmProject> scm_project);
    QLineEdit *tags_url = nullptr;
    QCheckBox *check_tag_url = nullptr;
    // As typed, when the box is checked.
    std::optional<QString> getTagsUrl() const;
    // The tags URL offered when none is stored.
    static QString defaultTagsUrl(const QString &url, const QString &repos_root_url);

protected:
    void scmSpecificAddRows() override;
    bool scmSpecificHasChanged() const override;
    void scmSpecificUpdateProject() override;
};
