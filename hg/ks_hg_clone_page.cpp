/*
 * Sets up the shared clone page with Mercurial's texts and URL schemes, then adds the URL row and
 * the feedback widget to its grid.
 */
#include "hg/ks_hg_clone_page.h"

#include "foundation/ks_translate.h"

const QStringList &ksHgAllSupportedSchemes() {
    // Built on the first call and shared by later ones.
    static const QStringList schemes{QStringLiteral("ssh"), QStringLiteral("https"), QStringLiteral("http")};
    return schemes;
}

PageAddProjectHgClone::PageAddProjectHgClone(KsScmAddProjectWizard *wizard)
    : KsScmClonePage(wizard,
                     {QStringLiteral("hg"), T_("Add Hg Project"), T_("Clone Hg repository"),
                      T_("Clone Mercurial (hg) repository")},
                     ksHgAllSupportedSchemes()) {
    grid_layout->addRow(T_("Hg Repository URL"), url);
    grid_layout->addFeedbackWidget();
}
