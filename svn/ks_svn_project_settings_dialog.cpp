/*
 * Lets the user view a project's URL and repository root and edit its one stored setting here, the
 * optional tags URL. The rows are filled from the last scan and the stored preference; after that
 * the check box and the line edit hold the state. getTagsUrl turns those two into an optional, and
 * both the change test and the save go through it, so the value compared is the value stored.
 */
#include "svn/ks_svn_project_settings_dialog.h"

#include "svn/ks_svn_project.h"

#include "shell/ks_scm_app.h"

#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

SvnProjectSettingsDialog::SvnProjectSettingsDialog(KsScmApp *app_, QWidget *parent,
                                                   std::shared_ptr<Project> prefs_project_,
                                                   std::shared_ptr<ScmProject> scm_project_)
    : KsScmProjectSettingsDialog(app_, parent, std::move(prefs_project_), std::move(scm_project_)) {
    // Called from this body because virtual calls reach this class's overrides only once the base
    // constructor has finished.
    completeConstruction();
}

// Swaps the first segment that is exactly trunk, or failing that branches, for tags and keeps the
// rest: repo/trunk/lib becomes repo/tags/lib. Without such a segment, /tags is added to the
// repository root.
QString SvnProjectSettingsDialog::defaultTagsUrl(const QString &url, const QString &repos_root_url) {
    QStringList parts = url.split(u'/');
    qsizetype index = parts.indexOf(QStringLiteral("trunk"));
    if (index < 0)
        index = parts.indexOf(QStringLiteral("branches"));
    if (index > 0) {
        parts[index] = QStringLiteral("tags");
        return parts.join(u'/');
    }
    return repos_root_url + QStringLiteral("/tags");
}

void SvnProjectSettingsDialog::scmSpecificAddRows() {
    QString url;
    QString repos_root;
    // A placeholder (the folder has gone) has no information. The project's
    // last scan read it on the worker: the dialog makes no request.
    if (backend_project) {
        const KsSvnScanPtr scan = backend_project->svnScan();
        if (scan->root_info) {
            url = scan->root_info->URL;
            repos_root = scan->root_info->repos_root_URL;
        }
    }
    addRow(T_("URL:"), url.isEmpty() ? QStringLiteral("N/A") : url);
    addRow(T_("Repos root:"), repos_root.isEmpty() ? QStringLiteral("N/A") : repos_root);

    tags_url = new QLineEdit;
    check_tag_url = new QCheckBox(T_("Tag URL:"));
    if (prefs_project->tags_url) {
        check_tag_url->setChecked(true);
        tags_url->setEnabled(true);
        tags_url->setText(*prefs_project->tags_url);
    } else {
        check_tag_url->setChecked(false);
        tags_url->setEnabled(false);
        // Without any information the field offers nothing to start from.
        tags_url->setText(url.isEmpty() && repos_root.isEmpty() ? QString() : defaultTagsUrl(url, repos_root));
    }
    addRow(check_tag_url, tags_url);
    // Connected after the initial values are set, so filling in the row does not count as an edit.
    connect(check_tag_url, &QCheckBox::toggled, tags_url, &QLineEdit::setEnabled);
    connect(check_tag_url, &QCheckBox::toggled, this, [this] { enableOkButton(); });
    connect(tags_url, &QLineEdit::textChanged, this, [this] { enableOkButton(); });
}

std::optional<QString> SvnProjectSettingsDialog::getTagsUrl() const {
    if (!check_tag_url || !check_tag_url->isChecked())
        return std::nullopt;
    return tags_url->text();
}

// A checked box with empty text differs from an unchecked one: the first is an empty string, the
// second no value. Before the rows exist there is nothing to compare.
bool SvnProjectSettingsDialog::scmSpecificHasChanged() const {
    if (!check_tag_url)
        return false;
    return prefs_project->tags_url.has_value() != check_tag_url->isChecked() || prefs_project->tags_url != getTagsUrl();
}

void SvnProjectSettingsDialog::scmSpecificUpdateProject() { prefs_project->tags_url = getTagsUrl(); }
