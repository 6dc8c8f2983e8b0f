/*
 * Gives the shell's generic init page the backend's key and the translated texts for Mercurial,
 * and adds no behaviour of its own.
 */
#include "hg/ks_hg_init_page.h"

#include "foundation/ks_translate.h"

PageAddProjectHgInit::PageAddProjectHgInit(KsScmAddProjectWizard *wizard)
    : KsScmInitPage(wizard, {QStringLiteral("hg"), T_("Add Hg Project"), T_("Init Hg repository"),
                             T_("Create an empty Mercurial (hg) repository")}) {}
