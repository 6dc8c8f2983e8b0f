/*
 * Shows a server certificate's details and its failures, and turns the user's choice into the
 * answer for the library. ksSvnTrustByDialog blocks until the dialog closes, then reads the save
 * box from the dialog, which is still in scope.
 */
#include "svn/ks_svn_server_trust_dialog.h"

#include "foundation/ks_translate.h"

#include <QLabel>

KsSvnSslServerTrustDialog::KsSvnSslServerTrustDialog(QWidget *parent, const KsSvnTrustInfo &trust_info)
    : KsDialog(parent) {
    setWindowTitle(T_("SVN SSL Server Trust"));
    save_trust = new QCheckBox;
    addRow(T_("Hostname"), trust_info.hostname, ksEmWidth(this, 50));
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
    // The object name lets the label be found with findChild, as no member points to it.
    failure_label->setObjectName(QStringLiteral("failures"));
    failure_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addRow(T_("Failures"), failure_label);
    addRow(T_("Save Trust"), save_trust);
    addButtons();
}

// Refusing or closing the dialog accepts no failures and saves nothing. Accepting hands back the
// same failure bits that were shown, with the save choice beside them.
KsSvnTrustAnswer ksSvnTrustByDialog(QWidget *parent, const KsSvnTrustInfo &trust_info) {
    KsSvnSslServerTrustDialog dialog(parent, trust_info);
    if (!dialog.exec())
        return {false, 0, false};
    return {true, trust_info.failures, dialog.getSaveTrust()};
}
