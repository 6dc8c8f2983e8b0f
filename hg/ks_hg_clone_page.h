#pragma once
// The clone page of the add-project wizard for Mercurial.

#include "shell/ks_scm_wizard_pages.h"

#include <QStringList>

// The URL schemes a clone accepts, in the order the feedback lists them.
const QStringList &ksHgAllSupportedSchemes();

class PageAddProjectHgClone : public KsScmClonePage {
    Q_OBJECT
public:
    explicit PageAddProjectHgClone(KsScmAddProjectWizard *wizard);
};
