/*
 * Builds dialogs and tab pages from rows of label, value and button, validates their fields and
 * runs them modally. A row passes from the dialog or tab to its grid layout, which turns texts
 * into widgets and counts the rows used. For validation the dialog asks its layout, the layout
 * asks the validating widgets in column 1, and a line edit asks its validator and records the
 * result in its "valid" property. Both dialog bases run their modal loops through one process-wide
 * runner, which can answer in place of the user.
 */
#include "foundation/ks_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Created empty on first use; while it is empty, ksRunModal falls through to the dialog's own
// loop.
KsModalRunner &modalRunner() {
    static KsModalRunner runner;
    return runner;
}

// A widget takes precedence over a text. Value texts become read-only edits, so that they can be
// selected and copied; label texts become plain labels.
QWidget *makeCellWidget(const KsGridCell &cell, bool read_only_value) {
    if (cell.widget)
        return cell.widget;
    if (read_only_value) {
        auto *edit = new QLineEdit(cell.text.value_or(QString()));
        edit->setReadOnly(true);
        return edit;
    }
    return new QLabel(cell.text.value_or(QString()));
}
}  // namespace

// Handing back the previous runner lets nested scopes restore each other's in reverse order.
KsModalRunner ksSetModalRunner(KsModalRunner runner) { return std::exchange(modalRunner(), std::move(runner)); }

int ksRunModal(QDialog &dialog, const std::function<int()> &exec) {
    if (const KsModalRunner &runner = modalRunner())
        return runner(dialog, exec);
    return exec();
}

int ksRunModal(QDialog &dialog) {
    return ksRunModal(dialog, [&dialog] { return dialog.exec(); });
}

int ksEmWidth(const QWidget *widget, int ems) { return ems * QFontMetrics(widget->font()).horizontalAdvance(u'M'); }

// ---- layouts

KsGridLayout::KsGridLayout(QWidget *parent) : QGridLayout(parent) {
    setAlignment(Qt::AlignTop);
    // Only the value column stretches; labels and buttons keep their natural width when the dialog
    // is widened.
    setColumnStretch(0, 0);
    setColumnStretch(1, 2);
    setColumnStretch(2, 0);
}

void KsGridLayout::addNamedDivider(const KsGridCell &name) {
    QWidget *widget = name.widget;
    if (!widget)
        widget = new QLabel(ksFormat("<b>%s</b>", name.text.value_or(QString())));
    addWidget(widget, m_rows, 0, 1, 2);
    ++m_rows;
}

void KsGridLayout::addRow(const KsGridCell &label, const KsGridCell &value, QWidget *button,
                          std::optional<int> min_width) {
    const int row = m_rows++;
    QWidget *label_widget = label.isNone() ? nullptr : makeCellWidget(label, false);
    QWidget *value_widget = makeCellWidget(value, true);
    if (min_width)
        value_widget->setMinimumWidth(*min_width);
    // A value with no label and no button spans columns 0 and 1. With a button but no label it
    // stays in column 1, in line with the labelled values.
    if (label_widget) {
        addWidget(label_widget, row, 0);
        addWidget(value_widget, row, 1);
    } else if (!button) {
        addWidget(value_widget, row, 0, 1, 2);
    } else {
        addWidget(value_widget, row, 1);
    }
    if (button)
        addWidget(button, row, 2);
}

void KsGridLayout::addButtons(QWidget *buttons) {
    addWidget(buttons, m_rows, 0, 1, 2);
    ++m_rows;
}

KsFeedbackPlainTextEdit::KsFeedbackPlainTextEdit(const QString &value, QWidget *parent)
    : QPlainTextEdit(value, parent) {
    setObjectName(QStringLiteral("feedback"));
    setReadOnly(true);
    const int height = 4 * fontMetrics().lineSpacing();
    // Equal minimum and maximum fix the height: a line spacing of 17 pixels gives 68.
    setMinimumHeight(height);
    setMaximumHeight(height);
}

KsFeedbackGridLayout::KsFeedbackGridLayout(QWidget *parent)
    : KsGridLayout(parent), feedback(new KsFeedbackPlainTextEdit()), m_feedback_guard(feedback) {}

KsFeedbackGridLayout::~KsFeedbackGridLayout() {
    // Owned by the widget once it is a row; until then by the layout.
    if (m_feedback_guard && !m_feedback_guard->parent())
        delete m_feedback_guard.data();
}

// An empty text is not a none cell, so an empty label takes column 0 and the feedback lines up
// with the values in column 1.
void KsFeedbackGridLayout::addFeedbackWidget() { addRow(QString(), feedback); }

bool KsFeedbackGridLayout::isValid() {
    feedback->clear();
    bool all_valid = true;
    bool shown = false;
    for (int row = 0; row < rowCount(); ++row) {
        // Also finds a value that spans columns 0 and 1, so rows without a label are validated
        // too.
        QLayoutItem *item = itemAtPosition(row, 1);
        if (!item || !item->widget())
            continue;
        // Labels, read-only texts and the feedback area itself are not validating widgets and are
        // passed over here.
        auto *widget = dynamic_cast<KsValidatingWidget *>(item->widget());
        if (!widget)
            continue;
        // Every widget is asked, so that each invalid edit gets its border.
        if (!widget->isValid())
            all_valid = false;
        // The message is asked for whatever isValid() returned, so a widget that passes can supply
        // it too. Later widgets are still checked, but their messages are not shown.
        if (!shown) {
            if (std::optional<QString> message = widget->getFeedback()) {
                feedback->setPlainText(*message);
                shown = true;
            }
        }
    }
    return all_valid;
}

// ---- dialogs

KsDialog::KsDialog(QWidget *parent, bool cancel)
    : QDialog(parent), buttons(new QDialogButtonBox()), grid_layout(new KsFeedbackGridLayout()) {
    ok_button = buttons->addButton(QDialogButtonBox::Ok);
    if (cancel)
        buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Installed before any row exists, so that widgets added later become children of the dialog
    // at once.
    setLayout(grid_layout);
    // With the dialog as context, the call is dropped if the dialog is destroyed before the event
    // loop gets to it.
    QTimer::singleShot(0, this, [this] { completeInit(); });
}

void KsDialog::completeInit() {}

bool KsDialog::isValid() { return grid_layout->isValid(); }

void KsDialog::addNamedDivider(const KsGridCell &name) { grid_layout->addNamedDivider(name); }

void KsDialog::addRow(const KsGridCell &label, const KsGridCell &value, std::optional<int> min_width) {
    grid_layout->addRow(label, value, nullptr, min_width);
}

void KsDialog::addFeedbackWidget() { grid_layout->addFeedbackWidget(); }

void KsDialog::addButtons() { grid_layout->addButtons(buttons); }

int KsDialog::exec() {
    // The base is named explicitly because a plain exec() is virtual and would come straight back
    // to this override.
    return ksRunModal(*this, [this] { return QDialog::exec(); });
}

KsTabBase::KsTabBase(KsApp *app_, QString name, QWidget *parent)
    : QWidget(parent), app(app_), grid_layout(new KsGridLayout()), m_name(std::move(name)) {
    setLayout(grid_layout);
}

void KsTabBase::addNamedDivider(const KsGridCell &name) { grid_layout->addNamedDivider(name); }

void KsTabBase::addRow(const KsGridCell &label, const KsGridCell &value, QWidget *button,
                       std::optional<int> min_width) {
    grid_layout->addRow(label, value, button, min_width);
}

KsTabbedDialog::KsTabbedDialog(QWidget *parent, std::optional<std::pair<int, int>> size)
    : QDialog(parent), tabs(new QTabWidget()), buttons(new QDialogButtonBox()), m_size(size) {
    ok_button = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Calls a pure virtual method, so it has to run from a subclass constructor; in the base
// constructor the override would not be reachable yet.
void KsTabbedDialog::completeConstruction() {
    completeTabsInit();
    layout = new QVBoxLayout();
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    setLayout(layout);
    // A size of (80, 30) with an "m" 10 pixels wide and a line spacing of 17 resizes to 800 by
    // 510. Without a KsApp the metrics come straight from the application font.
    if (m_size) {
        std::pair<int, int> em_ex;
        if (KsApp *app = ksApp()) {
            em_ex = app->defaultFontEmEx(u'm');
        } else {
            const QFontMetrics metrics(QApplication::font());
            em_ex = {metrics.horizontalAdvance(u'm'), metrics.lineSpacing()};
        }
        resize(m_size->first * em_ex.first, m_size->second * em_ex.second);
    }
}

void KsTabbedDialog::addTab(KsTabBase *tab) { tabs->addTab(tab, tab->name()); }

int KsTabbedDialog::exec() {
    return ksRunModal(*this, [this] { return QDialog::exec(); });
}

// ---- fields

KsLineEdit::KsLineEdit(const QString &value, bool case_blind_, bool strip_,
                       std::unique_ptr<KsValidateLineEditValue> validator, QWidget *parent)
    : QLineEdit(value, parent), strip(strip_), case_blind(case_blind_), m_validator(std::move(validator)) {
    // Normalised in the same way as compareValue(), so that blanks or case alone do not count as a
    // change: with both flags set, " Main " is kept as "main" and typing "MAIN" leaves
    // hasChanged() false.
    m_initial_value = strip ? value.trimmed() : value;
    if (case_blind)
        m_initial_value = m_initial_value.toLower();
    if (m_validator)
        m_validator->setLineEditCtrl(this);
    // A new edit starts as valid, so it is not marked before the first validation.
    setProperty("valid", true);
}

KsLineEdit::~KsLineEdit() = default;

QString KsLineEdit::value() const { return strip ? text().trimmed() : text(); }

QString KsLineEdit::compareValue() const { return case_blind ? value().toLower() : value(); }

bool KsLineEdit::hasChanged() const { return m_initial_value != compareValue(); }

// The base method is not virtual, so a call through a QWidget pointer bypasses the reset. Enabling
// does not validate; the state stays valid until the next isValid().
void KsLineEdit::setEnabled(bool enable) {
    QLineEdit::setEnabled(enable);
    if (!enable)
        _setValidState(true);
}

std::optional<QString> KsLineEdit::getFeedback() const {
    if (!m_validator || !isEnabled())
        return std::nullopt;
    return m_validator->getFeedback();
}

// A disabled edit passes whatever it contains, so a switched-off field cannot fail the dialog's
// validation.
bool KsLineEdit::isValid() {
    if (!m_validator || !isEnabled())
        return _setValidState(true);
    return _setValidState(m_validator->isValid());
}

bool KsLineEdit::_setValidState(bool valid) {
    setProperty("valid", valid);
    // Re-apply the style sheet's rule for an invalid edit at once.
    style()->unpolish(this);
    style()->polish(this);
    return valid;
}

KsCheckBox::KsCheckBox(const QString &title, bool value, QWidget *parent)
    : QCheckBox(title, parent), initial_value(value) {
    setChecked(value);
}

KsCheckBoxLineEdit::KsCheckBoxLineEdit(bool enabled, const QString &value, bool case_blind, bool strip,
                                       std::unique_ptr<KsValidateLineEditValue> validator, QWidget *parent)
    : QWidget(parent),
      checkbox_ctrl(new KsCheckBox(QString(), enabled)),
      line_edit_ctrl(new KsLineEdit(value, case_blind, strip, std::move(validator))) {
    auto *box_layout = new QHBoxLayout();
    box_layout->setContentsMargins(0, 0, 0, 0);
    box_layout->addWidget(checkbox_ctrl);
    box_layout->addWidget(line_edit_ctrl);
    setLayout(box_layout);
    // The signal reports later changes only, so the initial state has to be applied by hand.
    line_edit_ctrl->setEnabled(checkbox_ctrl->isChecked());
    connect(checkbox_ctrl, &QCheckBox::stateChanged, this,
            [this] { line_edit_ctrl->setEnabled(checkbox_ctrl->isChecked()); });
}

// Qt runs slots in the order they were connected, so on a toggle the constructor's slot has
// already enabled or disabled the edit when func runs.
void KsCheckBoxLineEdit::changedConnect(std::function<void()> func) {
    connect(checkbox_ctrl, &QCheckBox::stateChanged, this, [func] { func(); });
    connect(line_edit_ctrl, &QLineEdit::textChanged, this, [func] { func(); });
}

bool KsCheckBoxLineEdit::isValid() { return line_edit_ctrl->isValid(); }

std::optional<QString> KsCheckBoxLineEdit::getFeedback() const { return line_edit_ctrl->getFeedback(); }

// Text changes count only while the box is checked: a box unchecked at the start and now reports
// no change, even if the text differs.
bool KsCheckBoxLineEdit::hasChanged() const {
    if (checkbox_ctrl->hasChanged())
        return true;
    if (checkbox_ctrl->isChecked())
        return line_edit_ctrl->hasChanged();
    return false;
}
