/*
 * Asks the user for a Subversion login. ksSvnLoginByDialog builds the dialog, runs it modally and
 * packs the fields into an answer. The constructor adds the rows one after another, with the
 * refusal note and the save box only when the caller's flags ask for them.
 */
#include "svn/ks_svn_login_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QLabel>
#include <QPushButton>

KsSvnGetLoginDialog::KsSvnGetLoginDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username_,
                                         bool may_save, bool last_refused)
    : KsLoginDialog(parent, username_) {
    setWindowTitle(ksFormat(T_("Svn Credentials - %s"), app ? app->app_name_parts.join(u' ') : QString()));
    // Stays null when saving is not allowed, which getSaveCredentials reports as false.
    if (may_save)
        save_credentials = new QCheckBox;

    addRow(T_("Realm"), realm);
    if (last_refused) {
        auto *refused = new QLabel(T_("The server refused the last login"));
        refused->setObjectName(QStringLiteral("refused"));
        addRow(QString(), refused);
    }
    addLoginRows();
    if (save_credentials)
        addRow(T_("Save Credentials"), save_credentials);
    addButtons();
}

// The first field to type into: the read-only realm takes no keys.
void KsSvnGetLoginDialog::completeInit() {
    // A name made of blanks counts as none, so the cursor starts there; otherwise only the
    // password is left to type.
    if (username->text().trimmed().isEmpty())
        username->setFocus();
    else
        password->setFocus();
}

KsSvnLoginAnswer ksSvnLoginByDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username,
                                    bool may_save, bool last_refused) {
    KsSvnGetLoginDialog dialog(app, parent, realm, username, may_save, last_refused);
    if (!dialog.exec())
        return {false, QString(), QString(), false};
    return {true, dialog.getUsername(), dialog.getPassword(), dialog.getSaveCredentials()};
}
