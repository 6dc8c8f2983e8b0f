#include "hg/ks_hg_clone_page.h"

#include "shell/ks_scm_wizard.h"

#include "foundation/ks_translate.h"

const QStringList &ksHgAllSupportedSchemes() {
    static const QStringList schemes{QStringLiteral("ssh"), QStringLiteral("https"), QStringLiteral("http")};
    return schemes;
}

PageAddProjectHgClone::PageAddProjectHgClone(KsScmAddProjectWizard *wizard)
    : PageAddProjectScmCloneBase(wizard, ksHgAllSupportedSchemes()) {
    setTitle(T_("Add Hg Project"));
    setSubTitle(T_("Clone Hg repository"));
    grid_layout->addRow(T_("Hg Repository URL"), url);
    grid_layout->addFeedbackWidget();
}

QString PageAddProjectHgClone::radioButtonLabel() const { return T_("Clone Mercurial (hg) repository"); }
