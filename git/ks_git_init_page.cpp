#include "git/ks_git_init_page.h"

#include "foundation/ks_translate.h"

PageAddProjectGitInit::PageAddProjectGitInit(KsScmAddProjectWizard *wizard) : PageAddProjectScmInitBase(wizard) {
    setTitle(T_("Add Git Project"));
    setSubTitle(T_("Init Git repository"));
}

QString PageAddProjectGitInit::radioButtonLabel() const { return T_("Create an empty Git repository"); }
