#pragma once
// The init page of the add-project wizard for git.

#include "shell/ks_scm_wizard_pages.h"

#include <QString>

class PageAddProjectGitInit : public PageAddProjectScmInitBase {
    Q_OBJECT
public:
    explicit PageAddProjectGitInit(KsScmAddProjectWizard *wizard);
    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("git"); }
};
