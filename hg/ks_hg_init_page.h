#pragma once
// The init page of the add-project wizard for Mercurial.

#include "shell/ks_scm_wizard_pages.h"

class PageAddProjectHgInit : public KsScmInitPage {
    Q_OBJECT
public:
    explicit PageAddProjectHgInit(KsScmAddProjectWizard *wizard);
};
