#include "svn/ks_svn_checkout_page.h"

#include "foundation/ks_translate.h"

PageAddProjectSvnCheckout::PageAddProjectSvnCheckout(KsScmAddProjectWizard *wizard)
    : KsScmClonePage(wizard,
                     {QStringLiteral("svn"), T_("Add Svn Project"), T_("Checkout Svn repository"),
                      T_("Checkout Subversion (svn) repository")},
                     all_supported_schemes) {
    grid_layout->addRow(T_("Svn Repository URL"), url);
    grid_layout->addFeedbackWidget();
}
