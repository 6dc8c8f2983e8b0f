/*
 * Builds the wizard page that collects what is needed to clone a git repository. The constructor
 * lays out the fields and ties the upstream URL field to its check box, so the field can be edited
 * only while the box is on. When the page is validated, the git-only choices are packed into one
 * state object and left in the wizard state for whoever runs the clone.
 */
#include "git/ks_git_clone_page.h"

#include "git/ks_git_factory.h"

#include "shell/ks_scm_wizard.h"

#include "foundation/ks_dialog_validators.h"
#include "foundation/ks_translate.h"

#include <QCheckBox>

PageAddProjectGitClone::PageAddProjectGitClone(KsScmAddProjectWizard *wizard)
    : KsScmClonePage(
          wizard,
          {QStringLiteral("git"), T_("Add Git Project"), T_("Clone Git repository"), T_("Clone Git repository")},
          ksGitAllSupportedSchemes()) {
    upstream_url = scmSpecificLineEdit(
        QString(), false, true,
        std::make_unique<KsValidateUrl>(ksGitAllSupportedSchemes(), T_("Fill in the upstream URL")));
    // The toggled signal fires only on a change, so the starting state must be set by hand.
    upstream_url->setEnabled(false);
    upstream_box =
        scmSpecificCheckBox(T_("git remote upstream. Usually required when using a forked repository"), false);
    connect(upstream_box, &QCheckBox::toggled, this, [this](bool on) {
        upstream_url->setEnabled(on);
        _fieldsChanged();
    });
    pull_rebase_box = new KsCheckBox(T_("git pull --rebase"), true, this);

    grid_layout->addNamedDivider(T_("git remote origin"));
    grid_layout->addRow(T_("Repository URL"), url);
    grid_layout->addNamedDivider(T_("git remote upstream"));
    grid_layout->addRow(T_("remote upstream"), upstream_box);
    grid_layout->addRow(T_("upstream URL"), upstream_url);
    grid_layout->addNamedDivider(T_("git config --local"));
    grid_layout->addRow(T_("pull.rebase"), pull_rebase_box);
    grid_layout->addFeedbackWidget();
}

bool PageAddProjectGitClone::validatePageScmSpecific() {
    // Stays without a value while the box is off, so a URL typed before switching it off is
    // dropped.
    std::optional<QString> upstream;
    if (upstream_box->isChecked())
        upstream = upstream_url->value();
    wizard_state->setScmSpecificState(std::make_shared<KsGitScmSpecificState>(upstream, pull_rebase_box->isChecked()));
    return true;
}
