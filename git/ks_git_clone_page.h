#pragma once
// The clone page of the add-project wizard for git, and its choices for
// the clone hook.

#include "shell/ks_scm_wizard_pages.h"

#include <QString>

#include <optional>
#include <utility>

class KsGitScmSpecificState : public KsScmSpecificState {
public:
    KsGitScmSpecificState(std::optional<QString> upstream_url_, bool pull_rebase_)
        : upstream_url(std::move(upstream_url_)), pull_rebase(pull_rebase_) {}
    std::optional<QString> upstream_url;
    bool pull_rebase;
};

class PageAddProjectGitClone : public KsScmClonePage {
    Q_OBJECT
public:
    explicit PageAddProjectGitClone(KsScmAddProjectWizard *wizard);

    KsLineEdit *upstream_url;
    KsCheckBox *upstream_box;
    KsCheckBox *pull_rebase_box;

    bool validatePageScmSpecific() override;
};
