#include "hg/ks_hg_init_page.h"

#include "foundation/ks_translate.h"

PageAddProjectHgInit::PageAddProjectHgInit(KsScmAddProjectWizard *wizard) : PageAddProjectScmInitBase(wizard) {
    setTitle(T_("Add Hg Project"));
    setSubTitle(T_("Init Hg repository"));
}

QString PageAddProjectHgInit::radioButtonLabel() const { return T_("Create an empty Mercurial (hg) repository"); }
