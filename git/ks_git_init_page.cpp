/*
 * Hands the shared init page the git key and the translated texts it is built with.
 */
#include "git/ks_git_init_page.h"

#include "foundation/ks_translate.h"

PageAddProjectGitInit::PageAddProjectGitInit(KsScmAddProjectWizard *wizard)
    : KsScmInitPage(wizard, {QStringLiteral("git"), T_("Add Git Project"), T_("Init Git repository"),
                             T_("Create an empty Git repository")}) {}
