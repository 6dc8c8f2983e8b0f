#include "svn/ks_svn_login_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QLabel>
#include <QPushButton>

KsSvnGetLoginDialog::KsSvnGetLoginDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username_,
                                         bool may_save, bool last_refused)
    : KsDialog(parent) {
    setWindowTitle(ksFormat(T_("Svn Credentials - %s"), app ? app->app_name_parts.join(u' ') : QString()));
    username = new QLineEdit(username_);
    password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    if (may_save)
        save_credentials = new QCheckBox;
    connect(username, &QLineEdit::textChanged, this, &KsSvnGetLoginDialog::nameTextChanged);
    connect(password, &QLineEdit::textChanged, this, &KsSvnGetLoginDialog::nameTextChanged);

    addRow(T_("Realm"), realm);
    if (last_refused) {
        auto *refused = new QLabel(T_("The server refused the last login"));
        refused->setObjectName(QStringLiteral("refused"));
        addRow(QString(), refused);
    }
    addRow(T_("Username"), username, ksEmWidth(this, 50));
    addRow(T_("Password"), password);
    if (save_credentials)
        addRow(T_("Save Credentials"), save_credentials);
    addButtons();
}

// The first field to type into: the read-only realm takes no keys.
void KsSvnGetLoginDialog::completeInit() {
    if (username->text().trimmed().isEmpty())
        username->setFocus();
    else
        password->setFocus();
}

void KsSvnGetLoginDialog::nameTextChanged(const QString &) {
    ok_button->setEnabled(!getUsername().isEmpty() && !getPassword().trimmed().isEmpty());
}

KsSvnLoginAnswer ksSvnLoginByDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username,
                                    bool may_save, bool last_refused) {
    KsSvnGetLoginDialog dialog(app, parent, realm, username, may_save, last_refused);
    if (!dialog.exec())
        return {false, QString(), QString(), false};
    return {true, dialog.getUsername(), dialog.getPassword(), dialog.getSaveCredentials()};
}
