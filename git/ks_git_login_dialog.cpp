/*
 * Builds the dialog that shows a remote URL above the login rows, and fills it through setFields,
 * which decides which login field the user still has to type in.
 */
#include "git/ks_git_login_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QLabel>
#include <QPushButton>

KsGitCredentialsDialog::KsGitCredentialsDialog(KsApp *app_, QWidget *parent)
    : KsLoginDialog(parent), app(app_), url(new QLabel()) {
    // A null app is allowed: the title then takes a fixed name.
    const QString name = app ? app->app_name_parts.join(u' ') : QStringLiteral("Scm Kestrum");
    setWindowTitle(ksFormat(T_("Git Credentials - %s"), name));
    // The URL comes from git's prompt: never read it as rich text.
    url->setTextFormat(Qt::PlainText);
    url->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(T_("URL"), url);
    addLoginRows();
    addButtons();
}

void KsGitCredentialsDialog::setFields(const QString &url_text, const std::optional<QString> &user_name) {
    url->setText(url_text);
    if (user_name) {
        username->setText(*user_name);
        // Read-only keeps the password tied to the account git asked about.
        username->setReadOnly(true);
        password->setFocus();
    } else {
        username->setFocus();
    }
}
