#pragma once
// The init page of the add-project wizard for Mercurial.

#include "shell/ks_scm_wizard_pages.h"

#include <QString>

class PageAddProjectHgInit : public PageAddProjectScmInitBase {
    Q_OBJECT
public:
    explicit PageAddProjectHgInit(KsScmAddProjectWizard *wizard);
    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("hg"); }
};
