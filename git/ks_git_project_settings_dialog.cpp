#include "git/ks_git_project_settings_dialog.h"

#include "git/ks_git_factory.h"
#include "git/ks_git_project.h"

#include "foundation/ks_dialog_validators.h"
#include "foundation/ks_translate.h"

#include <QCheckBox>

namespace {

bool readsAsTrue(const QString &value) {
    // Any value that makes git pull rebase.
    static const QStringList truths{QStringLiteral("true"), QStringLiteral("yes"),    QStringLiteral("on"),
                                    QStringLiteral("1"),    QStringLiteral("merges"), QStringLiteral("interactive")};
    return truths.contains(value.trimmed().toLower());
}

}  // namespace

GitProjectSettingsDialog::GitProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                   std::shared_ptr<Project> prefs_project_,
                                                   std::shared_ptr<ScmProject> scm_project_)
    : KsScmProjectSettingsDialog(app_, parent, std::move(prefs_project_), std::move(scm_project_)) {
    completeConstruction();
}

void GitProjectSettingsDialog::scmSpecificAddRows() {
    if (!backend_project)
        return;
    const std::optional<KsGitRemote> origin = backend_project->getRemote(QStringLiteral("origin"));
    const std::optional<KsGitRemote> upstream = backend_project->getRemote(QStringLiteral("upstream"));
    m_had_origin = origin.has_value();
    const QString master = backend_project->getMasterBranchName();
    const KsGitConfigReader local = backend_project->configReader(KsGitConfigLevel::Repository);
    const KsGitConfigReader global = backend_project->configReader(KsGitConfigLevel::Global);
    const QString local_name = local.get(QStringLiteral("user.name"), {});
    const QString local_email = local.get(QStringLiteral("user.email"), {});
    const bool pull_rebase = readsAsTrue(local.get(QStringLiteral("pull.rebase"), {}));

    origin_url =
        scmSpecificLineEdit(origin ? origin->url : QString(), false, true,
                            std::make_unique<KsValidateUrl>(ksGitAllSupportedSchemes(), T_("Fill in the origin URL")));
    master_branch_box = scmSpecificCheckBox(T_("alternate master branch name"), master != u"master");
    master_branch_name = scmSpecificLineEdit(master);
    master_branch_name->setEnabled(master_branch_box->isChecked());
    connect(master_branch_box, &QCheckBox::toggled, this, [this](bool on) {
        master_branch_name->setEnabled(on);
        enableOkButton();
    });

    upstream_box = scmSpecificCheckBox(T_("git remote upstream. Usually required when using a forked repository"),
                                       upstream.has_value());
    upstream_url = scmSpecificLineEdit(
        upstream ? upstream->url : QString(), false, true,
        std::make_unique<KsValidateUrl>(ksGitAllSupportedSchemes(), T_("Fill in the upstream URL")));
    upstream_url->setEnabled(upstream_box->isChecked());
    connect(upstream_box, &QCheckBox::toggled, this, [this](bool on) {
        upstream_url->setEnabled(on);
        enableOkButton();
    });

    config_local_user_name =
        scmSpecificCheckBoxLineEdit(!local_name.isEmpty(), local_name, false, true,
                                    std::make_unique<KsValidateUserName>(T_("Fill in the user.name")));
    config_local_user_email = scmSpecificCheckBoxLineEdit(
        !local_email.isEmpty(), local_email, false, true,
        std::make_unique<KsValidateUserEmail>(T_("Fill in the user.email with a valid email address: ") +
                                              QStringLiteral("user@example.com")));
    config_local_pull_rebase = scmSpecificCheckBox(T_("git pull --rebase"), pull_rebase);
    config_global_user_name = scmSpecificLineEdit(global.get(QStringLiteral("user.name"), {}));
    config_global_user_email = scmSpecificLineEdit(global.get(QStringLiteral("user.email"), {}));

    addNamedDivider(QStringLiteral("git remote origin"));
    addRow(QStringLiteral("origin URL"), origin_url);
    addRow(QStringLiteral("master branch"), master_branch_box);
    addRow(QStringLiteral("branch name"), master_branch_name);
    addNamedDivider(QStringLiteral("git remote upstream"));
    addRow(QStringLiteral("remote upstream"), upstream_box);
    addRow(QStringLiteral("upstream URL"), upstream_url);
    addNamedDivider(T_("Repository local config"));
    addRow(T_("user.name"), config_local_user_name);
    addRow(T_("user.email"), config_local_user_email);
    addRow(T_("pull.rebase"), config_local_pull_rebase);
    addNamedDivider(T_("Git Global config"));
    addRow(T_("user.name"), config_global_user_name);
    addRow(T_("user.email"), config_global_user_email);
}

bool GitProjectSettingsDialog::scmSpecificHasChanged() const {
    if (!backend_project)
        return false;
    return config_local_user_name->hasChanged() || config_local_user_email->hasChanged() ||
           config_local_pull_rebase->hasChanged() || config_global_user_name->hasChanged() ||
           config_global_user_email->hasChanged() || origin_url->hasChanged() || upstream_box->hasChanged() ||
           upstream_url->hasChanged() || master_branch_box->hasChanged() || master_branch_name->hasChanged();
}

void GitProjectSettingsDialog::scmSpecificUpdateProject() {
    if (!backend_project)
        return;
    if (config_local_user_name->hasChanged() || config_local_user_email->hasChanged() ||
        config_local_pull_rebase->hasChanged()) {
        KsGitConfigWriter writer = backend_project->configWriter(KsGitConfigLevel::Repository);
        if (config_local_pull_rebase->hasChanged())
            writer.set(QStringLiteral("pull"), QStringLiteral("rebase"),
                       config_local_pull_rebase->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
        auto apply = [&](KsCheckBoxLineEdit *ctrl, const QString &key) {
            if (!ctrl->hasChanged())
                return;
            if (ctrl->isChecked())
                writer.set(QStringLiteral("user"), key, ctrl->value());
            else
                writer.remove(QStringLiteral("user"), key);
        };
        apply(config_local_user_name, QStringLiteral("name"));
        apply(config_local_user_email, QStringLiteral("email"));
    }
    if (origin_url->hasChanged()) {
        // A repository without an origin gets one.
        if (m_had_origin)
            backend_project->cmdUpdateRemote(QStringLiteral("origin"), origin_url->value());
        else
            backend_project->cmdAddRemote(QStringLiteral("origin"), origin_url->value());
    }
    if (config_global_user_name->hasChanged() || config_global_user_email->hasChanged()) {
        KsGitConfigWriter writer = backend_project->configWriter(KsGitConfigLevel::Global);
        auto apply = [&](KsLineEdit *ctrl, const QString &key) {
            if (!ctrl->hasChanged())
                return;
            if (ctrl->value().isEmpty())
                writer.remove(QStringLiteral("user"), key);
            else
                writer.set(QStringLiteral("user"), key, ctrl->value());
        };
        apply(config_global_user_name, QStringLiteral("name"));
        apply(config_global_user_email, QStringLiteral("email"));
    }
    if (master_branch_box->hasChanged() || master_branch_name->hasChanged())
        backend_project->setMasterBranchName(master_branch_box->isChecked() ? master_branch_name->value()
                                                                            : QStringLiteral("master"));
    if (upstream_box->hasChanged()) {
        if (upstream_box->isChecked())
            backend_project->cmdAddRemote(QStringLiteral("upstream"), upstream_url->value());
        else
            backend_project->cmdDeleteRemote(QStringLiteral("upstream"));
    } else if (upstream_box->isChecked() && upstream_url->hasChanged()) {
        backend_project->cmdUpdateRemote(QStringLiteral("upstream"), upstream_url->value());
    }
}
