#pragma once
// The dialog kit: dialog bases whose fields stand in label / value / button
// rows with a four-line feedback area, tab pages, and line edits and check
// boxes that remember their initial value and judge their value through a
// validator.

#include "foundation/ks_dialog_validators.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class KsApp;
class QDialogButtonBox;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

// How modal dialogs run. Tests install a runner that answers a dialog; it
// may also call `exec` to run the dialog's own loop (under a timer, say).
using KsModalRunner = std::function<int(QDialog &dialog, const std::function<int()> &exec)>;
// Installs runner (empty: the dialogs' own loops) and returns the previous one.
KsModalRunner ksSetModalRunner(KsModalRunner runner);
int ksRunModal(QDialog &dialog, const std::function<int()> &exec);
// For Qt's own dialogs (message boxes, file dialogs).
int ksRunModal(QDialog &dialog);

// ems widths of a capital M in the widget's font: how dialogs size fields.
int ksEmWidth(const QWidget *widget, int ems = 1);

// A runner installed for one scope.
class KsScopedModalRunner {
public:
    explicit KsScopedModalRunner(KsModalRunner runner) : m_previous(ksSetModalRunner(std::move(runner))) {}
    ~KsScopedModalRunner() { ksSetModalRunner(std::move(m_previous)); }
    KsScopedModalRunner(const KsScopedModalRunner &) = delete;
    KsScopedModalRunner &operator=(const KsScopedModalRunner &) = delete;

private:
    KsModalRunner m_previous;
};

// A value widget that takes part in the validation pass.
class KsValidatingWidget {
public:
    virtual ~KsValidatingWidget() = default;
    virtual bool isValid() = 0;
    virtual std::optional<QString> getFeedback() const = 0;
};

// A cell of a grid row: nothing, a widget, or a text that the layout turns
// into a widget.
struct KsGridCell {
    QWidget *widget = nullptr;
    std::optional<QString> text;

    KsGridCell() = default;
    KsGridCell(std::nullptr_t) {}
    KsGridCell(QWidget *w) : widget(w) {}
    KsGridCell(QString t) : text(std::move(t)) {}
    bool isNone() const { return !widget && !text; }
};

class KsGridLayout : public QGridLayout {
    Q_OBJECT
public:
    explicit KsGridLayout(QWidget *parent = nullptr);
    void addNamedDivider(const KsGridCell &name);
    // label: none, a widget or a text; value: a widget, or a text shown in a
    // read-only line edit; min_width in pixels.
    void addRow(const KsGridCell &label, const KsGridCell &value, QWidget *button = nullptr,
                std::optional<int> min_width = std::nullopt);
    void addButtons(QWidget *buttons);
    int rowsAdded() const { return m_rows; }

protected:
    int m_rows = 0;
};

class KsFeedbackPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit KsFeedbackPlainTextEdit(const QString &value = {}, QWidget *parent = nullptr);
};

class KsFeedbackGridLayout : public KsGridLayout {
    Q_OBJECT
public:
    explicit KsFeedbackGridLayout(QWidget *parent = nullptr);
    ~KsFeedbackGridLayout() override;
    KsFeedbackPlainTextEdit *feedback;
    void addFeedbackWidget();
    // Asks every validating row widget, shows the first message in row
    // order, and passes when all are valid.
    bool isValid();

private:
    QPointer<KsFeedbackPlainTextEdit> m_feedback_guard;
};

class KsDialog : public QDialog {
    Q_OBJECT
public:
    explicit KsDialog(QWidget *parent = nullptr, bool cancel = true);

    QDialogButtonBox *buttons;
    QPushButton *ok_button;
    KsFeedbackGridLayout *grid_layout;

    // Runs once from the event loop (the modal loop of exec) after every
    // constructor has finished; a plain call.
    virtual void completeInit();
    bool isValid();
    void addNamedDivider(const KsGridCell &name);
    void addRow(const KsGridCell &label, const KsGridCell &value, std::optional<int> min_width = std::nullopt);
    void addFeedbackWidget();
    void addButtons();

    // Through the modal runner.
    int exec() override;
};

class KsTabBase : public QWidget {
    Q_OBJECT
public:
    KsTabBase(KsApp *app, QString name, QWidget *parent = nullptr);
    KsApp *app;
    KsGridLayout *grid_layout;

    const QString &name() const { return m_name; }
    bool operator<(const KsTabBase &other) const { return m_name < other.m_name; }
    void addNamedDivider(const KsGridCell &name);
    void addRow(const KsGridCell &label, const KsGridCell &value, QWidget *button = nullptr,
                std::optional<int> min_width = std::nullopt);

private:
    QString m_name;
};

class KsTabbedDialog : public QDialog {
    Q_OBJECT
public:
    // size: (w, h) in em ("m" advance) by ex (line spacing) of the
    // application font. A subclass calls completeConstruction() at the end
    // of its constructor, so that every tab exists when construction ends.
    explicit KsTabbedDialog(QWidget *parent = nullptr, std::optional<std::pair<int, int>> size = std::nullopt);

    QTabWidget *tabs;
    QDialogButtonBox *buttons;
    QPushButton *ok_button;
    QVBoxLayout *layout = nullptr;

    void addTab(KsTabBase *tab);
    int exec() override;

protected:
    virtual void completeTabsInit() = 0;
    // Adds the tabs, then lays out the tab widget above the buttons.
    void completeConstruction();

private:
    std::optional<std::pair<int, int>> m_size;
};

class KsLineEdit : public QLineEdit, public KsValidatingWidget {
    Q_OBJECT
public:
    explicit KsLineEdit(const QString &value, bool case_blind = false, bool strip = true,
                        std::unique_ptr<KsValidateLineEditValue> validator = nullptr, QWidget *parent = nullptr);
    ~KsLineEdit() override;

    bool strip;
    bool case_blind;

    const QString &initialValue() const { return m_initial_value; }
    QString value() const;
    QString compareValue() const;
    bool hasChanged() const;
    // Hides QWidget::setEnabled: a disabled edit never shows the invalid border.
    void setEnabled(bool enable);
    std::optional<QString> getFeedback() const override;
    bool isValid() override;
    bool _setValidState(bool valid);
    KsValidateLineEditValue *validator() const { return m_validator.get(); }

private:
    std::unique_ptr<KsValidateLineEditValue> m_validator;
    QString m_initial_value;
};

class KsCheckBox : public QCheckBox {
    Q_OBJECT
public:
    KsCheckBox(const QString &title, bool value, QWidget *parent = nullptr);
    bool initial_value;
    bool hasChanged() const { return isChecked() != initial_value; }
};

class KsCheckBoxLineEdit : public QWidget, public KsValidatingWidget {
    Q_OBJECT
public:
    explicit KsCheckBoxLineEdit(bool enabled, const QString &value, bool case_blind = false, bool strip = true,
                                std::unique_ptr<KsValidateLineEditValue> validator = nullptr,
                                QWidget *parent = nullptr);
    KsCheckBox *checkbox_ctrl;
    KsLineEdit *line_edit_ctrl;

    void changedConnect(std::function<void()> func);
    bool isValid() override;
    std::optional<QString> getFeedback() const override;
    QString value() const { return line_edit_ctrl->value(); }
    bool isChecked() const { return checkbox_ctrl->isChecked(); }
    bool hasChanged() const;
};
