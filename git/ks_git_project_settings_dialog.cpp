#include "git/ks_git_project_settings_dialog.h"

#include "git/ks_git_factory.h"
#include "git/ks_git_project.h"

#include "foundation/ks_dialog_validators.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QCheckBox>
#include <QDir>
#include <QSet>

namespace {

bool readsAsTrue(const QString &value) {
    // Any value that makes git pull rebase.
    static const QStringList truths{QStringLiteral("true"), QStringLiteral("yes"),    QStringLiteral("on"),
                                    QStringLiteral("1"),    QStringLiteral("merges"), QStringLiteral("interactive")};
    return truths.contains(value.trimmed().toLower());
}

// git hands an address of these transports to a command of its own, which
// a remote's URL may not choose: git refuses ext:: unless told otherwise,
// and fd:: only serves the program that started git.
bool commandTransport(const QString &name) { return name == u"ext" || name == u"fd"; }

// The helper of "transport::address", as git reads it: a letter, then
// letters, digits, "+", "-" or ".", then "::".
QString helperOfAddress(const QString &value) {
    qsizetype i = 0;
    while (i < value.size()) {
        const QChar c = value.at(i);
        const bool letter = c.unicode() < 0x80 && c.isLetter();
        const bool more = c.unicode() < 0x80 && (c.isDigit() || c == u'+' || c == u'-' || c == u'.');
        if (!letter && !(i > 0 && more))
            break;
        ++i;
    }
    return i > 0 && value.mid(i, 2) == u"::" ? value.left(i) : QString();
}

// Any remote git can fetch from: a URL of one of its transports or of a
// remote helper it has, the scp-like host:path, or a path on this machine
// (absolute or relative). Empty, when allowed, is no remote at all.
class ValidateRemoteUrl : public KsValidateLineEditValue {
public:
    ValidateRemoteUrl(QString empty_message, bool empty_allowed, QSet<QString> helpers)
        : m_empty_message(std::move(empty_message)), m_empty_allowed(empty_allowed), m_helpers(std::move(helpers)) {}

    bool isValid() override {
        setFeedback();
        const QString value = line_edit_ctrl->value();
        if (value.isEmpty()) {
            if (!m_empty_allowed)
                setFeedback(m_empty_message);
            return m_empty_allowed;
        }
        if (!gitTakes(value)) {
            setFeedback(m_feedback.isEmpty() ? m_empty_message : m_feedback);
            return false;
        }
        return true;
    }

private:
    bool gitTakes(const QString &value) {
        m_feedback.clear();
        // A control character, a line break among them, is a slip of the
        // paste: no remote git can reach is named so.
        for (QChar c : value)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                return false;
        // git blocks a path or host that would read as an option.
        if (value.startsWith(u'-'))
            return false;
        const QString helper = helperOfAddress(value);
        if (!helper.isEmpty())
            return helperTakes(helper) && value.size() > helper.size() + 2;
        const KsUrlParts parts = ksSplitUrl(value);
        if (!parts.scheme.isEmpty() && value.mid(parts.scheme.size(), 3) == u"://") {
            // git's own transports, by their exact names.
            const QString &scheme = parts.scheme;
            if (scheme == u"http" || scheme == u"https")
                return hostGitTakes(parts.host);
            if (scheme == u"file")
                return !parts.path.isEmpty();
            if (scheme == u"ssh" || scheme == u"git" || scheme == u"git+ssh" || scheme == u"ssh+git")
                return hostGitTakes(parts.host) && !parts.path.isEmpty();
            // Any other scheme is a remote helper's.
            if (helperTakes(scheme))
                return true;
            m_feedback = ksSchemeNotSupportedText(scheme, ksGitRemoteSchemes());
            return false;
        }
        // As git reads it: a colon before any slash is host:path.
        const qsizetype colon = value.indexOf(u':');
        const qsizetype slash = value.indexOf(u'/');
        if (colon >= 0 && (slash < 0 || colon < slash)) {
            const QString path = value.mid(colon + 1);
            return hostGitTakes(value.left(colon)) && !path.isEmpty() && !path.startsWith(u'-');
        }
        return true;
    }
    bool helperTakes(const QString &name) const { return !commandTransport(name) && m_helpers.contains(name); }
    // git refuses a host that ssh would read as an option.
    static bool hostGitTakes(const QString &user_host) {
        const QString host = user_host.mid(user_host.lastIndexOf(u'@') + 1);
        return !host.isEmpty() && !host.startsWith(u'-');
    }

    QString m_empty_message;
    bool m_empty_allowed;
    // The names of git's remote helpers: git-remote-NAME in its exec path
    // or on PATH.
    QSet<QString> m_helpers;
    QString m_feedback;
};

// Run on the worker: the folders are listed, and git tells where its own
// commands are.
QSet<QString> remoteHelpers(const GitProject &project) {
    QStringList dirs;
    const KsGitResult exec_path = project.repo().run(KsGitArgs({QStringLiteral("--exec-path")}),
                                                     KsGitRunOptions{.scan = false, .parsed = true, .input = {}});
    if (exec_path.ok())
        dirs << QString::fromUtf8(exec_path.output).trimmed();
    const QString path = project.setup().extra_environ.value(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    dirs += path.split(QDir::listSeparator(), Qt::SkipEmptyParts);
    QSet<QString> names;
    const QString prefix = QStringLiteral("git-remote-");
    for (const QString &dir : dirs)
        for (const QString &file : QDir(dir).entryList({prefix + u'*'}, QDir::Files | QDir::Executable))
            names.insert(file.mid(prefix.size()));
    return names;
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
    read.remote_helpers = remoteHelpers(*backend_project);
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

    // A project without an origin may stay without one.
    origin_url = scmSpecificLineEdit(origin.value_or(QString()), false, true,
                                     std::make_unique<ValidateRemoteUrl>(T_("Fill in the origin URL"), !m_had_origin,
                                                                           m_read.remote_helpers));
    master_branch_box = scmSpecificCheckBox(T_("alternate master branch name"), master != u"master");
    master_branch_name = scmSpecificLineEdit(master);
    master_branch_name->setEnabled(master_branch_box->isChecked());
    connect(master_branch_box, &QCheckBox::toggled, this, [this](bool on) {
        master_branch_name->setEnabled(on);
        enableOkButton();
    });

    upstream_box = scmSpecificCheckBox(T_("git remote upstream. Usually required when using a forked repository"),
                                       upstream.has_value());
    upstream_url = scmSpecificLineEdit(upstream.value_or(QString()), false, true,
                                       std::make_unique<ValidateRemoteUrl>(T_("Fill in the upstream URL"), false,
                                                                             m_read.remote_helpers));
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

QStringList GitProjectSettingsDialog::scmSpecificRecordChanges() const {
    if (backend_project && (master_branch_box->hasChanged() || master_branch_name->hasChanged()))
        return {T_("master branch")};
    return {};
}

void GitProjectSettingsDialog::scmSpecificWrites(KsSettingsWrites &writes) {
    if (!backend_project)
        return;
    // The values are taken here, on the GUI thread; git writes them on the
    // worker, one git call per value, so that a cut-short run can say which
    // ones it wrote.
    const std::shared_ptr<GitProject> project = backend_project;
    const QString pull = QStringLiteral("pull"), user = QStringLiteral("user");
    if (config_local_pull_rebase->hasChanged()) {
        const QString value = config_local_pull_rebase->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
        writes.add(T_("pull.rebase"), [project, pull, value] {
            project->configWriter(KsGitConfigLevel::Repository).set(pull, QStringLiteral("rebase"), value);
        });
    }
    // A change to the local user: set when checked, removed when not.
    auto local = [&](KsCheckBoxLineEdit *ctrl, const QString &key, const QString &label) {
        if (!ctrl->hasChanged())
            return;
        const std::optional<QString> value = ctrl->isChecked() ? std::optional<QString>(ctrl->value()) : std::nullopt;
        writes.add(label, [project, user, key, value] {
            KsGitConfigWriter writer = project->configWriter(KsGitConfigLevel::Repository);
            if (value)
                writer.set(user, key, *value);
            else
                writer.remove(user, key);
        });
    };
    local(config_local_user_name, QStringLiteral("name"), T_("user.name"));
    local(config_local_user_email, QStringLiteral("email"), T_("user.email"));
    if (origin_url->hasChanged()) {
        const QString url = origin_url->value();
        // A repository without an origin gets one.
        const bool had_origin = m_had_origin;
        writes.add(T_("origin URL"), [project, url, had_origin] {
            if (had_origin)
                project->cmdUpdateRemote(QStringLiteral("origin"), url);
            else
                project->cmdAddRemote(QStringLiteral("origin"), url);
        });
    }
    // An empty global value removes it.
    auto global = [&](KsLineEdit *ctrl, const QString &key, const QString &label) {
        if (!ctrl->hasChanged())
            return;
        const QString value = ctrl->value();
        writes.add(ksFormat(T_("global %s"), label), [project, user, key, value] {
            KsGitConfigWriter writer = project->configWriter(KsGitConfigLevel::Global);
            if (value.isEmpty())
                writer.remove(user, key);
            else
                writer.set(user, key, value);
        });
    };
    global(config_global_user_name, QStringLiteral("name"), T_("user.name"));
    global(config_global_user_email, QStringLiteral("email"), T_("user.email"));
    const QString upstream = QStringLiteral("upstream");
    if (upstream_box->hasChanged()) {
        if (upstream_box->isChecked()) {
            const QString url = upstream_url->value();
            writes.add(T_("remote upstream"), [project, upstream, url] { project->cmdAddRemote(upstream, url); });
        } else {
            writes.add(T_("remote upstream"), [project, upstream] { project->cmdDeleteRemote(upstream); });
        }
    } else if (upstream_box->isChecked() && upstream_url->hasChanged()) {
        const QString url = upstream_url->value();
        writes.add(T_("upstream URL"), [project, upstream, url] { project->cmdUpdateRemote(upstream, url); });
    }
}
