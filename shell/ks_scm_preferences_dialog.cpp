/*
 * Builds the tabs that edit the SCM shell's preferences and the modal dialog that holds them. Each
 * tab fills its widgets from the records in its constructor and writes back only in
 * savePreferences(). ksRunPreferencesDialog() drives the sequence: it constructs the dialog with
 * the shell's tabs and then the backends', runs it, and on OK has each tab save before the
 * preferences are written. Until then edits live only in the widgets and in FontTab's two fonts,
 * so a cancelled dialog leaves the records as they were.
 */
#include "shell/ks_scm_preferences_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_common_dialogs.h"
#include "foundation/ks_error.h"
#include "foundation/ks_format.h"
#include "foundation/ks_platform.h"
#include "foundation/ks_shell_commands.h"
#include "foundation/ks_translate.h"
#include "shell/ks_scm_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSizePolicy>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>

namespace ks_scm_preferences_dialog {

namespace {

// Carries over family and size only; weight, slant and the rest are dropped. A font sized in
// pixels reports a point size of -1, which setPointSize() does not accept, so the default size
// then stays.
QFont familyAndSize(const QString &family, int point_size) {
    QFont font(family);
    if (point_size > 0)
        font.setPointSize(point_size);
    return font;
}

// Quotes and backslashes would end or alter the quoted family name in showSample()'s style sheet
// rule, so they are taken out.
QString cssText(QString text) {
    text.remove(u'"');
    text.remove(u'\\');
    return text;
}

// The application style sheet sets the UI font on every widget once a UI
// font is chosen; a rule of the sample's own outranks it.
void showSample(QLabel *sample, const QFont &font) {
    sample->setText(fontSampleText(font));
    sample->setStyleSheet(
        ksFormat("QLabel { font-family: \"%s\"; font-size: %dpt }", cssText(font.family()), font.pointSize()));
    sample->setFont(font);
    // A changed sheet of an unshown widget is applied only at its next polish.
    sample->style()->unpolish(sample);
    sample->style()->polish(sample);
}

// A text that is not in the list leaves the current entry, which is the first one after
// addItems(); saving the tab then stores that entry.
void selectText(QComboBox *combo, const QString &text) {
    const int index = combo->findText(text);
    if (index >= 0)
        combo->setCurrentIndex(index);
}

}  // namespace

QString fontSampleText(const QFont &font) { return ksFormat("%s %dpt ", font.family(), font.pointSize()); }

PreferencesTab::PreferencesTab(KsApp *app, QString name) : KsTabBase(app, std::move(name)) {}

// ---- General

GeneralTab::GeneralTab(KsApp *app_)
    : PreferencesTab(app_, T_("General")),
      prefs(ks_scm_preferences::projectsDefaults(*app->prefs)),
      new_projects_folder(new QLineEdit()),
      browse_button(new QPushButton(T_("Browse..."))),
      force_dark_mode(new QCheckBox(T_("Force use of a Dark Mode Theme"))) {
    // The home folder stands in while no folder is stored. Because saving takes the text shown,
    // the first OK turns this fallback into a stored value.
    new_projects_folder->setText(
        QDir::toNativeSeparators(prefs->new_projects_folder.value_or(ks_platform::getHomeFolder())));
    force_dark_mode->setChecked(prefs->force_dark_mode);
    addRow(T_("New projects folder"), new_projects_folder, browse_button);
    addRow(T_("Theme"), force_dark_mode);
    connect(browse_button, &QPushButton::clicked, this, &GeneralTab::pickNewProjectsFolder);
}

void GeneralTab::pickNewProjectsFolder() {
    // Native separators are for display only: on Windows C:\work is shown, while C:/work goes to
    // the picker and into the record.
    if (const std::optional<QString> folder = pickFolder(this, QDir::fromNativeSeparators(new_projects_folder->text())))
        new_projects_folder->setText(QDir::toNativeSeparators(*folder));
}

void GeneralTab::savePreferences() {
    // As typed: an empty text is stored too, and nothing checks that it exists.
    prefs->new_projects_folder = QDir::fromNativeSeparators(new_projects_folder->text());
    // Read before the record is overwritten, so that the restart message appears only when the
    // setting really changed.
    const bool was_dark = prefs->force_dark_mode;
    prefs->force_dark_mode = force_dark_mode->isChecked();
    if (prefs->force_dark_mode != was_dark) {
        // The palette is chosen at start-up only.
        QMessageBox box(QMessageBox::Warning, T_("Restart SCM-Kestrum"),
                        T_("SCM-Kestrum must be restarted too apply the Theme change."), QMessageBox::Ok,
                        app->main_window);
        ksRunModal(box);
    }
}

// ---- Editor

EditorTab::EditorTab(KsApp *app_)
    : PreferencesTab(app_, T_("Editor")),
      prefs(app->prefs->editor),
      program(new QLineEdit(prefs->program)),
      browse_button(new QPushButton(T_("Browse\u2026"))),
      options(new QLineEdit(prefs->options)) {
    addRow(T_("Editor"), program, browse_button);
    addRow(T_("Editor Options"), options);
    connect(browse_button, &QPushButton::clicked, this, &EditorTab::pickEditor);
}

void EditorTab::pickEditor() {
    if (const std::optional<QString> chosen = pickExecutable(this, program->text()))
        program->setText(QDir::toNativeSeparators(*chosen));
}

void EditorTab::savePreferences() {
    // Both texts are stored exactly as shown, native separators included, unlike the projects
    // folder.
    prefs->program = program->text();
    prefs->options = options->text();
}

// ---- Shell

ShellTab::ShellTab(KsApp *app_)
    : PreferencesTab(app_, T_("Shell")),
      prefs(app->prefs->shell),
      terminal_program(new QComboBox()),
      terminal_init(new QLineEdit(prefs->terminal_init)),
      file_browser(new QComboBox()) {
    terminal_program->setEditable(false);
    file_browser->setEditable(false);
    // The lists must be filled before selectText() can find the stored entries in them.
    terminal_program->addItems(ksShellCommands().getTerminalProgramList(ksShellContext()));
    file_browser->addItems(ksShellCommands().getFileBrowserProgramList());
    selectText(terminal_program, prefs->terminal_program);
    selectText(file_browser, prefs->file_browser);
    addRow(T_("Terminal Program"), terminal_program);
    addRow(T_("Terminal Init Command"), terminal_init);
    addRow(T_("File Browser Program"), file_browser);
}

void ShellTab::savePreferences() {
    prefs->terminal_program = terminal_program->currentText();
    prefs->terminal_init = terminal_init->text();
    prefs->file_browser = file_browser->currentText();
}

// ---- Commit Log History

namespace {
QSpinBox *daysOrCommits(int minimum, int maximum, const QString &suffix, int value) {
    auto *box = new QSpinBox();
    // The range has to come before the value: a new QSpinBox spans 0 to 99, so a limit of 500 set
    // first would be cut to 99.
    box->setRange(minimum, maximum);
    box->setSuffix(suffix);
    box->setValue(value);  // brought into the range
    return box;
}
}  // namespace

LogHistoryTab::LogHistoryTab(KsApp *app_)
    : PreferencesTab(app_, T_("Commit Log History")), prefs(ks_scm_preferences::logHistory(*app->prefs)) {
    use_since_tag = new QCheckBox(T_("Use since tag"));
    use_since_tag->setChecked(prefs->use_default_since_tag);
    limit = daysOrCommits(1, 100000, T_(" Commits"), prefs->default_limit);
    use_limit = new QCheckBox(T_("Use limit"));
    use_limit->setChecked(prefs->use_default_limit);
    // The record's initial 0 lies below this range, so the box shows 1 and OK stores 1.
    until = daysOrCommits(1, 365, T_(" days"), prefs->default_until_days_interval);
    use_until = new QCheckBox(T_("Use until"));
    use_until->setChecked(prefs->use_default_until_days_interval);
    // The minimum is 2 because since must stay at least one day above until, whose smallest value
    // is 1.
    since = daysOrCommits(2, 365, T_(" days"), prefs->default_since_days_interval);
    use_since = new QCheckBox(T_("Use since"));
    use_since->setChecked(prefs->use_default_since_days_interval);

    // This default has no value to edit, only a switch, so a fixed label stands where the other
    // rows have a spin box.
    addRow(T_("Default since tag"), new QLabel(T_("last tag")), use_since_tag);
    addRow(T_("Default Limit"), limit, use_limit);
    addRow(T_("Default until interval"), until, use_until);
    addRow(T_("Default since interval"), since, use_since);

    // Linked only now: the stored values are shown as they are.
    connect(until, &QSpinBox::valueChanged, this, &LogHistoryTab::untilChanged);
}

// Keeps since at least one day longer than until. With since at 7, raising until to 10 moves since
// and its minimum to 11; lowering until to 3 then drops the minimum to 4 but leaves since at 11.
// Changing since never moves until.
void LogHistoryTab::untilChanged(int until_value) {
    if (until_value + 1 > since->value())
        since->setValue(until_value + 1);
    // Raises the upper bound with it when needed, and so the value.
    since->setMinimum(until_value + 1);
}

// The numbers are stored even while their switches are off, so they are kept for when a switch is
// turned on again.
void LogHistoryTab::savePreferences() {
    prefs->use_default_since_tag = use_since_tag->isChecked();
    prefs->default_limit = limit->value();
    prefs->use_default_limit = use_limit->isChecked();
    prefs->default_until_days_interval = until->value();
    prefs->use_default_until_days_interval = use_until->isChecked();
    prefs->default_since_days_interval = since->value();
    prefs->use_default_since_days_interval = use_since->isChecked();
}

// ---- Fonts

FontTab::FontTab(KsApp *app_)
    : PreferencesTab(app_, QStringLiteral("Fonts")),
      ui_sample(new QLabel()),
      ui_button(new QPushButton(T_(" Select Font... "))),
      code_sample(new QLabel()),
      code_button(new QPushButton(T_(" Select Font... "))) {
    const std::shared_ptr<Font> font_ui = app->prefs->font_ui;
    // A stored UI font counts only when it has both face and size; otherwise the font the
    // application is running with is the starting point.
    if (font_ui && font_ui->face && font_ui->point_size) {
        ui_font = familyAndSize(*font_ui->face, *font_ui->point_size);
    } else {
        const QFont current = QApplication::font();
        ui_font = familyAndSize(current.family(), current.pointSize());
    }
    const QFont code = app->codeFont();
    // Reduced to family and size so that the sample shows just what savePreferences() stores.
    code_font = familyAndSize(code.family(), code.pointSize());

    // A fixed horizontal policy holds each sunken panel to the width of its text instead of
    // letting it stretch across the row.
    for (QLabel *sample : {ui_sample, code_sample}) {
        sample->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        sample->setSizePolicy(QSizePolicy::Fixed, sample->sizePolicy().verticalPolicy());
    }
    showSample(ui_sample, ui_font);
    showSample(code_sample, code_font);
    addRow(T_("User Interface Font:"), ui_sample, ui_button);
    addRow(T_("Code Font:"), code_sample, code_button);
    connect(ui_button, &QPushButton::clicked, this, [this] { chooseFont(ui_font, ui_sample); });
    connect(code_button, &QPushButton::clicked, this, [this] { chooseFont(code_font, code_sample); });
}

// Serves both fonts: choice refers to ui_font or code_font of this tab, so an accepted font is
// remembered there and reaches the preferences only on saving. A bold or italic style picked in
// the dialog is lost in familyAndSize().
void FontTab::chooseFont(QFont &choice, QLabel *sample) {
    QFontDialog dialog(choice, this);
    dialog.setWindowTitle(T_("Choose font"));
    if (ksRunModal(dialog) != QDialog::Accepted)
        return;
    const QFont chosen = dialog.selectedFont();
    choice = familyAndSize(chosen.family(), chosen.pointSize());
    showSample(sample, choice);
}

void FontTab::savePreferences() {
    // Always, so that the first OK stores both fonts.
    app->prefs->font_ui->face = ui_font.family();
    app->prefs->font_ui->point_size = ui_font.pointSize();
    app->prefs->font_code->face = code_font.family();
    app->prefs->font_code->point_size = code_font.pointSize();
    // Built again from font_code when next asked for.
    app->code_font.reset();
}

}  // namespace ks_scm_preferences_dialog

// ---- the dialog

KsScmPreferencesDialog::KsScmPreferencesDialog(KsScmApp *app_, QWidget *parent)
    : KsTabbedDialog(parent, std::pair{75, 20}), app(app_) {
    setWindowTitle(ksFormat(T_("Preferences - %s"), app->app_name_parts.join(u' ')));
    // Comes last because completeTabsInit() needs app, and a virtual call made from the base
    // constructor would not reach this class's override.
    completeConstruction();
}

// Registers both sides of a tab: the page goes to the tab widget, the saving interface to
// m_all_tabs, whose order savePreferences() follows.
void KsScmPreferencesDialog::addPreferencesTab(KsScmPreferencesTab *tab) {
    addTab(tab->tabPage());
    m_all_tabs << tab;
}

void KsScmPreferencesDialog::completeTabsInit() {
    using namespace ks_scm_preferences_dialog;
    addPreferencesTab(new GeneralTab(app));
    addPreferencesTab(new EditorTab(app));
    addPreferencesTab(new ShellTab(app));
    addPreferencesTab(new LogHistoryTab(app));
    addPreferencesTab(new FontTab(app));

    // Only the SCM shell's own manager can collect backend tabs; with another type, or none, the
    // dialog keeps just the shell's tabs.
    const auto *manager = dynamic_cast<const ks_scm_preferences::PreferencesManager *>(app->prefs_manager);
    if (!manager)
        return;
    // The manager hands over pages; a backend's page is also its saving side.
    const QList<KsTabBase *> pages = manager->getAllPreferenceTabs();
    // Every page is handed over before the first one is checked, so a throw in the next loop
    // leaves no page without an owner.
    for (KsTabBase *page : pages)
        addTab(page);  // owned by the tab widget from here on
    for (KsTabBase *page : pages) {
        // This casts across from one base class of the page to another, which needs the run-time
        // type; a page that lacks the saving interface gives null.
        auto *tab = dynamic_cast<KsScmPreferencesTab *>(page);
        if (!tab)
            throw KsError(ksFormat("preferences tab %r cannot save its values", page->name()));
        m_all_tabs << tab;
    }
}

void KsScmPreferencesDialog::savePreferences() {
    for (KsScmPreferencesTab *tab : std::as_const(m_all_tabs))
        tab->savePreferences();
}

bool ksRunPreferencesDialog(KsScmApp *app, QWidget *parent) {
    KsScmPreferencesDialog dialog(app, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The dialog is still in scope after exec() returns, so its widgets can be read here. Saving
    // must precede writePreferences(), or the edits would not yet be in the records when they are
    // written.
    dialog.savePreferences();
    app->writePreferences();
    return true;
}
