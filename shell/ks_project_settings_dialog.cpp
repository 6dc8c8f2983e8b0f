/*
 * Builds the project settings dialog in two stages and turns an accepted dialog into a record
 * change and a list of tool writes. The constructor adds the general rows; completeConstruction()
 * later adds the backend's rows, the feedback area and the buttons. Edits lead to
 * enableOkButton(), which weighs validity against change. After OK, updateRecord() changes the
 * preferences side, while toolWrites() collects steps in a KsSettingsWrites, whose progress
 * counter tells written values from unwritten ones.
 */
#include "shell/ks_project_settings_dialog.h"

#include "shell/ks_scm_app.h"
#include "shell/ks_scm_project.h"

#include "foundation/ks_format.h"
#include "foundation/ks_preferences.h"
#include "foundation/ks_translate.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// The project's own name is left out by its exact spelling, the others are stored lower-cased.
// Without preferences the set is empty, so no name counts as taken.
QSet<QString> otherProjectNames(const KsScmApp *app, const QString &old_name) {
    QSet<QString> names;
    if (!app->prefs)
        return names;
    for (const auto &project : app->prefs->getAllProjects())
        if (project->name != old_name)
            names.insert(project->name.toLower());
    return names;
}

// The long name of the record's backend; the type itself when no backend of
// that type is loaded.
QString scmTypeText(const KsScmApp *app, const std::optional<QString> &scm_type) {
    // An unset type matches no factory and ends as an empty text.
    for (const auto &factory : app->all_factories)
        if (scm_type && factory->scmName() == *scm_type)
            return factory->scmPresentationLongName();
    return scm_type.value_or(QString());
}

}  // namespace

// The initialisers build on each other: the old name is read from prefs_project, and the set of
// other names needs both app and the old name. They run in the order the header declares the
// members, so keep that order.
ProjectSettingsDialog::ProjectSettingsDialog(KsScmApp *app_, QWidget *parent, std::shared_ptr<Project> prefs_project_,
                                             std::shared_ptr<ScmProject> scm_project_)
    : KsDialog(parent),
      KsScmFieldMakers(this, [this] { enableOkButton(); }),
      app(app_),
      prefs_project(std::move(prefs_project_)),
      scm_project(std::move(scm_project_)),
      old_project_name(prefs_project->name),
      all_other_existing_project_names(otherProjectNames(app, old_project_name)) {
    name = new KsLineEdit(
        old_project_name, true, true,
        std::make_unique<KsValidateUnique>(all_other_existing_project_names,
                                           T_("Enter a new project name that has not been used for another project")),
        this);
    setWindowTitle(ksFormat(T_("Project settings for %s"), old_project_name));

    addNamedDivider(T_("General"));
    addRow(T_("Name"), name);
    addRow(T_("SCM Type"), scmTypeText(app, prefs_project->scm_type));
    addRow(T_("Path"), prefs_project->path.value_or(QString()));
}

void ProjectSettingsDialog::completeConstruction() {
    // exec() calls this again for a dialog whose constructor already did; the flag keeps the rows
    // and buttons from being added twice.
    if (m_completed)
        return;
    m_completed = true;
    scmSpecificAddRows();
    addFeedbackWidget();
    addButtons();
    // Also when a backend evaluated the rule while adding its rows.
    ok_button->setEnabled(false);
    connect(name, &QLineEdit::textChanged, this, &ProjectSettingsDialog::enableOkButton);
    setMinimumWidth(60 * app->defaultFontEmEx().first);
}

int ProjectSettingsDialog::exec() {
    completeConstruction();
    return KsDialog::exec();
}

void ProjectSettingsDialog::enableOkButton() {
    // Both asked, so the pass always refreshes the feedback and the borders.
    const bool valid = isValid();
    // The backend is asked only when the name is unchanged, so scmSpecificHasChanged() must not be
    // relied on for side effects.
    const bool changed = name->hasChanged() || scmSpecificHasChanged();
    ok_button->setEnabled(valid && changed);
}

std::function<void()> ProjectSettingsDialog::updateProject() {
    updateRecord();
    const std::shared_ptr<KsSettingsWrites> writes = toolWrites();
    if (writes->empty())
        return {};
    // The closure shares ownership of the steps, so they outlive this call and can run after the
    // dialog is gone.
    return [writes] { writes->run(); };
}

void ProjectSettingsDialog::updateRecord() {
    if (name->hasChanged())
        app->prefs->renameProject(old_project_name, name->value());
    scmSpecificUpdateProject();
}

std::shared_ptr<KsSettingsWrites> ProjectSettingsDialog::toolWrites() {
    auto writes = std::make_shared<KsSettingsWrites>();
    scmSpecificWrites(*writes);
    return writes;
}

QStringList ProjectSettingsDialog::recordChanges() const {
    QStringList changes;
    if (name->hasChanged())
        changes << T_("name");
    return changes + scmSpecificRecordChanges();
}

void KsSettingsWrites::add(QString value, std::function<void()> write) {
    m_steps.emplace_back(std::move(value), std::move(write));
}

void KsSettingsWrites::run() {
    // Starts at the count of finished steps, so a second call after a failure retries the failed
    // step and skips those already done.
    for (std::size_t i = m_done.load(); i < m_steps.size(); ++i) {
        m_steps[i].second();
        // Counted only after the step returned. With three steps where the second throws, the
        // count stays 1: written() gives the first value, notWritten() the second and third.
        m_done.store(i + 1);
    }
}

QStringList KsSettingsWrites::written() const {
    QStringList values;
    const std::size_t done = m_done.load();
    for (std::size_t i = 0; i < done && i < m_steps.size(); ++i)
        values << m_steps[i].first;
    return values;
}

QStringList KsSettingsWrites::notWritten() const {
    QStringList values;
    for (std::size_t i = m_done.load(); i < m_steps.size(); ++i)
        values << m_steps[i].first;
    return values;
}
