#pragma once
// The clone page of the add-project wizard for Mercurial.

#include "shell/ks_scm_wizard_pages.h"

#include <QString>
#include <QStringList>

// The URL schemes a clone accepts, in the order the feedback lists them.
const QStringList &ksHgAllSupportedSchemes();

class PageAddProjectHgClone : public PageAddProjectScmCloneBase {
    Q_OBJECT
public:
    explicit PageAddProjectHgClone(KsScmAddProjectWizard *wizard);
    QString radioButtonLabel() const override;
    QString getScmType() const override { return QStringLiteral("hg"); }
};
