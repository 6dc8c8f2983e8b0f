#pragma once
// The checkout page of the add-project wizard for Subversion.

#include "shell/ks_scm_wizard_pages.h"

#include <QStringList>

class PageAddProjectSvnCheckout : public KsScmClonePage {
    Q_OBJECT
public:
    static inline const QStringList all_supported_schemes{QStringLiteral("https"), QStringLiteral("http")};
    explicit PageAddProjectSvnCheckout(KsScmAddProjectWizard *wizard);
};
