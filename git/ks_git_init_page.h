#pragma once
// The init page of the add-project wizard for git.

#include "shell/ks_scm_wizard_pages.h"

class PageAddProjectGitInit : public KsScmInitPage {
    Q_OBJECT
public:
    explicit PageAddProjectGitInit(KsScmAddProjectWizard *wizard);
};
