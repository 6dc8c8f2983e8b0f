#pragma once
// Ready-made modal dialogs shared by the backends' file and folder actions,
// the base of their login dialogs, and the pickers that fill path fields.

#include "foundation/ks_dialog.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <optional>

class KsApp;
class QWidget;

class KsRenameFilenameDialog : public KsDialog {
    Q_OBJECT
public:
    // A name that is not one in the same folder ("", ".", "..", a path) is
    // refused; with a folder, so is a name that already exists in it, so
    // that a rename never lands on another file.
    KsRenameFilenameDialog(KsApp *app, QWidget *parent, QString folder = {});
    // The current name; the stem is selected so that typing keeps the extension.
    void setName(const QString &name);
    QString getName() const;

    KsApp *app;
    QLineEdit *name;

private:
    void nameTextChanged();
    QString m_old_name;
    QString m_folder;
};

class KsNewFolderDialog : public KsDialog {
    Q_OBJECT
public:
    KsNewFolderDialog(KsApp *app, QWidget *parent, QString parent_folder);
    QString getFolderName() const;

    KsApp *app;
    QLineEdit *name;

private:
    void nameTextChanged();
    QString m_parent_folder;
};

// Yes/No boxes, No the default; true only when Yes is chosen.
bool KsAreYouSureDelete(QWidget *parent, const QStringList &all_filenames);
bool KsAreYouSureRevert(QWidget *parent, const QStringList &all_filenames);
bool KsAreYouSureResolveConflict(QWidget *parent, const QStringList &all_filenames);

// The user name and password of a login; each backend's dialog adds its own
// title and the rows above them.
class KsLoginDialog : public KsDialog {
    Q_OBJECT
public:
    QLineEdit *username;
    QLineEdit *password;

    QString getUsername() const { return username->text().trimmed(); }
    // Exactly as typed: blanks around a password are part of it.
    QString getPassword() const { return password->text(); }

protected:
    explicit KsLoginDialog(QWidget *parent, const QString &user_name = {});
    // The Username and Password rows; OK only while both hold more than blanks.
    void addLoginRows();

private:
    void loginFieldChanged();
};

class KsErrorDialog : public KsDialog {
    Q_OBJECT
public:
    KsErrorDialog(KsApp *app, QWidget *parent, const QString &title, const QString &error_message);
    KsApp *app;
    QPlainTextEdit *error_message;
};

// One existing program file, or no value when cancelled.
std::optional<QString> pickExecutable(QWidget *parent, const QString &executable);
// One existing folder, or no value when cancelled.
std::optional<QString> pickFolder(QWidget *parent, const std::optional<QString> &orig_folder);
