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
    // The rows wait for readSettings_Bg: git may wait on a hook or a held
    // configuration, never on the GUI thread.
}

void GitProjectSettingsDialog::readSettings_Bg() {
    if (!backend_project)
        return;
    Read read;
    if (const std::optional<KsGitRemote> origin = backend_project->getRemote(QStringLiteral("origin")))
        read.origin_url = origin->url;
    if (const std::optional<KsGitRemote> upstream = backend_project->getRemote(QStringLiteral("upstream")))
        read.upstream_url = upstream->url;
    const KsGitConfigReader local = backend_project->configReader(KsGitConfigLevel::Repository);
    const KsGitConfigReader global = backend_project->configReader(KsGitConfigLevel::Global);
    read.local_name = local.get(QStringLiteral("user.name"), {});
    read.local_email = local.get(QStringLiteral("user.email"), {});
    read.local_pull_rebase = local.get(QStringLiteral("pull.rebase"), {});
    read.global_name = global.get(QStringLiteral("user.name"), {});
    read.global_email = global.get(QStringLiteral("user.email"), {});
    m_read = std::move(read);
}

void GitProjectSettingsDialog::scmSpecificAddRows() {
    if (!backend_project)
        return;
    const std::optional<QString> &origin = m_read.origin_url;
    const std::optional<QString> &upstream = m_read.upstream_url;
    m_had_origin = origin.has_value();
    // The record's, not git's.
    const QString master = backend_project->getMasterBranchName();
    const QString &local_name = m_read.local_name;
    const QString &local_email = m_read.local_email;
    const bool pull_rebase = readsAsTrue(m_read.local_pull_rebase);

    origin_url =
        scmSpecificLineEdit(origin.value_or(QString()), false, true,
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
        upstream.value_or(QString()), false, true,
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
    config_global_user_name = scmSpecificLineEdit(m_read.global_name);
    config_global_user_email = scmSpecificLineEdit(m_read.global_email);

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
    if (master_branch_box->hasChanged() || master_branch_name->hasChanged())
        backend_project->setMasterBranchName(master_branch_box->isChecked() ? master_branch_name->value()
                                                                            : QStringLiteral("master"));
}

std::function<void()> GitProjectSettingsDialog::scmSpecificWrites() {
    if (!backend_project)
        return {};
    // The values are taken here, on the GUI thread; git writes them on the
    // worker. A change is std::nullopt for "leave", an empty value for
    // "remove".
    struct Writes {
        std::optional<QString> local_pull_rebase;
        std::optional<std::optional<QString>> local_name, local_email;
        std::optional<QString> origin_url;
        bool had_origin = false;
        std::optional<QString> global_name, global_email;
        std::optional<std::optional<QString>> upstream;  // nullopt inside: delete it
        bool upstream_added = false;
    } w;
    if (config_local_pull_rebase->hasChanged())
        w.local_pull_rebase =
            config_local_pull_rebase->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    auto local = [](KsCheckBoxLineEdit *ctrl) -> std::optional<std::optional<QString>> {
        if (!ctrl->hasChanged())
            return std::nullopt;
        return std::make_optional(ctrl->isChecked() ? std::optional<QString>(ctrl->value()) : std::optional<QString>());
    };
    w.local_name = local(config_local_user_name);
    w.local_email = local(config_local_user_email);
    if (origin_url->hasChanged())
        w.origin_url = origin_url->value();
    w.had_origin = m_had_origin;
    if (config_global_user_name->hasChanged())
        w.global_name = config_global_user_name->value();
    if (config_global_user_email->hasChanged())
        w.global_email = config_global_user_email->value();
    if (upstream_box->hasChanged()) {
        w.upstream_added = upstream_box->isChecked();
        w.upstream.emplace(upstream_box->isChecked() ? std::optional<QString>(upstream_url->value())
                                                     : std::optional<QString>());
    } else if (upstream_box->isChecked() && upstream_url->hasChanged()) {
        w.upstream.emplace(upstream_url->value());
    }
    const bool any = w.local_pull_rebase || w.local_name || w.local_email || w.origin_url || w.global_name ||
                     w.global_email || w.upstream;
    if (!any)
        return {};
    const std::shared_ptr<GitProject> project = backend_project;
    return [project, w] {
        if (w.local_pull_rebase || w.local_name || w.local_email) {
            KsGitConfigWriter writer = project->configWriter(KsGitConfigLevel::Repository);
            if (w.local_pull_rebase)
                writer.set(QStringLiteral("pull"), QStringLiteral("rebase"), *w.local_pull_rebase);
            auto apply = [&](const std::optional<std::optional<QString>> &change, const QString &key) {
                if (!change)
                    return;
                if (*change)
                    writer.set(QStringLiteral("user"), key, **change);
                else
                    writer.remove(QStringLiteral("user"), key);
            };
            apply(w.local_name, QStringLiteral("name"));
            apply(w.local_email, QStringLiteral("email"));
        }
        if (w.origin_url) {
            // A repository without an origin gets one.
            if (w.had_origin)
                project->cmdUpdateRemote(QStringLiteral("origin"), *w.origin_url);
            else
                project->cmdAddRemote(QStringLiteral("origin"), *w.origin_url);
        }
        if (w.global_name || w.global_email) {
            KsGitConfigWriter writer = project->configWriter(KsGitConfigLevel::Global);
            auto apply = [&](const std::optional<QString> &change, const QString &key) {
                if (!change)
                    return;
                if (change->isEmpty())
                    writer.remove(QStringLiteral("user"), key);
                else
                    writer.set(QStringLiteral("user"), key, *change);
            };
            apply(w.global_name, QStringLiteral("name"));
            apply(w.global_email, QStringLiteral("email"));
        }
        if (w.upstream) {
            if (!*w.upstream)
                project->cmdDeleteRemote(QStringLiteral("upstream"));
            else if (w.upstream_added)
                project->cmdAddRemote(QStringLiteral("upstream"), **w.upstream);
            else
                project->cmdUpdateRemote(QStringLiteral("upstream"), **w.upstream);
        }
    };
}
