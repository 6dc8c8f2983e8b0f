#pragma once
// The modal dialogs that show and edit the Subversion properties of one file
// or folder: a row per property (a check box for "set", and a value control
// suited to the property), and one row for adding a property by name.

#include <QByteArray>
#include <QDialog>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <tuple>
#include <vector>

class KsScmApp;
class PropertiesDialogBase;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;

// One property row: its check box says whether the property is set.
class SingleProperty {
public:
    SingleProperty(PropertiesDialogBase *dialog, QString name, bool present);
    virtual ~SingleProperty() = default;
    SingleProperty(const SingleProperty &) = delete;
    SingleProperty &operator=(const SingleProperty &) = delete;

    bool isPresent() const;
    bool isModified() const;
    virtual bool isValid() { return true; }
    QString getName() const { return name; }
    virtual QString getValue() const = 0;

    PropertiesDialogBase *const dialog;
    const QString name;
    const bool was_present;
    QString starting_value;
    QWidget *value_ctrl = nullptr;
    QCheckBox *checkbox = nullptr;

protected:
    // Adds the check box and the control as the dialog's next row.
    void setValueCtrl(QWidget *ctrl, const QString &value);
    // A checked row with nothing but blanks warns and is not valid.
    bool checkNotBlank(const QString &value);
};

class SinglePropertyText : public SingleProperty {
public:
    SinglePropertyText(PropertiesDialogBase *dialog, const QString &name, bool present, const QString &value);
    QString getValue() const override;
    bool isValid() override { return checkNotBlank(getValue()); }
    QLineEdit *line_edit;
};

class SinglePropertyMultiLine : public SingleProperty {
public:
    SinglePropertyMultiLine(PropertiesDialogBase *dialog, const QString &name, bool present, const QString &value);
    QString getValue() const override;
    bool isValid() override { return checkNotBlank(getValue()); }
    QPlainTextEdit *text_edit;
};

class SinglePropertyChoice : public SingleProperty {
public:
    SinglePropertyChoice(PropertiesDialogBase *dialog, const QString &name, bool present, const QString &value,
                         const QStringList &choices);
    QString getValue() const override;
    QComboBox *combo;
};

class SinglePropertyNoValue : public SingleProperty {
public:
    SinglePropertyNoValue(PropertiesDialogBase *dialog, const QString &name, bool present);
    QString getValue() const override { return {}; }
};

class PropertiesDialogBase : public QDialog {
    Q_OBJECT
public:
    // (present, name, value), in the order they are to be applied.
    using Change = std::tuple<bool, QString, QString>;

    ~PropertiesDialogBase() override;

    // After OK: every changed row in row order, then the new property.
    std::vector<Change> getModifiedProperties() const;
    // The row of a property, or null.
    SingleProperty *propertyRow(const QString &name) const;
    // "Enter a value for %s", modal, without a parent.
    static void warningMessage(const QString &name);

    void accept() override;

    KsScmApp *const app;
    const QMap<QString, QByteArray> prop_dict;
    std::vector<std::unique_ptr<SingleProperty>> property_ctrls;
    QSet<QString> known_properties_names;
    QSet<QString> ignore_properties_names;
    QLineEdit *new_name_ctrl = nullptr;
    QLineEdit *new_value_ctrl = nullptr;
    QGridLayout *grid = nullptr;
    QDialogButtonBox *buttons = nullptr;

protected:
    PropertiesDialogBase(KsScmApp *app, QWidget *parent, const QMap<QString, QByteArray> &prop_dict);
    // Run by the subclass's constructor once its names are set.
    void buildDialog();
    virtual void initKnownProperties() = 0;

    // For the known rows: whether the item has the property, and its text.
    bool has(const QString &name) const { return prop_dict.contains(name); }
    QString valueOf(const QString &name, const QString &absent_value = {}) const;

private:
    friend class SingleProperty;
    int m_next_row = 0;
};

class FilePropertiesDialog : public PropertiesDialogBase {
    Q_OBJECT
public:
    FilePropertiesDialog(KsScmApp *app, QWidget *parent, const QString &path,
                         const QMap<QString, QByteArray> &prop_dict);

protected:
    void initKnownProperties() override;
};

class FolderPropertiesDialog : public PropertiesDialogBase {
    Q_OBJECT
public:
    FolderPropertiesDialog(KsScmApp *app, QWidget *parent, const QString &path,
                           const QMap<QString, QByteArray> &prop_dict);

protected:
    void initKnownProperties() override;
};
