#include "git/ks_git_login_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

KsGitCredentialsDialog::KsGitCredentialsDialog(KsApp *app_, QWidget *parent)
    : KsDialog(parent), app(app_), url(new QLabel()), username(new QLineEdit()), password(new QLineEdit()) {
    const QString name = app ? app->app_name_parts.join(u' ') : QStringLiteral("Scm Kestrum");
    setWindowTitle(ksFormat(T_("Git Credentials - %s"), name));
    // The URL comes from git's prompt: never read it as rich text.
    url->setTextFormat(Qt::PlainText);
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    password->setEchoMode(QLineEdit::Password);
    addRow(T_("URL"), url);
    addRow(T_("Username"), username, ksEmWidth(this, 50));
    addRow(T_("Password"), password);
    addButtons();
    connect(username, &QLineEdit::textChanged, this, &KsGitCredentialsDialog::nameTextChanged);
    connect(password, &QLineEdit::textChanged, this, &KsGitCredentialsDialog::nameTextChanged);
}

void KsGitCredentialsDialog::setFields(const QString &url_text, const std::optional<QString> &user_name) {
    url->setText(url_text);
    if (user_name) {
        username->setText(*user_name);
        username->setReadOnly(true);
        password->setFocus();
    } else {
        username->setFocus();
    }
}

QString KsGitCredentialsDialog::getUsername() const { return username->text().trimmed(); }

// Exactly as typed: blanks around a password are part of it.
QString KsGitCredentialsDialog::getPassword() const { return password->text(); }

void KsGitCredentialsDialog::nameTextChanged(const QString &) {
    ok_button->setEnabled(!getUsername().isEmpty() && !getPassword().trimmed().isEmpty());
}
