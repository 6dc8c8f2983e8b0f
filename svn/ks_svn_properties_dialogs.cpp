/*
 * Builds a grid of property rows from a dictionary of names and UTF-8 values, and reports the
 * edits as a list of changes. A subclass constructor sets its name lists and then runs
 * buildDialog, which asks the subclass for its known rows, adds a text row for each remaining
 * property and ends with the row for a new one. Each row remembers its starting state, so a change
 * is found by comparing, not by tracking edits. Nothing is written back to the dictionary: after
 * OK the caller reads getModifiedProperties and applies the result.
 */
#include "svn/ks_svn_properties_dialogs.h"

#include "foundation/ks_dialog.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

namespace {

// These names serve both as row labels and as dictionary keys. With one misspelt, its known row
// would look unset and the real property would turn up as a plain text row.
const QString prop_needs_lock = QStringLiteral("svn:needs-lock");
const QString prop_executable = QStringLiteral("svn:executable");
const QString prop_special = QStringLiteral("svn:special");
const QString prop_eol_style = QStringLiteral("svn:eol-style");
const QString prop_mime_type = QStringLiteral("svn:mime-type");
const QString prop_keywords = QStringLiteral("svn:keywords");
const QString prop_global_ignores = QStringLiteral("svn:global-ignores");
const QString prop_ignore = QStringLiteral("svn:ignore");
const QString prop_externals = QStringLiteral("svn:externals");
const QString prop_mergeinfo = QStringLiteral("svn:mergeinfo");

}  // namespace

// Rows.

SingleProperty::SingleProperty(PropertiesDialogBase *dialog_, QString name_, bool present)
    : dialog(dialog_), name(std::move(name_)), was_present(present), checkbox(new QCheckBox(name)) {
    checkbox->setChecked(present);
}

bool SingleProperty::isPresent() const { return checkbox->isChecked(); }

// Ticking or clearing the box is a change in itself. Past the first test the box is as it was at
// the start, so the values are compared only for a property that was set and still is; text left
// in a cleared row does not count.
bool SingleProperty::isModified() const {
    if (isPresent() != was_present)
        return true;
    return isPresent() && getValue() != starting_value;
}

// Each subclass constructor must call this once its control exists: until then value_ctrl is null
// and the row is not in the grid. The value passed in is the one isModified compares with, so it
// must equal what getValue returns for an untouched control.
void SingleProperty::setValueCtrl(QWidget *ctrl, const QString &value) {
    starting_value = value;
    value_ctrl = ctrl;
    value_ctrl->setEnabled(was_present);
    const int row = dialog->m_next_row++;
    dialog->grid->addWidget(checkbox, row, 0);
    dialog->grid->addWidget(value_ctrl, row, 1);
    QWidget *target = value_ctrl;
    // Clearing the box greys the control but keeps its text, so ticking it again brings the value
    // back.
    QObject::connect(checkbox, &QCheckBox::toggled, target, &QWidget::setEnabled);
}

// An unchecked row passes, since its value will not be used. Trimming is for the test alone: a
// value of " x " passes and is reported with its blanks.
bool SingleProperty::checkNotBlank(const QString &value) {
    if (!isPresent())
        return true;
    if (!value.trimmed().isEmpty())
        return true;
    PropertiesDialogBase::warningMessage(name);
    return false;
}

SinglePropertyText::SinglePropertyText(PropertiesDialogBase *dialog_, const QString &name_, bool present,
                                       const QString &value)
    : SingleProperty(dialog_, name_, present), line_edit(new QLineEdit(value)) {
    setValueCtrl(line_edit, value);
}

QString SinglePropertyText::getValue() const { return line_edit->text(); }

SinglePropertyMultiLine::SinglePropertyMultiLine(PropertiesDialogBase *dialog_, const QString &name_, bool present,
                                                 const QString &value)
    : SingleProperty(dialog_, name_, present), text_edit(new QPlainTextEdit(value)) {
    text_edit->setMinimumSize(400, 200);
    setValueCtrl(text_edit, value);
}

QString SinglePropertyMultiLine::getValue() const { return text_edit->toPlainText(); }

SinglePropertyChoice::SinglePropertyChoice(PropertiesDialogBase *dialog_, const QString &name_, bool present,
                                           const QString &value, const QStringList &choices)
    : SingleProperty(dialog_, name_, present), combo(new QComboBox) {
    combo->setEditable(false);
    combo->addItems(choices);
    // An absent property starts on the first choice. For a present one findText compares exactly,
    // case included, and gives -1 without a match: with four choices, "LF" is found at 2, while
    // "lf" is appended and selected at index 4.
    int index = present ? combo->findText(value) : 0;
    if (index < 0) {
        // A value set elsewhere that is not one of the choices is shown as it
        // is, so that opening and accepting the dialog does not change it.
        combo->addItem(value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
    setValueCtrl(combo, value);
}

QString SinglePropertyChoice::getValue() const { return combo->currentText(); }

SinglePropertyNoValue::SinglePropertyNoValue(PropertiesDialogBase *dialog_, const QString &name_, bool present)
    : SingleProperty(dialog_, name_, present) {
    // The empty label fills the value column. As getValue is constantly empty, like the starting
    // value, only the check box can make this row modified.
    setValueCtrl(new QLabel, QString());
}

// The dialog.

PropertiesDialogBase::PropertiesDialogBase(KsScmApp *app_, QWidget *parent, const QMap<QString, QByteArray> &dict)
    : QDialog(parent), app(app_), prop_dict(dict) {}

PropertiesDialogBase::~PropertiesDialogBase() = default;

// Tells an absent property from one set to an empty value: the first gives absent_value, the
// second an empty string.
QString PropertiesDialogBase::valueOf(const QString &name, const QString &absent_value) const {
    const auto it = prop_dict.constFind(name);
    return it == prop_dict.cend() ? absent_value : QString::fromUtf8(*it);
}

void PropertiesDialogBase::buildDialog() {
    grid = new QGridLayout(this);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);

    // Known rows come first because rows take their grid position as they are created. The loop
    // below then follows the map's order, ascending by name.
    initKnownProperties();
    for (auto it = prop_dict.cbegin(); it != prop_dict.cend(); ++it) {
        // Known names already have a row and would appear twice; ignored names get no row, so
        // their values stay untouched unless typed into the new property row.
        if (known_properties_names.contains(it.key()) || ignore_properties_names.contains(it.key()))
            continue;
        property_ctrls.push_back(
            std::make_unique<SinglePropertyText>(this, it.key(), true, QString::fromUtf8(it.value())));
    }

    new_name_ctrl = new QLineEdit;
    new_value_ctrl = new QLineEdit;
    int row = m_next_row++;
    grid->addWidget(new_name_ctrl, row, 0);
    grid->addWidget(new_value_ctrl, row, 1);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    row = m_next_row++;
    grid->addWidget(buttons, row, 0);
}

// The row stays owned by property_ctrls, so the pointer must not outlive the dialog.
SingleProperty *PropertiesDialogBase::propertyRow(const QString &name) const {
    for (const auto &row : property_ctrls)
        if (row->getName() == name)
            return row.get();
    return nullptr;
}

// Clearing svn:executable gives (false, svn:executable, empty); typing a name and value in the
// last row adds (true, name, value) at the end. A blank new name means no new property, even if a
// value was typed. The new name is not matched against the existing rows.
std::vector<PropertiesDialogBase::Change> PropertiesDialogBase::getModifiedProperties() const {
    std::vector<Change> changes;
    for (const auto &row : property_ctrls)
        if (row->isModified())
            changes.emplace_back(row->isPresent(), row->getName(), row->getValue());
    const QString new_name = new_name_ctrl->text().trimmed();
    if (!new_name.isEmpty())
        changes.emplace_back(true, new_name, new_value_ctrl->text().trimmed());
    return changes;
}

void PropertiesDialogBase::warningMessage(const QString &name) {
    QMessageBox box(QMessageBox::Information, T_("Warning"), ksFormat(T_("Enter a value for %s"), name),
                    QMessageBox::Close);
    ksRunModal(box);
}

void PropertiesDialogBase::accept() {
    // One warning at most per press: the first row that is not valid.
    for (const auto &row : property_ctrls)
        if (!row->isValid())
            return;
    QDialog::accept();
}

FilePropertiesDialog::FilePropertiesDialog(KsScmApp *app_, QWidget *parent, const QString &,
                                           const QMap<QString, QByteArray> &dict)
    : PropertiesDialogBase(app_, parent, dict) {
    known_properties_names = {prop_needs_lock, prop_executable, prop_special,
                              prop_eol_style,  prop_mime_type,  prop_keywords};
    ignore_properties_names = {prop_mergeinfo};
    // Must come after both name sets, which it reads, and must run here: in the base constructor
    // initKnownProperties would still be pure virtual.
    buildDialog();
}

void FilePropertiesDialog::initKnownProperties() {
    property_ctrls.push_back(std::make_unique<SinglePropertyNoValue>(this, prop_needs_lock, has(prop_needs_lock)));
    property_ctrls.push_back(std::make_unique<SinglePropertyNoValue>(this, prop_executable, has(prop_executable)));
    auto special = std::make_unique<SinglePropertyNoValue>(this, prop_special, has(prop_special));
    // The library decides what is special (a symbolic link); never changed here.
    special->checkbox->setEnabled(false);
    property_ctrls.push_back(std::move(special));
    // "native" is passed for an absent property because it is also the first choice, so the
    // starting value and the shown entry agree.
    property_ctrls.push_back(std::make_unique<SinglePropertyChoice>(
        this, prop_eol_style, has(prop_eol_style), valueOf(prop_eol_style, QStringLiteral("native")),
        QStringList{QStringLiteral("native"), QStringLiteral("CRLF"), QStringLiteral("LF"), QStringLiteral("CR")}));
    property_ctrls.push_back(
        std::make_unique<SinglePropertyText>(this, prop_mime_type, has(prop_mime_type), valueOf(prop_mime_type)));
    property_ctrls.push_back(
        std::make_unique<SinglePropertyText>(this, prop_keywords, has(prop_keywords), valueOf(prop_keywords)));
}

FolderPropertiesDialog::FolderPropertiesDialog(KsScmApp *app_, QWidget *parent, const QString &,
                                               const QMap<QString, QByteArray> &dict)
    : PropertiesDialogBase(app_, parent, dict) {
    known_properties_names = {prop_global_ignores, prop_ignore, prop_externals};
    ignore_properties_names = {prop_mergeinfo};
    buildDialog();
}

void FolderPropertiesDialog::initKnownProperties() {
    // This list must match known_properties_names: a name known but without a row here would
    // vanish from the dialog, and a row whose name is not known would appear twice.
    for (const QString &name : {prop_global_ignores, prop_ignore, prop_externals})
        property_ctrls.push_back(std::make_unique<SinglePropertyMultiLine>(this, name, has(name), valueOf(name)));
}
