#include "svn/ks_svn_login_dialog.h"

#include "foundation/ks_app.h"
#include "foundation/ks_format.h"
#include "foundation/ks_translate.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace {

int emWidth(const QWidget *widget, int ems) { return ems * QFontMetrics(widget->font()).horizontalAdvance(u'M'); }

}  // namespace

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
    addRow(T_("Username"), username, emWidth(this, 50));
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

KsSvnSslServerTrustDialog::KsSvnSslServerTrustDialog(QWidget *parent, const KsSvnTrustInfo &trust_info)
    : KsDialog(parent) {
    setWindowTitle(T_("SVN SSL Server Trust"));
    save_trust = new QCheckBox;
    addRow(T_("Hostname"), trust_info.hostname, emWidth(this, 50));
    addRow(T_("Finger Print"), trust_info.finger_print);
    addRow(T_("Valid From"), trust_info.valid_from);
    addRow(T_("Valid Until"), trust_info.valid_until);
    addRow(T_("Issuer Dname"), trust_info.issuer_dname);
    addRow(T_("Realm"), trust_info.realm);
    // What is wrong with the certificate, before anyone can accept it.
    QStringList failures;
    for (const QString &text : ksSvnTrustFailureTexts(trust_info.failures))
        failures.append(T_(text));
    auto *failure_label = new QLabel(failures.join(u'\n'));
    failure_label->setObjectName(QStringLiteral("failures"));
    failure_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(T_("Failures"), failure_label);
    addRow(T_("Save Trust"), save_trust);
    addButtons();
}

KsSvnLoginAnswer ksSvnLoginByDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username,
                                    bool may_save, bool last_refused) {
    KsSvnGetLoginDialog dialog(app, parent, realm, username, may_save, last_refused);
    if (!dialog.exec())
        return {false, QString(), QString(), false};
    return {true, dialog.getUsername(), dialog.getPassword(), dialog.getSaveCredentials()};
}

KsSvnTrustAnswer ksSvnTrustByDialog(QWidget *parent, const KsSvnTrustInfo &trust_info) {
    KsSvnSslServerTrustDialog dialog(parent, trust_info);
    if (!dialog.exec())
        return {false, 0, false};
    return {true, trust_info.failures, dialog.getSaveTrust()};
}
