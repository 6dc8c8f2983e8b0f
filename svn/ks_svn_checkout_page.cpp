#include "svn/ks_svn_checkout_page.h"

#include "shell/ks_scm_wizard.h"

#include "foundation/ks_translate.h"

PageAddProjectSvnCheckout::PageAddProjectSvnCheckout(KsScmAddProjectWizard *wizard)
    : PageAddProjectScmCloneBase(wizard, all_supported_schemes) {
    setTitle(T_("Add Svn Project"));
    setSubTitle(T_("Checkout Svn repository"));
    grid_layout->addRow(T_("Svn Repository URL"), url);
    grid_layout->addFeedbackWidget();
}

QString PageAddProjectSvnCheckout::radioButtonLabel() const { return T_("Checkout Subversion (svn) repository"); }
