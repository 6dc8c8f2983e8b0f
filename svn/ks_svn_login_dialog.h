#pragma once
// The dialog that answers the Subversion library's login question, and the
// prompt that runs it.

#include "svn/ks_svn_client.h"

#include "foundation/ks_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class KsApp;

class KsSvnGetLoginDialog : public KsDialog {
    Q_OBJECT
public:
    // last_refused: the server refused the last answer; the dialog says so.
    KsSvnGetLoginDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username, bool may_save,
                        bool last_refused = false);

    QLineEdit *username;
    QLineEdit *password;
    // Only when the library may save the answer.
    QCheckBox *save_credentials = nullptr;

    QString getUsername() const { return username->text().trimmed(); }
    // Exactly as typed: blanks around a password are part of it.
    QString getPassword() const { return password->text(); }
    bool getSaveCredentials() const { return save_credentials && save_credentials->isChecked(); }
    void nameTextChanged(const QString &text);

protected:
    void completeInit() override;
};

// The login prompt: the dialog, modally; (false, "", "", false) when it is
// cancelled; the save flag only from a box that was offered.
KsSvnLoginAnswer ksSvnLoginByDialog(KsApp *app, QWidget *parent, const QString &realm, const QString &username,
                                    bool may_save, bool last_refused = false);
