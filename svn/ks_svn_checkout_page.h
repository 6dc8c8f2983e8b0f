#pragma once
// The checkout page of the add-project wizard for Subversion.

#include "shell/ks_scm_wizard_pages.h"

#include <QString>
#include <QStringList>

class PageAddProjectSvnCheckout : public PageAddProjectScmCloneBase {
    Q_OBJECT
public:
    static inline const QStringList all_supported_schemes{QStringLiteral("https"), QStringLiteral("http")};
    explicit PageAddProjectSvnCheckout(KsScmAddProjectWizard *wizard);
    QString getScmType() const override { return QStringLiteral("svn"); }
    QString radioButtonLabel() const override;
};
